// "Open with": which command-line arguments are targets, and what each target is (a playlist to
// add as a source, or media to play), decided from the file's first bytes or the address.

#include "ui/platform/open_with.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumora;
using Kind = OpenTarget::Kind;

// Lets Kind be used as a test data column and fetched again. The macro has to stand at global
// scope, with the full type name, before the first use.
Q_DECLARE_METATYPE(lumora::OpenTarget::Kind)

class TstOpenWith : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void argumentsBecomeTargets_data();
    void argumentsBecomeTargets();
    void filesAreSniffed_data();
    void filesAreSniffed();
    void addressesAreClassified_data();
    void addressesAreClassified();
    void theQueueHandsOutRequestsInOrderAndDropsInvalidOnes();

private:
    QString write(const QString& name, const QByteArray& bytes);
    // Shared by all tests and removed with the test object. Writing a name again replaces the
    // earlier file, so the names are kept distinct.
    QTemporaryDir m_dir;
};

void TstOpenWith::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TstOpenWith::write(const QString& name, const QByteArray& bytes)
{
    QFile file(m_dir.filePath(name));
    // A short write counts as a failure too, and callers recognise one by the empty path. Empty
    // content is fine, since 0 bytes written equals a size of 0. The file is closed on return, so
    // its content is complete when classify() reads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

void TstOpenWith::argumentsBecomeTargets_data()
{
    // The arguments come without the program name: in the rows below the first entry can already
    // be a target.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("none") << QStringList() << QStringList();
    QTest::newRow("options are not targets") << QStringList{"--verbose", "-x", "list.m3u"} << QStringList{"/work/cwd/list.m3u"};
    // The separator itself is dropped, and the leading dash after it no longer marks an option.
    QTest::newRow("after -- everything is a target") << QStringList{"--", "-odd.m3u"} << QStringList{"/work/cwd/-odd.m3u"};
    // From /work/cwd, ../a/./b.ts becomes /work/cwd/../a/./b.ts and then /work/a/b.ts. The test
    // does not create these folders.
    QTest::newRow("relative and dotted paths") << QStringList{"../a/./b.ts", "c.mkv"}
                                               << QStringList{"/work/a/b.ts", "/work/cwd/c.mkv"};
    QTest::newRow("absolute path kept") << QStringList{"/media/tv.m3u"} << QStringList{"/media/tv.m3u"};
    // The address is decoded on the way, so %20 turns into a real space in the path.
    QTest::newRow("file address becomes a path") << QStringList{"file:///home/u/My%20List.m3u"}
                                                 << QStringList{"/home/u/My List.m3u"};
    QTest::newRow("web address kept") << QStringList{"http://h.example/live/1.ts?token=a"}
                                      << QStringList{"http://h.example/live/1.ts?token=a"};
    // Only the offending entry goes; its neighbour survives. The single-instance reader refuses
    // control characters in targets as well.
    QTest::newRow("control characters dropped") << QStringList{"/tmp/a\nb.m3u", "/tmp/ok.m3u"} << QStringList{"/tmp/ok.m3u"};
    // Joined to the working folder, an empty argument would name the folder itself.
    QTest::newRow("empty dropped") << QStringList{""} << QStringList();
}

void TstOpenWith::argumentsBecomeTargets()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, targets);
    // The working folder is passed in, so the expected paths do not depend on where the test runs.
    QCOMPARE(open_with::targetsFromArguments(arguments, QStringLiteral("/work/cwd")), targets);
}

void TstOpenWith::filesAreSniffed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Kind>("kind");
    // The title is the file name without its last extension, as in "Home TV.m3u" and "Home TV".
    QTest::addColumn<QString>("title");
    QTest::newRow("playlist") << "Home TV.m3u" << QByteArray("#EXTM3U\n#EXTINF:-1,One\nhttp://h/1.ts\n") << Kind::playlistFile << "Home TV";
    // The byte order mark, the empty line and the two leading spaces must all be skipped before
    // the header is recognised.
    QTest::newRow("playlist with BOM and blank lines") << "bom.m3u" << QByteArray("\xEF\xBB\xBF\n  #EXTM3U x-tvg-url=\"u\"\n")
                                                       << Kind::playlistFile << "bom";
    // The content decides, not the extension.
    QTest::newRow("playlist under another extension") << "list.txt" << QByteArray("#EXTM3U\n") << Kind::playlistFile << "list";
    // HLS lists start with #EXTM3U too, so the header alone is not enough. The #EXT-X- tags mark a
    // single stream to play, not a list of channels, and in the next row this holds even for a
    // .m3u name.
    QTest::newRow("HLS media list") << "stream.m3u8" << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nseg1.ts\n")
                                    << Kind::mediaFile << "stream";
    QTest::newRow("HLS variants") << "master.m3u" << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n")
                                  << Kind::mediaFile << "master";
    // The length is given because the data contains zero bytes; without it the array would end
    // after the first two.
    QTest::newRow("transport stream") << "clip.ts" << QByteArray("\x47\x40\x00\x10\x00\x00\xb0\x0d", 8) << Kind::mediaFile << "clip";
    // Without the #EXTM3U header, even a .m3u name does not make a playlist.
    QTest::newRow("plain list of addresses is media") << "urls.m3u" << QByteArray("http://h/1.ts\n") << Kind::mediaFile << "urls";
    QTest::newRow("empty file is media") << "empty.mkv" << QByteArray() << Kind::mediaFile << "empty";
}

