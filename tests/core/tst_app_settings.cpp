/*
 * Checks that settings survive the way through JSON and that bad input ends in a usable value.
 * Reading is where the rules apply: numbers are clamped to their range, while values of the wrong
 * kind and unknown names fall back to the default. Writing gives a fixed order of members, and its
 * text is compared as a whole. copyWith() changes the named members and applies no range, so a
 * value from it is normalised only by a trip through JSON.
 */
#include "core/app_settings.h"

#include <QTest>

using namespace lumora;

namespace {
// The text must be valid JSON, whatever its shape. The assertion is gone in builds without debug
// checks, and broken text would then be dereferenced as an empty result.
AppSettings read(const QByteArray& json)
{
    const auto v = parseJson(QByteArrayView(json));
    Q_ASSERT(v);
    return AppSettings::fromJson(*v);
}
} // namespace

class TstAppSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsRoundTrip();
    void jsonFormOrderAndKinds();
    void numericClamps_data();
    void numericClamps();
    void guideLimitClamps_data();
    void guideLimitClamps();
    void enumsAndBooleans();
    void folderTextLimit();
    void copyWithKeepsOrClears();
};

void TstAppSettings::defaultsRoundTrip()
{
    const AppSettings defaults;
    QCOMPARE(read("{}"), defaults);
    // Equality after writing and reading back shows that no default is altered by the reading
    // rules.
    QCOMPARE(AppSettings::fromJson(defaults.toJson()), defaults);
    // Not an object at all: still defaults, never a failure.
    QCOMPARE(read("[1,2]"), defaults);
    QCOMPARE(read("null"), defaults);
}

void TstAppSettings::jsonFormOrderAndKinds()
{
    // One of the two folder members is set and the other is not, so the text shows both forms: a
    // string, and null for a member without a value.
    AppSettings s;
    s.recordingFolderUri = QStringLiteral("file:///home/u/Videos");
    JsonWriter w;
    s.writeJson(w);
    // The comparison covers order, spelling and defaults at once. A new member or a changed
    // default has to be entered here, and a new member also raises the count of 23 below.
    QCOMPARE(w.data(), QByteArray("{\"playerBackend\":\"internal\",\"softwareDecoding\":true,\"themeMode\":\"navy\",\"displayMode\":\"automatic\",\"refreshPolicy\":\"daily\",\"autoFullscreen\":true,\"controlsAutoHideSeconds\":3,\"showRecentMovies\":true,\"showRecentSeries\":true,\"catalogListView\":false,\"startupAnimation\":true,\"recentLimit\":100,\"liveSort\":\"provider\",\"movieSort\":\"newest\",\"seriesSort\":\"newest\",\"resumeBehavior\":\"ask\",\"videoFit\":\"contain\",\"playbackSpeed\":1.0,\"subtitleTextColor\":\"white\",\"subtitleShadow\":true,\"recordingFolderUri\":\"file:///home/u/Videos\",\"recordingFolderLabel\":null,\"guideLimitMiB\":20}"));
    // The value form and the writer agree member for member.
    QCOMPARE(toJsonText(s.toJson()), w.data());
    QCOMPARE(s.toJson().object().size(), size_t(23));
}

