/*
 * Declares the two QML types that carry the look of the application: a singleton theme and a style
 * object made per control. The theme exposes its palette as separate colour properties sharing one
 * change signal, so bindings follow each step of a fade. A style takes kind, enabled, focused and
 * selected as inputs and keeps the resulting colours cached for its getters. Fonts, sizes and
 * error colours are constant and independent of the mode.
 */
#pragma once

#include "ui/common/app_palette.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QVariantAnimation;

namespace lumora {

// The one theme of the application, read by every QML component: the current palette (animated
// over 200 ms when the mode changes), the text styles and the shared sizes.
class AppTheme : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QColor background READ background NOTIFY paletteChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY paletteChanged)
    Q_PROPERTY(QColor raised READ raised NOTIFY paletteChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY paletteChanged)
    Q_PROPERTY(QColor text READ text NOTIFY paletteChanged)
    Q_PROPERTY(QColor muted READ muted NOTIFY paletteChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY paletteChanged)
    Q_PROPERTY(QColor divider READ outline NOTIFY paletteChanged)
    Q_PROPERTY(QColor focusColor READ focusColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor hoverColor READ hoverColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor errorFill READ errorFill CONSTANT)
    Q_PROPERTY(QColor errorText READ errorText CONSTANT)
    Q_PROPERTY(QFont displaySmall READ displaySmall CONSTANT)
    Q_PROPERTY(QFont headlineMedium READ headlineMedium CONSTANT)
    Q_PROPERTY(QFont titleLarge READ titleLarge CONSTANT)
    Q_PROPERTY(QFont titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(QFont bodyLarge READ bodyLarge CONSTANT)
    Q_PROPERTY(QFont bodyMedium READ bodyMedium CONSTANT)
    Q_PROPERTY(QFont bodySmall READ bodySmall CONSTANT)
    Q_PROPERTY(QFont labelBold READ labelBold CONSTANT)
    Q_PROPERTY(QVariantMap lineHeight READ lineHeight CONSTANT)
    Q_PROPERTY(QVariantMap size READ size CONSTANT)

public:
    // Kept apart from AppThemeMode so that QML can use it. setThemeMode() and themeModeOf()
    // convert by name, so the numbers of the two enums need not agree, but a new mode has to be
    // added to both functions.
    enum Mode { Navy, Charcoal, Oled };
    Q_ENUM(Mode)

    static constexpr int kAnimationMs = 200;

    // QML creates the singleton through this constructor, so it must stay callable without
    // arguments.
    explicit AppTheme(QObject* parent = nullptr);
    ~AppTheme() override;

    Mode mode() const { return m_mode; }
    // Setting the current mode again does nothing: no signal and no restarted fade.
    void setMode(Mode mode);
    void setThemeMode(AppThemeMode mode);
    bool animating() const;

    // Refers to the live member, which changes during a fade; take a copy to keep one moment's
    // colours.
    const AppPalette& palette() const { return m_palette; }
    QColor background() const { return m_palette.background; }
    QColor surface() const { return m_palette.surface; }
    QColor raised() const { return m_palette.raised; }
    QColor outline() const { return m_palette.outline; }
    QColor text() const { return m_palette.text; }
    QColor muted() const { return m_palette.muted; }
    QColor accent() const { return m_palette.accent; }
    // An opacity of 0.2 becomes alpha 51, and the 0.05 below becomes 13. Both are derived on each
    // read, so they follow the fade.
    QColor focusColor() const { return withOpacity(m_palette.accent, 0.2); }
    QColor hoverColor() const { return withOpacity(m_palette.text, 0.05); }
    static QColor errorFill();
    static QColor errorText();

    static QFont displaySmall();
    static QFont headlineMedium();
    static QFont titleLarge();
    static QFont titleMedium();
    static QFont bodyLarge();
    static QFont bodyMedium();
    static QFont bodySmall();
    static QFont labelBold();
    static QVariantMap lineHeight();
    static QVariantMap size();

Q_SIGNALS:
    void modeChanged();
    void paletteChanged();

private:
    // Must agree with the initial m_palette: setMode(Navy) on a new theme returns early and would
    // not correct a mismatch.
    Mode m_mode = Navy;
    AppPalette m_palette = AppPalette::navy();
    // The two ends of the fade hold no valid colours until the first setMode(), which fills both
    // before starting the animation.
    AppPalette m_from;
    AppPalette m_to;
    // Owned through the QObject parent, so the destructor has nothing to delete.
    QVariantAnimation* m_animation = nullptr;
};

// The palette of `theme`, or navy when there is none.
AppPalette appPalette(const AppTheme* theme);
AppThemeMode themeModeOf(AppTheme::Mode mode);

// Colours of one control in its current state, following the theme's palette.
// QML: ControlStyle { kind: ControlStyle.FilledButton; focused: root.activeFocus }
class ControlStyle : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY changed)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY changed)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(int borderWidth READ borderWidth NOTIFY changed)

public:
    // Each value is taken from ControlKind because update() casts between them. A new kind needs
    // an entry here as well as a case in controlColors().
    enum Kind {
        FilledButton = int(ControlKind::filledButton),
        OutlinedButton = int(ControlKind::outlinedButton),
        TextButton = int(ControlKind::textButton),
        SegmentedButton = int(ControlKind::segmentedButton),
        MenuButton = int(ControlKind::menuButton),
        IconButton = int(ControlKind::iconButton),
        Mark = int(ControlKind::mark),
        SwitchTrack = int(ControlKind::switchTrack),
        Checkbox = int(ControlKind::checkbox),
        MenuLabel = int(ControlKind::menuLabel),
    };
    Q_ENUM(Kind)

    explicit ControlStyle(QObject* parent = nullptr);

    // Fetches the theme singleton when QML begins creating the object, before its property values
    // are assigned.
    void classBegin() override;
    // The interface requires it, but nothing is left to do: each setter has already brought the
    // colours up to date.
    void componentComplete() override {}

    // Accepts null, which returns the style to navy. The theme is not owned.
    void setTheme(AppTheme* theme);
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool focused() const { return m_focused; }
    void setFocused(bool focused);
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    QColor foreground() const { return m_colors.foreground; }
    QColor fill() const { return m_colors.fill; }
    QColor border() const { return m_colors.border; }
    int borderWidth() const { return m_colors.borderWidth; }

Q_SIGNALS:
    // One signal serves inputs and results alike, so changing focused also makes bindings on fill
    // or border read again.
    void changed();

private:
    template <typename T>
    void setInput(T& input, T value);
    void update();

    // Becomes null by itself if the theme is destroyed first, so a later update() falls back to
    // navy instead of using a dangling pointer.
    QPointer<AppTheme> m_theme;
    Kind m_kind = FilledButton;
    bool m_enabled = true;
    bool m_focused = false;
    bool m_selected = false;
    // Written only by update(); anything that affects the colours has to go through it, or the
    // getters return old values.
    ControlColors m_colors;
};

} // namespace lumora
