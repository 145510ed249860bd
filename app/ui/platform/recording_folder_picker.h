#pragma once

// The recordings folder chooser of the desktop build. The host runs a QGuiApplication (no
// QtWidgets), so the dialog is a QtQuick.Dialogs FolderDialog created in the application's QML
// engine over its window: the platform's native dialog where Qt has one, Qt Quick's own otherwise.
// The folder it answers is only a candidate: the media bridge checks it like any other address.

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QQmlEngine;
class QQuickWindow;

namespace lumora {

class DialogRecordingFolderPicker : public QObject
{
    Q_OBJECT

public:
    using PickFolder = std::function<QCoro::Task<std::optional<QString>>(QString initialPath)>;

    explicit DialogRecordingFolderPicker(QQuickWindow* window, QObject* parent = nullptr);
    ~DialogRecordingFolderPicker() override;

    // The engine the dialog is created in; set once the composition root has built it.
    void setEngine(QQmlEngine* engine);

    // Opens the dialog at `initialPath` (when that is an existing local folder) and answers the
    // chosen folder's local path, or none when the viewer cancels or a dialog is already open.
    // Throws MediaBridgeException "no_picker" when no dialog can be created. Never answers when
    // the picker is destroyed first.
    QCoro::Task<std::optional<QString>> pick(QString initialPath);

    // The bridge's picker hook; answers "no_picker" once this object is gone.
    PickFolder pickFunction();

    // The open dialog, for tests; null when none is open.
    QObject* dialog() const { return m_dialog; }

Q_SIGNALS:
    void answered(bool chosen, const QString& folder);

private Q_SLOTS:
    void onAccepted();
    void onRejected();

private:
    QObject* createDialog(const QString& initialPath);
    void finish(bool chosen, const QString& folder);

    QPointer<QQuickWindow> m_window;
    QPointer<QQmlEngine> m_engine;
    QObject* m_dialog = nullptr; // a child of this object while open
};

} // namespace lumora
