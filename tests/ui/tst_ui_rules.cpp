// The rules behind the frame of every screen, without rendering: palettes and control colours,
// the start-up gate, the double-Back exit guard, the card's OK-hold, safe insets, scrolling into
// view, artwork addresses and decode widths, and the remote text input's keyboard token.

#include "ui/shell/app_exit_guard.h"
#include "ui/common/app_theme.h"
#include "ui/library/card_hold.h"
#include "ui/common/focus_reveal.h"
#include "ui/common/keyed_list_model.h"
#include "ui/library/media_artwork_rules.h"
#include "ui/common/remote_text_input_state.h"
#include "ui/shell/startup_gate.h"
#include "ui/common/tv_display.h"

#include "manual_clock.h"

#include <QAbstractItemModelTester>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;

// Checks the interface's plain C++ rules directly, with no QML engine or window: a test sets
// inputs, calls a function or a small state object, and compares values and signal counts.
// Table-driven rules pair a _data function with a test that runs once for each row. Time is mostly
// in the tests' hands: the card hold and the exit guard run on a ManualClock moved by advance(),
// and the start-up gate reads a local variable and is stepped with tick(). The theme animation and
// one gate run in real time. The metatype declarations let these types serve as data columns.
Q_DECLARE_METATYPE(lumora::ControlKind)
Q_DECLARE_METATYPE(lumora::RevealAlignment)
Q_DECLARE_METATYPE(std::optional<QPointF>)
Q_DECLARE_METATYPE(QMarginsF)

namespace {

QColor hex(const char* text)
{
    return QColor(QString::fromLatin1(text));
}

// Background, surface, raised, outline, text, muted and accent, in this order, as upper-case
// #RRGGBB. Alpha is dropped from the text, which is why paletteValues() checks it separately.
QString names(const AppPalette& p)
{
    QStringList out;
    for (const QColor& c : {p.background, p.surface, p.raised, p.outline, p.text, p.muted, p.accent})
        out << c.name(QColor::HexRgb).toUpper();
    return out.join(QLatin1Char(' '));
}

} // namespace

// Each private slot is a test, except that a name ending in _data fills the table for the slot
// without that ending. The tests share no fields: each one builds its own objects, so their order
// does not matter.
class TstUiRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paletteValues_data();
    void paletteValues();
    void paletteLerp();
    void themeAnimatesBetweenPalettes();
    void themeStylesAndDerivedColours();
    void controlColours_data();
    void controlColours();

    void startupGateOutcomes_data();
    void startupGateOutcomes();
    void startupGateAnimation();
    void startupGateCatalogArrivesDuringAnimation();
    void startupGateCurves();

    void exitGuardNotices();
    void exitGuardSecondPress_data();
    void exitGuardSecondPress();

    void cardShortPressSelects();
    void cardHoldTogglesOnceWithoutSelecting();
    void cardRepeatsAndOtherKeys();
    void cardFocusLossCancels();

    void keyedRows_data();
    void keyedRows();

    void tvLayout();
    void safeInsets_data();
    void safeInsets();
    void reveal_data();
    void reveal();

    void artworkAddress_data();
    void artworkAddress();
    void decodeWidth_data();
    void decodeWidth();
    void gateLogoWidth();
    void fallbackLetter_data();
    void fallbackLetter();

    void textInputKeyboardToken();

    void everySymbolHasAGlyph();
};

void TstUiRules::paletteValues_data()
{
    QTest::addColumn<AppThemeMode>("mode");
    QTest::addColumn<QString>("colours");
    // Text, muted and accent, the last three, are the same in the three modes; only the four dark
    // colours differ.
    QTest::newRow("navy") << AppThemeMode::navy
                          << "#071329 #101E36 #172A46 #263B58 #F4F6FC #93A6C1 #FF7A2F";
    QTest::newRow("charcoal") << AppThemeMode::charcoal
                              << "#151719 #202326 #2D3135 #444A50 #F4F6FC #93A6C1 #FF7A2F";
    QTest::newRow("oled") << AppThemeMode::oled << "#000000 #090A0C #191B20 #363B44 #F4F6FC #93A6C1 #FF7A2F";
}

void TstUiRules::paletteValues()
{
    QFETCH(AppThemeMode, mode);
    QFETCH(QString, colours);
    const AppPalette p = AppPalette::forMode(mode);
    QCOMPARE(names(p), colours);
    for (const QColor& c : {p.background, p.surface, p.raised, p.outline, p.text, p.muted, p.accent})
        QCOMPARE(c.alpha(), 255);
}

void TstUiRules::paletteLerp()
{
    const AppPalette navy = AppPalette::navy();
    const AppPalette oled = AppPalette::oled();
    // A null target leaves the palette as it is, whatever the fraction. The fractions 0 and 1 must
    // give the exact palettes, not values that are merely close.
    QCOMPARE(navy.lerp(nullptr, 0.7), navy);
    QCOMPARE(navy.lerp(&oled, 0.0), navy);
    QCOMPARE(navy.lerp(&oled, 1.0), oled);
    // Channel by channel: #071329 → #000000 half way, #263B58 → #363B44 half way.
    const AppPalette half = navy.lerp(&oled, 0.5);
    // Halves round up: 07 13 29 is 7, 19 and 41 in decimal, and 3.5, 9.5 and 20.5 become 4, 10 and
    // 21. For the outline, 26 to 36 gives 2E, 3B stays, and 58 to 44 gives 4E. The accent is equal
    // in both palettes and must not move.
    QCOMPARE(half.background, QColor(4, 10, 21));
    QCOMPARE(half.outline, QColor(0x2E, 0x3B, 0x4E));
    QCOMPARE(half.accent, navy.accent);
}

