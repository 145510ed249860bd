// The waiting primitives: queue order and release on failure, shared results, and guarded waits
// that end an operation whose owner closed.

#include "core/async.h"

#include <QTest>

#include <stdexcept>

using namespace lumora;

namespace {

// Records the outcome of a detached task.
template <typename T> QCoro::Task<> record(QCoro::Task<T> task, QStringList& log, QString name)
{
    // The log is held by reference and must outlive the task; the name is held by value, because
    // the task can go on after the call that started it.
    try {
        co_await std::move(task);
        log << name + QStringLiteral(":ok");
    } catch (const std::exception& e) {
        log << name + QStringLiteral(":failed ") + QString::fromUtf8(e.what());
    } catch (const OwnerGone&) {
        // Has its own handler because this end does not arrive as a std::exception; the
        // closed-owner rows rely on the two being told apart.
        log << name + QStringLiteral(":owner gone");
    }
}

// The start is logged before the wait, so a log without it proves that the step was not begun. The
// gate is taken by value, yet copies share one result: resolving the test's own gate wakes this
// one. A failure comes after the gate opens, not before.
QCoro::Task<> step(SharedResult<Unit> gate, QStringList& log, QString name, bool fail)
{
    log << name + QStringLiteral(":start");
    co_await gate;
    if (fail)
        throw std::runtime_error("broken");
}

} // namespace

class TstAsync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void queueRunsOneAfterAnotherWhateverTheOutcome_data();
    void queueRunsOneAfterAnotherWhateverTheOutcome();
    void heldTurnBlocksTheNextUntilReleased();
    void sharedResultReachesEveryWaiterLater();
    void closedOwnerEndsGuardedWaits_data();
    void closedOwnerEndsGuardedWaits();
};

void TstAsync::queueRunsOneAfterAnotherWhateverTheOutcome_data()
{
    QTest::addColumn<bool>("firstFails");
    QTest::newRow("first succeeds") << false;
    QTest::newRow("first fails") << true;
}

void TstAsync::queueRunsOneAfterAnotherWhateverTheOutcome()
{
    QFETCH(bool, firstFails);
    SerialQueue queue;
    QStringList log;
    SharedResult<Unit> gate1, gate2;
    QVERIFY(queue.idle());
    // The queue gets a function and not a running task, so the step begins only when its turn
    // comes. Both steps have their own gate, which lets the test stop between them.
    auto a = record(queue.run([&] { return step(gate1, log, QStringLiteral("a"), firstFails); }), log, QStringLiteral("a"));
    auto b = record(queue.run([&] { return step(gate2, log, QStringLiteral("b"), false); }), log, QStringLiteral("b"));
    QCOMPARE(log, QStringList{QStringLiteral("a:start")}); // b not started while a waits
    QVERIFY(!queue.idle());
    gate1.resolve(Unit{});
    const QString first = firstFails ? QStringLiteral("a:failed broken") : QStringLiteral("a:ok");
    // The first outcome must be logged and the second step started in both rows: an exception
    // gives the turn back just as a normal end does.
    QTRY_COMPARE(log, (QStringList{QStringLiteral("a:start"), first, QStringLiteral("b:start")}));
    gate2.resolve(Unit{});
    QTRY_COMPARE(log, (QStringList{QStringLiteral("a:start"), first, QStringLiteral("b:start"), QStringLiteral("b:ok")}));
    QTRY_VERIFY(queue.idle());
}

