/*
 * Turns command-line arguments into absolute paths or web addresses, sorts each into playlist or
 * media, and queues the usable ones for the interface. Classification looks at the disk or the
 * address when a target is added, not when it is taken, so a file may have changed by then. The
 * queue announces only its changes between empty and non-empty.
 */
#include "ui/platform/open_with.h"

#include "core/log_categories.h"
#include "ui/platform/instance_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace lumora::open_with {

namespace {

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// An M3U text that lists entries (a playlist) rather than an HLS list of segments or variants.
bool looksLikePlaylist(QByteArray head)
{
    // trimmed() strips only whitespace, so a UTF-8 byte order mark left in place would hide the
    // #EXTM3U header.
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    const QByteArray trimmed = head.trimmed();
    if (!trimmed.startsWith("#EXTM3U"))
        return false;
    return !trimmed.contains("#EXT-X-");
}

QString baseName(const QString& fileName)
{
    const QString name = QFileInfo(fileName).completeBaseName();
    // A name such as ".m3u" has an empty base and is kept whole; "news.hd.m3u" becomes "news.hd".
    return name.isEmpty() ? fileName : name;
}

} // namespace

QStringList targetsFromArguments(const QStringList& arguments, const QString& workingDirectory)
{
    QStringList targets;
    bool options = true;
    for (const QString& argument : arguments) {
        // Only the first "--" is consumed. After it, "-clip.ts" counts as a file name, and so does
        // a second "--".
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (argument.isEmpty() || (options && argument.startsWith(QLatin1Char('-'))))
            continue;
        QString target = argument;
        const QUrl url(argument);
        if (url.isLocalFile())
            target = url.toLocalFile();
        else if (!isWebAddress(url) && !QDir::isAbsolutePath(argument))
            target = QDir(workingDirectory).absoluteFilePath(argument);
        if (!isWebAddress(QUrl(target)))
            target = QDir::cleanPath(target);
        if (InstanceMessageReader::acceptableTarget(target))
            targets.append(target);
    }
    return targets;
}

OpenTarget classify(const QString& target)
{
    OpenTarget out;
    // Paths are tested before URL parsing; a relative path fails both branches and stays invalid,
    // so callers resolve it first.
    if (QDir::isAbsolutePath(target)) {
        const QFileInfo info(target);
        if (!info.isFile())
            return out;
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly))
            return out;
        out.location = info.absoluteFilePath();
        out.name = baseName(info.fileName());
        out.kind = looksLikePlaylist(file.read(kSniffBytes)) ? OpenTarget::Kind::playlistFile : OpenTarget::Kind::mediaFile;
        return out;
    }
    const QUrl url(target, QUrl::StrictMode);
    // Addresses carrying a user name or password before the host are refused.
    if (!url.isValid() || !isWebAddress(url) || !url.userInfo().isEmpty())
        return out;
    out.location = url.toString(QUrl::FullyEncoded);
    const QString path = url.path();
    const QString last = path.section(QLatin1Char('/'), -1);
    // Xtream panels hand out playlists as get.php?…&type=m3u or m3u_plus.
    const QString type = QUrlQuery(url).queryItemValue(QStringLiteral("type")).toLower();
    const bool playlist = last.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) || type.startsWith(QLatin1String("m3u"));
    out.kind = playlist ? OpenTarget::Kind::playlistAddress : OpenTarget::Kind::mediaAddress;
    // A script name makes a poor title: "/get.php?type=m3u_plus" is a playlist named after its
    // host, while "/live/42.ts" is media named "42". A path ending in a slash also falls back to
    // the host.
    const QString stem = last.endsWith(QLatin1String(".php"), Qt::CaseInsensitive) ? QString() : baseName(last);
    out.name = stem.isEmpty() ? url.host() : stem;
    return out;
}

} // namespace lumora::open_with

namespace lumora {

OpenWithQueue::OpenWithQueue(QObject* parent) : QObject(parent) {}

void OpenWithQueue::add(const QStringList& targets)
{
    const bool was = pending();
    for (const QString& target : targets) {
        OpenTarget classified = open_with::classify(target);
        if (classified.kind == OpenTarget::Kind::invalid) {
            qCWarning(lcUi, "open with: a target is neither a readable file nor an http(s) address; ignored");
            continue;
        }
        // Leaves the loop rather than the function, so targets queued before the limit are still
        // announced below.
        if (m_queue.size() >= size_t(kMaxQueued)) {
            qCWarning(lcUi, "open with: too many targets waiting; the rest are ignored");
            break;
        }
        m_queue.push_back(std::move(classified));
    }
    if (pending() != was)
        Q_EMIT pendingChanged();
}

QVariantMap OpenWithQueue::take()
{
    if (m_queue.empty())
        return {};
    // The entry is removed before the signal, so a slot that calls back into the queue sees its
    // new state. With three entries waiting, only the third take() emits.
    const OpenTarget next = std::move(m_queue.front());
    m_queue.pop_front();
    if (m_queue.empty())
        Q_EMIT pendingChanged();
    const bool playlist = next.kind == OpenTarget::Kind::playlistFile || next.kind == OpenTarget::Kind::playlistAddress;
    const bool file = next.kind == OpenTarget::Kind::playlistFile || next.kind == OpenTarget::Kind::mediaFile;
    return {{QStringLiteral("kind"), playlist ? QStringLiteral("playlist") : QStringLiteral("media")},
            {QStringLiteral("location"), next.location},
            {QStringLiteral("name"), next.name},
            {QStringLiteral("file"), file}};
}

} // namespace lumora
