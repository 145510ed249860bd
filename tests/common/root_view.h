#pragma once

// The application's root view (Main.qml) built in a test's engine and shown in its window at
// 1280×720, as the composition root does; null with the load errors printed when it fails.

#include <QDebug>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace lumora::test {

inline std::unique_ptr<QQuickItem> showRootView(QQmlEngine& engine, QQuickWindow& window)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Lumora/Main.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    if (!root) {
        qWarning() << component.errorString();
        return root;
    }
    window.resize(1280, 720);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1280, 720));
    window.show();
    return root;
}

} // namespace lumora::test
