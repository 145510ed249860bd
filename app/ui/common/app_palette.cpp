/*
 * Defines the three fixed palettes, blends between them, and decides the colours of a control from
 * its kind and state. The palettes differ in their four background and line colours and share
 * text, muted and accent. controlColors() is a pure function of its arguments: small lambdas hold
 * the shared rules, and the switch combines them per kind. In those rules disabled is tested
 * first, then focus, then selection.
 */
#include "ui/common/app_palette.h"

#include <QtMath>

namespace lumora {

namespace {

// Shared by all three palettes.
const QColor kText(0xF4, 0xF6, 0xFC);
const QColor kMuted(0x93, 0xA6, 0xC1);
const QColor kAccent(0xFF, 0x7A, 0x2F);
// Text on the accent fill of a focused button is the navy page colour in every palette.
const QColor kOnAccent(0x07, 0x13, 0x29);

int lerpChannel(int a, int b, double t)
{
    // Halfway from 7 to 21 gives 14. The bound matters when t leaves 0 to 1: from 7 to 0 at t =
    // 1.5 the sum is -3.5, which becomes 0.
    return qBound(0, qRound(a + (b - a) * t), 255);
}

} // namespace

AppPalette AppPalette::navy()
{
    // The initialisers are positional, so their order must follow the fields of AppPalette.
    return {QColor(0x07, 0x13, 0x29), QColor(0x10, 0x1E, 0x36), QColor(0x17, 0x2A, 0x46),
            QColor(0x26, 0x3B, 0x58), kText, kMuted, kAccent};
}

AppPalette AppPalette::charcoal()
{
    return {QColor(0x15, 0x17, 0x19), QColor(0x20, 0x23, 0x26), QColor(0x2D, 0x31, 0x35),
            QColor(0x44, 0x4A, 0x50), kText, kMuted, kAccent};
}

AppPalette AppPalette::oled()
{
    return {QColor(0x00, 0x00, 0x00), QColor(0x09, 0x0A, 0x0C), QColor(0x19, 0x1B, 0x20),
            QColor(0x36, 0x3B, 0x44), kText, kMuted, kAccent};
}

AppPalette AppPalette::forMode(AppThemeMode mode)
{
    switch (mode) {
    case AppThemeMode::charcoal:
        return charcoal();
    case AppThemeMode::oled:
        return oled();
    case AppThemeMode::navy:
        // Navy leaves the switch to share the final return, which also catches a value outside the
        // enumerators.
        break;
    }
    return navy();
}

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

QColor withOpacity(const QColor& c, double opacity)
{
    QColor out = c;
    // Replaces the alpha instead of scaling the one already there: 0.45 gives 114.75, rounded to
    // 115.
    out.setAlpha(qRound(255 * opacity));
    return out;
}

AppPalette AppPalette::lerp(const AppPalette* other, double t) const
{
    if (!other)
        return *this;
    return {lerpColor(background, other->background, t), lerpColor(surface, other->surface, t),
            lerpColor(raised, other->raised, t),         lerpColor(outline, other->outline, t),
            lerpColor(text, other->text, t),             lerpColor(muted, other->muted, t),
            lerpColor(accent, other->accent, t)};
}

ControlColors controlColors(ControlKind kind, bool enabled, bool focused, bool selected,
                            const AppPalette& p)
{
    const QColor none(Qt::transparent);
    const QColor disabledMark = withOpacity(p.muted, 0.45);
    const auto buttonText = [&] {
        return !enabled ? disabledMark : focused ? kOnAccent : p.text;
    };
    const auto markColour = [&] {
        return !enabled ? disabledMark : focused ? p.accent : selected ? p.text : p.muted;
    };
    const auto outlinedBorder = [&](ControlColors& c) {
        // Focus changes both colour and width, from 1 to 2; a disabled control keeps the plain
        // outline even when it is focused.
        c.border = enabled && focused ? p.accent : p.outline;
        c.borderWidth = enabled && focused ? 2 : 1;
    };
    const auto focusOnlyBorder = [&](ControlColors& c) {
        c.border = enabled && focused ? p.accent : none;
        c.borderWidth = enabled && focused ? 2 : 0;
    };
    const auto neutralFill = [&] {
        // A disabled control loses its fill even when selected, so only its dimmed foreground
        // remains.
        return !enabled ? none : focused ? p.accent : selected ? p.raised : none;
    };

    // Starting point for all kinds: text colour, no fill, no border. A case sets only what
    // differs, so a mark keeps the empty fill and border.
    ControlColors c{buttonText(), none, none, 0};
    switch (kind) {
    case ControlKind::filledButton:
        c.fill = !enabled ? p.surface : focused ? p.accent : p.raised;
        outlinedBorder(c);
        break;
    case ControlKind::outlinedButton:
    case ControlKind::segmentedButton:
        c.fill = neutralFill();
        outlinedBorder(c);
        break;
    case ControlKind::textButton:
    case ControlKind::menuButton:
        c.fill = neutralFill();
        focusOnlyBorder(c);
        break;
    case ControlKind::iconButton:
        // Icons follow the marks, except on the accent fill of focus where they take the button text.
        c.foreground = enabled && focused ? kOnAccent : markColour();
        c.fill = neutralFill();
        focusOnlyBorder(c);
        break;
    case ControlKind::mark:
        c.foreground = markColour();
        break;
    case ControlKind::switchTrack:
        c.foreground = markColour(); // the thumb
        // The track fill shows selection alone; focus appears in the thumb and the border, and
        // disabling in the thumb.
        c.fill = selected ? p.raised : p.background;
        outlinedBorder(c);
        break;
    case ControlKind::checkbox:
        c.foreground = p.background; // the check mark
        // Since the box is selected here, markColour() gives the dimmed muted colour, the accent
        // or the text colour, never plain muted.
        c.fill = selected ? markColour() : none;
        outlinedBorder(c);
        break;
    case ControlKind::menuLabel:
        // A disabled label keeps the normal text colour; only focus on an enabled one changes it.
        c.foreground = enabled && focused ? p.accent : p.text;
        break;
    }
    return c;
}

} // namespace lumora
