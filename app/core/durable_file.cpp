/*
 * Replaces files by way of a synced temporary sibling, and adds the helpers around that: private
 * folders, whole-file reads and moving a file out of the way. Writing uses system calls directly,
 * which gives control over modes, links and syncing. The target's folder must exist before
 * writeFileDurably is called, and two writes to the same path must not overlap because they share
 * one temporary name. Failure texts go to an optional error string.
 */
#include "core/durable_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

// Reads errno, so call it before anything else that could change it.
QString errnoText(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

bool syncDirectory(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool makePrivateDirectory(const QString& path, QString* error)
{
    const QString clean = QDir::cleanPath(path);
    const QStringList parts = clean.split(u'/');
    // Only the folders we create, and the target itself, are forced to 0700; parents that already
    // exist (the user's home) keep their modes.
    QString current = clean.startsWith(u'/') ? QStringLiteral("/") : QString();
    // For "/a/b" this tries "/a", then "/a/b"; the empty part before the leading slash is skipped.
    for (const QString& part : parts) {
        if (part.isEmpty())
            continue;
        current = current.isEmpty() || current.endsWith(u'/') ? current + part : current + u'/' + part;
        const QByteArray native = QFile::encodeName(current);
        // EEXIST is also reported when a plain file has the name. In mid-path the next mkdir then
        // fails; at the end the folder check below catches it.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            setError(error, errnoText("cannot create", current));
            return false;
        }
    }
    struct stat st;
    const QByteArray native = QFile::encodeName(clean);
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        setError(error, QStringLiteral("not a folder: %1").arg(clean));
        return false;
    }
    // Only permission bits are compared, so a folder that is already private needs no chmod.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        setError(error, errnoText("cannot restrict", clean));
        return false;
    }
    return true;
}

bool writeFileDurably(const QString& path, QByteArrayView bytes, QString* error)
{
    const QString tmp = durableTemporaryPath(path);
    const QByteArray nativeTmp = QFile::encodeName(tmp);
    // Cleans up after a failed step and leaves its cause in errno for callers that map it.
    const auto fail = [&](const char* what, const QString& subject, int fd) {
        // Saved first, because building the message, close and unlink may each change errno.
        const int cause = errno;
        setError(error, errnoText(what, subject));
        if (fd >= 0)
            ::close(fd);
        ::unlink(nativeTmp.constData());
        errno = cause;
        return false;
    };
    // A leftover from an interrupted write is removed first, so one that is a link is replaced,
    // never written through; O_NOFOLLOW refuses a link put there in between.
    if (::unlink(nativeTmp.constData()) != 0 && errno != ENOENT)
        return fail("cannot replace", tmp, -1);
    const int fd = ::open(nativeTmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail("cannot create", tmp, -1);
    // The umask can take bits away from the mode passed to open; this sets exactly 0600.
    if (::fchmod(fd, 0600) != 0)
        return fail("cannot restrict", tmp, fd);
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write", tmp, fd);
        }
        // write may accept only part of the data: if it takes 4096 of 10000 bytes, the loop goes
        // on with the remaining 5904.
        data += n;
        left -= n;
    }
    // Must precede the rename; otherwise a crash could leave the target name on a file whose data
    // never reached the disk.
    if (::fsync(fd) != 0)
        return fail("cannot sync", tmp, fd);
    // Passes -1 on failure so that the descriptor is not closed a second time; its number may
    // already belong to another file.
    if (::close(fd) != 0)
        return fail("cannot close", tmp, -1);
    if (::rename(nativeTmp.constData(), QFile::encodeName(path).constData()) != 0)
        return fail("cannot replace", path, -1);
    // The result is ignored because the new file is already in place, and false would tell the
    // caller that the old one is untouched.
    syncDirectory(QFileInfo(path).absolutePath());
    return true;
}

QString durableTemporaryPath(const QString& path)
{
    return path + QStringLiteral(".tmp");
}

std::optional<QByteArray> readWholeFile(const QString& path, QString* error)
{
    // Cleared up front, so that none with an empty error means the file does not exist. An empty
    // file gives an empty array instead.
    setError(error, QString());
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only the error state shows that the
    // bytes are incomplete.
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return bytes;
}

std::optional<QString> setFileAside(const QString& path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const QString base = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = base;
    // rename would overwrite an existing target, so names taken within the same second get "-1",
    // "-2" and so on.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + u'-' + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return std::nullopt;
    syncDirectory(QFileInfo(path).absolutePath());
    return target;
}

} // namespace lumora
