// The single-instance socket: what a second start sends, read back by the running instance, and
// hostile input (long, binary, malformed, many requests) refused without growing or crashing;
// then the real socket between two SingleInstance objects.

#include "ui/platform/instance_message.h"
#include "ui/platform/single_instance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumora;
using State = InstanceMessageReader::State;

class TstInstanceMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodedTargetsReadBack_data();
    void encodedTargetsReadBack();
    void hostileInputIsRefused_data();
    void hostileInputIsRefused();
    void aStreamThatNeverEndsStaysBounded();
    void secondStartHandsItsTargetsToTheFirst();
    void aHostilePeerIsDroppedAndTheServerStillAnswers();
};

void TstInstanceMessage::encodedTargetsReadBack_data()
{
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<int>("chunk"); // bytes per feed; 0 = all at once
    QTest::newRow("activate only") << QStringList() << 0;
    QTest::newRow("one file") << QStringList{QStringLiteral("/home/u/Lists/tv.m3u")} << 0;
    QTest::newRow("spaces, newline-free unicode, percent")
        << QStringList{QStringLiteral("/home/u/Filmler/Çay saati %20 ş.mkv"), QStringLiteral("http://h.example/a b?x=1&y=%2F")} << 0;
    QTest::newRow("byte by byte") << QStringList{QStringLiteral("/tmp/a.m3u"), QStringLiteral("https://x.example/live.ts")} << 1;
    QTest::newRow("longest target") << QStringList{QString(InstanceMessageReader::kMaxTargetChars, QChar(u'ğ'))} << 7;
    QStringList many;
    for (int i = 0; i < InstanceMessageReader::kMaxTargets; ++i)
        many.append(QStringLiteral("/media/clip-%1.ts").arg(i));
    QTest::newRow("most targets") << many << 100;
}

void TstInstanceMessage::encodedTargetsReadBack()
{
    QFETCH(QStringList, targets);
    QFETCH(int, chunk);
    const QByteArray bytes = InstanceMessageReader::encode(targets);
    InstanceMessageReader reader;
    State state = State::more;
    if (chunk == 0) {
        state = reader.feed(bytes);
    } else {
        for (qsizetype i = 0; i < bytes.size(); i += chunk) {
            QCOMPARE(state, State::more);
            state = reader.feed(QByteArrayView(bytes).sliced(i, std::min<qsizetype>(chunk, bytes.size() - i)));
        }
    }
    QCOMPARE(state, State::complete);
    QCOMPARE(reader.targets(), targets);
}

void TstInstanceMessage::hostileInputIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown command") << QByteArray("quit\n") << "unknown request";
    QTest::newRow("command prefix without space") << QByteArray("openx\nactivate\n") << "unknown request";
    QTest::newRow("raw binary") << QByteArray("\x00\x01\xff\xfe\n", 5) << "unknown request";
    QTest::newRow("unencoded space in target") << QByteArray("open /a b\nactivate\n") << "target not encoded";
    QTest::newRow("raw UTF-8 in target") << QByteArray("open /\xc3\xa7\nactivate\n") << "target not encoded";
    QTest::newRow("encoded invalid UTF-8") << QByteArray("open %ff%fe\nactivate\n") << "target not UTF-8";
    QTest::newRow("encoded NUL") << QByteArray("open /a%00b\nactivate\n") << "target empty, too long or with control characters";
    QTest::newRow("encoded newline") << QByteArray("open /a%0Ab\nactivate\n") << "target empty, too long or with control characters";
    QTest::newRow("empty target") << QByteArray("open \nactivate\n") << "target empty, too long or with control characters";
    QTest::newRow("target too long when decoded")
        << QByteArray("open " + QByteArray(InstanceMessageReader::kMaxTargetChars + 1, 'a') + "\nactivate\n")
        << "target empty, too long or with control characters";
    QTest::newRow("line too long") << QByteArray("open " + QByteArray(InstanceMessageReader::kMaxLineBytes, 'a'))
                                   << "line too long";
    QByteArray tooMany;
    for (int i = 0; i <= InstanceMessageReader::kMaxTargets; ++i)
        tooMany += "open /x\n";
    QTest::newRow("too many targets") << tooMany + "activate\n" << "too many targets";
    QTest::newRow("a second request after the first") << QByteArray("activate\nactivate\n")
                                                       << "data after the end of the request";
}

void TstInstanceMessage::hostileInputIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    InstanceMessageReader reader;
    QCOMPARE(reader.feed(bytes), State::rejected);
    QCOMPARE(reader.error(), error);
    QVERIFY(reader.targets().isEmpty());
    // Refused stays refused: a valid request afterwards on the same connection changes nothing.
    QCOMPARE(reader.feed("activate\n"), State::rejected);
}

