/*
 * Stages a recording in a private folder, moves it into the user's folder once its copy is
 * verified, and hands addresses to external players through short-lived playlist files. A call
 * enters through invoke, which runs dispatch on a one-thread pool, or through invokeNow, which
 * runs it on the caller's thread. A recording goes through prepare, markWriterStopped and finalize
 * in that order; a JSON manifest beside the staged file carries its phase, "pending" then "saved",
 * and outlives the process. The set of active writers lives in memory and blocks finalizing while
 * a writer runs. File helpers throw FileError with errno, which is turned into short error codes
 * at the edge.
 */
#include "playback/desktop_media_bridge.h"

#include "core/durable_file.h"
#include "core/json.h"
#include "core/log_categories.h"
#include "core/redact.h"
#include "playback/playback_policies.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <openssl/rand.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lumora {

namespace {

// A refused or failed file operation, carrying errno.
struct FileError
{
    // The errno value, copied at the point of failure because later calls may overwrite errno. The
    // struct does not derive from std::exception, so a handler for that type lets it through; code
    // that wants to map it has to catch FileError itself.
    int code;
    QString text() const { return QString::fromLocal8Bit(std::strerror(code)); }
};

MediaBridgeException bridgeError(const char* code)
{
    return MediaBridgeException(QString::fromLatin1(code));
}

QString codeForFileError(int code)
{
    // A full disk and an exhausted quota share one code. Everything else, including EEXIST from an
    // exclusive create, is reported as a lost permission.
    return (code == ENOSPC || code == EDQUOT) ? QStringLiteral("storage_full")
                                              : QStringLiteral("permission_revoked");
}

QByteArray nativePath(const QString& path)
{
    // The encoded bytes belong to the returned array, so constData() may be used within the same
    // full expression, as the callers here do, but not stored.
    return QFile::encodeName(path);
}

// lstat: no links followed. nullopt when the path does not exist.
std::optional<struct stat> linkStat(const QString& path)
{
    struct stat st;
    if (::lstat(nativePath(path).constData(), &st) == 0)
        return st;
    // ENOTDIR means that a parent in the path is not a directory, so the path cannot exist either.
    // Other errors, such as EACCES, are thrown because they do not tell whether something is
    // there.
    if (errno == ENOENT || errno == ENOTDIR)
        return std::nullopt;
    throw FileError{errno};
}

bool isSymlink(const QString& path)
{
    const auto st = linkStat(path);
    return st && S_ISLNK(st->st_mode);
}

// Gives 0 for a missing path, a link or a folder as well as for an empty file, so callers can read
// 0 as "no recorded data".
qint64 regularFileSize(const QString& path)
{
    const auto st = linkStat(path);
    return (st && S_ISREG(st->st_mode)) ? qint64(st->st_size) : 0;
}

// Owns one descriptor and closes it when the scope ends, including when a FileError passes
// through. It can be neither copied nor moved; openRead and createExclusive return it by value
// through guaranteed copy elision, so there is one owner throughout.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // For written files: close can report a late write error, which the destructor drops. The
    // member is set to -1 before closing, so the destructor does not close the same number again
    // after a throw, when it may already belong to another file.
    void close()
    {
        const int fd = std::exchange(m_fd, -1);
        if (fd >= 0 && ::close(fd) != 0)
            throw FileError{errno};
    }

private:
    int m_fd;
};

Fd openRead(const QString& path)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; links in
    // parent folders are still followed. O_CLOEXEC keeps the descriptor out of the players started
    // by this process.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw FileError{errno};
    return Fd(fd);
}

// Creates a new user-only file; fails when something already exists at the path.
Fd createExclusive(const QString& path)
{
    const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw FileError{errno};
    return Fd(fd);
}

void writeAll(int fd, const char* data, qint64 size)
{
    // write may accept fewer bytes than asked, so the loop moves on by the amount taken. With
    // 1,000 bytes and a first write of 600, the second call starts at offset 600 with 400 left. An
    // interrupted call is repeated without moving.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError{errno};
        }
        data += n;
        size -= n;
    }
}

// One read, repeated only when a signal interrupts it. The result may be shorter than the buffer
// before the end of the file, and 0 means the end, so callers that need a full amount have to
// loop.
qint64 readSome(int fd, char* data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, size_t(size));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            throw FileError{errno};
    }
}

// A file that is already gone counts as removed, which lets an interrupted discard or finalize be
// repeated.
void removeFile(const QString& path)
{
    if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
        throw FileError{errno};
}

void writeFileWhole(const QString& path, const QByteArray& bytes)
{
    QString error;
    if (!writeFileDurably(path, bytes, &error)) {
        const int code = errno;
        qCWarning(lcRecording).noquote() << error;
        throw FileError{code};
    }
}

QByteArray sha256Of(const QString& path)
{
    Fd fd = openRead(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reading in 1 MiB blocks keeps memory use constant however long the recording is.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = readSome(fd.get(), buffer.data(), buffer.size());
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    return hash.result();
}

void copyFile(const QString& from, const QString& to)
{
    Fd in = openRead(from);
    Fd out = createExclusive(to);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = readSome(in.get(), buffer.data(), buffer.size());
        if (n == 0)
            break;
        writeAll(out.get(), buffer.constData(), n);
    }
    // The data is flushed to disk before the caller renames the copy and later deletes the staged
    // original. Without this, a power loss could leave neither file complete.
    if (::fsync(out.get()) != 0)
        throw FileError{errno};
    out.close();
}

