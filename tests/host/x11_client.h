#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

// A second X client, as a window manager or the user would be: finds a top-level window by its
// title, asks it to close (WM_DELETE_WINDOW), minimises and restores it (WM_STATE, as a window
// manager marks an iconified window) and reads its pixels.
class X11Client
{
public:
    X11Client();
    ~X11Client();
    bool connected() const { return m_connection != nullptr; }
    std::optional<uint32_t> findWindow(const QString& title);
    bool requestClose(uint32_t window);
    void setMinimized(uint32_t window, bool minimized);
    QImage capture(uint32_t window);

    // For other helpers speaking over the same connection.
    struct xcb_connection_t* connection() const { return m_connection; }
    uint32_t root() const { return m_root; }

private:
    struct xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
};