void TstUiRules::themeAnimatesBetweenPalettes()
{
    AppTheme theme;
    // A new theme starts on navy, and appPalette() gives navy for a null theme as well, so callers
    // need no check of their own.
    QCOMPARE(theme.palette(), AppPalette::navy());
    QCOMPARE(appPalette(&theme), AppPalette::navy());
    QCOMPARE(appPalette(nullptr), AppPalette::navy());

    // Collects the background at each change. A colour that is neither the start nor the target
    // proves that the move really passed through steps.
    QList<QColor> seen;
    connect(&theme, &AppTheme::paletteChanged, this, [&] { seen << theme.background(); });
    theme.setThemeMode(AppThemeMode::charcoal);
    // The mode changes at once; only the colours lag behind.
    QCOMPARE(theme.mode(), AppTheme::Charcoal);
    // No jump: the colours move there over the animation.
    QVERIFY(theme.animating());
    QVERIFY(theme.palette() != AppPalette::charcoal());
    // The last steps may already round to the target colours: wait for the end, then compare.
    QTRY_VERIFY_WITH_TIMEOUT(!theme.animating(), 3000);
    QCOMPARE(theme.palette(), AppPalette::charcoal());
    const auto between = std::count_if(seen.begin(), seen.end(), [](const QColor& c) {
        return c != AppPalette::navy().background && c != AppPalette::charcoal().background;
    });
    QVERIFY2(between >= 1, "no intermediate colour was shown");

    // A change during the animation starts from the colours on screen.
    theme.setMode(AppTheme::Oled);
    // The wait lets the move to OLED get under way. Choosing navy then must not jump: the
    // background right after the call equals the one right before it, and the new animation runs
    // from there.
    QTest::qWait(60);
    const QColor before = theme.background();
    theme.setMode(AppTheme::Navy);
    QCOMPARE(theme.background(), before);
    QTRY_COMPARE_WITH_TIMEOUT(theme.palette(), AppPalette::navy(), 3000);
}

// Focus is the accent at alpha 51, which is 20 % of 255, and hover is the text colour at 13, about
// 5 %. QColor::rgb() reports full alpha, so the colour and its alpha are compared apart.
void TstUiRules::themeStylesAndDerivedColours()
{
    AppTheme theme;
    QCOMPARE(theme.focusColor().rgb(), hex("#FF7A2F").rgb());
    QCOMPARE(theme.focusColor().alpha(), 51);
    QCOMPARE(theme.hoverColor().rgb(), hex("#F4F6FC").rgb());
    QCOMPARE(theme.hoverColor().alpha(), 13);

    struct Style { QFont font; int size; int weight; qreal spacing; };
    const Style styles[] = {{AppTheme::displaySmall(), 38, 700, -1.5}, {AppTheme::headlineMedium(), 29, 700, -0.8},
                            {AppTheme::titleLarge(), 22, 600, -0.4},   {AppTheme::titleMedium(), 16, 600, 0},
                            {AppTheme::bodyLarge(), 15, 400, 0},       {AppTheme::bodyMedium(), 14, 400, 0},
                            {AppTheme::bodySmall(), 12, 400, 0}};
    for (const Style& s : styles) {
        QCOMPARE(s.font.pixelSize(), s.size);
        QCOMPARE(int(s.font.weight()), s.weight);
        // QFont keeps spacing in 1/64 units.
        QVERIFY(qAbs(s.font.letterSpacing() - s.spacing) <= 1.0 / 64);
    }
    QCOMPARE(AppTheme::lineHeight().value(QStringLiteral("bodyLarge")).toDouble(), 1.6);
    QCOMPARE(AppTheme::size().value(QStringLiteral("minControl")).toInt(), 48);
}

// Focus gives the filled, text and icon buttons the accent as fill and border, the dark background
// colour as foreground and a border of 2. The mark and the menu label have no fill or border, so
// there the accent goes into the foreground. The switch track keeps a dark fill and takes the
// accent for foreground and border.
void TstUiRules::controlColours_data()
{
    QTest::addColumn<ControlKind>("kind");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("expected"); // foreground fill border width, as #AARRGGBB

    // Navy: background 071329 surface 101E36 raised 172A46 outline 263B58 text F4F6FC muted 93A6C1.
    QTest::newRow("filled idle") << ControlKind::filledButton << true << false << false
                                 << "#fff4f6fc #ff172a46 #ff263b58 1";
    QTest::newRow("filled focused") << ControlKind::filledButton << true << true << false
                                    << "#ff071329 #ffff7a2f #ffff7a2f 2";
    QTest::newRow("filled focused wins over selected") << ControlKind::filledButton << true << true << true
                                                       << "#ff071329 #ffff7a2f #ffff7a2f 2";
    // Focused is true here and has no effect: disabled comes first. The foreground is the muted
    // colour at alpha 0x73, which is 115 of 255 or about 45 %.
    QTest::newRow("filled disabled") << ControlKind::filledButton << false << true << false
                                     << "#7393a6c1 #ff101e36 #ff263b58 1";
    QTest::newRow("outlined idle") << ControlKind::outlinedButton << true << false << false
                                   << "#fff4f6fc #00000000 #ff263b58 1";
    QTest::newRow("segmented selected") << ControlKind::segmentedButton << true << false << true
                                        << "#fff4f6fc #ff172a46 #ff263b58 1";
    QTest::newRow("text idle") << ControlKind::textButton << true << false << false
                               << "#fff4f6fc #00000000 #00000000 0";
    QTest::newRow("text focused") << ControlKind::textButton << true << true << false
                                  << "#ff071329 #ffff7a2f #ffff7a2f 2";
    // An idle icon button is muted and gets the full text colour and a fill when selected; its
    // border appears only with focus.
    QTest::newRow("icon idle") << ControlKind::iconButton << true << false << false
                               << "#ff93a6c1 #00000000 #00000000 0";
    QTest::newRow("icon selected") << ControlKind::iconButton << true << false << true
                                   << "#fff4f6fc #ff172a46 #00000000 0";
    QTest::newRow("icon focused") << ControlKind::iconButton << true << true << false
                                  << "#ff071329 #ffff7a2f #ffff7a2f 2";
    QTest::newRow("mark idle") << ControlKind::mark << true << false << false << "#ff93a6c1 #00000000 #00000000 0";
    QTest::newRow("mark selected") << ControlKind::mark << true << false << true << "#fff4f6fc #00000000 #00000000 0";
    QTest::newRow("mark focused") << ControlKind::mark << true << true << true << "#ffff7a2f #00000000 #00000000 0";
    QTest::newRow("mark disabled") << ControlKind::mark << false << false << true << "#7393a6c1 #00000000 #00000000 0";
    QTest::newRow("switch on") << ControlKind::switchTrack << true << false << true
                               << "#fff4f6fc #ff172a46 #ff263b58 1";
    QTest::newRow("switch off focused") << ControlKind::switchTrack << true << true << false
                                        << "#ffff7a2f #ff071329 #ffff7a2f 2";
    // The check changes only the fill. The foreground is the background colour in both states.
    QTest::newRow("checkbox checked") << ControlKind::checkbox << true << false << true
                                      << "#ff071329 #fff4f6fc #ff263b58 1";
    QTest::newRow("checkbox unchecked") << ControlKind::checkbox << true << false << false
                                        << "#ff071329 #00000000 #ff263b58 1";
    QTest::newRow("menu label focused") << ControlKind::menuLabel << true << true << false
                                        << "#ffff7a2f #00000000 #00000000 0";
    QTest::newRow("menu label idle") << ControlKind::menuLabel << true << false << false
                                     << "#fff4f6fc #00000000 #00000000 0";
}