// Moves the verified copy into place without ever replacing a file that appeared meanwhile.
void renameNoReplace(const QString& from, const QString& to)
{
    // link gives the file a second name and fails with EEXIST when the target exists, in one step,
    // whereas rename would silently replace the target. Removing the old name then completes the
    // move.
    if (::link(nativePath(from).constData(), nativePath(to).constData()) == 0) {
        removeFile(from);
        return;
    }
    // Saved before further system calls change errno. EPERM, ENOTSUP and EXDEV lead to the rename
    // path below; an existing target or another error ends the move here.
    const int code = errno;
    if (code == EEXIST || !(code == EPERM || code == ENOTSUP || code == EXDEV))
        throw FileError{code};
    // File systems without hard links: check, then rename.
    if (linkStat(to))
        throw FileError{EEXIST};
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0)
        throw FileError{errno};
}

void makeFolder(const QString& path)
{
    QString error;
    // Cleared first so that an old errno is not mistaken for the reason of this failure. When the
    // helper fails without setting it, EACCES stands in, which callers see as
    // "permission_revoked".
    errno = 0;
    if (!makePrivateDirectory(path, &error)) {
        const int code = errno ? errno : EACCES;
        qCWarning(lcRecording).noquote() << error;
        throw FileError{code};
    }
}

QString fileAddress(const QString& path)
{
    // Fully encoded, because savedFile compares this text with the address stored in the manifest.
    // Changing the encoding here would make recordings saved earlier fail that comparison.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString directoryAddress(const QString& path)
{
    // Folder addresses end in exactly the slash that the path has or is given here. describeFolder
    // stores this form and savedFile rebuilds it for comparison, so both must come from this
    // function.
    return fileAddress(path.endsWith(u'/') ? path : path + u'/');
}

// The local directory a folder address names; "folder_required" for anything else.
QString directoryPath(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.authority().isEmpty() || url.hasQuery()
        || url.hasFragment())
        throw bridgeError("folder_required");
    QString path = url.path(QUrl::FullyDecoded);
#ifdef Q_OS_WIN
    static const QRegularExpression drive(QStringLiteral("\\A/[a-zA-Z]:/"));
    // The drive colon sits at index 2 of "/C:/Videos/", so the search from index 3 finds a second
    // colon, which would name something other than a plain path. The leading slash is then
    // dropped, leaving "C:/Videos/".
    if (!drive.match(path).hasMatch() || path.indexOf(u':', 3) >= 0)
        throw bridgeError("folder_required");
    path.remove(0, 1);
#endif
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        throw bridgeError("folder_required");
    // The size check keeps the root folder "/" from being cut down to an empty path.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

struct DescribedFolder
{
    // Both fields describe the folder after links are resolved: uri is the encoded address with a
    // trailing slash, path the plain path. Manifests store uri.
    QString uri;
    QString path;
};

DescribedFolder describeFolder(const QString& address)
{
    const QString path = directoryPath(address);
    const QFileInfo info(path);
    if (!info.isDir())
        throw bridgeError("permission_revoked");
    // Resolving links now fixes which folder is meant. savedFile resolves the folder again later
    // and refuses the recording if the result differs. An empty result means the folder vanished
    // after the isDir check.
    const QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty())
        throw bridgeError("permission_revoked");
    return DescribedFolder{directoryAddress(resolved), resolved};
}

JsonValue folderMap(const DescribedFolder& folder)
{
    return JsonObject{{QStringLiteral("uri"), folder.uri}, {QStringLiteral("label"), folder.path}};
}

QString randomHex16()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw bridgeError("storage_error");
    // 16 bytes become 32 lower-case hexadecimal digits, the form that isRecordingId and the
    // playlist name pattern in cleanExternalPlaylists expect.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

