#include "ui/platform/recording_folder_picker.h"

#include "playback/media_bridge.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <utility>

#include <qcoro/qcorosignal.h>

namespace lumora {

namespace {

const QByteArray dialogSource = "import QtQuick\n"
                                "import QtQuick.Dialogs\n"
                                "FolderDialog {}\n";

// Qt Quick's own folder dialog draws with the window's palette (themed in Main.qml) except for
// its path bar, whose background is a plain white rectangle: it gets the palette's base colour.
QQuickItem* findPathBar(QQuickItem* item)
{
    if (item->inherits("QQuickFolderBreadcrumbBar"))
        return item;
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findPathBar(child))
            return found;
    }
    return nullptr;
}

void themePathBar(QQuickWindow* window)
{
    if (!window)
        return;
    const QObject* palette = window->property("palette").value<QObject*>();
    const QColor base = palette ? palette->property("base").value<QColor>() : QColor();
    QQuickItem* bar = base.isValid() ? findPathBar(window->contentItem()) : nullptr;
    QObject* background = bar ? bar->property("background").value<QQuickItem*>() : nullptr;
    if (background)
        background->setProperty("color", base);
}

} // namespace

DialogRecordingFolderPicker::DialogRecordingFolderPicker(QQuickWindow* window, QObject* parent)
    : QObject(parent), m_window(window)
{
}

DialogRecordingFolderPicker::~DialogRecordingFolderPicker() = default;

void DialogRecordingFolderPicker::setEngine(QQmlEngine* engine)
{
    m_engine = engine;
}

QObject* DialogRecordingFolderPicker::createDialog(const QString& initialPath)
{
    if (!m_engine || !m_window)
        return nullptr;
    QQmlComponent component(m_engine.data());
    component.setData(dialogSource, QUrl());
    QObject* dialog = component.create();
    if (!dialog)
        return nullptr;
    dialog->setParent(this);
    dialog->setProperty("parentWindow", QVariant::fromValue<QWindow*>(m_window.data()));
    dialog->setProperty("modality", int(Qt::ApplicationModal));
    if (!initialPath.isEmpty() && QFileInfo(initialPath).isDir())
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(initialPath));
    return dialog;
}

QCoro::Task<std::optional<QString>> DialogRecordingFolderPicker::pick(QString initialPath)
{
    if (m_dialog)
        co_return std::nullopt; // one dialog at a time; the open one answers its own caller
    QObject* dialog = createDialog(initialPath);
    if (!dialog)
        throw MediaBridgeException(QStringLiteral("no_picker"));
    m_dialog = dialog;
    connect(dialog, SIGNAL(accepted()), this, SLOT(onAccepted()));
    connect(dialog, SIGNAL(rejected()), this, SLOT(onRejected()));
    // Shown on the next turn: the wait below is in place before any answer can come.
    QMetaObject::invokeMethod(dialog, "open", Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, [window = m_window] { themePathBar(window); }, Qt::QueuedConnection);
    const auto [chosen, folder] = co_await qCoro(this, &DialogRecordingFolderPicker::answered);
    if (!chosen)
        co_return std::nullopt;
    co_return folder;
}

void DialogRecordingFolderPicker::onAccepted()
{
    const QUrl folder = m_dialog ? m_dialog->property("selectedFolder").toUrl() : QUrl();
    if (folder.isEmpty()) {
        finish(false, QString());
        return;
    }
    // Anything but a local folder travels as its address text, which the bridge refuses.
    finish(true, folder.isLocalFile() ? folder.toLocalFile() : folder.toString());
}

void DialogRecordingFolderPicker::onRejected()
{
    finish(false, QString());
}

void DialogRecordingFolderPicker::finish(bool chosen, const QString& folder)
{
    if (!m_dialog)
        return;
    // Inside the dialog's own signal: it goes on a later turn.
    std::exchange(m_dialog, nullptr)->deleteLater();
    Q_EMIT answered(chosen, folder);
}

DialogRecordingFolderPicker::PickFolder DialogRecordingFolderPicker::pickFunction()
{
    QPointer<DialogRecordingFolderPicker> picker(this);
    return [picker](QString initialPath) -> QCoro::Task<std::optional<QString>> {
        if (!picker)
            throw MediaBridgeException(QStringLiteral("no_picker"));
        return picker->pick(std::move(initialPath));
    };
}

} // namespace lumora
