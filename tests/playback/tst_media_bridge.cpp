#include "core/huge_page_heap.h"
#include "playback/desktop_media_bridge.h"
#include "playback/media_bridge.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "task_wait.h"
#include "bridge_error_of.h"

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;
using lumora::test::errorOf;

namespace {

// A small file shaped like the engine's dump: EBML header, filler, a cluster, payload.
QByteArray matroskaBytes(int payload = 4096, bool withCluster = true)
{
    // The four bytes that open every EBML file. With the filler and the cluster id, the file is 4
    // + 200 + 4 = 208 bytes before any payload.
    QByteArray bytes("\x1A\x45\xDF\xA3", 4);
    bytes += QByteArray(200, '\x1F'); // repeated first bytes of the cluster id must not confuse the scan
    if (withCluster)
        bytes += QByteArray("\x1F\x43\xB6\x75", 4);
    // Neighbouring payload bytes differ by 7 modulo 256, and those of the cluster id do not, so
    // the payload cannot form a cluster id by chance when withCluster is false.
    for (int i = 0; i < payload; ++i)
        bytes += char(i * 7);
    return bytes;
}

// Rewrites the file in place, so nothing of a longer earlier content remains. By default a failed
// QVERIFY2 leaves just this helper, and the calling test runs on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so comparing it with expected bytes that are not
// empty fails.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the nine permission bits, or -1 when the path cannot be examined. A missing file therefore
// never matches an expected mode such as 0600.
int modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The added slash marks the address as a folder, and full encoding turns "My Videos" into
// "My%20Videos/", the form the manifest comparisons expect.
QString folderUri(const QString& path)
{
    return QUrl::fromLocalFile(path + u'/').toString(QUrl::FullyEncoded);
}

// Lets tests write arguments as braced lists of keys and values.
JsonValue args(JsonObject members)
{
    return JsonValue(std::move(members));
}

// Gives the same canned answer whatever the method and arguments are. Left at its default it
// answers null, which contractRecords() uses to check how the wrapper reads a missing result.
class FakeBackend final : public MediaBridgeBackend
{
public:
    JsonValue answer;
    QCoro::Task<JsonValue> invoke(QString, JsonValue) override { co_return answer; }
};

} // namespace

class TestMediaBridge : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // m_root holds the staged files and manifests, m_folder is where finished recordings go. The
    // space in the latter's name makes each address test go through percent-encoding.
    QString m_root, m_folder;
    // One TiB, far above the 32 MiB that prepareRecording asks for, so tests that do not set it
    // never meet the space check.
    qint64 m_available = qint64(1) << 40;
    bool m_openerResult = true;
    QStringList m_opened;
    std::unique_ptr<DesktopMediaBridge> m_bridge;

    DesktopMediaBridge& bridge() { return *m_bridge; }

    // Errors leave invokeNow as exceptions and pass straight through here, which is what lets
    // errorOf() turn them into codes.
    JsonValue call(const QString& method, JsonValue arguments = JsonValue(JsonObject{}))
    {
        return m_bridge->invokeNow(method, arguments);
    }

    // Prepares a recording, lets the "engine" write `bytes` and stops the writer.
    QString recorded(const QByteArray& bytes, const QString& title = QStringLiteral("News"))
    {
        const JsonValue draft = call(QStringLiteral("prepareRecording"),
                                     args({{"folderUri", folderUri(m_folder)}, {"title", title}}));
        writeFile(draft[u"path"].toString(), bytes);
        const QString id = draft[u"id"].toString();
        // Until this report the bridge treats the recording as being written, and
        // finalizeRecording would answer "busy".
        call(QStringLiteral("markWriterStopped"), args({{"id", id}}));
        return id;
    }

    // For manifests known to exist and to parse, as the parse result is dereferenced directly.
    JsonValue manifest(const QString& id) { return *parseJson(QByteArrayView(readFile(m_root + u'/' + id + ".json"))); }