// Ids are joined directly into file paths below the root. Limiting them to 32 digits from 0-9 and
// a-f leaves no room for a separator or a dot, so an id cannot lead out of the folder.
bool isRecordingId(const QString& id)
{
    if (id.size() != 32)
        return false;
    for (QChar c : id) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QString requireId(const JsonValue& arguments)
{
    const JsonValue& id = arguments[u"id"];
    if (!id.isString() || !isRecordingId(id.toString()))
        throw bridgeError("recording_untrusted");
    return id.toString();
}

// The name comes from a manifest on disk and is appended to a folder path. Refusing separators,
// colons, zero characters and a leading dot keeps the result directly inside that folder.
bool validFileName(const QString& name)
{
    if (!name.endsWith(QLatin1String(".mkv")) || name.startsWith(u'.'))
        return false;
    for (QChar c : name) {
        if (c == u'\\' || c == u'/' || c == u':' || c == QChar(0))
            return false;
    }
    return true;
}

// The pointer refers into the object and is lost when setMember appends or removeMember erases. A
// null result means the key is absent.
const JsonValue* member(const JsonObject& object, QStringView key)
{
    for (const auto& [name, value] : object) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

QString textMember(const JsonObject& object, QStringView key)
{
    const JsonValue* v = member(object, key);
    return v ? v->toString() : QString();
}

// Replaces a member in place, or appends it: manifests keep their key order.
void setMember(JsonObject& object, const QString& key, JsonValue value)
{
    for (auto& [name, existing] : object) {
        if (name == key) {
            existing = std::move(value);
            return;
        }
    }
    object.emplace_back(key, std::move(value));
}

void removeMember(JsonObject& object, QStringView key)
{
    std::erase_if(object, [key](const JsonMember& m) { return m.first == key; });
}

bool isSaved(const JsonObject& manifest)
{
    return textMember(manifest, u"phase") == QLatin1String("saved");
}

qint64 truncatedNumber(const JsonValue& value)
{
    if (value.isInt())
        return value.toInt();
    // The bounds of 9.0e18 lie inside the 64-bit range, whose end is about 9.22e18, so the
    // conversion stays defined for huge values. For example, 1500.9 gives 1500 and -2.7 gives -2;
    // infinities, NaN and values that are not numbers give 0.
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return qint64(std::trunc(std::clamp(value.toDouble(), -9.0e18, 9.0e18)));
    return 0;
}

qint64 statvfsAvailable(const QString& path)
{
    struct statvfs st;
    if (::statvfs(nativePath(path).constData(), &st) != 0)
        throw bridgeError("storage_error");
    // f_bavail counts the blocks open to ordinary users, without the reserve kept for root, in
    // units of f_frsize. With 1,000,000 such blocks of 4,096 bytes the result is 4,096,000,000.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool xdgOpen(const QString& path)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments({path});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // Blocks the calling thread for up to 60 seconds. Through invoke that is the single worker, so
    // calls queued behind it wait as well. A process that did not start also ends up here and
    // gives false.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

const QString kPlaylistFolder = QStringLiteral("/external-playlists");

} // namespace

// --- free helpers -------------------------------------------------------------------------------

bool hasMatroskaPackets(const QString& path)
{
    try {
        const auto st = linkStat(path);
        if (!st || !S_ISREG(st->st_mode) || st->st_size < 128)
            return false;
        Fd fd = openRead(path);
        unsigned char header[4];
        // A Matroska file starts with the EBML header id 1A 45 DF A3. A file without it is
        // rejected before the longer scan.
        if (readSome(fd.get(), reinterpret_cast<char*>(header), 4) != 4 || header[0] != 0x1A || header[1] != 0x45
            || header[2] != 0xDF || header[3] != 0xA3)
            return false;
        static const unsigned char cluster[4] = {0x1F, 0x43, 0xB6, 0x75};
        // The number of cluster id bytes matched so far. It lives outside the read loop so that an
        // id split between two 64 KiB blocks is still found.
        int matched = 0;
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        for (;;) {
            const qint64 n = readSome(fd.get(), buffer.data(), buffer.size());
            if (n == 0)
                return false;
            for (qint64 i = 0; i < n; ++i) {
                const auto byte = static_cast<unsigned char>(buffer[i]);
                if (byte == cluster[matched]) {
                    if (++matched == 4)
                        return true;
                } else {
                    // A mismatching byte may itself begin a new id. In 1F 1F 43 B6 75 the second
                    // 1F resets the count to 1 and the match goes on. This short rule is enough
                    // because 1F occurs only at the start of the id.
                    matched = byte == cluster[0] ? 1 : 0;
                }
            }
        }
    } catch (const FileError&) {
        return false;
    }
}

QString sanitizeRecordingTitle(const QString& title)
{
    static const QRegularExpression disallowed(QStringLiteral("[^\\p{L}\\p{N} _.-]"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // Letters, digits, spaces, "_", "." and "-" stay and each other character becomes "_", so
    // "News: 8/9" turns into "News_ 8_9". The limit of 60 counts UTF-16 units, which is why the
    // cut can fall inside a surrogate pair.
    QString clean = title;
    clean.replace(disallowed, QStringLiteral("_"));
    clean = clean.trimmed();
    if (clean.size() > 60) {
        clean.truncate(60);
        if (clean.back().isHighSurrogate())
            clean.chop(1); // never leave half a character
    }
    return clean.isEmpty() ? QStringLiteral("recording") : clean;
}

// --- the bridge ---------------------------------------------------------------------------------

DesktopMediaBridge::DesktopMediaBridge(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    m_worker.setMaxThreadCount(1); // one worker: calls keep their arrival order
    // A negative timeout keeps the worker thread alive between calls.
    m_worker.setExpiryTimeout(-1);
    // Hooks left unset by the caller get the system's behaviour. pickFolder has no default;
    // without it invoke answers "no_picker".
    if (!m_options.rootProvider) {
        m_options.rootProvider = [] {
            return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recordings");
        };
    }
    if (!m_options.opener)
        m_options.opener = xdgOpen;
    if (!m_options.availableBytes)
        m_options.availableBytes = statvfsAvailable;
    if (!m_options.findVlc)
        m_options.findVlc = [] { return QStandardPaths::findExecutable(QStringLiteral("vlc")); };
}

DesktopMediaBridge::~DesktopMediaBridge()
{
    // Queued work captures this, so the members must stay alive until the pool is idle.
    // Destruction can therefore block for as long as the running and queued calls take.
    m_worker.waitForDone();
}

QString DesktopMediaBridge::rootPath() const
{
    return m_root;
}

namespace {

struct Outcome
{
    // Carries a result or an error code from the worker back to invoke. The code travels as a
    // value and is thrown again on the awaiting side, so the exception does not have to pass
    // through the future.
    JsonValue value;
    QString errorCode; // empty on success
};

} // namespace

QCoro::Task<JsonValue> DesktopMediaBridge::invoke(QString method, JsonValue arguments)
{
    if (arguments.isNull())
        arguments = JsonObject{};
    if (method == QLatin1String("chooseRecordingFolder")) {
        // The picker belongs to the UI thread; only the checks around it use the worker.
        std::optional<QString> initial;
        if (const JsonValue& uri = arguments[u"initialUri"]; uri.isString()) {
            try {
                // The starting folder is just a hint for the picker. One that cannot be read is
                // logged and dropped, and the picker opens without it.
                initial = directoryPath(uri.toString());
            } catch (const MediaBridgeException& e) {
                qCDebug(lcRecording).noquote() << "initial folder ignored:" << redactedWhat(e);
            }
        }
        if (!m_options.pickFolder)
            throw bridgeError("no_picker");
        const std::optional<QString> chosen = co_await m_options.pickFolder(initial.value_or(QString()));
        if (!chosen)
            co_return JsonValue();
        // The chosen folder goes on as a describeRecordingFolder call, so it gets the same checks
        // and result shape as a folder named directly, and the disk access happens on the worker.
        method = QStringLiteral("describeRecordingFolder");
        arguments = JsonObject{{QStringLiteral("uri"), directoryAddress(*chosen)}};
    }
    // Method and arguments are captured by value because the work runs later on another thread.
    // Catching one exception type is enough here: dispatch turns FileError and standard exceptions
    // into MediaBridgeException.
    auto work = [this, method, arguments]() -> Outcome {
        try {
            return Outcome{dispatch(method, arguments), {}};
        } catch (const MediaBridgeException& error) {
            return Outcome{{}, error.errorCode()};
        }
    };
    const Outcome outcome = co_await QtConcurrent::run(&m_worker, std::move(work));
    if (!outcome.errorCode.isEmpty())
        throw MediaBridgeException(outcome.errorCode);
    co_return outcome.value;
}

JsonValue DesktopMediaBridge::invokeNow(const QString& method, const JsonValue& arguments)
{
    // Runs on the caller's thread, past the worker's queue. The root path and the writer set have
    // no lock, so this must not overlap with a call still running on the worker.
    return dispatch(method, arguments.isNull() ? JsonValue(JsonObject{}) : arguments);
}

JsonValue DesktopMediaBridge::dispatch(const QString& method, const JsonValue& arguments)
{
    try {
        if (method == QLatin1String("launchExternal"))
            return launchExternal(arguments);
        if (method == QLatin1String("describeRecordingFolder"))
            return folderMap(describeFolder(arguments[u"uri"].toString()));
        if (method == QLatin1String("chooseRecordingFolder"))
            throw bridgeError("no_picker"); // reached only through invokeNow
        static const QStringList idMethods = {
            QStringLiteral("markWriterStopped"),        QStringLiteral("inspectRecording"),
            QStringLiteral("finalizeRecording"),        QStringLiteral("discardEmptyRecording"),
            QStringLiteral("discardPendingRecording"),  QStringLiteral("resolveRecordingPlayback"),
            QStringLiteral("saveRecordingProgress"),    QStringLiteral("openRecording")};
        // Unknown methods are refused before ensureRoot, so they create no folder on disk.
        const bool takesId = idMethods.contains(method);
        if (!takesId && method != QLatin1String("prepareRecording") && method != QLatin1String("listRecordings"))
            throw bridgeError("unsupported_platform");
        ensureRoot();
        if (method == QLatin1String("prepareRecording"))
            return prepare(arguments);
        if (method == QLatin1String("listRecordings"))
            return list();

        const QString id = requireId(arguments);
        // Read and validated for each method that takes an id, before anything is changed. The
        // branches below can therefore rely on the fields that readManifest checks.
        JsonObject manifest = readManifest(id);
        if (method == QLatin1String("markWriterStopped")) {
            m_activeWriters.remove(id);
            return {};
        }
        if (method == QLatin1String("inspectRecording")) {
            return JsonObject{{QStringLiteral("bytes"), regularFileSize(stagedPath(id))},
                              {QStringLiteral("availableBytes"), m_options.availableBytes(m_root)}};
        }
        if (method == QLatin1String("finalizeRecording"))
            return finalize(id, std::move(manifest), arguments);
        if (method == QLatin1String("discardEmptyRecording")) {
            // This call also ends the writer, even when it deletes nothing. A saved recording or
            // one with staged bytes gives false and stays, so the caller can go on to finalize it.
            m_activeWriters.remove(id);
            if (isSaved(manifest) || regularFileSize(stagedPath(id)) > 0)
                return false;
            discard(id, manifest);
            return true;
        }
        if (method == QLatin1String("discardPendingRecording")) {
            // Unlike discardEmptyRecording, this deletes recorded data, so the writer has to be
            // reported as stopped first.
            if (m_activeWriters.contains(id))
                throw bridgeError("busy");
            if (isSaved(manifest))
                throw bridgeError("invalid_arguments");
            discard(id, manifest);
            return {};
        }
        if (method == QLatin1String("resolveRecordingPlayback")) {
            const QString file = savedFile(manifest);
            const JsonValue* resume = member(manifest, u"resumeMs");
            return JsonObject{{QStringLiteral("id"), id},
                              {QStringLiteral("uri"), fileAddress(file)},
                              {QStringLiteral("positionMs"), resume ? truncatedNumber(*resume) : qint64(0)}};
        }
        if (method == QLatin1String("openRecording")) {
            if (!m_options.opener(savedFile(manifest)))
                throw bridgeError("no_recording_player");
            return true;
        }
        // saveRecordingProgress
        if (!isSaved(manifest))
            throw bridgeError("recording_pending");
        // A negative position becomes 0. A missing or non-numeric position or duration also reads
        // as 0 through truncatedNumber.
        const qint64 position = std::max<qint64>(0, truncatedNumber(arguments[u"positionMs"]));
        const qint64 duration = truncatedNumber(arguments[u"durationMs"]);
        const bool clearIfShort = arguments[u"clearPreviousIfShort"].isBool() && arguments[u"clearPreviousIfShort"].toBool();
        switch (resumeStoreAction(position, duration, 5000, clearIfShort)) {
        case ResumeStoreAction::clear:
            setMember(manifest, QStringLiteral("resumeMs"), qint64(0));
            break;
        case ResumeStoreAction::store:
            setMember(manifest, QStringLiteral("resumeMs"), position);
            break;
        case ResumeStoreAction::keep:
            break;
        }
        writeManifest(id, manifest);
        return {};
    } catch (const MediaBridgeException&) {
        throw;
    } catch (const FileError& error) {
        throw MediaBridgeException(codeForFileError(error.code));
    } catch (const std::exception&) {
        throw bridgeError("storage_error");
    }
}

void DesktopMediaBridge::ensureRoot()
{
    if (m_rootReady)
        return;
    m_root = m_options.rootProvider();
    makeFolder(m_root);
    // Set only after the folder exists, so a failed attempt is repeated by the next call that
    // needs the root.
    m_rootReady = true;
    // Runs once per bridge and ignores age: playlists left by an earlier run have no deletion
    // timer any more.
    cleanExternalPlaylists(true);
}

void DesktopMediaBridge::cleanExternalPlaylists(bool all)
{
    // Matches exactly the names writePlaylist creates, so other files in the folder are left
    // alone.
    static const QRegularExpression name(QStringLiteral("\\Alumora-[a-f0-9]{32}\\.m3u\\z"));
    QDir dir(m_root + kPlaylistFolder);
    if (m_root.isEmpty() || !dir.exists())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoSymLinks)) {
        if (!name.match(info.fileName()).hasMatch())
            continue;
        // Younger playlists are kept because a player started a moment ago may not have opened its
        // file yet.
        if (!all && now - info.lastModified().toMSecsSinceEpoch() <= playlistLifetimeMs)
            continue;
        ::unlink(nativePath(info.filePath()).constData());
    }
}

QString DesktopMediaBridge::manifestPath(const QString& id) const
{
    return m_root + u'/' + id + QStringLiteral(".json");
}

QString DesktopMediaBridge::stagedPath(const QString& id) const
{
    return m_root + u'/' + id + QStringLiteral(".mkv");
}

JsonObject DesktopMediaBridge::readManifest(const QString& id) const
{
    QByteArray bytes;
    try {
        const auto st = linkStat(manifestPath(id));
        // The size limit of 1 MiB is checked before the buffer is allocated, so an oversized file
        // costs no memory.
        if (!st || !S_ISREG(st->st_mode) || st->st_size > 1024 * 1024)
            throw bridgeError("recording_missing");
        Fd fd = openRead(manifestPath(id));
        bytes.resize(qsizetype(st->st_size));
        qint64 done = 0;
        while (done < bytes.size()) {
            const qint64 n = readSome(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n == 0)
                break;
            done += n;
        }
        // If the file shrank after its size was read, the unread tail is cut off instead of being
        // parsed.
        bytes.truncate(done);
    } catch (const FileError&) {
        throw bridgeError("recording_missing");
    }
    const std::optional<JsonValue> value = parseJson(QByteArrayView(bytes));
    if (!value)
        throw bridgeError("recording_missing");
    // From here on the codes differ: "recording_missing" stands for a manifest that cannot be read
    // or parsed, "recording_untrusted" for valid JSON whose content does not fit.
    if (!value->isObject())
        throw bridgeError("recording_untrusted");
    const JsonObject& manifest = value->object();
    const JsonValue* fileName = member(manifest, u"fileName");
    const JsonValue* manifestId = member(manifest, u"id");
    const JsonValue* createdAt = member(manifest, u"createdAt");
    const QString phase = textMember(manifest, u"phase");
    // The stored id must match the file name it was read under. The integer check on createdAt
    // also matters to list and fileMap, which dereference that member without testing for null.
    if (!fileName || !fileName->isString() || !validFileName(fileName->toString()) || !manifestId
        || !manifestId->isString() || manifestId->toString() != id || !createdAt || !createdAt->isInt()
        || (phase != QLatin1String("saved") && phase != QLatin1String("pending")))
        throw bridgeError("recording_untrusted");
    return manifest;
}

void DesktopMediaBridge::writeManifest(const QString& id, const JsonObject& manifest) const
{
    writeFileWhole(manifestPath(id), toJsonText(JsonValue(manifest)));
}

JsonValue DesktopMediaBridge::prepare(const JsonValue& arguments)
{
    // One recording at a time: a writer not yet reported as stopped blocks a new one, whatever its
    // id.
    if (!m_activeWriters.isEmpty())
        throw bridgeError("busy");
    const JsonValue& folderUri = arguments[u"folderUri"];
    if (!folderUri.isString())
        throw bridgeError("folder_required");
    const DescribedFolder folder = describeFolder(folderUri.toString());
    // Measures the private root, because the recording is written there first. Space in the chosen
    // folder matters only when finalizing copies the file.
    if (m_options.availableBytes(m_root) < minimumPrepareBytes)
        throw bridgeError("storage_full");
    const QString id = randomHex16();
    const JsonValue& titleValue = arguments[u"title"];
    const QString title = titleValue.isString() ? titleValue.toString() : QStringLiteral("Lumora");
    // The first 8 digits of the id keep two recordings with the same title apart. The title "News"
    // with an id starting 0a1b2c3d gives Lumora_News_0a1b2c3d.mkv.
    const QString fileName = QStringLiteral("Lumora_") + sanitizeRecordingTitle(title) + u'_' + id.left(8)
                             + QStringLiteral(".mkv");
    const JsonObject manifest{{QStringLiteral("id"), id},
                              {QStringLiteral("fileName"), fileName},
                              {QStringLiteral("folderUri"), folder.uri},
                              {QStringLiteral("createdAt"), QDateTime::currentMSecsSinceEpoch()},
                              {QStringLiteral("phase"), QStringLiteral("pending")},
                              {QStringLiteral("bytes"), qint64(0)}};
    // The manifest is written before the staged file, so an interruption between the two leaves an
    // entry that can be listed and discarded, not a media file without a record.
    writeManifest(id, manifest);
    createExclusive(stagedPath(id)).close();
    // Comes last, so a failure in the steps above does not leave the bridge reporting "busy".
    m_activeWriters.insert(id);
    return JsonObject{{QStringLiteral("id"), id},
                      {QStringLiteral("path"), stagedPath(id)},
                      {QStringLiteral("fileName"), fileName}};
}

JsonValue DesktopMediaBridge::list()
{
    std::vector<std::pair<qint64, JsonValue>> entries;
    const QDir dir(m_root);
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::System)) {
        // Cuts off the five characters of ".json"; the rest must be a valid id.
        const QString id = name.chopped(5);
        try {
            if (!isRecordingId(id))
                continue;
            const JsonObject manifest = readManifest(id);
            entries.emplace_back(member(manifest, u"createdAt")->toInt(), fileMap(manifest));
        } catch (const MediaBridgeException& e) {
            // An unreadable or tampered recording is left out of the list.
            qCWarning(lcRecording).noquote() << "recording" << id << "left out:" << redactedWhat(e);
        }
    }
    // Newest first; recordings with the same creation time keep the order of the directory
    // listing.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    JsonArray result;
    result.reserve(entries.size());
    for (auto& entry : entries)
        result.push_back(std::move(entry.second));
    return result;
}