void TstUiRules::controlColours()
{
    QFETCH(ControlKind, kind);
    QFETCH(bool, enabled);
    QFETCH(bool, focused);
    QFETCH(bool, selected);
    QFETCH(QString, expected);
    const ControlColors c = controlColors(kind, enabled, focused, selected, AppPalette::navy());
    const auto argb = [](const QColor& col) { return col.name(QColor::HexArgb); };
    // The first arg() call fills three places in one pass and takes strings only, so the border
    // width needs a call of its own, which fills the remaining %4.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4").arg(argb(c.foreground), argb(c.fill), argb(c.border)).arg(c.borderWidth),
             expected);
}

// The gate animates only when the setting is on, the platform does not reduce motion and no
// catalog is saved. In the other rows it is done the moment it becomes ready.
void TstUiRules::startupGateOutcomes_data()
{
    QTest::addColumn<bool>("animate");
    QTest::addColumn<bool>("reducedMotion");
    QTest::addColumn<bool>("hasCatalog");
    QTest::addColumn<bool>("animates");
    QTest::newRow("saved catalog") << true << false << true << false;
    QTest::newRow("no sources, animation on") << true << false << false << true;
    QTest::newRow("animation setting off") << false << false << false << false;
    QTest::newRow("platform reduces motion") << true << true << false << false;
}

void TstUiRules::startupGateOutcomes()
{
    QFETCH(bool, animate);
    QFETCH(bool, reducedMotion);
    QFETCH(bool, hasCatalog);
    QFETCH(bool, animates);
    StartupGate gate;
    qint64 now = 1000;
    // The lambda reads now at each call, so assigning to now moves the gate's time, and tick()
    // makes the gate look at it.
    gate.setClock([&] { return now; });
    gate.setAnimate(animate);
    gate.setReducedMotion(reducedMotion);
    gate.setHasCatalog(hasCatalog);
    // Nothing happens before the controller is ready; the logo stands still.
    QVERIFY(!gate.started());
    QVERIFY(!gate.done());
    QCOMPARE(gate.logoOpacity(), 1.0);
    QCOMPARE(gate.logoScale(), 1.0);

    gate.setReady(true);
    QVERIFY(gate.started());
    QCOMPARE(gate.animating(), animates);
    QCOMPARE(gate.done(), !animates);

    // Once done the logo never returns, whatever the inputs do.
    now += 5000;
    gate.tick();
    QVERIFY(gate.done());
    gate.setHasCatalog(!hasCatalog);
    // Leaving the ready state and entering it again would start a gate that looked only at its
    // present inputs. Done has to be remembered.
    gate.setReady(false);
    gate.setReady(true);
    QVERIFY(gate.done());
    QVERIFY(!gate.animating());
}

// The animation lasts 1100 ms from setReady(true): 330 is 30 %, 660 is 60 %, 1099 is one short and
// 1100 ends it. No event loop runs between these steps, so a timer of the gate cannot step in.
void TstUiRules::startupGateAnimation()
{
    StartupGate gate;
    qint64 now = 0;
    gate.setClock([&] { return now; });
    QSignalSpy state(&gate, &StartupGate::stateChanged);
    gate.setReady(true);
    QVERIFY(gate.animating());
    // An animated logo starts invisible and at 88 % of its size, while the still logo of the other
    // outcomes is at 1 for both.
    QCOMPARE(gate.logoOpacity(), 0.0);
    QCOMPARE(gate.logoScale(), 0.88);

    now = 330; // 30 % of the time: half way through the fade, which is eased out
    gate.tick();
    QVERIFY(gate.logoOpacity() > 0.5 && gate.logoOpacity() < 1.0);
    now = 660; // the fade is over after 60 %
    gate.tick();
    QCOMPARE(gate.logoOpacity(), 1.0);
    // The scale runs over the whole time, so it is still below 1 when the fade has ended.
    QVERIFY(gate.logoScale() < 1.0);
    QVERIFY(!gate.done());
    now = 1099;
    gate.tick();
    QVERIFY(!gate.done());
    now = 1100;
    gate.tick();
    QVERIFY(gate.done());
    QVERIFY(!gate.animating());

    // With the real clock the frame timer finishes it by itself.
    StartupGate real;
    real.setReady(true);
    QVERIFY(real.animating());
    // A run takes about 1.1 s; the limit is far above that and matters only on a very slow
    // machine.
    QTRY_VERIFY_WITH_TIMEOUT(real.done(), 20000);
}