void TstInstanceMessage::aStreamThatNeverEndsStaysBounded()
{
    // Short valid-looking lines forever: refused once the whole request passes its bound, before
    // the target count is the limit (lines of "open" are cheap).
    InstanceMessageReader reader;
    const QByteArray line = "open " + QByteArray(200, 'b') + "\n";
    State state = State::more;
    qint64 sent = 0;
    while (state == State::more && sent < 64 * 1024 * 1024) {
        state = reader.feed(line);
        sent += line.size();
    }
    QCOMPARE(state, State::rejected);
    QVERIFY(sent <= InstanceMessageReader::kMaxRequestBytes + line.size());

    // Newline-free garbage: refused at the line bound.
    InstanceMessageReader flood;
    const QByteArray junk(4096, 'Z');
    sent = 0;
    state = State::more;
    while (state == State::more && sent < 64 * 1024 * 1024) {
        state = flood.feed(junk);
        sent += junk.size();
    }
    QCOMPARE(state, State::rejected);
    QVERIFY(sent <= InstanceMessageReader::kMaxLineBytes + junk.size());
}

namespace {

// A running instance in a folder of its own, with what it was asked recorded.
struct Running
{
    QTemporaryDir folder;
    SingleInstance first{folder.path()};
    SingleInstance::Claim claim = first.claim();
    QSignalSpy opened{&first, &SingleInstance::openRequested};
    QSignalSpy activated{&first, &SingleInstance::activationRequested};
};

} // namespace

void TstInstanceMessage::secondStartHandsItsTargetsToTheFirst()
{
    Running running;
    QCOMPARE(running.claim, SingleInstance::Claim::acquired);
    auto& opened = running.opened;
    auto& activated = running.activated;

    SingleInstance second(running.folder.path());
    QCOMPARE(second.claim(), SingleInstance::Claim::heldByOther);
    const QStringList targets{QStringLiteral("/home/u/İndirilenler/liste.m3u"), QStringLiteral("http://h.example/s.ts")};
    // The answer needs the first one's event loop, which the blocking call does not run: ask
    // from a worker thread as a separate process would.
    bool answered = false;
    std::unique_ptr<QThread> thread(QThread::create([&] { answered = second.activateRunning(targets, 5000); }));
    thread->start();
    QTRY_VERIFY(thread->isFinished());
    QVERIFY(answered);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).at(0).toStringList(), targets);
    QCOMPARE(activated.size(), 1);
}

void TstInstanceMessage::aHostilePeerIsDroppedAndTheServerStillAnswers()
{
    Running running;
    QCOMPARE(running.claim, SingleInstance::Claim::acquired);
    SingleInstance& first = running.first;
    auto& opened = running.opened;
    auto& activated = running.activated;

    // A megabyte of binary: refused and disconnected, nothing requested.
    QLocalSocket hostile;
    hostile.connectToServer(first.serverName());
    QVERIFY(hostile.waitForConnected(2000));
    QByteArray garbage(1024 * 1024, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 131) & 0xff);
    hostile.write(garbage);
    QTRY_COMPARE_WITH_TIMEOUT(hostile.state(), QLocalSocket::UnconnectedState, 5000);

    // Many complete requests back to back on one connection: the first counts, the rest refuse
    // the connection; no flood of activations.
    QLocalSocket chatty;
    chatty.connectToServer(first.serverName());
    QVERIFY(chatty.waitForConnected(2000));
    QByteArray burst;
    for (int i = 0; i < 1000; ++i)
        burst += "activate\n";
    chatty.write(burst);
    QTRY_COMPARE_WITH_TIMEOUT(chatty.state(), QLocalSocket::UnconnectedState, 5000);
    QVERIFY(activated.size() <= 1);
    QVERIFY(opened.isEmpty());

    // A well-formed request still works afterwards.
    activated.clear();
    QLocalSocket polite;
    polite.connectToServer(first.serverName());
    QVERIFY(polite.waitForConnected(2000));
    polite.write(InstanceMessageReader::encode({QStringLiteral("/tmp/x.m3u")}));
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(opened.size(), 1);
    QTRY_VERIFY(polite.bytesAvailable() > 0 || polite.state() == QLocalSocket::UnconnectedState);
    QCOMPARE(polite.readAll(), QByteArray("ok\n"));
}

QTEST_GUILESS_MAIN(TstInstanceMessage)
#include "tst_instance_message.moc"