JsonValue DesktopMediaBridge::fileMap(const JsonObject& manifest) const
{
    const QString id = textMember(manifest, u"id");
    const bool saved = isSaved(manifest);
    // The manifest's byte count is used once the recording is saved, when the staged file is gone.
    // While pending, the manifest still holds 0, so the size is read from the staged file and
    // grows as it is written.
    const JsonValue* bytes = member(manifest, u"bytes");
    const JsonValue* error = member(manifest, u"errorCode");
    // finalizeSteps stores the address before copying, so on a pending recording it may name a
    // file that does not exist yet. It is therefore shown only for saved ones.
    const JsonValue* uri = member(manifest, u"uri");
    return JsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("fileName"), textMember(manifest, u"fileName")},
        {QStringLiteral("createdAt"), member(manifest, u"createdAt")->toInt()},
        {QStringLiteral("bytes"), saved ? (bytes ? truncatedNumber(*bytes) : qint64(0)) : regularFileSize(stagedPath(id))},
        {QStringLiteral("pending"), !saved},
        {QStringLiteral("active"), m_activeWriters.contains(id)},
        {QStringLiteral("uri"), (saved && uri && uri->isString()) ? *uri : JsonValue()},
        {QStringLiteral("errorCode"), (error && error->isString()) ? *error : JsonValue()},
    };
}

