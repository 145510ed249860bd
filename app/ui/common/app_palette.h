#pragma once

#include "core/app_settings.h"

#include <QColor>

namespace lumora {

// The seven colours every screen is painted with. Colours are opaque #RRGGBB.
struct AppPalette
{
    QColor background; // page background, input fill
    QColor surface;    // dialogs, menus, sheets, bars
    QColor raised;     // selected and filled controls, indicators
    QColor outline;    // borders, dividers
    QColor text;       // primary text
    QColor muted;      // secondary text, icons
    QColor accent;     // remote-control focus only

    static AppPalette navy();
    static AppPalette charcoal();
    static AppPalette oled();
    static AppPalette forMode(AppThemeMode mode);

    // Channel-by-channel interpolation towards `other`; unchanged without one.
    AppPalette lerp(const AppPalette* other, double t) const;

    bool operator==(const AppPalette&) const = default;
};

QColor lerpColor(const QColor& a, const QColor& b, double t);
QColor withOpacity(const QColor& c, double opacity);

// Which control a colour set is for; the accent marks focus, neutral fills mark selection.
enum class ControlKind {
    filledButton,
    outlinedButton,
    textButton,
    segmentedButton,
    menuButton,
    iconButton,
    mark, // switch thumb, radio, navigation icons and labels
    switchTrack,
    checkbox,
    menuLabel,
};

struct ControlColors
{
    QColor foreground; // text/icon, or the check mark of a checkbox
    QColor fill;
    QColor border; // transparent when there is none
    int borderWidth = 0;

    bool operator==(const ControlColors&) const = default;
};

ControlColors controlColors(ControlKind kind, bool enabled, bool focused, bool selected,
                            const AppPalette& palette);

} // namespace lumora
