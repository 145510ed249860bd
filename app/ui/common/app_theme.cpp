/*
 * Holds the animated application theme and the per-control style that follows it. setMode() fixes
 * a start and a target palette and runs an animation from 0 to 1; each step blends the two and
 * emits paletteChanged. A ControlStyle listens to that signal, recomputes its colours through
 * controlColors() and emits its own changed signal. Without a theme it uses the navy palette.
 */
#include "ui/common/app_theme.h"

#include <QQmlEngine>
#include <QVariantAnimation>

namespace lumora {

namespace {

QFont font(int pixelSize, int weight, qreal letterSpacing = 0)
{
    QFont f;
    f.setPixelSize(pixelSize);
    // A weight of 0 means the QFont default is left in place, as the body styles do.
    if (weight)
        f.setWeight(QFont::Weight(weight));
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

} // namespace

AppTheme::AppTheme(QObject* parent) : QObject(parent), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(kAnimationMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The animation carries only the progress; the colours are blended here, so 0.5 gives the
        // midpoint of m_from and m_to.
        m_palette = m_from.lerp(&m_to, v.toDouble());
        Q_EMIT paletteChanged();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Ends on the exact target colours, whatever the last blended step was.
        m_palette = m_to;
        Q_EMIT paletteChanged();
    });
}

AppTheme::~AppTheme() = default;

void AppTheme::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    // A change during a running animation starts from the colours on screen, never with a jump.
    m_animation->stop();
    // Needs the stop above: start() does nothing on a running animation. Both palettes must be in
    // place before start(), since the step handler reads them.
    m_from = m_palette;
    m_to = AppPalette::forMode(themeModeOf(mode));
    m_animation->start();
    Q_EMIT modeChanged();
}

void AppTheme::setThemeMode(AppThemeMode mode)
{
    setMode(mode == AppThemeMode::charcoal ? Charcoal : mode == AppThemeMode::oled ? Oled : Navy);
}

bool AppTheme::animating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

// The error colours are the same in all modes, so they take no part in the fade.
QColor AppTheme::errorFill()
{
    return QColor(0x4A, 0x14, 0x18);
}

QColor AppTheme::errorText()
{
    return QColor(0xFF, 0xB4, 0xAB);
}

QFont AppTheme::displaySmall() { return font(38, 700, -1.5); }
QFont AppTheme::headlineMedium() { return font(29, 700, -0.8); }
QFont AppTheme::titleLarge() { return font(22, 600, -0.4); }
QFont AppTheme::titleMedium() { return font(16, 600); }
QFont AppTheme::bodyLarge() { return font(15, 0); }
QFont AppTheme::bodyMedium() { return font(14, 0); }
QFont AppTheme::bodySmall() { return font(12, 0); }
QFont AppTheme::labelBold() { return font(14, 700); }

QVariantMap AppTheme::lineHeight()
{
    // Keys repeat the names of the text styles. A style without an entry, such as titleLarge,
    // reads as undefined in QML.
    return {{QStringLiteral("displaySmall"), 1.15},
            {QStringLiteral("bodyLarge"), 1.6},
            {QStringLiteral("bodyMedium"), 1.5},
            {QStringLiteral("bodySmall"), 1.5}};
}

QVariantMap AppTheme::size()
{
    // QML looks these up by name at run time, so renaming a key here breaks its readers without a
    // compile error. The errorText entry is a number, unlike the colour returned by errorText().
    return {
        {QStringLiteral("minControl"), 48},
        {QStringLiteral("buttonRadius"), 12},
        {QStringLiteral("filledPaddingH"), 22},
        {QStringLiteral("filledPaddingV"), 14},
        {QStringLiteral("textButtonRadius"), 10},
        {QStringLiteral("fieldRadius"), 12},
        {QStringLiteral("fieldPaddingH"), 16},
        {QStringLiteral("fieldPaddingV"), 15},
        {QStringLiteral("tileRadius"), 10},
        {QStringLiteral("dialogRadius"), 24},
        {QStringLiteral("tooltipRadius"), 6},
        {QStringLiteral("tooltipText"), 12},
        {QStringLiteral("navLabel"), 11},
        {QStringLiteral("navIcon"), 23},
        {QStringLiteral("focusBorder"), 2},
        {QStringLiteral("border"), 1},
        {QStringLiteral("errorRadius"), 10},
        {QStringLiteral("errorText"), 12},
        {QStringLiteral("errorPadding"), 12},
        {QStringLiteral("spacing"), 8},
        {QStringLiteral("noticeMargin"), 24},
        {QStringLiteral("gateBox"), 260},
        {QStringLiteral("gateLogo"), 230},
        {QStringLiteral("artworkLogoMargin"), 7},
        {QStringLiteral("rowArtworkWidth"), 44},
        {QStringLiteral("rowArtworkLiveHeight"), 44},
        {QStringLiteral("rowArtworkHeight"), 60},
        {QStringLiteral("rowArtworkRadius"), 6},
        {QStringLiteral("cardRadius"), 10},
        {QStringLiteral("cardFocusBorder"), 2},
        {QStringLiteral("favoriteMark"), 28},
        {QStringLiteral("focusScrollMs"), 120},
        {QStringLiteral("fieldScrollMs"), 90},
    };
}

AppPalette appPalette(const AppTheme* theme)
{
    return theme ? theme->palette() : AppPalette::navy();
}

AppThemeMode themeModeOf(AppTheme::Mode mode)
{
    switch (mode) {
    case AppTheme::Charcoal:
        return AppThemeMode::charcoal;
    case AppTheme::Oled:
        return AppThemeMode::oled;
    case AppTheme::Navy:
        break;
    }
    return AppThemeMode::navy;
}

ControlStyle::ControlStyle(QObject* parent) : QObject(parent)
{
    // Gives the getters usable navy colours before any theme is set.
    update();
}

void ControlStyle::classBegin()
{
    // An object created directly in C++ has no QML engine and stays on navy until setTheme() is
    // called. The module and type name must match the registration of AppTheme.
    if (QQmlEngine* engine = qmlEngine(this))
        setTheme(engine->singletonInstance<AppTheme*>(qmlTypeId("Lumora", 1, 0, "Theme")));
}

void ControlStyle::setTheme(AppTheme* theme)
{
    // Dropping the old connection first keeps a former theme from triggering updates, and keeps
    // setting the same theme twice from connecting it twice.
    if (m_theme)
        disconnect(m_theme, nullptr, this, nullptr);
    m_theme = theme;
    if (m_theme)
        connect(m_theme, &AppTheme::paletteChanged, this, &ControlStyle::update);
    update();
}

template <typename T>
void ControlStyle::setInput(T& input, T value)
{
    // The exchange stores the new value and returns the old one, so update() already sees the new
    // input and runs only on a real change.
    if (std::exchange(input, value) != value)
        update();
}

void ControlStyle::setKind(Kind kind) { setInput(m_kind, kind); }
void ControlStyle::setEnabled(bool enabled) { setInput(m_enabled, enabled); }
void ControlStyle::setFocused(bool focused) { setInput(m_focused, focused); }
void ControlStyle::setSelected(bool selected) { setInput(m_selected, selected); }

void ControlStyle::update()
{
    // The cast relies on Kind having the same numbers as ControlKind.
    m_colors = controlColors(ControlKind(m_kind), m_enabled, m_focused, m_selected, appPalette(m_theme));
    Q_EMIT changed();
}

} // namespace lumora