JsonValue DesktopMediaBridge::finalize(const QString& id, JsonObject manifest, const JsonValue& arguments)
{
    if (m_activeWriters.contains(id))
        throw bridgeError("busy");
    // Finalizing a saved recording again returns the same description and copies nothing, so a
    // caller may repeat the request.
    if (isSaved(manifest))
        return fileMap(manifest);
    QString code;
    try {
        // The manifest is passed by reference, so a folder chosen for this attempt is kept in the
        // copy that the failure path writes.
        return finalizeSteps(id, manifest, arguments);
    } catch (const MediaBridgeException& error) {
        code = error.errorCode();
    } catch (const FileError& error) {
        code = codeForFileError(error.code);
    } catch (const std::exception&) {
        code = QStringLiteral("permission_revoked");
    }
    // The staged file and its manifest stay, so the recording can be retried.
    setMember(manifest, QStringLiteral("errorCode"), code);
    // A failure to note the error is only logged, so the caller still receives the code of the
    // original problem.
    try {
        writeManifest(id, manifest);
    } catch (const FileError& error) {
        qCWarning(lcRecording).noquote() << "recording" << id << "failure not noted in its manifest:" << error.text();
    }
    qCWarning(lcRecording).noquote() << "recording" << id << "not saved:" << code;
    throw MediaBridgeException(code);
}