// A catalog that arrives 200 ms into the animation ends it inside setHasCatalog() itself, without
// waiting for another tick.
void TstUiRules::startupGateCatalogArrivesDuringAnimation()
{
    StartupGate gate;
    qint64 now = 0;
    gate.setClock([&] { return now; });
    gate.setReady(true);
    now = 200;
    gate.tick();
    QVERIFY(gate.animating());
    gate.setHasCatalog(true);
    QVERIFY(gate.done());
    QVERIFY(!gate.animating());

    StartupGate cancelled;
    cancelled.setClock([&] { return now; });
    cancelled.setReady(true);
    // Ends the animation at once as well, here without any catalog.
    cancelled.cancel();
    QVERIFY(cancelled.done());
}

// The argument is the fraction of the whole time. The scale follows a cubic ease-out from 0.88 to
// 1: at half time it has gone 1 - 0.5 * 0.5 * 0.5 = 0.875 of the way, which is 0.88 + 0.105 =
// 0.985.
void TstUiRules::startupGateCurves()
{
    QCOMPARE(StartupGate::opacityAt(0), 0.0);
    QCOMPARE(StartupGate::opacityAt(0.6), 1.0);
    QCOMPARE(StartupGate::opacityAt(1), 1.0);
    QCOMPARE(StartupGate::scaleAt(0), 0.88);
    QCOMPARE(StartupGate::scaleAt(1), 1.0);
    QVERIFY(qAbs(StartupGate::scaleAt(0.5) - (0.88 + 0.12 * 0.875)) < 1e-9);
    // Starts below the range so that the first value, 0, passes. After that no value may be lower
    // than the one before it, also across 0.6, where the fade meets its flat part.
    double last = -1;
    for (int i = 0; i <= 100; ++i) {
        const double o = StartupGate::opacityAt(i / 100.0);
        QVERIFY(o >= last);
        last = o;
    }
}

void TstUiRules::exitGuardNotices()
{
    QCOMPARE(AppExitGuard::exitNotice(QStringLiteral("en")), QStringLiteral("Press Back again to exit."));
    QCOMPARE(AppExitGuard::exitNotice(QStringLiteral("tr")), QStringLiteral("Çıkmak için Geri tuşuna tekrar basın."));
    test::ManualClock clock;
    // The guard takes its time from the clock passed in, so the notice goes away only when the
    // test advances it. Turkish is the language until another one is set.
    AppExitGuard guard(clock);
    QCOMPARE(guard.language(), QStringLiteral("tr"));
    QVERIFY(!guard.exitArmed());
    QVERIFY(!guard.noticeVisible());
    guard.setLanguage(QStringLiteral("en"));
    // False means that the program stays open: the first press only shows the notice and arms the
    // guard.
    QVERIFY(!guard.back());
    QCOMPARE(guard.notice(), QStringLiteral("Press Back again to exit."));
    QVERIFY(guard.exitArmed());
    // The notice goes after its 2 s, together with the armed state.
    clock.advance(AppExitGuard::kNoticeMs - 1);
    QVERIFY(guard.noticeVisible());
    QVERIFY(guard.exitArmed());
    clock.advance(1);
    QVERIFY(!guard.noticeVisible());
    QVERIFY(!guard.exitArmed());
}

void TstUiRules::exitGuardSecondPress_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("closes");
    QTest::newRow("at once") << 0 << true;
    QTest::newRow("within the window") << 1500 << true;
    // The window is half open: a gap of kExitWindowMs - 1 still closes, a gap of exactly
    // kExitWindowMs is too late.
    QTest::newRow("last moment") << AppExitGuard::kExitWindowMs - 1 << true;
    QTest::newRow("window over") << AppExitGuard::kExitWindowMs << false;
    QTest::newRow("far apart") << 2500 << false;
}

void TstUiRules::exitGuardSecondPress()
{
    QFETCH(int, gapMs);
    QFETCH(bool, closes);
    test::ManualClock clock;
    AppExitGuard guard(clock);
    QSignalSpy close(&guard, &AppExitGuard::closeRequested);
    QSignalSpy notices(&guard, &AppExitGuard::noticeChanged);
    QVERIFY(!guard.back());
    clock.advance(gapMs);
    // Read before the second back(), because that call changes the state: it disarms the guard
    // when it closes and arms a new window when it does not. Its result must agree with what
    // exitArmed() said.
    QCOMPARE(guard.exitArmed(), closes);
    QCOMPARE(guard.back(), closes);
    QCOMPARE(close.count(), closes ? 1 : 0);
    if (closes) {
        QVERIFY(!guard.exitArmed());
        // The notice timer still runs out later; nothing closes twice.
        clock.advance(AppExitGuard::kExitWindowMs * 2);
        QCOMPARE(close.count(), 1);
        return;
    }
    // Too far apart: the second press only notifies again and arms a new window.
    QVERIFY(guard.exitArmed());
    QCOMPARE(guard.notice(), QStringLiteral("Çıkmak için Geri tuşuna tekrar basın."));
    // Shown, hidden after 2 s, shown again.
    QCOMPARE(notices.count(), 3);
    // The new window counts from the second press, not the first, so a third press 1 ms before its
    // end closes.
    clock.advance(AppExitGuard::kExitWindowMs - 1);
    QVERIFY(guard.back());
    QCOMPARE(close.count(), 1);
}

// A short press selects on release, not on press, because until then it can still become a hold.
// The four keys that count as OK behave alike, and true tells the caller that the key was
// consumed.
void TstUiRules::cardShortPressSelects()
{
    test::ManualClock clock;
    CardHold hold(clock);
    QSignalSpy select(&hold, &CardHold::selectRequested);
    QSignalSpy toggle(&hold, &CardHold::toggleFavoriteRequested);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Select), int(Qt::Key_Space)}) {
        QVERIFY(hold.keyPressed(key, false));
        QVERIFY(hold.holdTimerActive());
        QVERIFY(hold.keyReleased(key, false));
        QVERIFY(!hold.holdTimerActive());
    }
    QCOMPARE(select.count(), 4);

    // Released just before the hold time: still a short press.
    hold.keyPressed(Qt::Key_Return, false);
    clock.advance(CardHold::kHoldMs - 1);
    hold.keyReleased(Qt::Key_Return, false);
    QCOMPARE(select.count(), 5);
    QCOMPARE(toggle.count(), 0);
    // The release has stopped the timer, so a full hold time passing afterwards must not toggle
    // anything.
    clock.advance(CardHold::kHoldMs);
    QCOMPARE(toggle.count(), 0);
}

