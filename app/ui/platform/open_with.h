#pragma once

// "Open with": the files and addresses the program is started with (`Lumora-IPTV FILE_OR_URL…`),
// or that a second start hands over through the single-instance socket.
//
// A playlist (an M3U file whose text starts with #EXTM3U and holds no HLS tags, or an address
// ending in .m3u or asking an Xtream panel for type=m3u…) is offered as a new source through the
// normal source page, its name prefilled; anything else (a media file, an HLS .m3u8, a stream
// address) plays at once in the player without becoming a source.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <deque>

namespace lumora {

struct OpenTarget
{
    enum class Kind { invalid, playlistFile, playlistAddress, mediaFile, mediaAddress };
    Kind kind = Kind::invalid;
    QString location; // absolute path for files, the fully encoded address otherwise
    QString name;     // source name or title: the file name without extension, or the host
};

namespace open_with {

inline constexpr qint64 kSniffBytes = 65536;

// The targets among command-line arguments: options ("-x", "--x") are skipped until "--";
// relative paths are made absolute against `workingDirectory`; "file:" addresses become paths.
// Arguments that cannot be carried (see InstanceMessageReader::acceptableTarget) are dropped.
QStringList targetsFromArguments(const QStringList& arguments, const QString& workingDirectory);

// Decides what a target is; local files are read (at most kSniffBytes) to tell a playlist from
// an HLS list or a media file. `invalid` for anything but an existing regular file or an
// http/https address with a host.
OpenTarget classify(const QString& target);

} // namespace open_with

// The queue between whoever receives targets (the module entry, the single-instance server) and
// the root view, which takes them one at a time once the library is on screen.
class OpenWithQueue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)

public:
    static constexpr int kMaxQueued = 32;

    explicit OpenWithQueue(QObject* parent = nullptr);

    bool pending() const { return !m_queue.empty(); }
    // Classifies and queues; invalid targets are logged (without the address) and dropped.
    void add(const QStringList& targets);

    // The next request as {kind: "playlist"|"media", location, name, file: bool}; empty when none.
    Q_INVOKABLE QVariantMap take();

Q_SIGNALS:
    void pendingChanged();

private:
    std::deque<OpenTarget> m_queue;
};

} // namespace lumora