JsonValue DesktopMediaBridge::finalizeSteps(const QString& id, JsonObject& manifest, const JsonValue& arguments)
{
    const QString staged = stagedPath(id);
    if (!hasMatroskaPackets(staged))
        throw bridgeError("empty_recording");
    const JsonValue& given = arguments[u"folderUri"];
    // A folder given with the call replaces the one stored at prepare, which lets the user retry
    // elsewhere when the first folder is gone or full.
    const DescribedFolder folder = describeFolder(given.isString() ? given.toString() : textMember(manifest, u"folderUri"));
    setMember(manifest, QStringLiteral("folderUri"), folder.uri);

    const QString base = folder.path.endsWith(u'/') ? folder.path : folder.path + u'/';
    const QString target = base + textMember(manifest, u"fileName");
    // The id in the name ties the copy to this recording. discard builds the same name to find it,
    // so the two must stay in step.
    const QString partial = target + u'.' + id + QStringLiteral(".partial");
    if (isSymlink(target) || isSymlink(partial))
        throw bridgeError("recording_untrusted");
    setMember(manifest, QStringLiteral("uri"), fileAddress(target));
    // Written before the copy starts: after an interruption, discard and the next attempt find the
    // folder that was in use.
    writeManifest(id, manifest);

    const qint64 size = regularFileSize(staged);
    const QByteArray digest = sha256Of(staged);
    if (const auto existing = linkStat(target)) {
        // An earlier attempt already copied it: accept only an identical file, copy nothing.
        if (!S_ISREG(existing->st_mode) || qint64(existing->st_size) != size || sha256Of(target) != digest)
            throw bridgeError("verification_failed");
    } else {
        // A copy left by an interrupted attempt would make the exclusive create fail with EEXIST,
        // so it is removed first.
        if (const auto leftover = linkStat(partial); leftover && S_ISREG(leftover->st_mode))
            removeFile(partial);
        try {
            copyFile(staged, partial);
            // The copy is read back from its file and compared by size and digest. The staged size
            // is checked again because a change means that something wrote to the recording during
            // the copy.
            if (regularFileSize(partial) != size || sha256Of(partial) != digest || regularFileSize(staged) != size)
                throw bridgeError("verification_failed");
            renameNoReplace(partial, target);
        } catch (...) {
            // Nothing dropped: the failure travels on after the cleanup, whatever its type.
            // No orphaned copies: a failed copy is removed (the staged original stays).
            if (const auto st = linkStat(partial); st && S_ISREG(st->st_mode))
                ::unlink(nativePath(partial).constData());
            throw;
        }
    }
    // The phase changes only after the target is in place, and the staged file goes only after the
    // new phase is written. If that write fails, the staged file remains, and a retry finds the
    // identical target and skips the copy.
    setMember(manifest, QStringLiteral("phase"), QStringLiteral("saved"));
    setMember(manifest, QStringLiteral("bytes"), size);
    removeMember(manifest, u"errorCode");
    writeManifest(id, manifest);
    removeFile(staged);
    return fileMap(manifest);
}