void TstAsync::heldTurnBlocksTheNextUntilReleased()
{
    auto queue = std::make_shared<SerialQueue>();
    QStringList log;
    // Kept in an optional so that the test can give the turn back at a chosen moment with reset().
    std::optional<SerialQueue::Turn> held;
    // These lambdas capture nothing and take what they need as parameters. Parameters are kept in
    // the coroutine's own frame, while captures would die with the lambda object.
    auto first = [](std::shared_ptr<SerialQueue> q, std::optional<SerialQueue::Turn>& out) -> QCoro::Task<> {
        out.emplace(co_await q->turn());
    };
    auto second = [](std::shared_ptr<SerialQueue> q, QStringList& log) -> QCoro::Task<> {
        // The name is not used again; the turn is held until the coroutine ends and its destructor
        // passes it on.
        const SerialQueue::Turn turn = co_await q->turn();
        log << QStringLiteral("second");
    };
    auto a = first(queue, held);
    QVERIFY(held.has_value()); // a free queue gives the turn at once
    auto b = second(queue, log);
    // Lets the event loop run, so that a second task let in too early would have had its chance to
    // write to the log.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QVERIFY(log.isEmpty());
    held.reset();
    QTRY_COMPARE(log, QStringList{QStringLiteral("second")});
}

void TstAsync::sharedResultReachesEveryWaiterLater()
{
    SharedResult<int> result;
    QStringList log;
    auto waiter = [](SharedResult<int> r, QStringList& log) -> QCoro::Task<> {
        log << QString::number(co_await r);
    };
    // Both waiters hold copies of the same unresolved result, and one resolve() must reach both of
    // them.
    auto one = waiter(result, log);
    auto two = waiter(result, log);
    result.resolve(7);
    QVERIFY(log.isEmpty()); // never inside the code that completes it
    QTRY_COMPARE(log, (QStringList{QStringLiteral("7"), QStringLiteral("7")}));
    auto late = waiter(result, log); // a done result answers at once
    // Checked without running the event loop, so the third entry must have been written during the
    // call itself.
    QCOMPARE(log.size(), 3);
}

void TstAsync::closedOwnerEndsGuardedWaits_data()
{
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("open, success") << false << false << QStringLiteral("op:ok");
    QTest::newRow("open, failure") << false << true << QStringLiteral("op:failed broken");
    QTest::newRow("closed, success") << true << false << QStringLiteral("op:owner gone");
    // The failure arrives after the close: no typed catch of the owner may see it.
    QTest::newRow("closed, failure") << true << true << QStringLiteral("op:owner gone");
}

void TstAsync::closedOwnerEndsGuardedWaits()
{
    QFETCH(bool, close);
    QFETCH(bool, fail);
    QFETCH(QString, outcome);
    QStringList log;
    SharedResult<Unit> gate;
    auto lifetime = std::make_unique<Lifetime>();
    SerialQueue queue;
    auto direct = record(guardedBy(lifetime->token(), step(gate, log, QStringLiteral("direct"), fail)), log,
                         QStringLiteral("op"));
    // The close comes before the gate is resolved, so in the closed rows the step ends, well or
    // badly, after its owner has gone.
    if (close)
        lifetime.reset(); // the owner is destroyed while the step waits
    gate.resolve(Unit{});
    // The first entry is "direct:start", written before the wait; the second is the outcome under
    // test.
    QTRY_COMPARE(log.size(), 2);
    QCOMPARE(log.at(1), outcome);

    // A queued operation of a closed owner is not even started.
    log.clear();
    Lifetime owner;
    // Keeps the first operation waiting, so the second is still in the queue when its owner
    // closes.
    SharedResult<Unit> busy;
    auto blocker = record(queue.run([&] { return step(busy, log, QStringLiteral("blocker"), false); }), log,
                          QStringLiteral("blocker"));
    // Its gate would not be resolved by anyone: if the step were started, it would log
    // "queued:start" and then hang, and the log would differ.
    auto queued = record(queue.run(owner.token(), [&] { return step(SharedResult<Unit>(), log, QStringLiteral("queued"), false); }),
                         log, QStringLiteral("queued"));
    owner.close();
    busy.resolve(Unit{});
    QTRY_COMPARE(log.size(), 3);
    QCOMPARE(log, (QStringList{QStringLiteral("blocker:start"), QStringLiteral("blocker:ok"), QStringLiteral("queued:owner gone")}));
}

QTEST_GUILESS_MAIN(TstAsync)
#include "tst_async.moc"
