/*
 * Drives a SecurityController through set-up, unlocking, lock-outs, policy changes and storage
 * failures, and compares its answers with the document that was actually stored. Most tests build
 * a Fixture, which joins an in-memory store, a fast hasher and a clock that moves only when the
 * test moves it. Controller operations are coroutines: wait() runs one to its end, while tests
 * about ordering keep the task, lock the session or release a held step, and only then wait. Two
 * tests at the end replace the doubles with the real derivation and with the secure store adapter.
 */
#include "security/secure_security_store.h"
#include "security/security_controller.h"
#include "security_test_support.h"
#include "task_wait.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumora;
using test::FakeClock;
using test::FastPinHasher;
using F = SecurityFailure;
using Kind = SecurityPinKind;

// Lets SecurityResult be used as a test data column. The macro has to stand at global scope,
// outside any namespace.
Q_DECLARE_METATYPE(SecurityResult)

namespace {

constexpr auto kApp = QLatin1String("1234");
constexpr auto kParent = QLatin1String("5678");

// Takes the task by rvalue because awaiting consumes it: a task kept in a variable must be passed
// with std::move and cannot be waited for twice. The return statement also compiles when T is
// void.
template <typename T> T wait(QCoro::Task<T>&& task)
{
    return lumora::test::await(std::move(task));
}

// Qt Test frees the returned text itself, so it must be a copy made by qstrdup. The copy has to
// happen in this expression, because the buffer behind qPrintable is gone once the statement ends.
char* describe(const SecurityResult& r)
{
    return qstrdup(r.ok() ? "success" : qPrintable(securityFailureName(*r.failure)));
}

// Builds an item whose ID and source are fixed, so that category keys made from it differ only by
// category, category ID and kind.
MediaItem item(QString category, std::optional<QString> categoryId = std::nullopt, MediaKind kind = MediaKind::live)
{
    MediaItem m;
    m.id = QStringLiteral("src:live:1");
    m.sourceId = QStringLiteral("src");
    m.name = QStringLiteral("Channel");
    m.kind = kind;
    m.category = std::move(category);
    m.categoryId = std::move(categoryId);
    return m;
}

// A controller over an in-memory store, a fast hasher and a settable clock.
struct Fixture
{
    explicit Fixture(std::optional<QString> stored = std::nullopt)
        : store(std::make_shared<MemorySecurityStore>(std::move(stored))),
          hasher(std::make_shared<FastPinHasher>())
    {
        restart();
    }

    // A new controller over the same store, as after an application restart.
    void restart()
    {
        // The new controller is built before the old one is destroyed, and any reference to the
        // old one dangles afterwards. Tests that restart therefore go through f.controller again.
        // Store, hasher and clock carry over; unlocked sessions do not.
        controller = std::make_unique<SecurityController>(store, hasher, clock.function());
        wait(controller->initialize());
    }

    // Parses the stored text anew on each call, so it shows what was saved and not what the
    // controller holds in memory. Something must have been stored, since the optional is
    // dereferenced unchecked.
    SecurityDocument stored() const { return SecurityDocument::fromText(*store->text()); }

    // Uses the real serializer, so the text is a valid document. The parental policy keeps its
    // defaults: automaticAdult true and no blocked categories.
    static QString documentWith(std::optional<PinRecord> app, std::optional<PinRecord> parent,
                                Attempts appAttempts = {}, Attempts parentAttempts = {})
    {
        SecurityDocument doc;
        doc.appPin = std::move(app);
        doc.parentPin = std::move(parent);
        doc.appAttempts = appAttempts;
        doc.parentAttempts = parentAttempts;
        return QString::fromUtf8(doc.toText());
    }

    // Members are destroyed in reverse order, so the controller goes first, while the clock it
    // reads the time from still exists.
    FakeClock clock;
    std::shared_ptr<MemorySecurityStore> store;
    std::shared_ptr<FastPinHasher> hasher;
    std::unique_ptr<SecurityController> controller;
};

// The application's secure store contract, in memory.
class MapSecureStore : public SecureStore
{
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override
    {
        // Thrown inside the coroutine body, so the error is kept in the task and reaches whoever
        // awaits it, not the code that merely calls read().
        if (fail)
            throw StorageError(StorageError::Kind::unavailable, QStringLiteral("keyring locked"));
        co_return values.contains(key) ? std::optional<QByteArray>(values.value(key)) : std::nullopt;
    }
    QCoro::Task<void> write(QString key, QByteArray value) override
    {
        // Throws before the insert, so a failed write leaves the previous value in place.
        if (fail)
            throw StorageError(StorageError::Kind::notSaved, QStringLiteral("not saved"));
        values.insert(key, value);
        // Without this statement the function would not be a coroutine and would have to return a
        // task itself.
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QHash<QString, QByteArray> values;
    bool fail = false;
};

} // namespace

namespace QTest {
// Makes a failing QCOMPARE print the failure's name. A specialization has to be declared before
// the first comparison that would use it.
template <> char* toString(const SecurityResult& r)
{
    return describe(r);
}
} // namespace QTest

// The tests share no controller or store; each builds its own, so one that ends locked or failed
// does not affect the next.
class TstSecurityController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithoutDocument();
    void malformedDocumentFailsClosed_data();
    void malformedDocumentFailsClosed();
    void readFailureCanBeRetried();
    void lockoutSequence();
    void lockoutSchedule_data();
    void lockoutSchedule();
    void lockoutSurvivesRestart();
    void lockoutTooFarAheadIsCut();
    void invalidPinForms_data();
    void invalidPinForms();
    void setupAndChange();
    void lockDuringDerivationExpires();
    void lockBeforeTurnExpires();
    void setupLockedDuringDerivationStoresNothing();
    void setupLockedDuringWriteStaysLocked();
    void operationsRunOneAfterAnother();
    void removingParentalPinResetsPolicy();
    void policyUpdate();
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();
    void workerFailureIsStorageUnavailable();
    void accessFilter();
    void disposeStopsNotifications();
    void messages_data();
    void messages();
    void realDerivationEndToEnd();
    void secureStoreAdapter();
};

