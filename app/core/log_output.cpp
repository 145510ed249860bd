/*
 * Puts one handler in front of Qt's message output: it redacts each text, appends it as a single
 * line to a size-bounded file and, for chosen levels, hands it on to the handler that was there
 * before. One process-wide sink holds all the state, and its mutex guards it. installLogging fills
 * the sink and hooks the handler, and uninstallLogging unhooks it and closes the file. A
 * descriptor of -1 means there is no file: writing is skipped, but the echo still works.
 */
#include "core/log_output.h"

#include "core/durable_file.h"
#include "core/redact.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lumora {

namespace {

struct Sink
{
    std::mutex mutex;
    LogOutput output;
    int fd = -1;
    // Bytes in the current file: read once when it is opened, then raised by each write, so the
    // rotation check needs no system call.
    qint64 size = 0;
    bool installed = false;
    bool rulesSet = false;
    QtMessageHandler previous = nullptr;
};

Sink& sink()
{
    static Sink instance;
    return instance;
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString rotatedName(const QString& path, int n)
{
    return path + u'.' + QString::number(n);
}

// Opens (appending) the file, user-only whatever mode it had before. Sink mutex held.
bool openFile(Sink& s, QString* error)
{
    const QString path = s.output.filePath;
    if (!makePrivateDirectory(QFileInfo(path).absolutePath(), error))
        return false;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; O_CLOEXEC
    // keeps the descriptor out of executed child programs.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::fchmod(fd, 0600);
    struct stat st {};
    s.size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    s.fd = fd;
    return true;
}

// lumora.log.(n-1) → .n, …, lumora.log → .1, then a fresh file. Sink mutex held.
void rotate(Sink& s)
{
    ::close(s.fd);
    s.fd = -1;
    const QString path = s.output.filePath;
    const int kept = qMax(1, s.output.keptFiles);
    ::unlink(native(rotatedName(path, kept)).constData());
    // Highest number first, so no rename overwrites a file still to be moved. With 3 kept: .3 is
    // deleted, .2 becomes .3, .1 becomes .2. Gaps merely make a rename fail, which is ignored.
    for (int n = kept - 1; n >= 1; --n)
        ::rename(native(rotatedName(path, n)).constData(), native(rotatedName(path, n + 1)).constData());
    ::rename(native(path).constData(), native(rotatedName(path, 1)).constData());
    // If this fails, fd stays -1 and file logging stops until the next installLogging.
    openFile(s, nullptr);
}

char levelLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 'D';
    case QtInfoMsg:
        return 'I';
    case QtWarningMsg:
        return 'W';
    case QtCriticalMsg:
        return 'C';
    case QtFatalMsg:
        return 'F';
    }
    return '?';
}

void writeFileLine(Sink& s, QtMsgType type, const char* category, const QString& message)
{
    if (s.fd < 0)
        return;
    QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    line += ' ';
    line += levelLetter(type);
    line += ' ';
    line += category ? category : "default";
    line += ": ";
    line += message.toUtf8();
    line.replace('\n', ' '); // one message, one line
    line += '\n';
    // An empty file takes a line of any length, since rotating could not make it fit. With a limit
    // of 1000, 950 bytes plus a 60-byte line rotates; plus 50 does not.
    if (s.size > 0 && s.size + line.size() > s.output.maxFileBytes) {
        rotate(s);
        if (s.fd < 0)
            return;
    }
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(s.fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full disk must not stop the program
        data += n;
        left -= n;
        s.size += n;
    }
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Sink& s = sink();
    const QString safe = redactText(message);
    QtMessageHandler previous = nullptr;
    bool echo = false;
    {
        std::lock_guard lock(s.mutex);
        writeFileLine(s, type, context.category, safe);
        previous = s.previous;
        const bool serious = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
        echo = s.output.toStderr && (s.output.verbose || serious);
    }
    // Called after the lock is released, so slow output here does not hold up other threads' file
    // lines.
    if (echo && previous)
        previous(type, context, safe);
}

} // namespace

QString defaultLogFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/lumora-iptv");
}

QString defaultLogFile()
{
    return defaultLogFolder() + QStringLiteral("/lumora.log");
}

bool installLogging(const LogOutput& output, QString* error)
{
    Sink& s = sink();
    bool ok = true;
    {
        std::lock_guard lock(s.mutex);
        if (s.fd >= 0) {
            ::close(s.fd);
            s.fd = -1;
        }
        s.output = output;
        if (!output.filePath.isEmpty())
            ok = openFile(s, error);
    }
    if (output.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("lumora.*.debug=true"));
    std::lock_guard lock(s.mutex);
    s.rulesSet = output.verbose;
    // Hooking twice would return handleMessage itself as the previous handler, and the echo would
    // then recurse without end.
    if (!s.installed) {
        s.previous = qInstallMessageHandler(handleMessage);
        s.installed = true;
    }
    return ok;
}

void uninstallLogging()
{
    Sink& s = sink();
    bool resetRules = false;
    {
        std::lock_guard lock(s.mutex);
        resetRules = std::exchange(s.rulesSet, false);
        if (s.installed) {
            // A thread already inside handleMessage may get the mutex after this block; it then
            // finds no file and no previous handler, and drops its message.
            qInstallMessageHandler(s.previous);
            s.installed = false;
            s.previous = nullptr;
        }
        if (s.fd >= 0) {
            ::close(s.fd);
            s.fd = -1;
        }
    }
    if (resetRules)
        QLoggingCategory::setFilterRules(QString());
}

} // namespace lumora
