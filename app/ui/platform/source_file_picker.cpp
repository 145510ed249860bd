/*
 * Turns a request for a playlist file into one callback, leaving the dialog itself to whoever
 * listens to openRequested. pickPlaylistFile stores the callback and emits the signal; accept,
 * reject or fail then ends the request through finish. The stored callback is also what marks a
 * request as pending.
 */
#include "ui/platform/source_file_picker.h"

namespace lumora {

QStringList SourceFilePicker::playlistExtensions()
{
    return {QStringLiteral("m3u"), QStringLiteral("m3u8"), QStringLiteral("txt")};
}

QStringList DialogSourceFilePicker::nameFilters() const
{
    QStringList patterns;
    for (const auto& extension : playlistExtensions())
        patterns << QStringLiteral("*.") + extension;
    return {QStringLiteral("Playlists (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};
}

void DialogSourceFilePicker::pickPlaylistFile(Done done)
{
    // One dialog at a time: a second request while one is open is answered as "nothing chosen".
    if (m_done) {
        done(PickedFile{PickedFile::Status::nothingChosen, {}});
        return;
    }
    m_done = std::move(done);
    Q_EMIT pendingChanged();
    // Nobody to show the dialog: report the failure rather than wait forever.
    if (!isSignalConnected(QMetaMethod::fromSignal(&DialogSourceFilePicker::openRequested))) {
        fail();
        return;
    }
    Q_EMIT openRequested();
}

void DialogSourceFilePicker::accept(const QUrl& file)
{
    if (file.isEmpty())
        return finish(PickedFile{PickedFile::Status::nothingChosen, {}});
    if (!file.isLocalFile())
        return finish(PickedFile{PickedFile::Status::failed, file});
    finish(PickedFile{PickedFile::Status::chosen, file});
}

void DialogSourceFilePicker::reject()
{
    finish(PickedFile{PickedFile::Status::nothingChosen, {}});
}

void DialogSourceFilePicker::fail()
{
    finish(PickedFile{PickedFile::Status::failed, {}});
}

void DialogSourceFilePicker::finish(PickedFile result)
{
    // Emptied before the callback runs, so the callback can ask for another file straight away,
    // and a second answer from the dialog finds nothing to call and is dropped.
    Done done = std::exchange(m_done, {});
    if (!done)
        return;
    Q_EMIT pendingChanged();
    done(std::move(result));
}

} // namespace lumora