void TstSecurityController::startsWithoutDocument()
{
    Fixture f;
    SecurityController& c = *f.controller;
    QVERIFY(c.ready());
    QVERIFY(!c.storageFailed());
    QVERIFY(!c.hasAppPin());
    QVERIFY(!c.hasParentalPin());
    QVERIFY(c.automaticAdult());
    QVERIFY(!c.isLocked());
    // The revision becomes 1 with the first successful load. It stays 0 when loading fails, as
    // malformedDocumentFailsClosed checks.
    QCOMPARE(c.sessionRevision(), 1);
    // Loading an empty store must not create a document; the first write comes with the first
    // change.
    QCOMPARE(f.store->writeCount(), 0);
    QVERIFY(!f.store->text());
    // A second initialize is a no-op once loaded.
    wait(c.initialize());
    QCOMPARE(f.store->readCount(), 1);
    QCOMPARE(c.sessionRevision(), 1);
}

void TstSecurityController::malformedDocumentFailsClosed_data()
{
    QTest::addColumn<QString>("text");
    // The rows start from this valid text and damage one spot each, so a refusal can be traced to
    // that spot alone.
    const QString valid = Fixture::documentWith(test::fastRecord(kApp), std::nullopt);
    // Works on a copy, leaving the valid text for the next row. If the searched text were absent,
    // the document would stay valid and the row would fail on storageFailed(), so a changed
    // serialization does not go unnoticed.
    auto with = [&valid](const char* from, const char* to) { return QString(valid).replace(QString::fromUtf8(from), QString::fromUtf8(to)); };
    QTest::newRow("version 2") << with(R"("version":1)", R"("version":2)");
    QTest::newRow("no parentPin") << with(R"("parentPin":null,)", "");
    QTest::newRow("automaticAdult text") << with(R"("automaticAdult":true)", R"("automaticAdult":"yes")");
    QTest::newRow("no appAttempts") << with(R"("appAttempts":{"failures":0,"until":0},)", "");
    QTest::newRow("negative until") << with(R"("appAttempts":{"failures":0,"until":0})", R"("appAttempts":{"failures":0,"until":-5})");
    // A blocked entry is itself a JSON array stored as a string, hence the escaped inner quotes.
    // Its first element, the source ID, is empty here.
    QTest::newRow("blocked empty source id") << with(R"("blocked":[])", R"("blocked":["[\"\",\"live\",\"a\"]"])");
    QTest::newRow("blocked kind episode") << with(R"("blocked":[])", R"("blocked":["[\"s\",\"episode\",\"a\"]"])");
    // The three values are fine but the text is not in its exact compact form. Keys are compared
    // as strings, so a second spelling of the same category would not match.
    QTest::newRow("blocked spaces after commas") << with(R"("blocked":[])", R"("blocked":["[\"s\", \"live\", \"a\"]"])");
    QTest::newRow("bad pin record") << with(R"("iterations":600000)", R"("iterations":2000001)");
    QTest::newRow("not JSON") << QStringLiteral("not json");
}

void TstSecurityController::malformedDocumentFailsClosed()
{
    QFETCH(QString, text);
    Fixture f(text);
    SecurityController& c = *f.controller;
    QVERIFY(c.ready());
    QVERIFY(c.storageFailed());
    QVERIFY(c.isLocked());
    // An ordinary category is refused as well: with unreadable settings the controller cannot know
    // whether a PIN was set, so nothing is allowed.
    QVERIFY(!c.isItemAllowed(item(QStringLiteral("News"))));
    QCOMPARE(c.sessionRevision(), 0);

    const SecurityResult unavailable = SecurityResult::fail(F::storageUnavailable);
    // The PINs are well formed and match, which leaves the failed load as the only reason to
    // refuse.
    QCOMPARE(wait(c.setupAppPin(kApp, kApp)), unavailable);
    QCOMPARE(wait(c.setupParentalPin(kParent, kParent)), unavailable);
    QCOMPARE(wait(c.unlockApp(kApp)), unavailable);
    QCOMPARE(wait(c.unlockParent(kParent)), unavailable);
    QCOMPARE(wait(c.verifyParentalPin(kParent)), unavailable);
    QCOMPARE(wait(c.changeAppPin(kApp, QStringLiteral("1111"), QStringLiteral("1111"))), unavailable);
    QCOMPARE(wait(c.removeAppPin(kApp)), unavailable);
    QCOMPARE(wait(c.removeParentalPin(kParent)), unavailable);
    QCOMPARE(wait(c.updateParentalPolicy(false, {}, kParent)), unavailable);

    // Retrying reads again and still fails; nothing ever overwrote the stored text.
    wait(c.initialize());
    QVERIFY(c.storageFailed());
    QCOMPARE(f.store->readCount(), 2);
    QCOMPARE(f.store->writeCount(), 0);
    QCOMPARE(*f.store->text(), text);
}

void TstSecurityController::readFailureCanBeRetried()
{
    Fixture f(Fixture::documentWith(test::fastRecord(kApp), std::nullopt));
    // The first load inside the Fixture succeeded; the failure is switched on only for the
    // controller that restart() creates.
    f.store->setFailReads(true);
    f.restart();
    QVERIFY(f.controller->storageFailed());
    QVERIFY(f.controller->isLocked());
    // The stored document does have an app PIN, but it was not read. The locked state above
    // therefore comes from the failure, not from the PIN.
    QVERIFY(!f.controller->hasAppPin());

    f.store->setFailReads(false);
    // Attached after restart(), since the spy must watch the new controller. The successful retry
    // must notify exactly once.
    QSignalSpy changed(f.controller.get(), &SecurityController::changed);
    wait(f.controller->initialize());
    QCOMPARE(changed.count(), 1);
    QVERIFY(!f.controller->storageFailed());
    QVERIFY(f.controller->hasAppPin());
    QVERIFY(f.controller->isLocked()); // app PIN set: a fresh load starts locked
    QCOMPARE(wait(f.controller->unlockApp(kApp)), SecurityResult::success());
    QVERIFY(!f.controller->isLocked());
}