QString DesktopMediaBridge::savedFile(const JsonObject& manifest) const
{
    if (!isSaved(manifest))
        throw bridgeError("recording_pending");
    QString folder;
    try {
        folder = directoryPath(textMember(manifest, u"folderUri"));
    } catch (const MediaBridgeException&) {
        throw bridgeError("recording_untrusted"); // a saved manifest always holds a valid folder
    }
    const QString file = (folder.endsWith(u'/') ? folder : folder + u'/') + textMember(manifest, u"fileName");
    const auto st = linkStat(file);
    // Resolves links in the parent folder. lstat on the file covers just the last path component,
    // so a folder replaced by a link would otherwise go unnoticed.
    const QString parent = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
    // Path, address and folder must all agree with the manifest: an edited uri, a moved folder, a
    // link or a missing file ends here.
    if (fileAddress(file) != textMember(manifest, u"uri") || !st || !S_ISREG(st->st_mode) || parent.isEmpty()
        || directoryAddress(parent) != textMember(manifest, u"folderUri"))
        throw bridgeError("recording_untrusted");
    if (!hasMatroskaPackets(file))
        throw bridgeError("recording_missing");
    return file;
}

void DesktopMediaBridge::discard(const QString& id, const JsonObject& manifest)
{
    // The staged file goes first and the manifest last. If this removal fails, the manifest
    // survives and the recording can be discarded again.
    removeFile(stagedPath(id));
    try {
        const QString folder = directoryPath(textMember(manifest, u"folderUri"));
        const QString partial = (folder.endsWith(u'/') ? folder : folder + u'/') + textMember(manifest, u"fileName")
                                + u'.' + id + QStringLiteral(".partial");
        if (const auto st = linkStat(partial); st && S_ISREG(st->st_mode))
            removeFile(partial);
    } catch (const MediaBridgeException& e) {
        // An unusable folder must not keep the recording from being discarded, so problems with
        // the partial copy are only logged.
        qCWarning(lcRecording).noquote() << "partial copy of" << id << "not found:" << redactedWhat(e);
    } catch (const FileError& error) {
        qCWarning(lcRecording).noquote() << "partial copy of" << id << "not removed:" << error.text();
    }
    removeFile(manifestPath(id));
}

