#pragma once

// The main window's last size and position (and whether it was maximised), restored on the next
// start and kept on a screen when the screens changed since. Saved whole (temporary file, fsync,
// rename) in the program's XDG state folder, beside its log: $XDG_STATE_HOME/lumora-iptv/window.json.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>

class QWindow;

namespace lumora {

namespace window_geometry {

struct Saved
{
    QRect normal; // the window's frame-less geometry when neither maximised nor full screen
    bool maximized = false;
    bool operator==(const Saved&) const = default;
};

inline constexpr int kMinWidth = 480;
inline constexpr int kMinHeight = 320;
// How much of the window must lie on a screen for the saved place to count as visible.
inline constexpr int kMinVisible = 100;

QByteArray encode(const Saved& saved);
// None for anything but the small document encode() writes with sane numbers.
std::optional<Saved> decode(const QByteArray& bytes);

// Where the window goes: the saved place when a large enough part of it lies on one of the
// `screens` (available areas), moved and shrunk to fit that screen; otherwise `fallback` moved
// onto the first screen. No screens: the saved place as it is.
QRect placeOnScreens(const QRect& saved, const QList<QRect>& screens, const QRect& fallback);

QString defaultFile();

} // namespace window_geometry

// Restores a window's place at start and saves it whenever the window closes.
class WindowGeometryKeeper : public QObject
{
    Q_OBJECT

public:
    WindowGeometryKeeper(QWindow* window, QString file, QObject* parent = nullptr);

    // Reads the file and moves the window; false when there was nothing usable to restore.
    bool restore();
    // Writes the last normal geometry and the maximised state; false on a write failure.
    bool save();

private:
    void track();

    QPointer<QWindow> m_window;
    QString m_file;
    QRect m_normal;
};

} // namespace lumora