void TstOpenWith::filesAreSniffed()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(Kind, kind);
    QFETCH(QString, title);
    const QString path = write(name, bytes);
    QVERIFY(!path.isEmpty());
    const OpenTarget target = open_with::classify(path);
    QCOMPARE(target.kind, kind);
    QCOMPARE(target.location, path);
    QCOMPARE(target.name, title);
}

void TstOpenWith::addressesAreClassified_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    // Hosts under the reserved .example domain do not resolve, so the kind has to come from the
    // text of the address.
    QTest::newRow("m3u address") << "https://lists.example/tv/My%20List.m3u" << Kind::playlistAddress << "My List";
    QTest::newRow("m3u address, upper case") << "http://lists.example/ALL.M3U" << Kind::playlistAddress << "ALL";
    // The path ends in get.php, so the playlist shows only in the query. The name is then the
    // host, without its port.
    QTest::newRow("panel playlist") << "http://panel.example:8080/get.php?username=u&password=p&type=m3u_plus"
                                    << Kind::playlistAddress << "panel.example";
    // Unlike a local file, an address has no content to look at, so .m3u8 by itself means media.
    QTest::newRow("HLS address") << "https://cdn.example/live/index.m3u8" << Kind::mediaAddress << "index";
    QTest::newRow("stream") << "http://h.example/live/u/p/1234.ts" << Kind::mediaAddress << "1234";
    QTest::newRow("no path") << "http://h.example" << Kind::mediaAddress << "h.example";
    QTest::newRow("other scheme") << "ftp://h.example/a.m3u" << Kind::invalid << "";
    QTest::newRow("credentials in the authority") << "http://u:p@h.example/a.m3u" << Kind::invalid << "";
    QTest::newRow("no host") << "http:///a.m3u" << Kind::invalid << "";
    QTest::newRow("missing file") << "/nonexistent/folder/a.m3u" << Kind::invalid << "";
    // This path exists but is not a file, so existence alone is not enough.
    QTest::newRow("a folder") << "/" << Kind::invalid << "";
}

void TstOpenWith::addressesAreClassified()
{
    QFETCH(QString, target);
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    const OpenTarget classified = open_with::classify(target);
    QCOMPARE(classified.kind, kind);
    // The name is compared only for usable targets; the empty names in the invalid rows are not
    // checked.
    if (kind != Kind::invalid)
        QCOMPARE(classified.name, name);
}

void TstOpenWith::theQueueHandsOutRequestsInOrderAndDropsInvalidOnes()
{
    // Both files must really exist, since the queue drops paths it cannot read.
    const QString list = write(QStringLiteral("queue.m3u"), "#EXTM3U\n");
    const QString clip = write(QStringLiteral("queue.mp4"), QByteArray("....ftypmp42"));
    OpenWithQueue queue;
    QSignalSpy pending(&queue, &OpenWithQueue::pendingChanged);
    QVERIFY(!queue.pending());
    // Has to be set before add() and match the text exactly. The test also fails if the warning
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, "open with: a target is neither a readable file nor an http(s) address; ignored");
    queue.add({list, QStringLiteral("/nonexistent/x.ts"), QStringLiteral("http://h.example/live.m3u8"), clip});
    QVERIFY(queue.pending());
    // One signal covers the whole batch: four targets went in and three were kept.
    QCOMPARE(pending.size(), 1);

    const QVariantMap first = queue.take();
    // The four usable kinds reach QML as two words, with "file" telling a path from an address.
    QCOMPARE(first.value("kind").toString(), QStringLiteral("playlist"));
    QCOMPARE(first.value("location").toString(), list);
    QCOMPARE(first.value("name").toString(), QStringLiteral("queue"));
    QVERIFY(first.value("file").toBool());
    const QVariantMap second = queue.take();
    QCOMPARE(second.value("kind").toString(), QStringLiteral("media"));
    QCOMPARE(second.value("location").toString(), QStringLiteral("http://h.example/live.m3u8"));
    QVERIFY(!second.value("file").toBool());
    QCOMPARE(queue.take().value("location").toString(), clip);
    QVERIFY(!queue.pending());
    // The three takes added only one signal to the one from add(), because pending() changes just
    // once, when the last request leaves.
    QCOMPARE(pending.size(), 2);
    // An empty map means nothing is waiting; the counting loop below ends on it.
    QVERIFY(queue.take().isEmpty());

    // A flood is cut at the queue's bound.
    QStringList many;
    // The same clip is queued each time, so the count at the end also shows that duplicates are
    // kept.
    for (int i = 0; i < OpenWithQueue::kMaxQueued + 5; ++i)
        many.append(clip);
    QTest::ignoreMessage(QtWarningMsg, "open with: too many targets waiting; the rest are ignored");
    queue.add(many);
    int taken = 0;
    while (!queue.take().isEmpty())
        ++taken;
    QCOMPARE(taken, OpenWithQueue::kMaxQueued);
}

QTEST_GUILESS_MAIN(TstOpenWith)
#include "tst_open_with.moc"
