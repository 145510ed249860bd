#include "host_window.h"

#include <QColor>
#include <QGuiApplication>

#include <cstdio>

namespace {
// The palette background of the default theme; painted before the first frame of the module.
const QColor kBackground(0x07, 0x13, 0x29);
} // namespace

HostWindow::HostWindow() = default;

HostWindow::~HostWindow()
{
    releaseModule();
}

void HostWindow::releaseModule()
{
    if (m_module && m_stop)
        m_stop(m_module);
    m_module = nullptr;
    m_stop = nullptr;
}

bool HostWindow::create(const QString& title, const QPoint& origin, const QSize& logicalSize,
                        const LumoraEngineProject& project)
{
    releaseModule();
    m_window = std::make_unique<QQuickWindow>();
    m_window->setTitle(title);
    m_window->setColor(kBackground);
    // Qt works in logical pixels and applies the monitor's scale factor itself.
    m_window->setGeometry(QRect(origin, logicalSize));
    m_window->show();

    m_library.setFileName(project.modulePath);
    auto start = reinterpret_cast<LumoraAppStartFn>(m_library.resolve(LUMORA_APP_START_SYMBOL));
    m_stop = reinterpret_cast<LumoraAppStopFn>(m_library.resolve(LUMORA_APP_STOP_SYMBOL));
    if (!start || !m_stop) {
        std::fprintf(stderr, "%s\n", qPrintable(m_library.errorString()));
        return false;
    }
    m_module = start(m_window.get(), &project);
    return m_module != nullptr;
}
