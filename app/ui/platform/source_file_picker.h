#pragma once

// Where the source page gets a playlist file from. The page only sees this interface: the real
// picker drives a QtQuick.Dialogs FileDialog declared in QML (no QtWidgets), tests put in a fake.

#include <QMetaMethod>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumora {

struct PickedFile
{
    enum class Status { chosen, nothingChosen, failed };
    Status status = Status::nothingChosen;
    QUrl file; // a local file when chosen
};

class SourceFilePicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("SourceFilePicker is an interface; use DialogSourceFilePicker")

public:
    using Done = std::function<void(PickedFile)>;
    using QObject::QObject;

    // Asks for one playlist file. `done` runs once, later or at once; never when the picker is
    // destroyed first (the page went away meanwhile).
    virtual void pickPlaylistFile(Done done) = 0;

    // The extensions the dialog offers: "m3u", "m3u8" and "txt".
    static QStringList playlistExtensions();
};

// The real picker. The page declares a FileDialog and connects it:
//   DialogSourceFilePicker { onOpenRequested: dialog.open() }
//   FileDialog { onAccepted: picker.accept(selectedFile); onRejected: picker.reject() }
class DialogSourceFilePicker : public SourceFilePicker
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList nameFilters READ nameFilters CONSTANT)
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)

public:
    using SourceFilePicker::SourceFilePicker;

    void pickPlaylistFile(Done done) override;

    // "Playlists (*.m3u *.m3u8 *.txt)".
    QStringList nameFilters() const;
    bool pending() const { return bool(m_done); }

    Q_INVOKABLE void accept(const QUrl& file);
    Q_INVOKABLE void reject();
    Q_INVOKABLE void fail();

Q_SIGNALS:
    void openRequested();
    void pendingChanged();

private:
    void finish(PickedFile result);

    Done m_done;
};

} // namespace lumora