void TstSecurityController::lockoutSequence()
{
    // With an app PIN stored, the controller starts locked and all counts begin at zero.
    Fixture f(Fixture::documentWith(test::fastRecord(kApp), std::nullopt));
    SecurityController& c = *f.controller;
    QVERIFY(c.isLocked());
    const QString wrong = QStringLiteral("0000");

    for (int i = 1; i <= 4; ++i) {
        QCOMPARE(wait(c.unlockApp(wrong)), SecurityResult::fail(F::wrongPin));
        // The first four failures are saved with until 0, meaning counted but without a lock-out.
        QCOMPARE(f.stored().appAttempts, (Attempts{i, 0}));
    }
    QCOMPARE(wait(c.unlockApp(wrong)), SecurityResult::fail(F::cooldown));
    QCOMPARE(c.cooldownRemaining(Kind::app), 30'000);
    // The end of the lock-out is stored as an absolute time, so it still holds after a restart.
    QCOMPARE(f.stored().appAttempts, (Attempts{5, f.clock.now + 30'000}));

    // During the lock-out even the right PIN is refused, and nothing is counted or derived.
    const int derivations = f.hasher->derivations;
    // One millisecond short of the 30 seconds, so the lock-out must still hold and report 1 ms.
    f.clock.now += 29'999;
    QCOMPARE(wait(c.unlockApp(kApp)), SecurityResult::fail(F::cooldown));
    QCOMPARE(wait(c.unlockApp(wrong)), SecurityResult::fail(F::cooldown));
    QCOMPARE(c.attempts(Kind::app).failures, 5);
    QCOMPARE(f.hasher->derivations, derivations);
    QCOMPARE(c.cooldownRemaining(Kind::app), 1);

    // Now the clock equals until. The end is exclusive: nothing remains and the next attempt is
    // checked again.
    f.clock.now += 1;
    QCOMPARE(c.cooldownRemaining(Kind::app), 0);
    // The passed lock-out did not reset the count. This is the sixth failure, so one wrong PIN is
    // enough to start a lock-out of twice the length.
    QCOMPARE(wait(c.unlockApp(wrong)), SecurityResult::fail(F::cooldown));
    QCOMPARE(c.cooldownRemaining(Kind::app), 60'000);
    QCOMPARE(c.attempts(Kind::app).failures, 6);
    QVERIFY(c.isLocked());

    f.clock.now += 60'000;
    QCOMPARE(wait(c.unlockApp(kApp)), SecurityResult::success());
    QVERIFY(!c.isLocked());
    // Only a correct PIN clears both the count and the end time, in the store as well as in
    // memory.
    QCOMPARE(f.stored().appAttempts, (Attempts{0, 0}));
    QCOMPARE(c.attempts(Kind::app), (Attempts{0, 0}));
    // The other kind's count is separate.
    QCOMPARE(f.stored().parentAttempts, (Attempts{0, 0}));
}

// storedFailures is the count before the attempt, so the attempt number is one higher. From
// attempt 5 on, the lock-out is 30 s doubled for each further failure and limited to 900 s:
// attempt 9 gives 30 * 16 = 480, and attempt 10 would give 960 but is cut to 900.
void TstSecurityController::lockoutSchedule_data()
{
    QTest::addColumn<qint64>("storedFailures");
    QTest::addColumn<SecurityResult>("result");
    QTest::addColumn<qint64>("lockoutSeconds");
    const auto wrong = SecurityResult::fail(F::wrongPin);
    const auto cooldown = SecurityResult::fail(F::cooldown);
    QTest::newRow("attempt 1") << qint64(0) << wrong << qint64(0);
    QTest::newRow("attempt 4") << qint64(3) << wrong << qint64(0);
    QTest::newRow("attempt 5") << qint64(4) << cooldown << qint64(30);
    QTest::newRow("attempt 6") << qint64(5) << cooldown << qint64(60);
    QTest::newRow("attempt 7") << qint64(6) << cooldown << qint64(120);
    QTest::newRow("attempt 8") << qint64(7) << cooldown << qint64(240);
    QTest::newRow("attempt 9") << qint64(8) << cooldown << qint64(480);
    QTest::newRow("attempt 10") << qint64(9) << cooldown << qint64(900);
    QTest::newRow("attempt 11") << qint64(10) << cooldown << qint64(900);
    // Doubling 995 times would overflow any integer, so the limit has to take effect before the
    // multiplication does.
    QTest::newRow("attempt 1000") << qint64(999) << cooldown << qint64(900);
    // One more failure cannot be represented in qint64. The count has to stay at its maximum, as a
    // wrap to a negative number would end the lock-out.
    QTest::newRow("count at its maximum") << std::numeric_limits<qint64>::max() << cooldown << qint64(900);
}

void TstSecurityController::lockoutSchedule()
{
    QFETCH(qint64, storedFailures);
    QFETCH(SecurityResult, result);
    QFETCH(qint64, lockoutSeconds);
    Fixture f(Fixture::documentWith(std::nullopt, test::fastRecord(kParent), {}, {storedFailures, 0}));
    QCOMPARE(wait(f.controller->verifyParentalPin(QStringLiteral("9999"))), result);
    QCOMPARE(f.controller->cooldownRemaining(Kind::parent), lockoutSeconds * 1000);
    // Without a lock-out until must be exactly 0, not the current time.
    QCOMPARE(f.stored().parentAttempts.until, lockoutSeconds ? f.clock.now + lockoutSeconds * 1000 : 0);
    // Not an exact + 1, because at the maximum the count cannot grow; it must only never fall.
    QVERIFY(f.stored().parentAttempts.failures >= storedFailures);
    QCOMPARE(f.controller->cooldownRemaining(Kind::app), 0);
}

void TstSecurityController::lockoutSurvivesRestart()
{
    // Four failures are already stored, so a single wrong PIN triggers the 30-second lock-out.
    Fixture f(Fixture::documentWith(test::fastRecord(kApp), std::nullopt, {4, 0}));
    QCOMPARE(wait(f.controller->unlockApp(QStringLiteral("4321"))), SecurityResult::fail(F::cooldown));

    f.clock.now += 10'000;
    f.restart();
    // 30 000 ms minus the 10 000 that passed before the restart.
    QCOMPARE(f.controller->cooldownRemaining(Kind::app), 20'000);
    QCOMPARE(wait(f.controller->unlockApp(kApp)), SecurityResult::fail(F::cooldown));
    QCOMPARE(f.controller->attempts(Kind::app).failures, 5);

    f.clock.now += 20'000;
    QCOMPARE(wait(f.controller->unlockApp(kApp)), SecurityResult::success());
    QCOMPARE(f.stored().appAttempts, (Attempts{0, 0}));
}

void TstSecurityController::lockoutTooFarAheadIsCut()
{
    // A separate clock, because the document text has to be ready before the Fixture and its own
    // clock exist.
    FakeClock clock;
    // The LL suffix matters: a year is 31 536 000 000 ms, which does not fit into a 32-bit int.
    const Millis aYearAhead = clock.now + 365LL * 24 * 3600 * 1000;
    Fixture f(Fixture::documentWith(test::fastRecord(kApp), std::nullopt, {7, aYearAhead}));
    // A stored end time beyond the longest possible lock-out, such as one saved under a wrong
    // clock, must not shut the user out for a year.
    QCOMPARE(f.controller->cooldownRemaining(Kind::app), SecurityController::kMaxLockoutMs);
    f.clock.now += 600'000;
    // 900 000 - 600 000. The shortened end has to be kept: if it were worked out anew from the
    // stored time on each call, the answer would stay at 900 000 forever.
    QCOMPARE(f.controller->cooldownRemaining(Kind::app), 300'000);
    f.clock.now += 300'000;
    QCOMPARE(f.controller->cooldownRemaining(Kind::app), 0);
    QCOMPARE(wait(f.controller->unlockApp(kApp)), SecurityResult::success());

    // The clock jumping back while the application runs is cut the same way.
    Fixture g(Fixture::documentWith(test::fastRecord(kApp), std::nullopt, {4, 0}));
    QCOMPARE(wait(g.controller->unlockApp(QStringLiteral("0000"))), SecurityResult::fail(F::cooldown));
    // The 30-second lock-out now appears to end 3 630 000 ms ahead, and is cut to 900 000. After
    // that much time it must be over, although the original end would still be 2 730 000 ms away.
    g.clock.now -= 3'600'000;
    QCOMPARE(g.controller->cooldownRemaining(Kind::app), SecurityController::kMaxLockoutMs);
    g.clock.now += SecurityController::kMaxLockoutMs;
    QCOMPARE(g.controller->cooldownRemaining(Kind::app), 0);
}

void TstSecurityController::invalidPinForms_data()
{
    QTest::addColumn<QString>("pin");
    QTest::newRow("three digits") << QStringLiteral("123");
    QTest::newRow("five digits") << QStringLiteral("12345");
    QTest::newRow("letter") << QStringLiteral("12a4");
    // QChar::isDigit accepts these and the fullwidth digits below, so the check has to be limited
    // to ASCII 0 to 9.
    QTest::newRow("arabic-indic digits") << QStringLiteral("١٢٣٤");
    QTest::newRow("fullwidth digits") << QStringLiteral("１２３４");
    // In many regular expressions $ also matches before a final line break, which would let this
    // through.
    QTest::newRow("trailing line break") << QStringLiteral("1234\n");
    // Four characters long, so a length check alone would not refuse it.
    QTest::newRow("leading space") << QStringLiteral(" 123");
    QTest::newRow("empty") << QString();
}

void TstSecurityController::invalidPinForms()
{
    QFETCH(QString, pin);
    Fixture f(Fixture::documentWith(test::fastRecord(kApp), test::fastRecord(kParent)));
    SecurityController& c = *f.controller;
    const SecurityResult invalid = SecurityResult::fail(F::invalidPin);
    QCOMPARE(wait(c.unlockApp(pin)), invalid);
    QCOMPARE(wait(c.unlockParent(pin)), invalid);
    // The current PIN is right and only the new one is malformed, so the refusal must come from
    // checking the new PIN.
    QCOMPARE(wait(c.changeAppPin(kApp, pin, pin)), invalid);
    QCOMPARE(wait(c.removeParentalPin(pin)), invalid);
    // A malformed PIN costs nothing: it is refused before an attempt is counted and before a
    // derivation starts.
    QCOMPARE(f.store->writeCount(), 0);
    QCOMPARE(f.hasher->derivations, 0);

    Fixture empty;
    QCOMPARE(wait(empty.controller->setupAppPin(pin, pin)), invalid);
    QVERIFY(!empty.controller->hasAppPin());
}

void TstSecurityController::setupAndChange()
{
    Fixture f;
    SecurityController& c = *f.controller;
    QCOMPARE(wait(c.setupAppPin(kApp, QStringLiteral("1235"))), SecurityResult::fail(F::confirmationMismatch));
    // Also shows that the mismatched set-up before it left no PIN behind.
    QCOMPARE(wait(c.unlockApp(kApp)), SecurityResult::fail(F::notConfigured));
    QCOMPARE(wait(c.setupAppPin(kApp, kApp)), SecurityResult::success());
    QVERIFY(c.hasAppPin());
    QVERIFY(!c.isLocked()); // whoever set the PIN stays in
    QCOMPARE(f.hasher->lastIterations, kPinIterations);
    QCOMPARE(f.stored().appPin->iterations, kPinIterations);
    // Set-up cannot replace an existing PIN; otherwise anyone could change it without knowing the
    // old one.
    QCOMPARE(wait(c.setupAppPin(QStringLiteral("9999"), QStringLiteral("9999"))), SecurityResult::fail(F::alreadyConfigured));

    // A wrong current PIN counts a failure and keeps the old PIN.
    const PinRecord before = *f.stored().appPin;
    QCOMPARE(wait(c.changeAppPin(QStringLiteral("0000"), QStringLiteral("2222"), QStringLiteral("2222"))),
             SecurityResult::fail(F::wrongPin));
    QCOMPARE(f.stored().appAttempts.failures, 1);
    QCOMPARE(*f.stored().appPin, before);
    QCOMPARE(wait(c.changeAppPin(kApp, QStringLiteral("2222"), QStringLiteral("2223"))),
             SecurityResult::fail(F::confirmationMismatch));
    QCOMPARE(f.stored().appAttempts.failures, 1); // refused before the current PIN was checked

    QCOMPARE(wait(c.changeAppPin(kApp, QStringLiteral("2222"), QStringLiteral("2222"))), SecurityResult::success());
    QCOMPARE(f.stored().appAttempts, (Attempts{0, 0}));
    // A change draws a new salt and does not reuse the old record's.
    QVERIFY(f.stored().appPin->salt != before.salt);
    // The change left the session open, so it is locked here to show that the old PIN no longer
    // unlocks it and the new one does.
    c.lockSession();
    QCOMPARE(wait(c.unlockApp(kApp)), SecurityResult::fail(F::wrongPin));
    QCOMPARE(wait(c.unlockApp(QStringLiteral("2222"))), SecurityResult::success());

    // The parental PIN: set-up, unlock, change locks restricted content again.
    QCOMPARE(wait(c.setupParentalPin(kParent, kParent)), SecurityResult::success());
    QVERIFY(!c.parentUnlocked());
    QCOMPARE(wait(c.unlockParent(kParent)), SecurityResult::success());
    QVERIFY(c.parentUnlocked());
    QCOMPARE(wait(c.changeParentalPin(kParent, QStringLiteral("6789"), QStringLiteral("6789"))), SecurityResult::success());
    QVERIFY(!c.parentUnlocked());
    QCOMPARE(wait(c.verifyParentalPin(QStringLiteral("6789"))), SecurityResult::success());
    QVERIFY(!c.parentUnlocked()); // verification alone unlocks nothing

    QCOMPARE(wait(c.removeAppPin(QStringLiteral("2222"))), SecurityResult::success());
    QVERIFY(!c.hasAppPin());
    QVERIFY(!f.stored().appPin);
    QVERIFY(!c.isLocked());
}

void TstSecurityController::lockDuringDerivationExpires()
{
    Fixture f(Fixture::documentWith(std::nullopt, test::fastRecord(kParent)));
    SecurityController& c = *f.controller;
    // Makes the derivation stop until release(), which gives the test a fixed moment in the middle
    // of the operation.
    f.hasher->hold = true;
    // The spy must exist before the operation starts, as the hasher may signal while unlockParent
    // is still being called. The check below therefore accepts either a signal during the wait or
    // one already recorded.
    QSignalSpy started(f.hasher.get(), &FastPinHasher::started);
    auto task = c.unlockParent(kParent);
    QVERIFY(started.wait(5000) || started.count() == 1);
    QCOMPARE(f.stored().parentAttempts.failures, 1); // counted before deriving
    // The PIN turns out right, but the session it was entered for has ended. Unlocking now would
    // undo a lock the user asked for later.
    c.lockSession();
    f.hasher->release();
    QCOMPARE(wait(std::move(task)), SecurityResult::fail(F::sessionExpired));
    QVERIFY(!c.parentUnlocked());
    QCOMPARE(f.stored().parentAttempts, (Attempts{0, 0})); // the right PIN still resets the count
}

// An operation belongs to the session in which it was called, not the one in which its turn comes.
// The first is stopped inside its derivation and the second waits behind it, so one lock makes
// both expire.
void TstSecurityController::lockBeforeTurnExpires()
{
    Fixture f(Fixture::documentWith(std::nullopt, test::fastRecord(kParent)));
    SecurityController& c = *f.controller;
    f.hasher->hold = true;
    auto first = c.verifyParentalPin(kParent);
    auto queued = c.unlockParent(kParent);
    c.lockParentSession();
    f.hasher->release();
    QCOMPARE(wait(std::move(first)), SecurityResult::fail(F::sessionExpired));
    QCOMPARE(wait(std::move(queued)), SecurityResult::fail(F::sessionExpired));
    QCOMPARE(f.hasher->derivations, 1); // the queued one did nothing
    QVERIFY(!c.parentUnlocked());
    // Operations started after the lock run normally.
    QCOMPARE(wait(c.unlockParent(kParent)), SecurityResult::success());
    QVERIFY(c.parentUnlocked());
}

void TstSecurityController::setupLockedDuringDerivationStoresNothing()
{
    Fixture f;
    SecurityController& c = *f.controller;
    f.hasher->hold = true;
    QSignalSpy started(f.hasher.get(), &FastPinHasher::started);
    auto task = c.setupAppPin(kApp, kApp);
    QVERIFY(started.count() == 1 || started.wait(5000));
    // Set-up checks for a lock after deriving and before writing, so here nothing has been stored
    // yet and the operation can still be dropped.
    c.lockSession();
    f.hasher->release();
    QCOMPARE(wait(std::move(task)), SecurityResult::fail(F::sessionExpired));
    QVERIFY(!c.hasAppPin());
    QCOMPARE(f.store->writeCount(), 0);
}

void TstSecurityController::setupLockedDuringWriteStaysLocked()
{
    Fixture f;
    SecurityController& c = *f.controller;
    // Holds the write instead of the derivation, so the lock arrives after the point where set-up
    // could still be dropped. The PIN is then saved and the result is success, but the session
    // must not be opened against the later lock.
    f.store->setHoldWrites(true);
    QSignalSpy writing(f.store.get(), &MemorySecurityStore::writeStarted);
    auto task = c.setupAppPin(kApp, kApp);
    QVERIFY(writing.wait(5000));
    c.lockSession();
    f.store->releaseWrites();
    QCOMPARE(wait(std::move(task)), SecurityResult::success());
    QVERIFY(c.hasAppPin());
    QVERIFY(c.isLocked());
}

void TstSecurityController::operationsRunOneAfterAnother()
{
    Fixture f;
    SecurityController& c = *f.controller;
    // All three are started before any is awaited. The policy update needs the parental PIN that
    // the second one sets, so it succeeds only if they run in call order.
    auto app = c.setupAppPin(kApp, kApp);
    auto parent = c.setupParentalPin(kApp, kApp);
    auto policy = c.updateParentalPolicy(false, {securityCategoryKey(item(QStringLiteral("News")))}, kApp);
    QCOMPARE(wait(std::move(app)), SecurityResult::success());
    QCOMPARE(wait(std::move(parent)), SecurityResult::success());
    QCOMPARE(wait(std::move(policy)), SecurityResult::success());
    // Each write started from the previous one's result: nothing was lost.
    const SecurityDocument doc = f.stored();
    QVERIFY(doc.appPin && doc.parentPin);
    QVERIFY(!doc.automaticAdult);
    QCOMPARE(doc.blocked.size(), 1);
    // Same PIN, two records: different salts and verifiers.
    QVERIFY(doc.appPin->salt != doc.parentPin->salt);
    QVERIFY(doc.appPin->hash != doc.parentPin->hash);
}

void TstSecurityController::removingParentalPinResetsPolicy()
{
    Fixture f(Fixture::documentWith(std::nullopt, test::fastRecord(kParent)));
    SecurityController& c = *f.controller;
    const QString key = securityCategoryKey(item(QStringLiteral("Sports"), QStringLiteral("12")));
    QCOMPARE(wait(c.updateParentalPolicy(false, {key}, kParent)), SecurityResult::success());
    QVERIFY(!c.automaticAdult());
    QCOMPARE(f.stored().blocked, QSet<QString>{key});

    // A wrong PIN has to leave both the PIN and the policy alone.
    QCOMPARE(wait(c.removeParentalPin(QStringLiteral("0000"))), SecurityResult::fail(F::wrongPin));
    QVERIFY(c.hasParentalPin());
    QCOMPARE(wait(c.removeParentalPin(kParent)), SecurityResult::success());
    QVERIFY(!c.hasParentalPin());
    // Without a parental PIN nobody could unlock restricted items, so removal also puts the policy
    // back to its defaults, in memory and in the store.
    QVERIFY(c.automaticAdult());
    QVERIFY(c.blockedCategoryKeys().isEmpty());
    const SecurityDocument doc = f.stored();
    QVERIFY(!doc.parentPin);
    QVERIFY(doc.automaticAdult);
    QVERIFY(doc.blocked.isEmpty());
}

void TstSecurityController::policyUpdate()
{
    Fixture f(Fixture::documentWith(std::nullopt, test::fastRecord(kParent)));
    SecurityController& c = *f.controller;
    QCOMPARE(wait(c.unlockParent(kParent)), SecurityResult::success());
    QVERIFY(c.parentUnlocked());
    // Taken after the unlock, which itself wrote the attempt count.
    const int writes = f.store->writeCount();

    const QString good = securityCategoryKey(item(QStringLiteral("Sports")));
    // Both the policy and the PIN are wrong here. Getting invalidPolicy and not wrongPin shows
    // that the keys are checked first, and one bad key rejects the whole set even though the other
    // is good.
    QCOMPARE(wait(c.updateParentalPolicy(true, {good, QStringLiteral(R"(["src", "live", "x"])")}, QStringLiteral("0000"))),
             SecurityResult::fail(F::invalidPolicy));
    QCOMPARE(f.store->writeCount(), writes); // no PIN attempt was counted
    QCOMPARE(c.attempts(Kind::parent).failures, 0);
    QVERIFY(c.parentUnlocked());

    QCOMPARE(wait(c.updateParentalPolicy(true, {good}, kParent)), SecurityResult::success());
    // A saved policy closes the parental session, so newly blocked categories take effect at once.
    QVERIFY(!c.parentUnlocked());
    QCOMPARE(c.blockedCategoryKeys(), QSet<QString>{good});
    // Spaces around the category name are ignored when the key is built.
    QVERIFY(c.isRestricted(item(QStringLiteral("  Sports "))));
    // An item with a category ID gets a different key, so a block made from the name alone does
    // not cover it.
    QVERIFY(!c.isRestricted(item(QStringLiteral("Sports"), QStringLiteral("4"))));
}

// The numbers select a case in the switch of failedWriteChangesNothing; 6 is its default branch.
// They must be kept in step.
void TstSecurityController::failedWriteChangesNothing_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("setup parental") << 0;
    QTest::newRow("change app") << 1;
    QTest::newRow("remove app") << 2;
    QTest::newRow("remove parental") << 3;
    QTest::newRow("unlock app") << 4;
    QTest::newRow("unlock app wrong") << 5;
    QTest::newRow("policy") << 6;
}

void TstSecurityController::failedWriteChangesNothing()
{
    QFETCH(int, operation);
    // Operation 0 sets up the parental PIN, so none may exist yet. The app count starts at 2 to
    // make both a lost reset and a stray increment visible.
    Fixture f(Fixture::documentWith(test::fastRecord(kApp), operation == 0 ? std::nullopt : std::optional(test::fastRecord(kParent)),
                                    {2, 0}));
    SecurityController& c = *f.controller;
    const QString text = *f.store->text();
    const bool hadParent = c.hasParentalPin();
    f.store->setFailWrites(true);
    QSignalSpy changed(&c, &SecurityController::changed);

    // Only the chosen operation may be called, since calling one already puts it in the
    // controller's queue. Hence a switch and not a list of ready tasks.
    QCoro::Task<SecurityResult> task = [&]() {
        switch (operation) {
        case 0: return c.setupParentalPin(kParent, kParent);
        case 1: return c.changeAppPin(kApp, QStringLiteral("1111"), QStringLiteral("1111"));
        case 2: return c.removeAppPin(kApp);
        case 3: return c.removeParentalPin(kParent);
        case 4: return c.unlockApp(kApp);
        case 5: return c.unlockApp(QStringLiteral("0000"));
        default: return c.updateParentalPolicy(false, {securityCategoryKey(item(QStringLiteral("A")))}, kParent);
        }
    }();
    QCOMPARE(wait(std::move(task)), SecurityResult::fail(F::storageUnavailable));
    QCOMPARE(*f.store->text(), text);
    // The store counts attempted writes too, so this proves that the operation got as far as
    // saving and was not refused earlier.
    QVERIFY(f.store->writeCount() > 0);
    QCOMPARE(changed.count(), 0);
    // Memory must follow the store: a count that could not be saved is not raised in the
    // controller either, whether the PIN was right or wrong.
    QCOMPARE(c.attempts(Kind::app), (Attempts{2, 0}));
    QCOMPARE(c.attempts(Kind::parent), (Attempts{0, 0}));
    QVERIFY(c.hasAppPin());
    QCOMPARE(c.hasParentalPin(), hadParent);
    QVERIFY(c.automaticAdult());
    QVERIFY(c.blockedCategoryKeys().isEmpty());
    QVERIFY(c.isLocked());

    // The store recovers: the same controller works again.
    f.store->setFailWrites(false);
    QCOMPARE(wait(c.unlockApp(kApp)), SecurityResult::success());
}

void TstSecurityController::workerFailureIsStorageUnavailable()
{
    Fixture f(Fixture::documentWith(test::fastRecord(kApp), std::nullopt));
    // The hasher fails once, after the attempt has been saved. The count therefore stays at 1
    // until the next correct PIN resets it.
    f.hasher->failNext = true;
    QCOMPARE(wait(f.controller->unlockApp(kApp)), SecurityResult::fail(F::storageUnavailable));
    QCOMPARE(f.controller->attempts(Kind::app).failures, 1); // the attempt was counted first
    // The chain goes on after a failed operation.
    QCOMPARE(wait(f.controller->unlockApp(kApp)), SecurityResult::success());
    QCOMPARE(f.controller->attempts(Kind::app).failures, 0);
}

void TstSecurityController::accessFilter()
{
    // This category name is caught by the automatic adult rule; the other two are restricted only
    // when blocked explicitly.
    const MediaItem adult = item(QStringLiteral("XXX Gece"));
    const MediaItem news = item(QStringLiteral("Haber"));
    const MediaItem sports = item(QStringLiteral("Spor"), QStringLiteral("9"));

    // Restrictions need a parental PIN. Without one the adult item is allowed even though
    // automaticAdult is on.
    Fixture none;
    QVERIFY(!none.controller->isRestricted(adult));
    QVERIFY(none.controller->isItemAllowed(adult));

    Fixture f(Fixture::documentWith(test::fastRecord(kApp), test::fastRecord(kParent)));
    SecurityController& c = *f.controller;
    QVERIFY(c.isLocked());
    QVERIFY(!c.isItemAllowed(news)); // app locked: nothing is visible
    QCOMPARE(wait(c.unlockApp(kApp)), SecurityResult::success());
    QVERIFY(c.isItemAllowed(news));
    QVERIFY(c.isRestricted(adult));
    QVERIFY(!c.isItemAllowed(adult));
    QCOMPARE(wait(c.unlockParent(kParent)), SecurityResult::success());
    QVERIFY(c.isItemAllowed(adult));

    // Turns the automatic rule off and blocks one category, so the two items swap places. The
    // update also closes the parental session, which is why the blocked item is refused until the
    // next unlock.
    QCOMPARE(wait(c.updateParentalPolicy(false, {securityCategoryKey(sports)}, kParent)), SecurityResult::success());
    QVERIFY(!c.isRestricted(adult));
    QVERIFY(c.isRestricted(sports));
    QVERIFY(!c.isItemAllowed(sports));
    QCOMPARE(wait(c.unlockParent(kParent)), SecurityResult::success());
    QVERIFY(c.isItemAllowed(sports));

    // Leaving the application locks both sessions; parental state reads locked while the app is.
    c.lockSession();
    QVERIFY(!c.parentUnlocked());
    QVERIFY(!c.isItemAllowed(news));
    // Unlocking the app does not bring back the parental session that was open before the lock.
    QCOMPARE(wait(c.unlockApp(kApp)), SecurityResult::success());
    QVERIFY(!c.isItemAllowed(sports));
}

void TstSecurityController::disposeStopsNotifications()
{
    Fixture f;
    SecurityController& c = *f.controller;
    QSignalSpy changed(&c, &SecurityController::changed);
    // Locking notifies even without a PIN, which gives a count of 1 to compare with after
    // dispose().
    c.lockSession();
    QCOMPARE(changed.count(), 1);
    // Disposal only silences the signal. Operations still run and still save, so a PIN set at this
    // point is not lost.
    c.dispose();
    c.lockSession();
    QCOMPARE(wait(c.setupAppPin(kApp, kApp)), SecurityResult::success()); // queued work still runs
    QCOMPARE(changed.count(), 1);
    QVERIFY(f.stored().appPin);
}

void TstSecurityController::messages_data()
{
    // An int and not the enum, because success has no enum value.
    QTest::addColumn<int>("failure"); // -1 = success
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("turkish");
    QTest::newRow("success") << -1 << qint64(0) << QString() << QString();
    // Qt Test converts a plain literal to QString when it is streamed, which is why these columns
    // have to be of type QString.
    QTest::newRow("invalidPin") << int(F::invalidPin) << qint64(0) << "The PIN must contain exactly 4 digits."
                                << "PIN tam olarak 4 rakamdan oluşmalıdır.";
    QTest::newRow("confirmationMismatch") << int(F::confirmationMismatch) << qint64(0)
                                          << "The new PIN and its confirmation do not match."
                                          << "Yeni PIN ile tekrarı eşleşmiyor.";
    QTest::newRow("wrongPin") << int(F::wrongPin) << qint64(0) << "Incorrect PIN. Try again." << "PIN yanlış. Tekrar deneyin.";
    QTest::newRow("cooldown 30s") << int(F::cooldown) << qint64(30'000) << "Too many attempts. Try again in 30 seconds."
                                  << "Çok fazla deneme. 30 saniye sonra tekrar deneyin.";
    // 29.001 s is shown as 30: rounding down would tell the user to retry while the lock-out still
    // holds.
    QTest::newRow("cooldown rounds up") << int(F::cooldown) << qint64(29'001) << "Too many attempts. Try again in 30 seconds."
                                        << "Çok fazla deneme. 30 saniye sonra tekrar deneyin.";
    // Even with no time left the text says 1, so it does not ask to wait 0 seconds.
    QTest::newRow("cooldown at least 1") << int(F::cooldown) << qint64(0) << "Too many attempts. Try again in 1 seconds."
                                         << "Çok fazla deneme. 1 saniye sonra tekrar deneyin.";
    QTest::newRow("alreadyConfigured") << int(F::alreadyConfigured) << qint64(0)
                                       << "A PIN is already set. Enter the current PIN to change it."
                                       << "PIN zaten ayarlı. Değiştirmek için mevcut PIN gereklidir.";
    QTest::newRow("notConfigured") << int(F::notConfigured) << qint64(0) << "This protection is not enabled."
                                   << "Bu koruma henüz etkin değil.";
    QTest::newRow("storageUnavailable") << int(F::storageUnavailable) << qint64(0)
                                        << "Security settings are unavailable. Try again."
                                        << "Güvenlik ayarlarına erişilemiyor. Tekrar deneyin.";
    QTest::newRow("sessionExpired") << int(F::sessionExpired) << qint64(0) << "The session was locked. Verify the PIN again."
                                    << "Oturum kilitlendi. PIN ile yeniden doğrulayın.";
    QTest::newRow("invalidPolicy") << int(F::invalidPolicy) << qint64(0)
                                   << "The category settings could not be saved. Select them again."
                                   << "Kategori ayarları kaydedilemedi. Tekrar seçin.";
}

void TstSecurityController::messages()
{
    QFETCH(int, failure);
    QFETCH(qint64, remaining);
    QFETCH(QString, english);
    QFETCH(QString, turkish);
    // Negative stands for success; other numbers are cast back to the enum they came from.
    const SecurityResult r = failure < 0 ? SecurityResult::success() : SecurityResult::fail(F(failure));
    QCOMPARE(r.message(QStringLiteral("en"), remaining), english);
    QCOMPARE(r.message(QStringLiteral("tr"), remaining), turkish);
}

void TstSecurityController::realDerivationEndToEnd()
{
    auto store = std::make_shared<MemorySecurityStore>();
    // Without a hasher and clock the controller uses its defaults, so each PIN check here runs the
    // full 600000 iterations. Keep such calls few.
    SecurityController c(store);
    wait(c.initialize());
    QCOMPARE(wait(c.setupParentalPin(kParent, kParent)), SecurityResult::success());
    const SecurityDocument doc = SecurityDocument::fromText(*store->text());
    QCOMPARE(doc.parentPin->iterations, kPinIterations);
    // Recomputes the verifier from the stored salt, which shows that the record alone is enough to
    // check a PIN later.
    QCOMPARE(doc.parentPin->hash, derivePinVerifier(kParent, doc.parentPin->salt, kPinIterations));
    QCOMPARE(wait(c.unlockParent(QStringLiteral("8765"))), SecurityResult::fail(F::wrongPin));
    QCOMPARE(wait(c.unlockParent(kParent)), SecurityResult::success());
    QVERIFY(c.parentUnlocked());
}

void TstSecurityController::secureStoreAdapter()
{
    auto secure = std::make_shared<MapSecureStore>();
    auto store = std::make_shared<SecureSecurityStore>(secure);
    FakeClock clock;
    {
        secure->fail = true; // a locked keyring is a failure, never an empty document
        SecurityController c(store, std::make_shared<FastPinHasher>(), clock.function());
        wait(c.initialize());
        QVERIFY(c.storageFailed());
        secure->fail = false;
        // The same controller recovers once the store answers. The key is absent now, which counts
        // as an empty document and not as a failure.
        wait(c.initialize());
        QVERIFY(!c.storageFailed());
        QCOMPARE(wait(c.setupParentalPin(kParent, kParent)), SecurityResult::success());
        // The non-ASCII name checks that the text survives the conversion to the store's bytes and
        // back.
        const QSet<QString> blocked{securityCategoryKey(item(QStringLiteral("Çizgi Film")))};
        QCOMPARE(wait(c.updateParentalPolicy(true, blocked, kParent)), SecurityResult::success());
    }
    // Existing settings are found only under this key. Under another name they would read as
    // absent, and the application would start as if no PIN had been set.
    QVERIFY(secure->values.contains(QStringLiteral("lumora.security.v1")));
    // Shares only the store with the first controller, so what it knows must have come from the
    // saved bytes.
    SecurityController again(store, std::make_shared<FastPinHasher>(), clock.function());
    wait(again.initialize());
    QVERIFY(again.hasParentalPin());
    QCOMPARE(again.blockedCategoryKeys(), QSet<QString>{securityCategoryKey(item(QStringLiteral("Çizgi Film")))});
    secure->fail = true;
    // The PIN is right, but an attempt has to be saved before it is checked. If that fails, the
    // unlock is refused, so attempts cannot go uncounted.
    QCOMPARE(wait(again.unlockParent(kParent)), SecurityResult::fail(F::storageUnavailable));
}

// A core application is enough here: the signal spies and awaited tasks need an event loop but no
// window.
QTEST_GUILESS_MAIN(TstSecurityController)
#include "tst_security_controller.moc"
