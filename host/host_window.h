#pragma once

#include "app_main.h"

#include <QLibrary>
#include <QQuickWindow>

#include <memory>

// The top-level window and the engine view the application module draws into.
class HostWindow
{
public:
    HostWindow();
    ~HostWindow();

    // Opens the window (shown at once in the palette background, so there is no white flash)
    // and starts the module from `project.modulePath`. False when the window or the engine view
    // cannot be created.
    bool create(const QString& title, const QPoint& origin, const QSize& logicalSize,
                const LumoraEngineProject& project);

    QQuickWindow* window() const { return m_window.get(); }

private:
    void releaseModule();

    std::unique_ptr<QQuickWindow> m_window;
    QLibrary m_library;
    LumoraAppModule* m_module = nullptr;
    LumoraAppStopFn m_stop = nullptr;
};
