// The text rules of the player's controls and the seek rule of their snapshot.

#include "ui/player/player_controls_state.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace lumora;

// Plain functions and a plain snapshot, checked as tables: nothing here waits, and the test runs
// without an application object.
class TestPlayerControlsState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatsPlaybackTimes_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "00:00";
        QTest::newRow("a minute and five") << 65.0 << "01:05";
        QTest::newRow("fraction dropped") << 59.999 << "00:59";
        QTest::newRow("last minute form") << 3599.0 << "59:59";
        QTest::newRow("first hour form") << 3600.0 << "01:00:00";
        QTest::newRow("one hour two minutes five") << 3725.0 << "01:02:05";
        QTest::newRow("hundred hours") << 360000.0 << "100:00:00";
        QTest::newRow("negative") << -5.0 << "00:00";
        QTest::newRow("not a number") << std::nan("") << "00:00";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "00:00";
    }
    // Minutes and seconds up to 3599, hours in front from 3600: 3725 is 1 h, 2 min and 5 s. Hours
    // are not cut to two digits, since 360000 / 3600 gives 100. Fractions are dropped and not
    // rounded, or 59.999 would read as a full minute. Negative and non-finite values count as
    // zero; converting NaN or infinity to an integer is undefined in C++, so they have to be
    // caught first.
    void formatsPlaybackTimes()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(formatPlaybackTime(seconds), expected);
    }

    void labelsSpeeds_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("offered");
        QTest::newRow("half") << 0.5 << QString::fromUtf8("0.5×") << true;
        QTest::newRow("normal") << 1.0 << QString::fromUtf8("1×") << true;
        QTest::newRow("quarter more") << 1.25 << QString::fromUtf8("1.25×") << true;
        QTest::newRow("double") << 2.0 << QString::fromUtf8("2×") << true;
        QTest::newRow("not offered") << 0.75 << QString::fromUtf8("0.75×") << false;
    }
    // Labelling and offering are separate: 0.75 gets a proper label although it is not an offered
    // speed. Zeros at the end of the number are left out, so 1.0 reads 1×.
    void labelsSpeeds()
    {
        QFETCH(double, rate);
        QFETCH(QString, label);
        QFETCH(bool, offered);
        QCOMPARE(playbackRateLabel(rate), label);
        QCOMPARE(isOfferedPlaybackRate(rate), offered);
    }

    void labelsTracks_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("subtitle");
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("label");
        QTest::newRow("title trimmed") << "  Director's cut " << "eng" << false << "en" << "Director's cut";
        QTest::newRow("blank title, language") << "   " << " tur " << true << "en" << "tur";
        QTest::newRow("nothing, English subtitle") << "" << "" << true << "en" << "Subtitle 3";
        QTest::newRow("nothing, Turkish subtitle") << "" << "" << true << "tr" << QString::fromUtf8("Altyazı 3");
        QTest::newRow("nothing, English audio") << "" << "" << false << "en" << "Audio 3";
        QTest::newRow("nothing, Turkish audio") << "" << "" << false << "tr" << "Ses 3";
    }
    // The label falls back in steps: the trimmed title, then the trimmed language, then a word
    // with the track's number in the language of the interface. A title of spaces counts as none,
    // so the second row ends at tur. The number is 3 in each row.
    void labelsTracks()
    {
        QFETCH(QString, title);
        QFETCH(QString, language);
        QFETCH(bool, subtitle);
        QFETCH(QString, ui);
        QFETCH(QString, label);
        QCOMPARE(playerTrackLabel(3, title, language, subtitle, ui), label);
    }

    void seeksOnlyWhenNothingStandsInTheWay_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("canSeek");
        QTest::newRow("movie") << false << 40.0 << false << false << false << true;
        QTest::newRow("live") << true << 40.0 << false << false << false << false;
        QTest::newRow("no duration yet") << false << 0.0 << false << false << false << false;
        QTest::newRow("failed") << false << 40.0 << true << false << false << false;
        QTest::newRow("recording") << false << 40.0 << false << true << false << false;
        QTest::newRow("recording starts or saves") << false << 40.0 << false << false << true << false;
    }
    // Each refusing row differs from the movie row in one field, so every condition is shown to be
    // enough by itself.
    void seeksOnlyWhenNothingStandsInTheWay()
    {
        QFETCH(bool, live);
        QFETCH(double, duration);
        QFETCH(bool, failed);
        QFETCH(bool, recording);
        QFETCH(bool, busy);
        QFETCH(bool, canSeek);
        PlayerControlsState state;
        state.isLive = live;
        state.duration = duration;
        state.failed = failed;
        state.recordingActive = recording;
        state.recordingBusy = busy;
        QCOMPARE(state.canSeek(), canSeek);
    }

    void sizesSubtitlesByTheShorterSide_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("font");
        QTest::addColumn<double>("margin");
        QTest::newRow("1920x1080: clamped high") << 1920.0 << 1080.0 << 36.0 << 24.0;
        QTest::newRow("640x400: clamped low") << 640.0 << 400.0 << 22.0 << 12.0;
        QTest::newRow("portrait 720x1280") << 720.0 << 1280.0 << 28.8 << 18.0;
    }
    // The sizes in the portrait row fit 4 % and 2.5 % of the shorter side: 720 gives 28.8 and 18.
    // By the same shares 1080 would give 43.2 and 27, held at 36 and 24, and 400 would give 16 and
    // 10, raised to 22 and 12.
    void sizesSubtitlesByTheShorterSide()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, font);
        QFETCH(double, margin);
        QCOMPARE(subtitleFontSize(width, height), font);
        QCOMPARE(subtitleMargin(width, height), margin);
    }

    void joinsSubtitleLines_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("text");
        QTest::newRow("two lines") << "  Hello \n  world  " << "Hello world";
        QTest::newRow("tabs and no-break spaces") << QString::fromUtf8("a\t\tb\u00a0\u00a0c") << "a b c";
        QTest::newRow("only space") << " \n " << "";
    }
    // A run of white space, line breaks and no-break spaces included, becomes one space, and the
    // ends are trimmed. A text of white space alone becomes empty, so there is nothing to draw.
    void joinsSubtitleLines()
    {
        QFETCH(QString, lines);
        QFETCH(QString, text);
        QCOMPARE(subtitleDisplayText(lines), text);
    }

    // The page takes fits and playback modes by these names, so a name has to come back unchanged.
    // An unknown or empty one gives no value rather than a default, which leaves the choice to the
    // caller.
    void namesRoundTrip()
    {
        for (const char* name : {"contain", "cover", "fill", "ratio16x9", "ratio4x3"})
            QCOMPARE(playerVideoFitName(*playerVideoFitFromName(QString::fromLatin1(name))), QString::fromLatin1(name));
        for (const char* name : {"automatic", "software", "system", "vlc", "mx"})
            QCOMPARE(playerPlaybackModeName(*playerPlaybackModeFromName(QString::fromLatin1(name))), QString::fromLatin1(name));
        QVERIFY(!playerVideoFitFromName(u"zoom"));
        QVERIFY(!playerPlaybackModeFromName(u""));
    }
};

QTEST_APPLESS_MAIN(TestPlayerControlsState)
#include "tst_player_controls_state.moc"