private Q_SLOTS:
    // Qt Test runs this before every test function and before each data row, so rows do not see
    // one another's bridge or settings.
    void init()
    {
        // Keeps the standard locations away from the real data of the user running the tests.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_tmp.isValid());
        const QString base = m_tmp.path() + QStringLiteral("/") + QString::number(QDateTime::currentMSecsSinceEpoch());
        // Only the path is chosen here. Creating the folder, with mode 0700, is left to the
        // bridge, and prepareWritesManifestAndStagedFile() checks that mode.
        m_root = base + QStringLiteral("/data/recordings");
        m_folder = base + QStringLiteral("/My Videos");
        QVERIFY(QDir().mkpath(m_folder));
        m_available = qint64(1) << 40;
        m_openerResult = true;
        m_opened.clear();
        DesktopMediaBridge::Options options;
        // The callbacks read the members at call time, so a test can change m_available,
        // m_openerResult or m_root after the bridge is built.
        options.rootProvider = [this] { return m_root; };
        options.availableBytes = [this](const QString&) { return m_available; };
        // The path is noted before the answer is given, so refused openings are recorded too.
        // systemPlayerPlaylist() relies on that to find the removed playlist.
        options.opener = [this](const QString& path) {
            m_opened << path;
            return m_openerResult;
        };
        m_bridge = std::make_unique<DesktopMediaBridge>(std::move(options));
    }

    void cleanup() { m_bridge.reset(); }

    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        // Each refused character becomes one underscore and spaces stay: the colon, the slash, the
        // dash and the question mark give four underscores.
        QTest::newRow("separators") << "Match: A/B — live?" << "Match_ A_B _ live_";
        QTest::newRow("scripts and marks kept") << "Çağrı İzle 2 Дом_x.y-z" << "Çağrı İzle 2 Дом_x.y-z";
        QTest::newRow("trailing spaces trimmed") << "  News   " << "News";
        QTest::newRow("empty") << "" << "recording";
        // Trimming leaves nothing of this title, so it gets the same stand-by name as the empty
        // one.
        QTest::newRow("all spaces") << "     " << "recording";
        QTest::newRow("70 characters cut to 60") << QString(70, u'a') << QString(60, u'a');
        // The NUL is added as a QChar because a C string literal passed on its own would end at
        // it.
        QTest::newRow("backslash and NUL") << QStringLiteral("a\\b") + QChar(0) << "a_b_";
        QTest::newRow("line feed") << "a\nb" << "a_b";
    }
    void titles()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(sanitizeRecordingTitle(title), expected);
    }

    void prepareWritesManifestAndStagedFile()
    {
        const JsonValue draft = call("prepareRecording", args({{"folderUri", folderUri(m_folder)}, {"title", "Evening: News"}}));
        const QString id = draft[u"id"].toString();
        // The id becomes part of file names, so its shape is fixed: 32 lower-case hex digits. \A
        // and \z bind the whole text, where $ would also accept a line feed at the end.
        QVERIFY(QRegularExpression("\\A[a-f0-9]{32}\\z").match(id).hasMatch());
        // The saved name joins a prefix, the cleaned title and the first 8 digits of the id, which
        // keeps two recordings with equal titles apart.
        QCOMPARE(draft[u"fileName"].toString(), "Lumora_Evening_ News_" + id.left(8) + ".mkv");
        QCOMPARE(draft[u"path"].toString(), m_root + u'/' + id + ".mkv");
        // QFileInfo also reports size 0 for a missing file. The mode check that follows proves the
        // staged file exists, since modeOf() would give -1.
        QCOMPARE(QFileInfo(draft[u"path"].toString()).size(), 0);
        QCOMPARE(modeOf(draft[u"path"].toString()), 0600);
        QCOMPARE(modeOf(m_root + u'/' + id + ".json"), 0600);
        QCOMPARE(modeOf(m_root), 0700);

        const JsonValue m = manifest(id);
        QStringList keys;
        for (const auto& [k, v] : m.object())
            keys << k;
        // The order of the keys is part of the check. There is no uri or errorCode yet, because
        // nothing has been saved or has failed.
        QCOMPARE(keys, (QStringList{"id", "fileName", "folderUri", "createdAt", "phase", "bytes"}));
        // The manifest stores the canonical folder, with links resolved, and not the address as
        // given.
        QCOMPARE(m[u"folderUri"].toString(), folderUri(QFileInfo(m_folder).canonicalFilePath()));
        QCOMPARE(m[u"phase"].toString(), "pending");

        // One recording at a time until the writer is reported stopped.
        QCOMPARE(errorOf([&] { call("prepareRecording", args({{"folderUri", folderUri(m_folder)}, {"title", "x"}})); }), "busy");
        // While the writer runs, the recording is both active and pending, and it has no uri
        // because no saved file exists.
        const JsonValue listed = call("listRecordings");
        QCOMPARE(listed.array().size(), std::size_t(1));
        QCOMPARE(listed.array()[0][u"active"], JsonValue(true));
        QCOMPARE(listed.array()[0][u"pending"], JsonValue(true));
        QVERIFY(listed.array()[0][u"uri"].isNull());

        call("markWriterStopped", args({{"id", id}}));
        // Nothing was written to the staged file, so this call removes the recording. For one that
        // is already saved it answers false, as finalizeCopiesAndVerifies() shows.
        QVERIFY(call("discardEmptyRecording", args({{"id", id}})).toBool());
        QVERIFY(!QFile::exists(draft[u"path"].toString()));
        QVERIFY(call("listRecordings").array().empty());
    }

    void prepareRefusals_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<QString>("code");
        // Data slots run before init() has made the folder for these rows, so they carry a mark
        // that prepareRefusals() replaces with the real address.
        const QString ok = QStringLiteral("<ok>");
        // The refused folders come with 1 byte of free space. Getting a folder code and not
        // "storage_full" shows that the folder is checked before the space.
        QTest::newRow("http address") << "http://example.com/x/" << qint64(1) << "folder_required";
        QTest::newRow("host") << "file://server/share/" << qint64(1) << "folder_required";
        QTest::newRow("query") << "<ok>?a=1" << qint64(1) << "folder_required";
        QTest::newRow("fragment") << "<ok>#x" << qint64(1) << "folder_required";
        QTest::newRow("plain path") << "/tmp" << qint64(1) << "folder_required";
        // The address has the right form but the folder is not there, which is told apart from an
        // address of the wrong kind.
        QTest::newRow("missing folder") << "file:///nonexistent-lumora-folder/" << qint64(1) << "permission_revoked";
        // One byte below the limit: 32 MiB is 33,554,432 bytes.
        QTest::newRow("below 32 MiB free") << ok << qint64(33'554'431) << "storage_full";
    }
    void prepareRefusals()
    {
        QFETCH(QString, folder);
        QFETCH(qint64, available);
        QFETCH(QString, code);
        folder.replace("<ok>", folderUri(m_folder));
        m_available = available;
        QCOMPARE(errorOf([&] { call("prepareRecording", args({{"folderUri", folder}, {"title", "x"}})); }), code);
        QVERIFY(call("listRecordings").array().empty());
    }

    void finalizeCopiesAndVerifies()
    {
        const QByteArray bytes = matroskaBytes(300'000);
        const QString id = recorded(bytes);
        // A null folderUri means the folder kept in the manifest, the same as leaving the argument
        // out in the later calls.
        const JsonValue file = call("finalizeRecording", args({{"id", id}, {"folderUri", nullptr}}));
        const QString fileName = "Lumora_News_" + id.left(8) + ".mkv";
        const QString target = QFileInfo(m_folder).canonicalFilePath() + u'/' + fileName;
        QCOMPARE(file[u"fileName"].toString(), fileName);
        QCOMPARE(file[u"pending"], JsonValue(false));
        QCOMPARE(file[u"bytes"], JsonValue(qint64(bytes.size())));
        QCOMPARE(file[u"uri"].toString(), QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded));
        QVERIFY(file[u"errorCode"].isNull());
        QCOMPARE(readFile(target), bytes);
        QVERIFY(!QFile::exists(m_root + u'/' + id + ".mkv"));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{fileName}); // no .partial left

        // Finalizing again returns the saved map; the saved file is never touched.
        QCOMPARE(call("finalizeRecording", args({{"id", id}})), file);
        // A saved recording is no longer pending, so discarding it as pending is an error, while
        // discarding it as empty simply answers false. Neither may touch the saved file.
        QCOMPARE(errorOf([&] { call("discardPendingRecording", args({{"id", id}})); }), "invalid_arguments");
        QVERIFY(!call("discardEmptyRecording", args({{"id", id}})).toBool());
        QCOMPARE(readFile(target), bytes);

        // No progress has been saved, so playback starts at 0. The uri is the one finalizing
        // returned.
        const JsonValue playback = call("resolveRecordingPlayback", args({{"id", id}}));
        QCOMPARE(playback[u"uri"], file[u"uri"]);
        QCOMPARE(playback[u"positionMs"], JsonValue(qint64(0)));
        const RecordingPlayback resolved = RecordingPlayback::fromDesktopIndex(id, playback);
        QCOMPARE(resolved.uri.toLocalFile(), target);

        QVERIFY(call("openRecording", args({{"id", id}})).toBool());
        QCOMPARE(m_opened, QStringList{target});
        // When the opener refuses, the call throws a code and does not answer false.
        m_openerResult = false;
        QCOMPARE(errorOf([&] { call("openRecording", args({{"id", id}})); }), "no_recording_player");
    }

    void finalizeExistingTarget_data()
    {
        QTest::addColumn<bool>("identical");
        QTest::newRow("identical") << true;
        QTest::newRow("different") << false;
    }
    void finalizeExistingTarget()
    {
        QFETCH(bool, identical);
        const QByteArray bytes = matroskaBytes();
        const QString id = recorded(bytes);
        const QString target = m_folder + "/Lumora_News_" + id.left(8) + ".mkv";
        // The other file has the same length and differs in one bit of its last byte, so comparing
        // sizes or the first part of the files would not notice it.
        QByteArray other = bytes;
        other[other.size() - 1] = char(other.back() ^ 1);
        writeFile(target, identical ? bytes : other);
        // An identical file already at the target counts as a finished save, so finalizing
        // succeeds. A different one must stop it.
        const QString code = errorOf([&] { call("finalizeRecording", args({{"id", id}})); });
        QCOMPARE(code, identical ? QString() : QStringLiteral("verification_failed"));
        QCOMPARE(readFile(target), identical ? bytes : other); // the existing file is never replaced
        const JsonValue m = manifest(id);
        QCOMPARE(m[u"phase"].toString(), identical ? "saved" : "pending");
        if (!identical) {
            QCOMPARE(m[u"errorCode"].toString(), "verification_failed");
            QCOMPARE(readFile(m_root + u'/' + id + ".mkv"), bytes); // the staged original stays
            // The code stored in the manifest reaches the list, and the size shown is that of the
            // staged file still waiting to be saved.
            const JsonValue listed = call("listRecordings").array()[0];
            QCOMPARE(listed[u"errorCode"].toString(), "verification_failed");
            QCOMPARE(listed[u"bytes"], JsonValue(qint64(bytes.size())));
            // After the user moves the other file away, a retry saves it and clears the code.
            QVERIFY(QFile::remove(target));
            const JsonValue file = call("finalizeRecording", args({{"id", id}, {"folderUri", folderUri(m_folder)}}));
            QVERIFY(file[u"errorCode"].isNull());
            // Success takes the key out of the manifest, while the returned map carries errorCode
            // as null.
            QVERIFY(manifest(id).find(u"errorCode") == nullptr);
        }
    }

    void finalizeRefusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("code");
        // A payload of 0 gives 208 bytes, which are then cut to one less than the smallest
        // accepted size of 128.
        QByteArray short127 = matroskaBytes(0);
        short127.truncate(127);
        QTest::newRow("127 bytes") << short127 << "empty_recording";
        QTest::newRow("header without cluster") << matroskaBytes(4096, false) << "empty_recording";
        QTest::newRow("no header") << QByteArray(4096, 'x') << "empty_recording";
        QTest::newRow("nothing written") << QByteArray() << "empty_recording";
    }
    void finalizeRefusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, code);
        const QString id = recorded(bytes);
        QCOMPARE(errorOf([&] { call("finalizeRecording", args({{"id", id}})); }), code);
        // The refusal is also written to the manifest, so it can still be shown after the call.
        // The next check makes sure no target or partial file was left in the folder.
        QCOMPARE(manifest(id)[u"errorCode"].toString(), code);
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList());
    }

    void matroskaCheck_data()
    {
        // Header, zero filler, then the cluster id at `clusterAt` (or none), padded to `size`.
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("clusterAt");
        QTest::addColumn<bool>("packets");
        // This row and the next differ by one byte of length and have the cluster id at the same
        // place, so they pin the lower limit at 128 bytes.
        QTest::newRow("127 bytes with a cluster") << 127 << 8 << false;
        QTest::newRow("128 bytes with a cluster") << 128 << 8 << true;
        // The id takes bytes 296 to 299 of a 300-byte file, so a scan that stops early would miss
        // it.
        QTest::newRow("cluster id in the last bytes") << 300 << 296 << true;
        // The first read takes the 4 header bytes, then 64 KiB at a time: this id spans two reads.
        QTest::newRow("cluster id across two reads") << 70'000 << 4 + 65'536 - 2 << true;
        QTest::newRow("large file without a cluster") << 200'000 << -1 << false;
    }
    // In the row across two reads the id starts at 4 + 65,536 - 2 = 65,538. The first block covers
    // bytes 4 to 65,539, so two bytes of the id end it and two open the next. The scan has to
    // carry the tail of one block over to the other.
    void matroskaCheck()
    {
        QFETCH(int, size);
        QFETCH(int, clusterAt);
        QFETCH(bool, packets);
        QByteArray bytes("\x1A\x45\xDF\xA3", 4);
        bytes.resize(size, '\0');
        // Four bytes are replaced by four, so the size stays as the row asks. A clusterAt of -1
        // leaves the zero filler untouched.
        if (clusterAt >= 0)
            bytes.replace(clusterAt, 4, QByteArray("\x1F\x43\xB6\x75", 4));
        QCOMPARE(bytes.size(), size);
        const QString path = m_folder + "/check.mkv";
        writeFile(path, bytes);
        QCOMPARE(hasMatroskaPackets(path), packets);
        // Only the regular file itself counts: never a link to it, never a folder.
        const QString link = m_folder + "/link.mkv";
        QFile::remove(link);
        // The link leads to a file that may well pass the check, so a refusal comes from it being
        // a link.
        QVERIFY(QFile::link(path, link));
        QVERIFY(!hasMatroskaPackets(link));
        QVERIFY(!hasMatroskaPackets(m_folder));
    }

    void finalizeWhileActiveIsBusy()
    {
        const JsonValue draft = call("prepareRecording", args({{"folderUri", folderUri(m_folder)}, {"title", "x"}}));
        writeFile(draft[u"path"].toString(), matroskaBytes());
        const QString id = draft[u"id"].toString();
        // The staged file already holds a complete recording, so it is the missing report of the
        // writer's end that blocks both calls.
        QCOMPARE(errorOf([&] { call("finalizeRecording", args({{"id", id}})); }), "busy");
        QCOMPARE(errorOf([&] { call("discardPendingRecording", args({{"id", id}})); }), "busy");
        // Inspecting is allowed during the recording and reads the current size of the staged
        // file, along with the free space from the callback.
        QCOMPARE(call("inspectRecording", args({{"id", id}}))[u"bytes"], JsonValue(qint64(matroskaBytes().size())));
        QCOMPARE(call("inspectRecording", args({{"id", id}}))[u"availableBytes"], JsonValue(m_available));
    }

    void leftoverPartialAndLinks()
    {
        const QByteArray bytes = matroskaBytes();
        const QString id = recorded(bytes);
        const QString target = m_folder + "/Lumora_News_" + id.left(8) + ".mkv";
        // A partial copy is named after its target, the full id and ".partial". One left by an
        // interrupted save must not be taken for finished data or block the new copy.
        const QString partial = target + u'.' + id + ".partial";
        writeFile(partial, "stale half copy");
        call("finalizeRecording", args({{"id", id}}));
        QCOMPARE(readFile(target), bytes);
        QVERIFY(!QFile::exists(partial));

        // A link at the target's place is refused and nothing is written through it.
        const QString id2 = recorded(bytes);
        const QString target2 = m_folder + "/Lumora_News_" + id2.left(8) + ".mkv";
        const QString elsewhere = m_tmp.path() + "/elsewhere.mkv";
        // The link points to a file that does not exist. An existence test that follows links
        // would find the place free, and writing there would create the file elsewhere.
        QVERIFY(QFile::link(elsewhere, target2));
        QCOMPARE(errorOf([&] { call("finalizeRecording", args({{"id", id2}})); }), "recording_untrusted");
        QVERIFY(!QFile::exists(elsewhere));

        // Discarding the pending one removes its staged file, manifest and any partial copy.
        QVERIFY(QFile::remove(target2));
        // A partial copy is placed by hand to show that discarding cleans the user's folder as
        // well as the staging folder.
        writeFile(target2 + u'.' + id2 + ".partial", "x");
        call("discardPendingRecording", args({{"id", id2}}));
        QVERIFY(!QFile::exists(target2 + u'.' + id2 + ".partial"));
        QVERIFY(!QFile::exists(m_root + u'/' + id2 + ".json"));
    }

    void resolveRefusesMovedOrLinkedFiles_data()
    {
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<QString>("code");
        // These rows split two outcomes: a file or manifest that no longer fits together is
        // "recording_untrusted", while an emptied file still in its place is "recording_missing".
        // A deleted file falls in the first group.
        QTest::newRow("saved file replaced by a link") << "link" << "recording_untrusted";
        QTest::newRow("manifest points to another folder") << "folder" << "recording_untrusted";
        QTest::newRow("manifest uri differs") << "uri" << "recording_untrusted";
        QTest::newRow("saved file emptied") << "empty" << "recording_missing";
        QTest::newRow("saved file deleted") << "delete" << "recording_untrusted";
    }
    void resolveRefusesMovedOrLinkedFiles()
    {
        QFETCH(QString, tamper);
        QFETCH(QString, code);
        const QString id = recorded(matroskaBytes());
        const JsonValue file = call("finalizeRecording", args({{"id", id}}));
        const QString target = QUrl(file[u"uri"].toString()).toLocalFile();
        const QString manifestPath = m_root + u'/' + id + ".json";
        QByteArray text = readFile(manifestPath);
        if (tamper == "link") {
            const QString moved = m_tmp.path() + "/moved-" + id + ".mkv";
            // The link leads to the genuine bytes, so checking the content alone would accept it.
            QVERIFY(QFile::rename(target, moved));
            QVERIFY(QFile::link(moved, target));
        } else if (tamper == "folder") {
            const QString other = m_tmp.path() + "/other-" + id;
            QVERIFY(QDir().mkpath(other));
            // A real copy waits in the other folder, so the call cannot fail merely because the
            // file is absent. What remains wrong is that folderUri no longer fits the saved uri.
            QVERIFY(QFile::copy(target, other + u'/' + QFileInfo(target).fileName()));
            const QByteArray from = "\"folderUri\":\"" + folderUri(QFileInfo(m_folder).canonicalFilePath()).toUtf8();
            // Makes sure the text to be replaced is there. Otherwise the manifest would stay
            // unchanged and the test would check nothing.
            QVERIFY(text.contains(from));
            text.replace(from, "\"folderUri\":\"" + folderUri(other).toUtf8());
            writeFile(manifestPath, text);
        } else if (tamper == "uri") {
            text.replace(".mkv\",\"createdAt", ".mkv\",\"createdAt"); // keep fileName
            text.replace("\"uri\":\"file://", "\"uri\":\"file:///..");
            writeFile(manifestPath, text);
        } else if (tamper == "empty") {
            writeFile(target, QByteArray());
        } else {
            QVERIFY(QFile::remove(target));
        }
        QCOMPARE(errorOf([&] { call("resolveRecordingPlayback", args({{"id", id}})); }), code);
    }

    void manifestTampering_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("code");
        QTest::newRow("slash in fileName") << QByteArray("\"fileName\":\"Lumora_") << QByteArray("\"fileName\":\"../Lumora_") << "recording_untrusted";
        QTest::newRow("colon in fileName") << QByteArray("\"fileName\":\"Lumora_") << QByteArray("\"fileName\":\"C:Lumora_") << "recording_untrusted";
        QTest::newRow("leading dot") << QByteArray("\"fileName\":\"Lumora_") << QByteArray("\"fileName\":\".Lumora_") << "recording_untrusted";
        QTest::newRow("not mkv") << QByteArray(".mkv\"") << QByteArray(".exe\"") << "recording_untrusted";
        // Puts a 0 before the id, making it 33 digits long and different from the one in the
        // manifest's file name.
        QTest::newRow("other id") << QByteArray("{\"id\":\"") << QByteArray("{\"id\":\"0") << "recording_untrusted";
        // Gives createdAt the value 0.5 and moves the old number to a new key "x", so the JSON
        // stays valid and just the type of createdAt is wrong.
        QTest::newRow("createdAt real") << QByteArray("\"createdAt\":") << QByteArray("\"createdAt\":0.5,\"x\":") << "recording_untrusted";
        QTest::newRow("unknown phase") << QByteArray("\"pending\"") << QByteArray("\"done\"") << "recording_untrusted";
        QTest::newRow("not an object") << QByteArray("{") << QByteArray("[{") << "recording_missing";
        QTest::newRow("not JSON") << QByteArray("{") << QByteArray("{{") << "recording_missing";
    }
    void manifestTampering()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, code);
        const QString id = recorded(matroskaBytes());
        const QString path = m_root + u'/' + id + ".json";
        QByteArray text = readFile(path);
        QVERIFY(text.contains(from));
        // Replaces the first match alone, so each row changes one place in the manifest.
        text.replace(text.indexOf(from), from.size(), to);
        writeFile(path, text);
        if (code == "recording_missing" && to == "[{")
            writeFile(path, "[" + readFile(path) + "]"); // valid JSON, wrong shape
        const QString got = errorOf([&] { call("finalizeRecording", args({{"id", id}})); });
        QVERIFY2(got == code || (to == "[{" && got == "recording_untrusted"), qPrintable(got));
        QVERIFY(call("listRecordings").array().empty()); // left out of the list
        // A manifest that is refused must not lead to any file being written to the user's folder.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList());
    }

    void idsAndMethods()
    {
        // The second id has the right length of 32 and fails for its capital letters. The others
        // try a path, a short text and an empty one, and all must be refused by form before any
        // file is looked up.
        for (const char* id : {"../../etc/passwd", "ABCDEF00112233445566778899aabbcc", "abc", ""})
            QCOMPARE(errorOf([&] { call("inspectRecording", args({{"id", id}})); }), "recording_untrusted");
        // A well-formed id that belongs to no recording gets a different code from a malformed
        // one.
        QCOMPARE(errorOf([&] { call("inspectRecording", args({{"id", "0123456789abcdef0123456789abcdef"}})); }),
                 "recording_missing");
        QCOMPARE(errorOf([&] { call("deleteEverything"); }), "unsupported_platform");
        QCOMPARE(mediaErrorText("unsupported_platform", "en"),
                 "This feature is available in the Android and Windows applications.");
        QCOMPARE(mediaErrorText("busy", "tr"), "Bir kayıt işlemi zaten devam ediyor.");
        QCOMPARE(mediaErrorText("recording_write_failed", "en"),
                 "The recording stopped because the stream could not be written. What was captured has been saved.");
        // A code without a text of its own gets the general message.
        QCOMPARE(mediaErrorText("whatever", "en"),
                 "The operation could not finish. Any pending recording is kept; retry from Settings.");
        QCOMPARE(MediaBridgeException("busy").toString(), "MediaBridgeException(busy)");
        // With no backend the wrapper still gives a task, and waiting on it throws the same code
        // as an unknown method.
        LumoraMediaBridge none(nullptr);
        QCOMPARE(errorOf([&] { test::await(none.listRecordings()); }), "unsupported_platform");
    }

    void progressThresholds_data()
    {
        // The position is a JsonValue so that rows can hold whole and real numbers.
        QTest::addColumn<JsonValue>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("clearIfShort");
        QTest::addColumn<qint64>("expected"); // with an earlier 60000
        // Below 5000 ms a position is too short to store, so the earlier 60000 stays. The flag in
        // the "4999 with clear flag" row turns the same case into 0.
        QTest::newRow("4999 keeps") << JsonValue(qint64(4999)) << qint64(0) << false << qint64(60000);
        QTest::newRow("5000 stores") << JsonValue(qint64(5000)) << qint64(0) << false << qint64(5000);
        // 95000 of 100000 is 95 percent, which counts as watched to the end, so the next playback
        // starts from 0. With a duration of 0 there is nothing to take a share of, and 5000 is
        // stored.
        QTest::newRow("95 percent clears") << JsonValue(qint64(95000)) << qint64(100000) << false << qint64(0);
        QTest::newRow("4999 with clear flag") << JsonValue(qint64(4999)) << qint64(100000) << true << qint64(0);
        QTest::newRow("real position truncated") << JsonValue(7000.9) << qint64(100000) << false << qint64(7000);
        // The position is raised to 0 first, which is then below 5000 and so keeps the earlier
        // value.
        QTest::newRow("negative is zero") << JsonValue(qint64(-5)) << qint64(0) << false << qint64(60000);
    }
    void progressThresholds()
    {
        QFETCH(JsonValue, position);
        QFETCH(qint64, duration);
        QFETCH(bool, clearIfShort);
        QFETCH(qint64, expected);
        const QString id = recorded(matroskaBytes());
        // A recording not yet saved takes no progress, so this call must fail before finalizing
        // makes it possible.
        QCOMPARE(errorOf([&] { call("saveRecordingProgress", args({{"id", id}, {"positionMs", qint64(60000)}})); }),
                 "recording_pending");
        call("finalizeRecording", args({{"id", id}}));
        // Sets the earlier position of 60000 that the rows expect to be kept, replaced or cleared.
        call("saveRecordingProgress", args({{"id", id}, {"positionMs", qint64(60000)}, {"durationMs", qint64(0)}}));
        call("saveRecordingProgress", args({{"id", id}, {"positionMs", position}, {"durationMs", duration},
                                            {"clearPreviousIfShort", clearIfShort}}));
        QCOMPARE(call("resolveRecordingPlayback", args({{"id", id}}))[u"positionMs"], JsonValue(expected));
    }

    void contractRecords()
    {
        const QString id = "0123456789abcdef0123456789abcdef";
        auto resolve = [&](JsonObject map) { return RecordingPlayback::fromDesktopIndex(id, JsonValue(std::move(map))); };
        // The position is forgiving: negative becomes 0, a fraction is cut off and a missing one
        // is 0. The uri and id checked below are strict.
        QCOMPARE(resolve({{"id", id}, {"uri", "file:///v/a.mkv"}, {"positionMs", qint64(-5)}}).resumePositionMs, 0);
        QCOMPARE(resolve({{"id", id}, {"uri", "file:///v/a.mkv"}, {"positionMs", 12345.9}}).resumePositionMs, 12345);
        QCOMPARE(resolve({{"id", id}, {"uri", "file:///v/a.mkv"}}).resumePositionMs, 0);
        // One address each with a query, a fragment, a host, another scheme and no scheme. Only a
        // plain local file address may reach the player.
        for (const char* bad : {"file:///v/a.mkv?x=1", "file:///v/a.mkv#t", "file://host/v/a.mkv", "http://x/a.mkv", "a.mkv"})
            QCOMPARE(errorOf([&] { resolve({{"id", id}, {"uri", bad}}); }), "recording_untrusted");
        // The answer must be about the recording that was asked for, even when its uri is fine.
        QCOMPARE(errorOf([&] { resolve({{"id", "x"}, {"uri", "file:///v/a.mkv"}}); }), "recording_untrusted");

        QCOMPARE(RecordingFolder::fromMap(JsonObject{{"uri", "file:///v/"}}).label, "Lumora");
        // Bytes are cut from 12.7 to 12, and pending counts as true just for a real boolean, so
        // the text "true" reads as false.
        const RecordingFile file = RecordingFile::fromMap(JsonObject{
            {"id", id}, {"fileName", "a.mkv"}, {"bytes", 12.7}, {"pending", "true"}, {"uri", nullptr}, {"errorCode", nullptr}});
        QCOMPARE(file.bytes, 12);
        QVERIFY(!file.pending);
        QVERIFY(!file.errorCode);
        // A missing fileName, or a uri that is a number, makes the whole record unusable and
        // throws, where the fields above fall back to a value.
        QVERIFY_THROWS_EXCEPTION(MediaBridgeResultError, RecordingFile::fromMap(JsonObject{{"id", id}}));
        QVERIFY_THROWS_EXCEPTION(MediaBridgeResultError,
                                 RecordingFile::fromMap(JsonObject{{"id", id}, {"fileName", "a"}, {"uri", qint64(3)}}));

        FakeBackend fake;
        LumoraMediaBridge bridge(&fake);
        QVERIFY(!test::await(bridge.discardEmptyRecording(id))); // null answer
        fake.answer = true;
        QVERIFY(test::await(bridge.discardEmptyRecording(id)));
        // Back to a null answer, which must read as an empty list and as no chosen folder.
        fake.answer = JsonValue();
        QVERIFY(test::await(bridge.listRecordings()).empty());
        QVERIFY(!test::await(bridge.chooseRecordingFolder(std::nullopt)));
    }

    void chooseFolderThroughThePicker_data()
    {
        // "{folder}" stands for the test's recordings folder; a null answer is a cancelled dialog.
        QTest::addColumn<bool>("hasPicker");
        QTest::addColumn<QString>("initialUri");
        QTest::addColumn<QString>("expectedInitial");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("code");
        QTest::newRow("chosen") << true << "{folderUri}" << "{folder}" << "{folder}" << "";
        // The slash at the end must not show in the result, which is compared with the same
        // canonical path as in the first row.
        QTest::newRow("chosen, trailing slash") << true << "" << "" << "{folder}/" << "";
        QTest::newRow("cancelled") << true << "{folderUri}" << "{folder}" << QString() << "";
        // A starting address that is not a local folder is no error. The picker is opened with an
        // empty text in its place.
        QTest::newRow("initial not a local folder") << true << "http://h/videos/" << "" << QString() << "";
        QTest::newRow("relative path") << true << "" << "" << "My Videos" << "folder_required";
        QTest::newRow("web address") << true << "" << "" << "smb://host/share" << "folder_required";
        // This row and the next have a usable absolute path but no folder behind it, unlike the
        // two rows before them, where the form of the answer is wrong.
        QTest::newRow("folder gone") << true << "" << "" << "{folder}/gone" << "permission_revoked";
        QTest::newRow("a file") << true << "" << "" << "{folder}/file.txt" << "permission_revoked";
        QTest::newRow("no picker") << false << "" << "" << QString() << "no_picker";
    }
    void chooseFolderThroughThePicker()
    {
        QFETCH(bool, hasPicker);
        QFETCH(QString, initialUri);
        QFETCH(QString, expectedInitial);
        QFETCH(QString, answer);
        QFETCH(QString, code);
        // Fills in the folder at run time, because the data rows are made before init() has chosen
        // it. The closing brace keeps "{folder}" from matching inside "{folderUri}".
        const auto expand = [this](QString text) {
            return text.replace("{folderUri}", folderUri(m_folder)).replace("{folder}", m_folder);
        };
        writeFile(m_folder + "/file.txt", "x");
        // Stays unset if the picker is never called, which an empty starting text could not show.
        std::optional<QString> seenInitial;
        DesktopMediaBridge::Options options;
        options.rootProvider = [this] { return m_root; };
        if (hasPicker) {
            // The lambda refers to locals of this test and runs on after its first suspension.
            // That works because the wait below ends before those locals and the bridge holding
            // the lambda go away.
            options.pickFolder = [&](QString initial) -> QCoro::Task<std::optional<QString>> {
                seenInitial = initial;
                co_await QCoro::sleepFor(std::chrono::milliseconds(1)); // a dialog answers later
                co_return answer.isNull() ? std::nullopt : std::optional<QString>(expand(answer));
            };
        }
        DesktopMediaBridge desktop(std::move(options));
        LumoraMediaBridge bridge(&desktop);
        const std::optional<QString> initial = initialUri.isEmpty() ? std::nullopt : std::optional(expand(initialUri));
        std::optional<RecordingFolder> folder;
        QCOMPARE(errorOf([&] { folder = test::await(bridge.chooseRecordingFolder(initial)); }), code);
        if (hasPicker)
            QCOMPARE(seenInitial, std::optional<QString>(expand(expectedInitial)));
        // A cancelled dialog gives no folder and no error. The failing rows also leave folder
        // unset, since the exception comes before the assignment.
        if (!code.isEmpty() || answer.isNull()) {
            QVERIFY(!folder);
            return;
        }
        QVERIFY(folder);
        const QString canonical = QFileInfo(m_folder).canonicalFilePath();
        QCOMPARE(folder->uri, folderUri(canonical));
        QCOMPARE(folder->label, canonical);
    }

    void externalLaunchArguments_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<JsonValue>("headers");
        QTest::addColumn<QString>("code");
        const JsonValue none = JsonValue(JsonObject{});
        QTest::newRow("space in address") << "http://h/a b" << "vlc" << none << "invalid_arguments";
        QTest::newRow("not http") << "rtmp://h/a" << "vlc" << none << "invalid_arguments";
        QTest::newRow("no host") << "http:///a" << "vlc" << none << "invalid_arguments";
        // A line feed inside a value would begin a new header line in an HTTP request.
        QTest::newRow("line feed in header")
            << "http://h/a" << "vlc" << JsonValue(JsonObject{{"Referer", "a\nb"}}) << "invalid_arguments";
        QTest::newRow("header not text") << "http://h/a" << "vlc" << JsonValue(JsonObject{{"X", qint64(1)}}) << "invalid_arguments";
        // Neither of these two backends can be launched from here, so both are reported as a
        // missing player even though the address is valid.
        QTest::newRow("mx") << "http://h/a" << "mx" << JsonValue(JsonObject{{"Referer", "x"}}) << "missing_player";
        QTest::newRow("internal") << "http://h/a" << "internal" << none << "missing_player";
        // The same header that a request could carry is refused for the system player, and the
        // opener must not be called at all.
        QTest::newRow("headers") << "http://h/a" << "system" << JsonValue(JsonObject{{"Referer", "x"}}) << "headers_unsupported";
    }
    void externalLaunchArguments()
    {
        QFETCH(QString, url);
        QFETCH(QString, backend);
        QFETCH(JsonValue, headers);
        QFETCH(QString, code);
        // launchExternal reports refusals in its result and does not throw, so the map is compared
        // directly without errorOf().
        const JsonValue result = call("launchExternal", args({{"url", url}, {"title", "t"}, {"backend", backend},
                                                              {"headers", headers}, {"positionMs", qint64(0)}}));
        QCOMPARE(result, JsonValue(JsonObject{{"launched", false}, {"errorCode", code}}));
        QVERIFY(m_opened.isEmpty());
    }

    void vlcGetsAPlaylistFile_data()
    {
        QTest::addColumn<JsonValue>("position");
        QTest::addColumn<QString>("startTime");
        QTest::newRow("live") << JsonValue(qint64(0)) << "--start-time=0.0";
        QTest::newRow("absent") << JsonValue() << "--start-time=0.0";
        // The position is in milliseconds and the option takes seconds: 90500 becomes 90.5. A
        // zero, absent or negative position starts at 0.0.
        QTest::newRow("90.5 s") << JsonValue(qint64(90500)) << "--start-time=90.5";
        QTest::newRow("negative") << JsonValue(qint64(-3)) << "--start-time=0.0";
    }
    void vlcGetsAPlaylistFile()
    {
        QFETCH(JsonValue, position);
        QFETCH(QString, startTime);
        // A stub `vlc` on PATH that records its arguments and the playlist it was given.
        const QString bin = m_tmp.path() + "/bin";
        QVERIFY(QDir().mkpath(bin));
        const QString record = m_tmp.path() + "/vlc-args-" + QString::number(QDateTime::currentMSecsSinceEpoch());
        // The stub writes its arguments one per line and then adds the content of the fourth, the
        // playlist. It writes under a temporary name and renames at the end, so the test never
        // reads a half-written record.
        writeFile(bin + "/vlc", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$LUMORA_VLC_RECORD.tmp\"\n"
                                "cat \"$4\" >> \"$LUMORA_VLC_RECORD.tmp\"\nmv \"$LUMORA_VLC_RECORD.tmp\" \"$LUMORA_VLC_RECORD\"\n");
        QFile::setPermissions(bin + "/vlc", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // The stub's folder comes first, so it is found before any installed player.
        qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
        qputenv("LUMORA_VLC_RECORD", QFile::encodeName(record));
        const QString url = "http://h.example/live/user/secret/1.ts";
        const JsonValue result = call("launchExternal", args({{"url", url}, {"title", "t"}, {"backend", "vlc"},
                                                              {"headers", nullptr}, {"positionMs", position}}));
        // PATH is restored before the checks, because a failing QCOMPARE leaves the function at
        // once and later tests would keep the stub.
        qputenv("PATH", oldPath);
        QCOMPARE(result, JsonValue(JsonObject{{"launched", true}}));
        // The player runs on its own after the call has returned, so the record may appear later.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        const QStringList lines = QString::fromUtf8(readFile(record)).split(u'\n');
        // The "--" ends the options, so the playlist path after it cannot be read as one. It is
        // also what makes the playlist the fourth argument that the stub prints.
        QCOMPARE(lines.mid(0, 3), (QStringList{"--no-one-instance", startTime, "--"}));
        const QString playlist = lines.at(3);
        QVERIFY(QRegularExpression("/external-playlists/lumora-[a-f0-9]{32}\\.m3u\\z").match(playlist).hasMatch());
        // Other users of the machine can often see command lines, and this address has a login in
        // its path. The playlist that holds it is readable by its owner alone, as checked below.
        QVERIFY(!lines.mid(0, 4).contains(url)); // the address never appears on the command line
        QCOMPARE(lines.mid(4, 3), (QStringList{"#EXTM3U", "#EXTINF:-1,Lumora IPTV", url}));
        QCOMPARE(modeOf(playlist), 0600);
    }

    // This test program starts as the application does, with the heap tunables added (see main);
    // a player it starts must see the environment the user gave instead.
    void externalPlayerGetsTheUsersEnvironment()
    {
        // This file shows the environment the process was started with, so later qputenv calls do
        // not affect the answer.
        QFile started(QStringLiteral("/proc/self/environ"));
        QVERIFY(started.open(QIODevice::ReadOnly));
        if (!started.readAll().contains("glibc.malloc.hugetlb=1"))
            QSKIP("not started with the heap tunables here (sanitizer, or transparent huge pages off)");
        const QString bin = m_tmp.path() + "/env-bin";
        QVERIFY(QDir().mkpath(bin));
        const QString record = m_tmp.path() + "/vlc-env";
        writeFile(bin + "/vlc", "#!/bin/sh\nenv > \"$LUMORA_VLC_RECORD.tmp\"\nmv \"$LUMORA_VLC_RECORD.tmp\" \"$LUMORA_VLC_RECORD\"\n");
        QFile::setPermissions(bin + "/vlc", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
        qputenv("LUMORA_VLC_RECORD", QFile::encodeName(record));
        const JsonValue result = call("launchExternal", args({{"url", "http://h.example/1.ts"}, {"title", "t"}, {"backend", "vlc"}}));
        qputenv("PATH", oldPath);
        QCOMPARE(result, JsonValue(JsonObject{{"launched", true}}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        // The dash stands for a variable that is not set, the same mark main() uses, so "unset"
        // can be compared like any value.
        QByteArray tunables = "-";
        for (const QByteArray& line : readFile(record).split('\n')) {
            // The helper variable of the restart is internal and must not reach a player.
            QVERIFY2(!line.startsWith(kUserTunablesVariable), line.constData());
            // "GLIBC_TUNABLES=" is 15 characters long, so what follows is the value the player
            // sees.
            if (line.startsWith("GLIBC_TUNABLES="))
                tunables = line.mid(15);
        }
        QCOMPARE(tunables, qgetenv("LUMORA_TEST_USER_TUNABLES"));
    }

    void vlcMissing()
    {
        const QByteArray oldPath = qgetenv("PATH");
        // PATH names a folder that was never created, so no player can be found even where one is
        // installed. It is put back right after the call.
        qputenv("PATH", QFile::encodeName(m_tmp.path() + "/empty-bin"));
        const JsonValue result = call("launchExternal", args({{"url", "http://h/a"}, {"backend", "vlc"}}));
        qputenv("PATH", oldPath);
        QCOMPARE(result[u"errorCode"].toString(), "missing_player");
    }

    void systemPlayerPlaylist()
    {
        const JsonValue ok = call("launchExternal", args({{"url", "https://h/a.m3u8"}, {"backend", "system"}}));
        QCOMPARE(ok, JsonValue(JsonObject{{"launched", true}}));
        QCOMPARE(m_opened.size(), 1);
        // The opener gets a playlist file holding the address, not the address itself.
        QCOMPARE(readFile(m_opened[0]), QByteArray("#EXTM3U\n#EXTINF:-1,Lumora IPTV\nhttps://h/a.m3u8\n"));
        QCOMPARE(modeOf(m_opened[0]), 0600);
        QCOMPARE(modeOf(QFileInfo(m_opened[0]).absolutePath()), 0700);

        m_openerResult = false;
        // The second opening fails. Its playlist goes, while the one handed over before must stay,
        // as a player may still be reading it.
        const JsonValue failed = call("launchExternal", args({{"url", "https://h/b"}, {"backend", "system"}}));
        QCOMPARE(failed[u"errorCode"].toString(), "missing_player");
        QVERIFY(!QFile::exists(m_opened[1])); // not opened: removed at once
        QVERIFY(QFile::exists(m_opened[0]));
    }

    void playlistAges()
    {
        // This also uses up the clearing that a bridge does on its first call. Without it, the
        // playlists placed below would all be removed by the launch and their ages would not
        // matter.
        call("listRecordings"); // creates the root
        const QString dir = m_root + "/external-playlists";
        QVERIFY(QDir().mkpath(dir));
        // Writes a playlist and moves its modification time back. The file is opened again because
        // setFileTime works on an open file.
        auto aged = [&](const QString& name, int seconds) {
            writeFile(dir + u'/' + name, "#EXTM3U\n");
            QFile f(dir + u'/' + name);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
        };
        const QString young = "lumora-" + QString(32, u'a') + ".m3u";
        const QString old = "lumora-" + QString(32, u'b') + ".m3u";
        const QString foreign = "keep-me.m3u";
        // The two ages stand on either side of 300 seconds: 299 is kept and 301 is removed. The
        // foreign file is older than both but does not have the name pattern of the bridge's own
        // playlists, so it stays.
        aged(young, 299);
        aged(old, 301);
        aged(foreign, 1000);
        // Ages are looked at when a new playlist is made, so a launch is needed to start the
        // clean-up.
        call("launchExternal", args({{"url", "https://h/a"}, {"backend", "system"}}));
        QVERIFY(QFile::exists(dir + u'/' + young));
        QVERIFY(!QFile::exists(dir + u'/' + old));
        QVERIFY(QFile::exists(dir + u'/' + foreign));
        // At the first use after a restart every temporary playlist goes.
        DesktopMediaBridge::Options options;
        options.rootProvider = [this] { return m_root; };
        // A second bridge on the same root stands for a restarted application. Its first call,
        // whatever the method, removes even the young playlist.
        DesktopMediaBridge restarted(std::move(options));
        restarted.invokeNow("listRecordings", JsonValue());
        QVERIFY(!QFile::exists(dir + u'/' + young));
        QVERIFY(QFile::exists(dir + u'/' + foreign));
    }

    void callsRunInArrivalOrder()
    {
        LumoraMediaBridge bridge(m_bridge.get());
        // A large payload makes saving take a while, so a list that did not wait would still see
        // the recording as pending.
        const QString id = recorded(matroskaBytes(2'000'000));
        // Issued together: finalize must finish before the list that follows it is read.
        auto finalize = bridge.finalizeRecording(id);
        auto list = bridge.listRecordings();
        // The list is waited for first on purpose. It can only show a saved file if the bridge
        // finished the earlier call before starting this one.
        const std::vector<RecordingFile> files = test::await(std::move(list));
        QCOMPARE(files.size(), std::size_t(1));
        QVERIFY(!files[0].pending);
        QCOMPARE(test::await(std::move(finalize)).bytes, qint64(matroskaBytes(2'000'000).size()));
    }

    void diskFullDuringCopy()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root; the disk-full path is not exercised");
        const QString mountPoint = m_tmp.path() + "/small";
        QVERIFY(QDir().mkpath(mountPoint));
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("tmpfs cannot be mounted here (no CAP_SYS_ADMIN in this container)");
        // Runs on every way out, including a failed check. MNT_DETACH lets the unmount succeed
        // even if something still has a file open there.
        auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH); });
        // About 3 MB cannot fit in the 1 MiB mount. The free space callback still reports one TiB,
        // so preparing succeeds and the error has to come from the copy itself.
        const QByteArray bytes = matroskaBytes(3'000'000);
        const JsonValue draft = call("prepareRecording", args({{"folderUri", folderUri(mountPoint)}, {"title", "big"}}));
        writeFile(draft[u"path"].toString(), bytes);
        const QString id = draft[u"id"].toString();
        call("markWriterStopped", args({{"id", id}}));
        QCOMPARE(errorOf([&] { call("finalizeRecording", args({{"id", id}})); }), "storage_full");
        QCOMPARE(manifest(id)[u"errorCode"].toString(), "storage_full");
        QCOMPARE(readFile(draft[u"path"].toString()), bytes); // captured data kept
        QCOMPARE(QDir(mountPoint).entryList(QDir::Files), QStringList()); // no partial left behind
    }
};

int main(int argc, char** argv)
{
    // What the user gave, noted before the restart replaces it.
    if (!qEnvironmentVariableIsSet("LUMORA_TEST_USER_TUNABLES"))
        qputenv("LUMORA_TEST_USER_TUNABLES", qEnvironmentVariableIsSet("GLIBC_TUNABLES") ? qgetenv("GLIBC_TUNABLES") : "-");
    // The restart runs main() again from the top. By then LUMORA_TEST_USER_TUNABLES is set, so the
    // condition above keeps the first value and does not overwrite it with the added tunables.
    lumora::restartWithHugePageHeap(argv); // as the application starts
    // The tests wait on timers and tasks, which need an application object for their event loop.
    QCoreApplication app(argc, argv);
    TestMediaBridge test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_media_bridge.moc"
