/*
 * Saves a window's normal rectangle and maximised flag as a small JSON file and puts the window
 * back from it. On restore the bytes go through decode, which refuses odd input, then through
 * placeOnScreens, which fits the rectangle to the screens of today. In between, the keeper follows
 * the window's move and resize signals, so that save still knows the normal place when the window
 * is maximised or already hidden.
 */
#include "ui/platform/window_geometry.h"

#include "core/durable_file.h"
#include "core/log_categories.h"
#include "core/log_output.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace lumora::window_geometry {

namespace {
constexpr int kMaxCoordinate = 100000;
constexpr qsizetype kMaxFileBytes = 4096;
} // namespace

QByteArray encode(const Saved& saved)
{
    const QJsonObject object{{QStringLiteral("x"), saved.normal.x()},
                             {QStringLiteral("y"), saved.normal.y()},
                             {QStringLiteral("width"), saved.normal.width()},
                             {QStringLiteral("height"), saved.normal.height()},
                             {QStringLiteral("maximized"), saved.maximized}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<Saved> decode(const QByteArray& bytes)
{
    // Checked before parsing, so an oversized file costs no parse.
    if (bytes.size() > kMaxFileBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    int values[4];
    const char* keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue value = object.value(QLatin1String(keys[i]));
        const double number = value.toDouble(-1e300);
        // A missing key or a string fails isDouble. A fraction such as 10.5 fails too, because it
        // does not survive the trip through qint64.
        if (!value.isDouble() || number != double(qint64(number)) || std::abs(number) > kMaxCoordinate)
            return std::nullopt;
        values[i] = int(number);
    }
    // Zero and negative sizes fall out here as well. x and y have no lower bound of this kind,
    // since a screen left of or above the main one has negative coordinates.
    if (values[2] < kMinWidth || values[3] < kMinHeight)
        return std::nullopt;
    Saved saved;
    saved.normal = QRect(values[0], values[1], values[2], values[3]);
    saved.maximized = object.value(QStringLiteral("maximized")).toBool(false);
    return saved;
}

namespace {

// The screen holding the largest part of `rect`, if that part is large enough to grab.
const QRect* screenHolding(const QRect& rect, const QList<QRect>& screens)
{
    const QRect* best = nullptr;
    qint64 bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect part = screen.intersected(rect);
        const qint64 area = qint64(part.width()) * part.height();
        // Both sides must reach kMinVisible: a strip 20 wide and 600 high does not count, whatever
        // its area. With equal areas the earlier screen wins. The result points into the caller's
        // list and is valid only as long as that list.
        if (part.width() >= kMinVisible && part.height() >= kMinVisible && area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    return best;
}

} // namespace

QRect placeOnScreens(const QRect& saved, const QList<QRect>& screens, const QRect& fallback)
{
    if (screens.isEmpty())
        return saved;
    const QRect* screen = screenHolding(saved, screens);
    QRect place = saved;
    if (!screen) {
        place = fallback;
        screen = screenHolding(fallback, screens);
        if (!screen)
            screen = &screens.first();
    }
    // Shrinking comes before moving: it keeps the upper limit of each clamp below from falling
    // under its lower one, which std::clamp requires.
    place.setWidth(std::min(place.width(), screen->width()));
    place.setHeight(std::min(place.height(), screen->height()));
    // QRect::right() is left + width - 1, hence the + 1. On a screen 1920 wide starting at 0, a
    // window 800 wide saved at x 1500 has 420 visible, so the screen is kept and x becomes 1920 -
    // 800 = 1120.
    place.moveLeft(std::clamp(place.left(), screen->left(), screen->right() + 1 - place.width()));
    place.moveTop(std::clamp(place.top(), screen->top(), screen->bottom() + 1 - place.height()));
    return place;
}

QString defaultFile()
{
    // The program's XDG state folder, beside its log.
    return QDir(defaultLogFolder()).filePath(QStringLiteral("window.json"));
}

} // namespace lumora::window_geometry

namespace lumora {

WindowGeometryKeeper::WindowGeometryKeeper(QWindow* window, QString file, QObject* parent)
    : QObject(parent), m_window(window), m_file(std::move(file))
{
    // Gives save() a usable rectangle even if no change is ever tracked.
    m_normal = window->geometry();
    for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, signal, this, &WindowGeometryKeeper::track);
}

void WindowGeometryKeeper::track()
{
    // Only a normal window's place is worth keeping; a maximised one returns to it.
    if (m_window && m_window->windowStates() == Qt::WindowNoState && m_window->isVisible())
        m_normal = m_window->geometry();
}

bool WindowGeometryKeeper::restore()
{
    if (!m_window)
        return false;
    QString error;
    const std::optional<QByteArray> bytes = readWholeFile(m_file, &error);
    if (!bytes) {
        // No bytes and no error text is an ordinary outcome here, so it goes unlogged.
        if (!error.isEmpty())
            qCWarning(lcUi, "window geometry: %s", qPrintable(error));
        return false;
    }
    const std::optional<window_geometry::Saved> saved = window_geometry::decode(*bytes);
    if (!saved) {
        qCWarning(lcUi, "window geometry: the saved place is unreadable; the default place is used");
        return false;
    }
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    m_normal = window_geometry::placeOnScreens(saved->normal, screens, m_window->geometry());
    // The normal rectangle is set before maximising, so the window has a place to return to.
    // m_normal holds the same rectangle, and track() leaves it alone while the window is
    // maximised.
    m_window->setGeometry(m_normal);
    if (saved->maximized)
        m_window->showMaximized();
    return true;
}

bool WindowGeometryKeeper::save()
{
    if (!m_window)
        return false;
    // Picks up the current place if the window is still visible and normal; otherwise m_normal
    // keeps the last one seen.
    track();
    window_geometry::Saved saved;
    saved.normal = m_normal;
    saved.maximized = m_window->windowStates().testFlag(Qt::WindowMaximized);
    QString error;
    // The folder must exist first; when that step fails, the file is not attempted and its error
    // is the one logged.
    if (!makePrivateDirectory(QFileInfo(m_file).absolutePath(), &error)
        || !writeFileDurably(m_file, window_geometry::encode(saved), &error)) {
        qCWarning(lcUi, "window geometry: not saved: %s", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace lumora