void TstAppSettings::numericClamps_data()
{
    // Each row sets one member and states the result for all three; the other two must stay at
    // their defaults of 3, 100 and 1.0.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("autoHide");
    QTest::addColumn<int>("recent");
    QTest::addColumn<double>("speed");
    QTest::newRow("autoHide 0 -> 1") << QByteArray("{\"controlsAutoHideSeconds\":0}") << 1 << 100 << 1.0;
    QTest::newRow("autoHide 99 -> 15") << QByteArray("{\"controlsAutoHideSeconds\":99}") << 15 << 100 << 1.0;
    // Fractions are cut towards zero, not rounded: 4.9 gives 4. In the next row -0.5 gives 0,
    // which the lower bound then lifts to 1.
    QTest::newRow("autoHide 4.9 -> 4") << QByteArray("{\"controlsAutoHideSeconds\":4.9}") << 4 << 100 << 1.0;
    QTest::newRow("autoHide -0.5 -> 1") << QByteArray("{\"controlsAutoHideSeconds\":-0.5}") << 1 << 100 << 1.0;
    // A number in quotes is text. 5 would be within range, so the result of 3 shows that the text
    // was not converted.
    QTest::newRow("autoHide text -> default") << QByteArray("{\"controlsAutoHideSeconds\":\"5\"}") << 3 << 100 << 1.0;
    QTest::newRow("recent 5000 -> 1000") << QByteArray("{\"recentLimit\":5000}") << 3 << 1000 << 1.0;
    QTest::newRow("recent -1 -> 1") << QByteArray("{\"recentLimit\":-1}") << 3 << 1 << 1.0;
    // 1e300 does not fit an int, and in C++ converting it is undefined, so the bound must be
    // applied while the value is still a real.
    QTest::newRow("recent huge real") << QByteArray("{\"recentLimit\":1e300}") << 3 << 1000 << 1.0;
    QTest::newRow("speed 4 -> 3.0") << QByteArray("{\"playbackSpeed\":4}") << 3 << 100 << 3.0;
    QTest::newRow("speed 0.1 -> 0.25") << QByteArray("{\"playbackSpeed\":0.1}") << 3 << 100 << 0.25;
    QTest::newRow("speed 2 -> 2.0") << QByteArray("{\"playbackSpeed\":2}") << 3 << 100 << 2.0;
    // 1e999 is too large for a double. It falls back to the default 1.0 and is not clamped to 3.0,
    // unlike the huge but finite limit above.
    QTest::newRow("speed infinity -> default") << QByteArray("{\"playbackSpeed\":1e999}") << 3 << 100 << 1.0;
    QTest::newRow("speed bool -> default") << QByteArray("{\"playbackSpeed\":true}") << 3 << 100 << 1.0;
}

void TstAppSettings::numericClamps()
{
    QFETCH(QByteArray, json);
    QFETCH(int, autoHide);
    QFETCH(int, recent);
    QFETCH(double, speed);
    const AppSettings s = read(json);
    QCOMPARE(s.controlsAutoHideSeconds, autoHide);
    QCOMPARE(s.recentLimit, recent);
    QCOMPARE(s.playbackSpeed, speed);
    // The normalised form writes the speed as a real and the counts as integers.
    const auto again = s.toJson();
    // The kinds must hold for whole speeds too: the row with 2 is read from an integer and still
    // has to be written as a real.
    QVERIFY(again[u"playbackSpeed"].isDouble());
    QVERIFY(again[u"recentLimit"].isInt());
}

void TstAppSettings::guideLimitClamps_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("limit");
    // 20 is both the default and the lower bound, so a missing member and a value of 5 end at the
    // same number.
    QTest::newRow("absent -> 20") << QByteArray("{}") << 20;
    QTest::newRow("100 kept") << QByteArray("{\"guideLimitMiB\":100}") << 100;
    QTest::newRow("512 kept") << QByteArray("{\"guideLimitMiB\":512}") << 512;
    QTest::newRow("513 -> 512") << QByteArray("{\"guideLimitMiB\":513}") << 512;
    QTest::newRow("below the default -> 20") << QByteArray("{\"guideLimitMiB\":5}") << 20;
    // 100 as a number would be kept, so 20 here comes from the wrong kind and not from the range.
    QTest::newRow("text -> default") << QByteArray("{\"guideLimitMiB\":\"100\"}") << 20;
}

void TstAppSettings::guideLimitClamps()
{
    QFETCH(QByteArray, json);
    QFETCH(int, limit);
    const AppSettings s = read(json);
    QCOMPARE(s.guideLimitMiB, limit);
    QCOMPARE(AppSettings::fromJson(s.toJson()).guideLimitMiB, limit);
    // The expected limits already lie within the range, so all three ways must agree: reading, a
    // second trip through JSON, and a plain copy.
    QCOMPARE(AppSettings().copyWith({.guideLimitMiB = limit}).guideLimitMiB, limit);
}