// The toggle comes from the timer while the key is still down, exactly at kHoldMs. The later
// release ends the hold but selects nothing, as the press has already been used.
void TstUiRules::cardHoldTogglesOnceWithoutSelecting()
{
    test::ManualClock clock;
    CardHold hold(clock);
    QSignalSpy select(&hold, &CardHold::selectRequested);
    QSignalSpy toggle(&hold, &CardHold::toggleFavoriteRequested);
    hold.keyPressed(Qt::Key_Return, false);
    clock.advance(CardHold::kHoldMs - 1);
    QCOMPARE(toggle.count(), 0);
    clock.advance(1);
    QCOMPARE(toggle.count(), 1);
    clock.advance(100);
    hold.keyReleased(Qt::Key_Return, false);
    QCOMPARE(toggle.count(), 1);
    QCOMPARE(select.count(), 0);
    QVERIFY(!hold.holding());
}

void TstUiRules::cardRepeatsAndOtherKeys()
{
    test::ManualClock clock;
    CardHold hold(clock);
    QSignalSpy select(&hold, &CardHold::selectRequested);
    QSignalSpy toggle(&hold, &CardHold::toggleFavoriteRequested);
    // False on both events leaves the key to others, for instance to move the focus, and no hold
    // begins.
    QVERIFY(!hold.keyPressed(Qt::Key_Down, false));
    QVERIFY(!hold.keyReleased(Qt::Key_Down, false));
    QVERIFY(!hold.holding());

    hold.keyPressed(Qt::Key_Return, false);
    // Auto-repeat (X11 sends release+press pairs) neither selects nor restarts; a second key is ignored.
    for (int i = 0; i < 5; ++i) {
        clock.advance(50);
        QVERIFY(hold.keyReleased(Qt::Key_Return, true));
        QVERIFY(hold.keyPressed(Qt::Key_Return, true));
    }
    // Consumed but without effect: the press of Space does not restart the hold of Return, and its
    // release neither ends that hold nor selects.
    QVERIFY(hold.keyPressed(Qt::Key_Space, false));
    QVERIFY(hold.keyReleased(Qt::Key_Space, false));
    QCOMPARE(select.count(), 0);
    // Counted from the first press, not restarted by the repeats.
    clock.advance(CardHold::kHoldMs - 250 - 1);
    QCOMPARE(toggle.count(), 0);
    // The five repeats took 5 * 50 = 250 ms, so the step before this one reached kHoldMs - 1 since
    // the first press, and this one reaches kHoldMs.
    clock.advance(1);
    QCOMPARE(toggle.count(), 1);
    // Held for more than another full hold time: one press toggles once, not periodically.
    clock.advance(CardHold::kHoldMs + 100);
    QCOMPARE(toggle.count(), 1);
    hold.keyReleased(Qt::Key_Return, false);
    QCOMPARE(select.count(), 0);
}

void TstUiRules::cardFocusLossCancels()
{
    test::ManualClock clock;
    CardHold hold(clock);
    QSignalSpy select(&hold, &CardHold::selectRequested);
    QSignalSpy toggle(&hold, &CardHold::toggleFavoriteRequested);
    hold.keyPressed(Qt::Key_Return, false);
    // Drops the press and its timer together. That nothing is pending in the clock shows that no
    // callback is left behind to toggle later.
    hold.cancel();
    QVERIFY(!hold.holdTimerActive());
    QCOMPARE(clock.pending(), std::size_t(0));
    QVERIFY(hold.keyReleased(Qt::Key_Return, false)); // consumed, but the press was forgotten
    clock.advance(CardHold::kHoldMs + 100);
    QCOMPARE(select.count(), 0);
    QCOMPARE(toggle.count(), 0);
}

namespace {

// "a b* c": rows keyed a, b, c; a star marks a row whose other contents differ.
QVariantList rowsOf(const QString& keys)
{
    // For example "b*" gives id b with text new, and a plain "b" gives id b with text old, so the
    // key matches and the contents differ.
    QVariantList rows;
    for (const QString& word : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool changed = word.endsWith(QLatin1Char('*'));
        rows.append(QVariantMap{{QStringLiteral("id"), changed ? word.chopped(1) : word},
                                {QStringLiteral("text"), changed ? QStringLiteral("new") : QStringLiteral("old")}});
    }
    return rows;
}

} // namespace

// The numbers count signals, not calls of setRows(): two rows put into an empty model give two
// insertions, one for each row. Going from "a b c" to "b* c d" removes a, inserts d and changes b.
// If the kept keys change their order, or a key comes twice, one reset takes the place of all
// single steps.
void TstUiRules::keyedRows_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("changed");
    QTest::addColumn<int>("resets");
    QTest::newRow("same rows") << "a b c" << "a b c" << 0 << 0 << 0 << 0;
    QTest::newRow("one row changed") << "a b c" << "a b* c" << 0 << 0 << 1 << 0;
    QTest::newRow("one row gone") << "a b c" << "a c" << 1 << 0 << 0 << 0;
    QTest::newRow("one row new") << "a c" << "a b c" << 0 << 1 << 0 << 0;
    QTest::newRow("gone, new and changed") << "a b c" << "b* c d" << 1 << 1 << 1 << 0;
    QTest::newRow("from nothing") << "" << "a b" << 0 << 2 << 0 << 0;
    QTest::newRow("to nothing") << "a b" << "" << 2 << 0 << 0 << 0;
    QTest::newRow("reordered") << "a b c" << "b a c" << 0 << 0 << 0 << 1;
    QTest::newRow("repeated key") << "a" << "a a" << 0 << 0 << 0 << 1;
}