// --- external players ---------------------------------------------------------------------------

JsonValue DesktopMediaBridge::launchExternal(const JsonValue& arguments)
{
    // Failures are returned as a map with launched set to false, not thrown, so the caller
    // receives the same result shape in both cases.
    auto failed = [](const char* code) {
        return JsonValue(JsonObject{{QStringLiteral("launched"), false}, {QStringLiteral("errorCode"), QString::fromLatin1(code)}});
    };
    const JsonValue& urlValue = arguments[u"url"];
    if (!urlValue.isString())
        return failed("invalid_arguments");
    const QString url = urlValue.toString();
    for (QChar c : url) {
        // Besides not belonging in an address, a line break would add a further entry to the
        // playlist, which holds one address per line.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return failed("invalid_arguments");
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))
        || parsed.host().isEmpty())
        return failed("invalid_arguments");
    const JsonValue& headers = arguments[u"headers"];
    if (!headers.isNull() && !headers.isObject())
        return failed("invalid_arguments");
    for (const auto& [name, value] : headers.object()) {
        if (!value.isString())
            return failed("invalid_arguments");
        const QString joined = name + value.toString();
        if (joined.contains(QChar(0)) || joined.contains(u'\r') || joined.contains(u'\n'))
            return failed("invalid_arguments");
    }
    const QString backend = arguments[u"backend"].toString();
    if (backend != QLatin1String("system") && backend != QLatin1String("vlc"))
        return failed("missing_player");
    // The playlist carries just the address, so a stream that needs request headers is refused,
    // not started without them. An empty header object passes.
    if (!headers.object().empty())
        return failed("headers_unsupported");

    try {
        // dispatch calls this method before preparing the root, so it is done here, after the
        // arguments have passed and before the playlist is written.
        ensureRoot();
        const QString playlist = writePlaylist(url);
        if (backend == QLatin1String("system")) {
            if (!m_options.opener(playlist)) {
                ::unlink(nativePath(playlist).constData());
                return failed("missing_player");
            }
        } else {
            const QString vlc = m_options.findVlc();
            // The bridge counts in milliseconds and the player in seconds: 90,500 is passed on as
            // 90.5. Negative or missing positions start at 0.
            const qint64 positionMs = std::max<qint64>(0, truncatedNumber(arguments[u"positionMs"]));
            // The address travels in a user-only playlist file: process arguments are visible to
            // every user of the machine.
            if (vlc.isEmpty()
                || !QProcess::startDetached(vlc, {QStringLiteral("--no-one-instance"),
                                                  QStringLiteral("--start-time=") + doubleTextForm(double(positionMs) / 1000.0),
                                                  QStringLiteral("--"), playlist})) {
                ::unlink(nativePath(playlist).constData());
                return failed("missing_player");
            }
        }
        // Reached only after a successful start; the failure branches delete the playlist
        // themselves.
        schedulePlaylistDeletion(playlist);
        return JsonObject{{QStringLiteral("launched"), true}};
    } catch (const FileError& error) {
        qCWarning(lcPlayer).noquote() << "external player playlist not written:" << error.text();
        return failed("missing_player");
    } catch (const std::exception& e) {
        qCWarning(lcPlayer).noquote() << "external player not started:" << redactedWhat(e);
        return failed("missing_player");
    }
}

QString DesktopMediaBridge::writePlaylist(const QString& url)
{
    // Expired playlists are removed on each launch, which also catches files whose timer did not
    // run.
    cleanExternalPlaylists(false);
    const QString dir = m_root + kPlaylistFolder;
    makeFolder(dir);
    const QString path = dir + QStringLiteral("/lumora-") + randomHex16() + QStringLiteral(".m3u");
    Fd fd = createExclusive(path);
    const QByteArray text = "#EXTM3U\n#EXTINF:-1,Lumora IPTV\n" + url.toUtf8() + '\n';
    writeAll(fd.get(), text.constData(), text.size());
    // Flushed and closed before the path is returned, so the player finds a complete file and a
    // write error shows up before it starts.
    if (::fsync(fd.get()) != 0)
        throw FileError{errno};
    fd.close();
    return path;
}

void DesktopMediaBridge::schedulePlaylistDeletion(const QString& path)
{
    // Timers belong to the bridge's own thread; the worker only asks for one.
    QMetaObject::invokeMethod(this, [this, path] {
        // The timer is bound to the bridge and is dropped with it. A playlist still present then
        // is removed by ensureRoot in the next run.
        QTimer::singleShot(playlistLifetimeMs, this, [path] { ::unlink(nativePath(path).constData()); });
    }, Qt::QueuedConnection);
}

} // namespace lumora