void TstAppSettings::enumsAndBooleans()
{
    // Names are matched with their case, so "Navy" is unknown and gives the default, which is navy
    // as well. The "oled" row shows that a known name does take effect.
    QCOMPARE(read("{\"themeMode\":\"Navy\"}").themeMode, AppThemeMode::navy);
    QCOMPARE(read("{\"themeMode\":\"oled\"}").themeMode, AppThemeMode::oled);
    QCOMPARE(read("{\"themeMode\":2}").themeMode, AppThemeMode::navy);
    QCOMPARE(read("{\"refreshPolicy\":\"onLaunch\"}").refreshPolicy, CatalogRefreshPolicy::onLaunch);
    QCOMPARE(read("{\"videoFit\":\"ratio4x3\",\"movieSort\":\"aToZ\"}").videoFit, VideoFitPreference::ratio4x3);
    // The text "false" is not a boolean, so the default of true stays; likewise the number 1 does
    // not switch the list view on below.
    QCOMPARE(read("{\"softwareDecoding\":\"false\"}").softwareDecoding, true);
    QCOMPARE(read("{\"softwareDecoding\":false}").softwareDecoding, false);
    QCOMPARE(read("{\"catalogListView\":1}").catalogListView, false);
    QCOMPARE(enumValue(JsonValue(QStringLiteral("vlc")), PlayerBackend::internal), PlayerBackend::vlc);
    // The second argument is the fallback. A name in the wrong case returns system, the value
    // passed in, and not some default of the type.
    QCOMPARE(enumValue(JsonValue(QStringLiteral("VLC")), PlayerBackend::system), PlayerBackend::system);
    QCOMPARE(enumValue(JsonValue(), PlayerBackend::mx), PlayerBackend::mx);
}

void TstAppSettings::folderTextLimit()
{
    // 4096 is the last accepted length. One character more drops the text entirely instead of
    // shortening it, and the other folder member is read regardless.
    const QString ok(4096, QLatin1Char('a'));
    const QString tooLong(4097, QLatin1Char('a'));
    JsonObject o{{QStringLiteral("recordingFolderUri"), ok}, {QStringLiteral("recordingFolderLabel"), tooLong}};
    const AppSettings s = AppSettings::fromJson(JsonValue(o));
    QCOMPARE(s.recordingFolderUri, std::optional<QString>(ok));
    QVERIFY(!s.recordingFolderLabel);
    // Surrogate pairs count as two code units.
    QString emoji;
    // 2049 emoji take 4098 code units, which is over 4096, although the number of visible
    // characters is far below the limit.
    for (int i = 0; i < 2049; ++i)
        emoji += QString::fromUtf8("😀");
    QVERIFY(!AppSettings::fromJson(JsonValue(JsonObject{{QStringLiteral("recordingFolderLabel"), emoji}})).recordingFolderLabel);
    QVERIFY(!read("{\"recordingFolderUri\":42}").recordingFolderUri);
}

void TstAppSettings::copyWithKeepsOrClears()
{
    AppSettings s;
    s.recordingFolderUri = QStringLiteral("file:///rec");
    s.recordingFolderLabel = QStringLiteral("rec");
    const AppSettings kept = s.copyWith({.themeMode = AppThemeMode::oled});
    QCOMPARE(kept.themeMode, AppThemeMode::oled);
    QCOMPARE(kept.recordingFolderUri, s.recordingFolderUri);
    QCOMPARE(kept.recordingFolderLabel, s.recordingFolderLabel);
    // Naming a member with an empty value clears it, while leaving it out, as in the copy above,
    // keeps the old one. The two cases must stay distinct.
    const AppSettings cleared = s.copyWith({.recordingFolderUri = std::optional<QString>(),
                                            .recordingFolderLabel = std::optional<QString>()});
    QVERIFY(!cleared.recordingFolderUri && !cleared.recordingFolderLabel);
    // copyWith does not clamp; normalising through JSON does.
    const AppSettings raw = s.copyWith({.recentLimit = 5000});
    QCOMPARE(raw.recentLimit, 5000);
    QCOMPARE(AppSettings::fromJson(raw.toJson()).recentLimit, 1000);
}

QTEST_GUILESS_MAIN(TstAppSettings)
#include "tst_app_settings.moc"