void TstUiRules::keyedRows()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, removed);
    QFETCH(int, inserted);
    QFETCH(int, changed);
    QFETCH(int, resets);
    KeyedListModel model(QStringLiteral("id"));
    // Follows the model through both setRows() calls and fails the test if its signals, indexes
    // and row counts do not fit together.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRows(rowsOf(before));
    // The spies are attached after the first setRows(), so they count only the step from before to
    // after.
    QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
    model.setRows(rowsOf(after));
    QCOMPARE(removes.count(), removed);
    QCOMPARE(inserts.count(), inserted);
    QCOMPARE(changes.count(), changed);
    QCOMPARE(resetSpy.count(), resets);
    // Whichever way the rows got there, the result must be complete, both as stored and as read
    // through data(), which is how a view gets them.
    QCOMPARE(model.rows(), rowsOf(after));
    QVariantList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown.append(model.data(model.index(row), KeyedListModel::RowRole));
    QCOMPARE(shown, rowsOf(after));
}

// A fixed mode decides alone; the second argument counts only for automatic.
void TstUiRules::tvLayout()
{
    QVERIFY(tvLayoutEnabled(DisplayMode::tv, false));
    QVERIFY(!tvLayoutEnabled(DisplayMode::mobile, true));
    QVERIFY(!tvLayoutEnabled(DisplayMode::tablet, true));
    QVERIFY(!tvLayoutEnabled(DisplayMode::automatic, false));
    QVERIFY(tvLayoutEnabled(DisplayMode::automatic, true));
    // The static functions take a pointer that may be null: without a display the mode is
    // automatic and the TV layout is off.
    QVERIFY(!TvDisplay::isEnabled(nullptr));
    QCOMPARE(TvDisplay::modeOf(nullptr), DisplayMode::automatic);

    // The desktop host never detects a remote: automatic stays a non-TV layout.
    TvDisplayHost host;
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Back), int(Qt::Key_Select), int(Qt::Key_Up)})
        QVERIFY(!host.observeKey(key));
    QVERIFY(!host.remoteDetected());
    QVERIFY(!host.enabled());
    QSignalSpy changed(&host, &TvDisplayHost::changed);
    // The fixed setting wins although no remote was detected, and one signal announces it.
    host.setSetting(DisplayMode::tv);
    QCOMPARE(changed.count(), 1);
    const TvDisplay d = host.display();
    QVERIFY(TvDisplay::isEnabled(&d));
    QCOMPARE(TvDisplay::modeOf(&d), DisplayMode::tv);
}

void TstUiRules::safeInsets_data()
{
    QTest::addColumn<bool>("tv");
    QTest::addColumn<QSizeF>("screen");
    QTest::addColumn<QMarginsF>("current");
    QTest::addColumn<QMarginsF>("expected");
    QTest::newRow("not a TV") << false << QSizeF(1920, 1080) << QMarginsF(0, 3, 0, 0) << QMarginsF(0, 3, 0, 0);
    QTest::newRow("400 wide: minimum 8") << true << QSizeF(400, 300) << QMarginsF() << QMarginsF(8, 8, 8, 8);
    QTest::newRow("full HD: caps 24 and 16") << true << QSizeF(1920, 1080) << QMarginsF() << QMarginsF(24, 16, 24, 16);
    QTest::newRow("2 % in between") << true << QSizeF(1000, 600) << QMarginsF() << QMarginsF(20, 12, 20, 12);
    // The larger value wins edge by edge: 30 over 20, 12 over 0, 20 over 0, and 40 over 12. The
    // two are not added.
    QTest::newRow("larger system insets stay") << true << QSizeF(1000, 600) << QMarginsF(30, 0, 0, 40)
                                               << QMarginsF(30, 12, 20, 40);
}

void TstUiRules::safeInsets()
{
    QFETCH(bool, tv);
    QFETCH(QSizeF, screen);
    QFETCH(QMarginsF, current);
    QFETCH(QMarginsF, expected);
    QCOMPARE(tvSafeInsets(current, screen, tv), expected);
}

// Viewport and box are in content coordinates. The content that reveal() passes is 2000 high, so a
// viewport of 300 can be moved to offsets from 0 to 1700. An empty optional means that nothing has
// to move.
void TstUiRules::reveal_data()
{
    QTest::addColumn<QRectF>("viewport");
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<RevealAlignment>("alignment");
    QTest::addColumn<std::optional<QPointF>>("expected");
    const QSizeF content(400, 2000);
    Q_UNUSED(content)
    const QRectF view(0, 0, 400, 300);
    QTest::newRow("inside") << view << QRectF(0, 100, 400, 100) << RevealAlignment::centre << std::optional<QPointF>();
    QTest::newRow("touching the bottom edge") << view << QRectF(0, 200, 400, 100) << RevealAlignment::centre
                                              << std::optional<QPointF>();
    // The middle of the box minus half the viewport: 550 - 150 = 400.
    QTest::newRow("below: centred") << view << QRectF(0, 500, 400, 100) << RevealAlignment::centre
                                    << std::optional<QPointF>(QPointF(0, 400));
    // A box that is only partly cut is centred as well, not just shifted by the hidden 50: 300 -
    // 150 = 150.
    QTest::newRow("partly cut: centred") << view << QRectF(0, 250, 400, 100) << RevealAlignment::centre
                                         << std::optional<QPointF>(QPointF(0, 150));
    // Centring would need 1975 - 150 = 1825, which is past the last offset, 2000 - 300 = 1700.
    QTest::newRow("near the end: clamped") << view << QRectF(0, 1950, 400, 50) << RevealAlignment::centre
                                           << std::optional<QPointF>(QPointF(0, 1700));
    // Centring would need 45 - 150 = -105, so the offset stops at 0.
    QTest::newRow("above the start: clamped") << QRectF(0, 500, 400, 300) << QRectF(0, 20, 400, 50)
                                              << RevealAlignment::centre << std::optional<QPointF>(QPointF(0, 0));
    // The far edges are brought together: 320 + 60 - 300 = 80. The next row does the opposite and
    // puts the near edge, 450, at the start.
    QTest::newRow("forward: far edge at the end") << view << QRectF(0, 320, 400, 60) << RevealAlignment::keepAtEnd
                                                  << std::optional<QPointF>(QPointF(0, 80));
    QTest::newRow("backward: near edge at the start") << QRectF(0, 500, 400, 300) << QRectF(0, 450, 400, 60)
                                                      << RevealAlignment::keepAtStart
                                                      << std::optional<QPointF>(QPointF(0, 450));
}

void TstUiRules::reveal()
{
    QFETCH(QRectF, viewport);
    QFETCH(QRectF, box);
    QFETCH(RevealAlignment, alignment);
    QFETCH(std::optional<QPointF>, expected);
    QCOMPARE(revealOffset(viewport, box, QSizeF(400, 2000), alignment), expected);
}

// Usable means http or https, in any letter case, with a host and without user information; a name
// without a password is refused, too. Port and query do not matter. A relative or empty address
// has no scheme and fails on that.
void TstUiRules::artworkAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("usable");
    QTest::newRow("http") << "http://img.example/logo.png" << true;
    QTest::newRow("https with port and query") << "https://img.example:8443/l.png?s=1" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://img.example/l.png" << true;
    QTest::newRow("ftp") << "ftp://img.example/logo.png" << false;
    QTest::newRow("user information") << "http://user:pw@img.example/logo.png" << false;
    QTest::newRow("user name only") << "http://user@img.example/logo.png" << false;
    QTest::newRow("no host") << "http:///logo.png" << false;
    QTest::newRow("relative") << "logo.png" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
}

void TstUiRules::artworkAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, usable);
    QCOMPARE(isUsableArtworkUrl(address), usable);
}

// The width is layout times ratio, rounded up to a multiple of 32, with a cap of 320 for logos and
// 960 for posters. 44 * 2 = 88 becomes 96, and 150 * 1.5 = 225 becomes 256. Without a layout width
// the given one is used: 120 * 1.5 = 180 becomes 192. With neither, a logo gets 160 and a poster
// 480, half of their caps.
void TstUiRules::decodeWidth_data()
{
    QTest::addColumn<double>("layout"); // ≤ 0: unbounded
    QTest::addColumn<double>("given");  // ≤ 0: none
    QTest::addColumn<double>("ratio");
    QTest::addColumn<bool>("logo");
    QTest::addColumn<int>("expected");
    QTest::newRow("logo 44 @2") << 44.0 << 0.0 << 2.0 << true << 96;
    QTest::newRow("exact multiple") << 64.0 << 0.0 << 1.0 << true << 64;
    // Any fraction above a multiple moves to the next step: 64.2 gives 96, while exactly 64 stays
    // 64.
    QTest::newRow("fraction rounds up first") << 64.2 << 0.0 << 1.0 << true << 96;
    QTest::newRow("tiny") << 10.0 << 0.0 << 1.0 << true << 32;
    QTest::newRow("logo cap") << 500.0 << 0.0 << 2.0 << true << 320;
    QTest::newRow("poster cap") << 500.0 << 0.0 << 2.0 << false << 960;
    QTest::newRow("poster 150 @1.5") << 150.0 << 0.0 << 1.5 << false << 256;
    QTest::newRow("unbounded: given width") << 0.0 << 120.0 << 1.5 << false << 192;
    QTest::newRow("unknown logo") << 0.0 << 0.0 << 2.0 << true << 160;
    QTest::newRow("unknown poster") << 0.0 << 0.0 << 2.0 << false << 480;
}

void TstUiRules::decodeWidth()
{
    QFETCH(double, layout);
    QFETCH(double, given);
    QFETCH(double, ratio);
    QFETCH(bool, logo);
    QFETCH(int, expected);
    // The table writes a missing width as 0; the function expects an empty optional for it.
    const auto known = [](double w) { return w > 0 ? std::optional<double>(w) : std::nullopt; };
    QCOMPARE(artworkDecodeWidth(known(layout), known(given), ratio, logo), expected);
    // A layout without bounds may also arrive as infinity. It must give the same result as no
    // width, not be multiplied and end at the cap.
    if (layout <= 0)
        QCOMPARE(artworkDecodeWidth(std::numeric_limits<double>::infinity(), known(given), ratio, logo), expected);
}

// These are multiples of 32 again. 288 and 544 fit a base width above 256 and up to 272. Three
// times that is more than 768, so 640 is a cap, and a tenth of it rounds up to the smallest step,
// 32.
void TstUiRules::gateLogoWidth()
{
    QCOMPARE(gateLogoDecodeWidth(1.0), 288);
    QCOMPARE(gateLogoDecodeWidth(2.0), 544);
    QCOMPARE(gateLogoDecodeWidth(3.0), 640);
    QCOMPARE(gateLogoDecodeWidth(0.1), 32);
}

// The letter is the first character of the trimmed name in upper case, after a leading code or
// flag has been skipped. A name with nothing in it gives L.
void TstUiRules::fallbackLetter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letter");
    QTest::newRow("accented after a space") << QStringLiteral(" ábc") << QStringLiteral("Á");
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("L");
    QTest::newRow("empty") << QString() << QStringLiteral("L");
    QTest::newRow("byte order mark trimmed") << QStringLiteral("\uFEFFtrt") << QStringLiteral("T");
    // Upper-casing by Turkish rules would give a dotted capital here, so the result must not
    // depend on the user's locale.
    QTest::newRow("Turkish dotted i stays locale-free") << QStringLiteral("istanbul") << QStringLiteral("I");
    // The first character takes two UTF-16 units; cutting after one would leave half a pair that
    // cannot be drawn.
    QTest::newRow("surrogate pair kept whole") << QString::fromUtf8("\xF0\x9D\x92\x9C TV") << QString::fromUtf8("\xF0\x9D\x92\x9C");
    QTest::newRow("digit") << QStringLiteral("24 Kitchen") << QStringLiteral("2");
    // Country and group codes and flags before the name are skipped.
    QTest::newRow("code and colon") << QStringLiteral("TR: Kanal D") << QStringLiteral("K");
    QTest::newRow("code in brackets") << QStringLiteral("[UK] bbc one") << QStringLiteral("B");
    QTest::newRow("code between bars") << QStringLiteral("|DE| Das Erste") << QStringLiteral("D");
    QTest::newRow("code and dash") << QStringLiteral("FR - Arte") << QStringLiteral("A");
    // A flag is made of two code points of two UTF-16 units each, and the whole of it has to be
    // skipped. The next row has a flag and a code, which are both removed.
    QTest::newRow("flag") << QString::fromUtf8("\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7 Kanal D") << QStringLiteral("K");
    QTest::newRow("flag and code") << QString::fromUtf8("\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7 TR: Show TV") << QStringLiteral("S");
    // No colon, dash, bracket or bar sets the first word apart, so it belongs to the name.
    QTest::newRow("a short name is no code") << QStringLiteral("TRT 1") << QStringLiteral("T");
    // Skipping the code would leave nothing to show, so it is used as the name.
    QTest::newRow("a code alone stays") << QStringLiteral("TR:") << QStringLiteral("T");
    QTest::newRow("lower-case words are no code") << QStringLiteral("tv: live") << QStringLiteral("T");
}

void TstUiRules::fallbackLetter()
{
    QFETCH(QString, name);
    QFETCH(QString, letter);
    QCOMPARE(logoFallbackLetter(name), letter);
    // Posters use a symbol chosen by kind and not by name, so these checks do not depend on the
    // row: series has its own symbol, episode and movie share one.
    QCOMPARE(posterFallbackSymbol(MediaKind::series), ArtworkSymbol::series);
    QCOMPARE(posterFallbackSymbol(MediaKind::episode), ArtworkSymbol::film);
    QCOMPARE(posterFallbackSymbol(MediaKind::movie), ArtworkSymbol::film);
}

// A request for the keyboard hands out a token, and the keyboard is shown only if the same token
// is still current on completion. Moving away or losing the focus makes earlier tokens stale, so a
// late completion cannot open the keyboard over another item.
void TstUiRules::textInputKeyboardToken()
{
    RemoteTextInputState state;
    QSignalSpy show(&state, &RemoteTextInputState::keyboardShowRequested);
    QSignalSpy hide(&state, &RemoteTextInputState::keyboardHideRequested);
    QVERIFY(state.editable()); // the desktop edits at once

    // Refused with -1, which is never a token: those are above 0.
    QCOMPARE(state.requestKeyboard(false, false), -1); // not focused, no focus request
    const int token = state.requestKeyboard(false, true);
    QVERIFY(token > 0);
    QVERIFY(state.editing());
    QVERIFY(state.completeKeyboardRequest(token, true));
    QCOMPARE(show.count(), 1);

    // A move makes a pending request stale, ends editing and hides the keyboard.
    const int pending = state.requestKeyboard(true, false);
    // Ends the request between its start and its completion, which is the case the token exists
    // for.
    state.moved();
    QVERIFY(!state.editing());
    QCOMPARE(hide.count(), 1);
    QVERIFY(!state.completeKeyboardRequest(pending, true));
    QCOMPARE(show.count(), 1);

    const int beforeLoss = state.requestKeyboard(true, true);
    state.focusLost();
    QVERIFY(!state.editing());
    // Losing the focus changes the current token, so the one handed out before no longer matches.
    QVERIFY(state.token() != beforeLoss);
    QVERIFY(!state.completeKeyboardRequest(beforeLoss, false));

    state.requestKeyboard(true, true);
    // Disabling ends editing that is under way, and even a focused field gets no new token
    // afterwards.
    state.setEnabled(false);
    QVERIFY(!state.editing());
    QVERIFY(!state.editable());
    QCOMPARE(state.requestKeyboard(true, true), -1);
}

// Every symbol the interface draws (written as such or as a \\u escape) is in an installed font:
// a missing glyph shows as an empty box, and only the fonts the program installs are there.
void TstUiRules::everySymbolHasAGlyph()
{
    QMap<char32_t, QStringList> symbols; // code point -> files
    // One alternative takes four hex digits, the other eight. Only one of the two groups matches
    // at a time and the other is empty, so joining them below gives the digits of the one that
    // matched.
    const QRegularExpression escape(QStringLiteral(R"(\\u([0-9A-Fa-f]{4})|\\U([0-9A-Fa-f]{8}))"));
    QDirIterator files(QStringLiteral(LUMORA_SOURCE_DIR "/app/ui"), {"*.qml", "*.cpp", "*.h", "*.js"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QList<char32_t> found;
        // Going through UCS-4 joins surrogate pairs, so a symbol outside the basic plane is looked
        // up as one code point.
        for (uint c : text.toUcs4())
            found.append(char32_t(c));
        for (const auto& match : escape.globalMatch(text))
            found.append(char32_t((match.captured(1) + match.captured(2)).toUInt(nullptr, 16)));
        for (char32_t c : found) {
            // ASCII, letters, marks and spaces are left out: they are ordinary text, and the many
            // found in comments and names are not symbols.
            if (c < 0x80 || QChar::isLetter(c) || QChar::isMark(c) || QChar::isSpace(c))
                continue;
            symbols[c].append(files.fileName());
        }
    }
    // A wrong source directory would give no files and no symbols, and the test would then pass
    // without having checked anything.
    QVERIFY(!symbols.isEmpty());
    QList<QRawFont> fonts;
    // A QRawFont answers for its own glyphs only, without the fallback to other fonts that QFont
    // has. It is enough if one family has the symbol.
    for (const QString& family : QFontDatabase::families())
        fonts.append(QRawFont::fromFont(QFont(family)));
    QStringList missing;
    for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) {
        const bool drawn = std::any_of(fonts.cbegin(), fonts.cend(),
                                       [&](const QRawFont& font) { return font.supportsCharacter(it.key()); });
        if (!drawn)
            missing.append(QStringLiteral("U+%1 in %2").arg(uint(it.key()), 4, 16, QLatin1Char('0')).arg(it->first()));
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
}

// The class has Q_OBJECT in a source file, so the moc code is included below, after the full
// declaration.
QTEST_MAIN(TstUiRules)
#include "tst_ui_rules.moc"
