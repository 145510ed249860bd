// The settings and sources pages without rendering: the sections of each mode, the options each
// choice offers for the stored settings, dates, changes reaching the controller and the stored
// preferences, the actions and their notices, the recording folder, "My recordings" and the
// licences page.

#include "settings_ui_fixture.h"

#include "ui/settings/licences_model.h"
#include "ui/settings/recordings_view_model.h"
#include "ui/settings/settings_options.h"
#include "ui/settings/settings_view_model.h"

#include <QFile>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;
using namespace lumora::test;
using lumora::test::await;

namespace {

// Returns the option keys in the order the page lists them. The callers compare against a whole
// QStringList, so the order is checked as well as the membership. A choice without "options" gives
// an empty list, because an absent QVariant converts to one.
QStringList optionKeys(const QVariantMap& choice)
{
    QStringList keys;
    const auto options = choice.value(QStringLiteral("options")).toList();
    for (const auto& option : options)
        keys.append(option.toMap().value(QStringLiteral("key")).toString());
    return keys;
}

// Reads the label of the final option, which is where a stored value outside the fixed list ends
// up. constLast() needs at least one option, so the data-driven test compares the keys first and
// stops there if they differ.
QString lastLabel(const QVariantMap& choice)
{
    return choice.value(QStringLiteral("options")).toList().constLast().toMap().value(QStringLiteral("label")).toString();
}

// Works like optionKeys() but on a plain list of rows such as sections() or sources(). A row
// without a "key" still adds an empty string, so the size of the result always equals the number
// of rows.
QStringList keysOf(const QVariantList& list)
{
    QStringList keys;
    for (const auto& entry : list)
        keys.append(entry.toMap().value(QStringLiteral("key")).toString());
    return keys;
}

// The settings member as its stored JSON text form.
QString stored(const AppSettings& settings, const QString& field)
{
    // Text form lets one QString column in the data tables stand for every kind of setting:
    // "false" for a switch, "8" for a whole number, "1.25" for a speed, "vlc" for an enum.
    return jsonTextForm(settings.toJson()[field]);
}

} // namespace

// Each test slot that needs services builds its own fixture and view model, so no state passes
// from one test to the next. Actions with a run...() form return a task that await() finishes,
// which allows the state in between to be checked. Actions without one, such as choose() or
// selectSource(), are followed with the QTRY macros, which keep the event loop running until the
// condition holds. The expected texts are Turkish until a test switches the language to English.
class TstSettingsViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sectionsOfEachMode();
    // Qt Test does not run a slot ending in _data as a test. It calls it first to fill the table,
    // then runs the slot of the same name once for each row.
    void optionsOfferTheStoredValue_data();
    void optionsOfferTheStoredValue();
    void labelsFollowTheLanguage();
    void dates_data();
    void dates();
    void changesReachTheControllerAndPersist_data();
    void changesReachTheControllerAndPersist();
    void languageGoesThroughSetLanguage();
    void optionsNotOfferedAreRefused();
    void writeWhileSavingIsIgnoredAndFailureIsShown();
    void refreshAndHistoryActions();
    void recordingFolder();
    void sourcesAndSelection();
    void recordingEntries_data();
    void recordingEntries();
    void recordingsListStates();
    void retryFlows();
    void playAndDelete();
    void rowActionFollowsThePhase();
    void actionsDoNotOverlap();
    void parentalPinGuardsTheList();
    void aboutAndLicences();
};

// Checks that the two modes have separate section lists and that the open section is always one of
// the current mode, or empty when the list itself is shown.
void TstSettingsViewModel::sectionsOfEachMode()
{
    SettingsUiFixture f;
    f.start();
    SettingsViewModel vm;
    // The tester listens to the model's signals and checks its row bookkeeping after every change,
    // and this reporting mode turns an inconsistency into a test failure. It is attached before
    // setServices() so that the first filling of the model is covered too.
    QAbstractItemModelTester sourceRows(vm.sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The fixture is declared before the view model, so on leaving the test the view model is
    // destroyed first, while the services it was given still exist.
    vm.setServices(f.services.get());
    QCOMPARE(keysOf(vm.sections()), QStringList({"player", "subtitles", "appearance", "library", "recording",
                                                  "security", "update", "about"}));
    QCOMPARE(vm.title(), QStringLiteral("Ayarlar"));
    QCOMPARE(vm.sections().first().toMap().value("controlKey").toString(), QStringLiteral("settings-section-player"));
    // A section of the other mode is not opened.
    for (const char* key : {"catalog", "sources", "nonsense"}) {
        // "catalog" and "sources" are real keys, but of the sources page, while "nonsense" belongs
        // to neither. All three must leave the section empty.
        vm.setSection(QString::fromLatin1(key));
        QCOMPARE(vm.section(), QString());
    }
    vm.setSection(QStringLiteral("player"));
    QCOMPARE(vm.section(), QStringLiteral("player"));
    QCOMPARE(vm.title(), QString()); // a section page carries its title in the title bar
    QCOMPARE(vm.sectionTitle(), QStringLiteral("Oynatıcı"));

    // Switching to the sources page drops a section it does not have.
    QSignalSpy sectionsChanged(&vm, &SettingsViewModel::sectionsChanged);
    // "player" is open at this point and is not among the sources page's keys, so the switch has
    // to close it. The whole switch may announce the section list only once, as the count below
    // requires.
    vm.setSourcesMode(true);
    QCOMPARE(vm.section(), QString());
    QCOMPARE(keysOf(vm.sections()), QStringList({"catalog", "sources"}));
    QCOMPARE(sectionsChanged.count(), 1);
    // Titles are built from the controller's current language, so the same view model answers in
    // English from here on without being set up again.
    f.controller->setLanguage(QStringLiteral("en"));
    QCOMPARE(vm.title(), QStringLiteral("Sources"));
    QCOMPARE(vm.subtitle(), QStringLiteral("Manage your playlists and updates here."));
    QCOMPARE(vm.sections().constFirst().toMap().value("title").toString(), QStringLiteral("Playlist and program guide"));
    // A controller change that touches nothing the list shows leaves the rows alone.
    const int before = sectionsChanged.count();
    // The count was read after the language switch, so whatever that switch emitted does not
    // matter here. The test then holds the model to emitting nothing for a controller change that
    // leaves the titles and keys the same.
    f.controller->clearError();
    QCOMPARE(sectionsChanged.count(), before);
}

// The columns are the choice's key, the stored settings object, the language, the expected option
// keys in order, the label of the last option, and the field key, which is the choice's key joined
// with the current option's key.
void TstSettingsViewModel::optionsOfferTheStoredValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("settingsJson");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("fieldKey");

    // For a stored 7 the offered keys become 2, 3, 5, 8, 10, 7. The extra value is the sixth
    // option, so the current index is 5, the last label is "7 seconds" and the field key is
    // "controls-duration-7".
    const QStringList seconds{"2", "3", "5", "8", "10"};
    QTest::newRow("duration listed") << "controls-duration" << R"({"controlsAutoHideSeconds":5})" << "en" << seconds
                                     << "10 seconds" << "controls-duration-5";
    QTest::newRow("duration 7 extra") << "controls-duration" << R"({"controlsAutoHideSeconds":7})" << "en"
                                      << (seconds + QStringList{"7"}) << "7 seconds" << "controls-duration-7";
    // A value below the list goes to the end as well: 1 comes after 10, not in front of 2. The
    // order shows whether a value is a regular one or the stored extra.
    QTest::newRow("duration 1 extra tr") << "controls-duration" << R"({"controlsAutoHideSeconds":1})" << "tr"
                                         << (seconds + QStringList{"1"}) << "1 saniye" << "controls-duration-1";
    // Speed keys keep at least one decimal and no more than they need. A stored 1 must therefore
    // match the key "1.0" rather than "1", and 1.75 stays "1.75".
    const QStringList speeds{"0.5", "0.75", "1.0", "1.25", "1.5", "2.0"};
    QTest::newRow("speed listed") << "playback-speed" << R"({"playbackSpeed":1})" << "en" << speeds << "2.0×"
                                  << "playback-speed-1.0";
    QTest::newRow("speed 1.75 extra") << "playback-speed" << R"({"playbackSpeed":1.75})" << "en"
                                      << (speeds + QStringList{"1.75"}) << "1.75×" << "playback-speed-1.75";
    // The JSON number 3 has no decimals, yet the appended key is "3.0", in the same form as the
    // fixed speeds. The multiplication sign label is the same in Turkish.
    QTest::newRow("speed 3 extra") << "playback-speed" << R"({"playbackSpeed":3})" << "tr"
                                   << (speeds + QStringList{"3.0"}) << "3.0×" << "playback-speed-3.0";
    const QStringList limits{"25", "50", "100", "200"};
    QTest::newRow("limit listed") << "recent-limit" << R"({"recentLimit":50})" << "en" << limits << "200"
                                  << "recent-limit-50";
    QTest::newRow("limit 300 extra") << "recent-limit" << R"({"recentLimit":300})" << "en"
                                     << (limits + QStringList{"300"}) << "300" << "recent-limit-300";
    const QStringList guideLimits{"20", "50", "100", "200", "512"};
    // An empty settings object leaves the limit at its default, and the field key shows that this
    // default is 20, the first of the listed values.
    QTest::newRow("guide limit listed") << "guide-limit" << "{}" << "en" << guideLimits << "512 MiB"
                                        << "guide-limit-20";
    QTest::newRow("guide limit 300 extra") << "guide-limit" << R"({"guideLimitMiB":300})" << "tr"
                                           << (guideLimits + QStringList{"300"}) << "300 MiB" << "guide-limit-300";
    // Fixed lists: the refresh policy never offers onLaunch (start-up turns it into daily).
    QTest::newRow("refresh policy") << "refresh-policy" << R"({"refreshPolicy":"weekly"})" << "en"
                                    << QStringList{"daily", "weekly", "manual"} << "Manual only"
                                    << "refresh-policy-weekly";
    QTest::newRow("backend without mx") << "player-backend" << R"({"playerBackend":"vlc"})" << "tr"
                                        << QStringList{"internal", "system", "vlc"} << "VLC" << "player-backend-vlc";
    // This setting is a boolean, but the page shows it as a choice between two options, with
    // "true" and "false" as their keys. The second option is the automatic one, so a stored false
    // marks the last entry.
    QTest::newRow("decoding") << "software-decoding" << R"({"softwareDecoding":false})" << "tr"
                              << QStringList{"true", "false"} << "Dahili · Otomatik" << "software-decoding-false";
    // With nothing stored the movies are sorted by "newest", which is fourth of five. The last
    // label and the marked option differ here, so this row also catches an index that merely
    // points at the end.
    QTest::newRow("sort") << "movie-sort" << "{}" << "en"
                          << QStringList{"provider", "aToZ", "zToA", "newest", "oldest"} << "Oldest first"
                          << "movie-sort-newest";
    // The language is not part of the settings object, which is empty in this row. The marked
    // option comes from the separate "language" member of the stored preferences.
    QTest::newRow("language") << "app-language" << "{}" << "en" << QStringList{"tr", "en"} << "English"
                              << "app-language-en";
}

// Starts the application on prepared preferences and checks what one choice offers. Both the
// option list and the marked option have to follow from the stored value alone, since the test
// changes nothing afterwards.
void TstSettingsViewModel::optionsOfferTheStoredValue()
{
    QFETCH(QString, key);
    QFETCH(QString, settingsJson);
    QFETCH(QString, language);
    QFETCH(QStringList, keys);
    QFETCH(QString, last);
    QFETCH(QString, fieldKey);

    SettingsUiFixture f;
    // The pieces join to a text such as
    // {"settings":{"controlsAutoHideSeconds":7},"language":"en"}. It has to be in place before
    // start(), because the controller takes its settings from the stored preferences there.
    f.storePreferences(R"({"settings":)" + settingsJson.toUtf8() + R"(,"language":")" + language.toUtf8() + "\"}");
    f.start();
    SettingsViewModel vm;
    QAbstractItemModelTester sourceRows(vm.sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    const QVariantMap choice = vm.choice(key);
    QCOMPARE(optionKeys(choice), keys);
    QCOMPARE(lastLabel(choice), last);
    QCOMPARE(choice.value("fieldKey").toString(), fieldKey);
    // The current value is the one marked.
    const int index = choice.value("currentIndex").toInt();
    // A negative index would mean that no option is marked. It is ruled out here because the next
    // line uses the index in keys.at(), which must stay within the list.
    QVERIFY(index >= 0);
    // Rebuilds the field key from the index, so the marked position and the field key cannot
    // disagree. For the row with 300 as recent limit, index 4 gives "recent-limit" + "-" + "300".
    QCOMPARE(key + u'-' + keys.at(index), fieldKey);
}

// Reads the same titles, hints and labels before and after a language change on one view model.
// The maps are asked for again each time, so the texts must come from the current language and not
// from values kept since set-up.
void TstSettingsViewModel::labelsFollowTheLanguage()
{
    SettingsUiFixture f;
    f.start();
    SettingsViewModel vm;
    QAbstractItemModelTester sourceRows(vm.sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    // Created after setServices(), so signals from the set-up are not counted. Only the fact that
    // the language change announces itself is required, not how many times.
    QSignalSpy changed(&vm, &SettingsViewModel::changed);
    QCOMPARE(vm.choice("resume-behavior").value("title").toString(), QStringLiteral("Kaldığım yerden devam"));
    QCOMPARE(vm.toggle("subtitle-shadow").value("subtitle").toString(),
             QStringLiteral("Yazının arkasına karşıt renkte gölge ekler."));
    f.controller->setLanguage(QStringLiteral("en"));
    QVERIFY(changed.count() > 0);
    QCOMPARE(vm.choice("resume-behavior").value("title").toString(), QStringLiteral("Resume playback"));
    QCOMPARE(lastLabel(vm.choice("video-fit")), QStringLiteral("4:3"));
    QCOMPARE(vm.choice("player-backend").value("hint").toString(),
             QStringLiteral("External players must be installed. Recording uses the internal player."));
    QCOMPARE(vm.toggle("subtitle-shadow").value("title").toString(), QStringLiteral("Subtitle shadow"));
    // An unknown key gives an empty map instead of a map with empty texts, which lets a caller
    // tell "no such control" from a control without a value.
    QVERIFY(vm.choice("no-such-choice").isEmpty());
    QVERIFY(vm.toggle("no-such-toggle").isEmpty());
}

void TstSettingsViewModel::dates_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    // A default QDateTime is invalid and stands for "no date" in this table. The test slot turns
    // it into an empty optional before the call.
    QTest::newRow("none en") << QDateTime() << "en" << "Not updated yet";
    QTest::newRow("none tr") << QDateTime() << "tr" << "Henüz güncellenmedi";
    // The constructor without a time zone means local time. The 59 seconds check that the text
    // cuts off at the minute: 14:07:59 is shown as 14:07 and not rounded up to 14:08.
    const QDateTime march(QDate(2025, 3, 5), QTime(14, 7, 59));
    QTest::newRow("local en") << march << "en" << "05.03.2025 · 14:07";
    QTest::newRow("local tr") << march << "tr" << "05.03.2025 · 14:07";
    // The same instant held in UTC. Its own hour differs from 14 wherever the local zone is not at
    // UTC, so the text is right only if the value is converted to local time before it is
    // formatted.
    QTest::newRow("utc shown in local time") << march.toUTC() << "en" << "05.03.2025 · 14:07";
    QTest::newRow("midnight") << QDateTime(QDate(2024, 12, 31), QTime(0, 0)) << "tr" << "31.12.2024 · 00:00";
}

void TstSettingsViewModel::dates()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, language);
    QFETCH(QString, text);
    // The data column holds a plain QDateTime, while settingsDateText() takes an optional, so the
    // invalid value is mapped to std::nullopt here and every valid one is wrapped.
    const std::optional<QDateTime> value = when.isValid() ? std::optional<QDateTime>(when) : std::nullopt;
    QCOMPARE(settingsDateText(value, language), text);
}

// "option" is what the page passes in, and for a switch it is the new state as "true" or "false".
// "field" is the name in the settings JSON and "value" its expected text form. A row needs a value
// that differs from the default, or the test could not tell a change from no change.
void TstSettingsViewModel::changesReachTheControllerAndPersist_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("isToggle");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    QTest::newRow("backend") << "player-backend" << false << "vlc" << "playerBackend" << "vlc";
    QTest::newRow("decoding") << "software-decoding" << false << "false" << "softwareDecoding" << "false";
    QTest::newRow("duration") << "controls-duration" << false << "8" << "controlsAutoHideSeconds" << "8";
    QTest::newRow("resume") << "resume-behavior" << false << "never" << "resumeBehavior" << "never";
    QTest::newRow("fit") << "video-fit" << false << "ratio16x9" << "videoFit" << "ratio16x9";
    QTest::newRow("speed") << "playback-speed" << false << "1.25" << "playbackSpeed" << "1.25";
    QTest::newRow("subtitle colour") << "subtitle-text-color" << false << "black" << "subtitleTextColor" << "black";
    QTest::newRow("theme") << "theme" << false << "oled" << "themeMode" << "oled";
    QTest::newRow("layout") << "display-mode" << false << "tv" << "displayMode" << "tv";
    QTest::newRow("refresh") << "refresh-policy" << false << "manual" << "refreshPolicy" << "manual";
    QTest::newRow("recent limit") << "recent-limit" << false << "25" << "recentLimit" << "25";
    QTest::newRow("guide limit") << "guide-limit" << false << "200" << "guideLimitMiB" << "200";
    QTest::newRow("live sort") << "live-sort" << false << "zToA" << "liveSort" << "zToA";
    QTest::newRow("movie sort") << "movie-sort" << false << "aToZ" << "movieSort" << "aToZ";
    QTest::newRow("series sort") << "series-sort" << false << "oldest" << "seriesSort" << "oldest";
    QTest::newRow("full screen") << "auto-fullscreen" << true << "false" << "autoFullscreen" << "false";
    QTest::newRow("shadow") << "subtitle-shadow" << true << "false" << "subtitleShadow" << "false";
    QTest::newRow("animation") << "startup-animation" << true << "false" << "startupAnimation" << "false";
    QTest::newRow("recent movies") << "recent-movies" << true << "false" << "showRecentMovies" << "false";
    QTest::newRow("recent series") << "recent-series" << true << "false" << "showRecentSeries" << "false";
}

// Follows one change the whole way: the view model accepts it, the controller holds it after
// exactly one revision, the page shows it, and a new start reads it back with the other fields
// untouched.
void TstSettingsViewModel::changesReachTheControllerAndPersist()
{
    QFETCH(QString, key);
    QFETCH(bool, isToggle);
    QFETCH(QString, option);
    QFETCH(QString, field);
    QFETCH(QString, value);

    SettingsUiFixture f;
    f.start();
    const AppSettings before = f.controller->settings();
    // Guards the table itself. If a default ever became equal to the row's value, the later checks
    // would pass without anything having been written, so the row fails here instead.
    QVERIFY(stored(before, field) != value);
    {
        // The inner block destroys the view model and its model tester before f.rebuild() replaces
        // the services, so neither is left holding the old ones.
        SettingsViewModel vm;
        QAbstractItemModelTester sourceRows(vm.sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        vm.setServices(f.services.get());
        const int revision = f.controller->settingsRevision();
        // A true result only means that the change was accepted. The write may still be running,
        // so the next line waits for saving() to drop before the controller is examined.
        QVERIFY(isToggle ? vm.setToggle(key, option == QLatin1String("true")) : vm.choose(key, option));
        QTRY_VERIFY(!vm.saving());
        // Exactly one step: a change that is applied twice, or that brings a second field along in
        // its own write, would raise the revision further.
        QCOMPARE(f.controller->settingsRevision(), revision + 1);
        QCOMPARE(stored(f.controller->settings(), field), value);
        if (isToggle)
            QCOMPARE(vm.toggle(key).value("checked").toBool(), option == QLatin1String("true"));
        else
            QCOMPARE(vm.choice(key).value("fieldKey").toString(), key + u'-' + value);
        QVERIFY(vm.message().isEmpty());
    }
    // Another start reads it back from the stored preferences.
    f.rebuild();
    f.start();
    QCOMPARE(stored(f.controller->settings(), field), value);
    // And every other field kept its value.
    JsonObject a = before.toJson().object();
    // Both objects are read as ordered name and value pairs, and the same toJson() produced them,
    // so position i holds the same field in each. The size comparison below must come first,
    // because b is indexed with a's size.
    JsonObject b = f.controller->settings().toJson().object();
    QCOMPARE(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != field)
            QVERIFY2(a[i].second == b[i].second, qPrintable(a[i].first));
    }
}

// The language sits among the choices of the page but takes another path: choose() hands it to the
// controller's language, which leaves the settings revision where it was, yet it still has to
// survive a restart.
void TstSettingsViewModel::languageGoesThroughSetLanguage()
{
    SettingsUiFixture f;
    f.start();
    SettingsViewModel vm;
    QAbstractItemModelTester sourceRows(vm.sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    const int revision = f.controller->settingsRevision();
    QVERIFY(vm.choose("app-language", "en"));
    QCOMPARE(f.controller->language(), QStringLiteral("en"));
    QCOMPARE(f.controller->settingsRevision(), revision); // not a settings record change
    QCOMPARE(vm.choice("app-language").value("fieldKey").toString(), QStringLiteral("app-language-en"));
    // A language outside the two offered is refused with false, and since the restart below reads
    // English, the refused call has not replaced the earlier choice.
    QVERIFY(!vm.choose("app-language", "de"));
    // The language write does not show in the settings revision, so the test waits for the
    // controller to become idle. Rebuilding earlier could start the next run before the new
    // language had been stored.
    QTRY_VERIFY(f.controller->idle());
    f.rebuild();
    f.start();
    QCOMPARE(f.controller->language(), QStringLiteral("en"));
}

// choose() and setToggle() accept only what the page currently shows. Every refusal returns false
// and must happen before anything reaches the preferences, which the write count proves more
// directly than the settings alone.
void TstSettingsViewModel::optionsNotOfferedAreRefused()
{
    SettingsUiFixture f;
    f.start();
    SettingsViewModel vm;
    QAbstractItemModelTester sourceRows(vm.sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    // Taken after start(), so writes made while starting up do not count against the refused
    // changes.
    const int writes = f.prefs->writeCount();
    QVERIFY(!vm.choose("controls-duration", "7"));  // only the stored value is offered beyond the list
    QVERIFY(!vm.choose("theme", "Navy"));           // names are exact
    QVERIFY(!vm.choose("player-backend", "mx"));    // not offered on this page
    QVERIFY(!vm.choose("nothing", "x"));
    QVERIFY(!vm.setToggle("nothing", true));
    QCOMPARE(f.prefs->writeCount(), writes);
    // The fixture started without stored settings, so the controller has to equal a
    // default-constructed record still, in every field.
    QCOMPARE(f.controller->settings(), AppSettings());
}

// save() allows one write at a time. A change arriving meanwhile is dropped with false, not
// queued, and the flag that blocks the controls has to be lowered after success and after failure
// alike.
void TstSettingsViewModel::writeWhileSavingIsIgnoredAndFailureIsShown()
{
    SettingsUiFixture f;
    f.start();
    SettingsViewModel vm;
    QAbstractItemModelTester sourceRows(vm.sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());

    // A second change while the first write runs is ignored.
    AppSettings::Changes first;
    first.themeMode = AppThemeMode::oled;
    // The task starts running at once and is kept, not awaited, so saving() is already true on the
    // next line. The calls that follow arrive in the middle of the write.
    auto firstTask = vm.save(first);
    QVERIFY(vm.saving());
    QVERIFY(!vm.choose("theme", "charcoal"));
    QVERIFY(!vm.setToggle("subtitle-shadow", false));
    // Even an empty set of changes is turned away while a write runs. The refused task completes
    // straight away, so awaiting it does not wait for the first one.
    QVERIFY(await(vm.save(AppSettings::Changes{})) == false);
    QVERIFY(await(std::move(firstTask)));
    QVERIFY(!vm.saving());
    // The refused calls asked for charcoal and for no shadow. Finding oled and true here shows
    // that they were not carried out late, once the first write had ended.
    QCOMPARE(f.controller->settings().themeMode, AppThemeMode::oled);
    QCOMPARE(f.controller->settings().subtitleShadow, true);

    // A failed write ends in the notice and frees the controls again.
    f.prefs->setFailWrites(true);
    // The language is switched before the spy exists, so the single notice counted below can only
    // come from the failed save. It also makes that notice English.
    f.controller->setLanguage(QStringLiteral("en"));
    QSignalSpy notices(&vm, &SettingsViewModel::notice);
    AppSettings::Changes second;
    second.videoFit = VideoFitPreference::fill;
    QVERIFY(!await(vm.save(second)));
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Could not save the preference. Please try again."));
    QVERIFY(!vm.saving());
}

// Covers the state of the refresh buttons and the notice each action ends with: success, failed
// download, cleared history and failed write. takeFirst() removes the notice it reads, so each
// step sees its own notice and not that of the step before.
void TstSettingsViewModel::refreshAndHistoryActions()
{
    SettingsUiFixture f;
    f.start();
    f.controller->setLanguage(QStringLiteral("en"));
    SettingsViewModel vm;
    QAbstractItemModelTester sourceRows(vm.sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    vm.setSourcesMode(true);
    // Nothing to refresh without an active source.
    QVERIFY(!vm.hasActiveSource());
    QVERIFY(!vm.canRefreshCatalog());
    QVERIFY(!vm.canRefreshEpg());
    QCOMPARE(vm.lastCatalogUpdateText(), QStringLiteral("Not updated yet"));
    QCOMPARE(vm.selectedSourceText(), QString());

    f.addSources({"a"});
    QVERIFY(vm.canRefreshCatalog());
    QVERIFY(vm.canRefreshEpg());
    QCOMPARE(vm.selectedSourceText(), QStringLiteral("Selected list: a"));
    // The fixture's clock stands at noon today.
    QCOMPARE(vm.lastCatalogUpdateText(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + " · 12:00");

    QSignalSpy notices(&vm, &SettingsViewModel::notice);
    // The count is taken as a starting point because requests for this source may already have
    // been made when it was added. Only the one request of the refresh is meant to be counted.
    const int hits = f.hitsOf("a");
    // Kept unawaited so that the running state can be checked: the button is disabled, which
    // prevents a second refresh, and its text changes to the progress form until the task ends.
    auto running = vm.runRefreshCatalog();
    QVERIFY(vm.refreshingCatalog());
    QVERIFY(!vm.canRefreshCatalog());
    QCOMPARE(vm.refreshCatalogText(), QStringLiteral("Refreshing playlist…"));
    await(std::move(running));
    QCOMPARE(f.hitsOf("a"), hits + 1);
    QCOMPARE(notices.takeFirst().at(0).toString(), QStringLiteral("Playlist updated."));
    QCOMPARE(vm.refreshCatalogText(), QStringLiteral("Refresh playlist now"));

    // A failed download shows the controller's banner text.
    f.networkDown = true;
    await(vm.runRefreshCatalog());
    QVERIFY(f.controller->error().has_value());
    // Read through the optional, which the line above has shown to hold a value. The notice and
    // the banner must carry the same text, so the user is not told two different reasons.
    QCOMPARE(notices.takeFirst().at(0).toString(), *f.controller->error());
    QVERIFY(!vm.refreshingCatalog());

    // Clearing the history, then a failed write of it.
    await(vm.runClearHistory());
    QCOMPARE(notices.takeFirst().at(0).toString(), QStringLiteral("Watch history cleared."));
    // Writes fail only from here on, after the clearing that had to succeed. The controller's
    // outcome decides the text, and the flag must be down again afterwards so that the action can
    // be repeated.
    f.prefs->setFailWrites(true);
    await(vm.runClearHistory());
    QCOMPARE(notices.takeFirst().at(0).toString(),
             QStringLiteral("Could not save cleared watch history. Please try again."));
    QVERIFY(!vm.clearingHistory());
}

// Walks through the folder choice in the order a user may meet it: cancelled, chosen, opened
// again, failed, and finally without any bridge. In every case but the second, the stored folder
// has to stay as it was.
void TstSettingsViewModel::recordingFolder()
{
    SettingsUiFixture f;
    f.start();
    f.controller->setLanguage(QStringLiteral("en"));
    SettingsViewModel vm;
    QAbstractItemModelTester sourceRows(vm.sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    QVERIFY(!vm.hasRecordingFolder());
    QCOMPARE(vm.recordingFolderText(), QStringLiteral("No recording folder selected"));
    QCOMPARE(vm.chooseFolderText(), QStringLiteral("Choose recording folder"));

    // Cancelled: nothing stored.
    await(vm.runChooseFolder());
    QCOMPARE(f.backend.count("chooseRecordingFolder"), 1);
    // With no folder stored, the picker is asked to start nowhere in particular, and this is
    // passed as a null value and not as an empty text.
    QVERIFY(f.backend.arguments.last()[u"initialUri"].isNull());
    QVERIFY(!vm.hasRecordingFolder());

    // Chosen: address and label stored together, and kept across a restart.
    f.backend.folderAnswer = JsonValue(JsonObject{{QStringLiteral("uri"), QStringLiteral("file:///home/u/Videos")},
                                                  {QStringLiteral("label"), QStringLiteral("Videos")}});
    // The address is what the application stores and passes on, while the label is what the page
    // shows. A stored folder also turns the button's text from "Choose" into "Change".
    await(vm.runChooseFolder());
    QCOMPARE(f.controller->settings().recordingFolderUri, std::optional<QString>(QStringLiteral("file:///home/u/Videos")));
    QCOMPARE(vm.recordingFolderText(), QStringLiteral("Videos"));
    QCOMPARE(vm.chooseFolderText(), QStringLiteral("Change recording folder"));
    // The next choice starts from the stored folder.
    f.backend.folderAnswer = JsonValue();
    // A null answer means that the user cancelled. The interest here is in the argument that was
    // sent: it now holds the address stored a moment ago.
    await(vm.runChooseFolder());
    QCOMPARE(f.backend.arguments.last()[u"initialUri"].toString(), QStringLiteral("file:///home/u/Videos"));

    // A bridge error shows its text; the stored folder stays.
    QSignalSpy notices(&vm, &SettingsViewModel::notice);
    // A failure is entered under the name of the bridge call together with the error code it
    // should report. The view model translates that code into the text of the current language.
    f.backend.failures.insert("chooseRecordingFolder", "no_picker");
    await(vm.runChooseFolder());
    QCOMPARE(notices.takeFirst().at(0).toString(),
             QStringLiteral("This device has no folder picker. Enable or install a system Files app."));
    QVERIFY(!vm.choosingFolder());

    f.rebuild();
    f.start();
    QCOMPARE(f.controller->settings().recordingFolderLabel, std::optional<QString>(QStringLiteral("Videos")));

    // Without a bridge implementation.
    ServicesFixture bare;
    // This second fixture has a controller of its own, which was never switched to English. That
    // is why the text expected below is Turkish although the first controller in this test speaks
    // English.
    lumora::test::await(bare.controller->initialize());
    SettingsViewModel lonely;
    lonely.setServices(bare.services.get());
    QSignalSpy lonelyNotices(&lonely, &SettingsViewModel::notice);
    await(lonely.runChooseFolder());
    QCOMPARE(lonelyNotices.takeFirst().at(0).toString(),
             QStringLiteral("Bu özellik Android ve Windows uygulamalarında kullanılabilir."));
}

// Checks the rows of the sources page and, above all, how they change. Selecting or removing a
// source must appear as a small change to the model, because a reset would rebuild every row and
// lose the focus.
void TstSettingsViewModel::sourcesAndSelection()
{
    SettingsUiFixture f;
    f.start();
    SettingsViewModel vm;
    QAbstractItemModelTester sourceRows(vm.sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    vm.setSourcesMode(true);
    QVERIFY(vm.sources().isEmpty());
    f.addSources({"a", "b"});
    // A copy of the list at this moment. Later checks call vm.sources() again, since this copy
    // does not follow the controller.
    auto rows = vm.sources();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].toMap().value("id").toString(), QStringLiteral("a"));
    QCOMPARE(rows[1].toMap().value("name").toString(), QStringLiteral("b"));
    QCOMPARE(rows[1].toMap().value("active").toBool(), true); // the last added is shown
    QCOMPARE(rows[0].toMap().value("active").toBool(), false);
    // Maps each source's id to its name. The fixture uses the same text for both, so the pairs
    // look doubled.
    QCOMPARE(vm.sourceNames(), (QVariantMap{{"a", "a"}, {"b", "b"}}));
    // Every source's row says what its list held and when it came, not only the one on screen.
    for (const QVariant& row : rows) {
        // Only the beginning is compared, because the time of the update follows it and depends on
        // the day the test runs.
        QVERIFY2(row.toMap().value("detail").toString().startsWith(QStringLiteral("2 kanal · Güncellendi: ")),
                 qPrintable(row.toMap().value("detail").toString()));
    }

    // Choosing a source changes two rows in place: the rows (and the focus on them) stay.
    QSignalSpy resets(vm.sourceModel(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(vm.sourceModel(), &QAbstractItemModel::rowsRemoved);
    vm.selectSource(QStringLiteral("a"));
    // selectSource() returns no task to await, so the test polls, first for the controller's
    // active id and then for the row's mark. The two may change at different moments.
    QTRY_COMPARE(f.controller->activeId(), std::optional<QString>(QStringLiteral("a")));
    QTRY_VERIFY(vm.sources()[0].toMap().value("active").toBool());
    QVERIFY(!vm.sources()[1].toMap().value("active").toBool());
    // The resets are counted only once the controller is idle, so updates that arrive late in the
    // switch are included in the check.
    QTRY_VERIFY(f.controller->idle());
    QCOMPARE(resets.count(), 0);
    QCOMPARE(vm.sourceModel()->rows(), vm.sources());

    // Removing goes through the shell; the list follows the controller, one row removed.
    await(f.controller->removeSource(QStringLiteral("a")));
    QCOMPARE(keysOf(vm.sources()).size(), 1);
    QCOMPARE(vm.sources()[0].toMap().value("id").toString(), QStringLiteral("b"));
    QCOMPARE(resets.count(), 0);
    // Exactly one removal signal together with no reset shows that the model took out the single
    // row of "a" and left the row of "b" in place.
    QCOMPARE(removals.count(), 1);
    QCOMPARE(vm.sourceModel()->rowCount(), 1);
}

// "detailStart" is the detail line up to its date, which is the same in every row and is added by
// the test. The pending and active flags decide the phase, and from it follow the action and
// whether the entry can be deleted.
void TstSettingsViewModel::recordingEntries_data()
{
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("detailStart");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("canDelete");
    QTest::addColumn<QString>("errorText");

    QTest::newRow("saved") << false << false << "" << "saved" << "Saved · 1.5 MB · " << "play" << false << "";
    QTest::newRow("waiting") << true << false << "" << "pending" << "Waiting to save · 1.5 MB · " << "retry" << true
                             << "";
    QTest::newRow("waiting with error")
        << true << false << "verification_failed" << "pending" << "Waiting to save · 1.5 MB · " << "retry" << true
        << "The saved copy could not be verified. The original is kept; retry from Settings.";
    // Both flags are set here, and active wins: the phase is "recording", not "pending". Such an
    // entry offers no action and cannot be deleted, although a merely pending one can.
    QTest::newRow("recording") << true << true << "" << "recording" << "Recording · 1.5 MB · " << "" << false << "";
}

// Calls recordingEntry() directly, without a view model or a bridge, so a failure here points at
// the mapping from one file to its row and nothing else.
void TstSettingsViewModel::recordingEntries()
{
    QFETCH(bool, pending);
    QFETCH(bool, active);
    QFETCH(QString, errorCode);
    QFETCH(QString, phase);
    QFETCH(QString, detailStart);
    QFETCH(QString, action);
    QFETCH(bool, canDelete);
    QFETCH(QString, errorText);

    RecordingFile file;
    file.id = QStringLiteral("r1");
    file.fileName = QStringLiteral("News 2025-03-05.mkv");
    // 1572864 / (1024 * 1024) = 1.5, which the page prints as "1.5 MB". The unit label is MB
    // although the divisor is the binary one.
    file.bytes = 1572864; // 1.5 MiB
    file.pending = pending;
    file.active = active;
    file.createdAt = QDateTime(QDate(2025, 3, 5), QTime(14, 7));
    // For an empty column the field stays as constructed, which stands for a recording that has no
    // error. Its error text has to be empty then.
    if (!errorCode.isEmpty())
        file.errorCode = errorCode;
    const QVariantMap entry = recordingEntry(file, QStringLiteral("en"));
    QCOMPARE(entry.value("phase").toString(), phase);
    // For the first row this gives "Saved · 1.5 MB · 05.03.2025 · 14:07", with the date in the
    // same form as on the settings pages.
    QCOMPARE(entry.value("detail").toString(), detailStart + "05.03.2025 · 14:07");
    QCOMPARE(entry.value("action").toString(), action);
    QCOMPARE(entry.value("canDelete").toBool(), canDelete);
    QCOMPARE(entry.value("errorText").toString(), errorText);
    QCOMPARE(entry.value("fileName").toString(), file.fileName);
}

// Covers the states the list can be in: loading, empty, failed and filled. A name in the backend's
// "held" set makes that call wait until release(), which gives the test a moment in which a fetch
// is under way.
void TstSettingsViewModel::recordingsListStates()
{
    SettingsUiFixture f;
    f.start();
    RecordingsViewModel vm;
    QAbstractItemModelTester entryRows(vm.entryModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());

    // Loading, then empty.
    f.backend.held = {"listRecordings"};
    auto loading = vm.runReload();
    // While the fetch runs the list has no entries, but empty() must stay false. Otherwise the
    // page would claim that there are no recordings before it knows.
    QVERIFY(vm.loading());
    QVERIFY(!vm.empty());
    // Has to come before the await below, which would otherwise wait for an answer that is being
    // held back.
    f.backend.release();
    await(std::move(loading));
    QVERIFY(!vm.loading());
    QVERIFY(vm.empty());
    f.backend.held.clear();

    // An error shows the bridge's text for its code.
    f.backend.failures.insert("listRecordings", "permission_revoked");
    await(vm.runReload());
    // A failed fetch is not an empty list either. The page has an error to show, and saying "no
    // recordings" would contradict its promise that the waiting recording is kept.
    QVERIFY(!vm.empty());
    QCOMPARE(vm.errorText(),
             QStringLiteral("Klasör izni kayboldu. Ayarlardan klasörü yeniden seçin. Bekleyen kayıt korunuyor."));
    f.backend.failures.clear();

    // A later fetch wins over an earlier one still running.
    f.backend.recordings = {{"r1", "one.mkv", 10, false, false, 0, {}}};
    f.backend.held = {"listRecordings"};
    // This first fetch starts while the call is held, so it stays open. Clearing "held" afterwards
    // affects only later calls, which lets the second fetch overtake it.
    auto stale = vm.runReload();
    f.backend.held.clear();
    f.backend.recordings.push_back({"r2", "two.mkv", 20, true, false, 0, {}});
    await(vm.runReload());
    QCOMPARE(vm.entries().size(), 2);
    // Emptied so that the late answer cannot look right by accident. Whether it reports the one
    // entry from when it was asked or none from when it is released, neither equals the two
    // entries that must remain.
    f.backend.recordings.clear();
    f.backend.release();
    await(std::move(stale));
    QCOMPARE(vm.entries().size(), 2);
    QVERIFY(vm.errorText().isEmpty());
}

// Retrying needs a stored folder, asks the bridge to finalize the recording, and fetches the list
// again whatever the outcome. The four parts cover no folder, still waiting, saved, and a call
// that fails outright.
void TstSettingsViewModel::retryFlows()
{
    SettingsUiFixture f;
    f.start();
    f.controller->setLanguage(QStringLiteral("en"));
    f.backend.recordings = {{"r1", "one.mkv", 10, true, false, 0, {}}};
    RecordingsViewModel vm;
    QAbstractItemModelTester entryRows(vm.entryModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    await(vm.runReload());
    QSignalSpy notices(&vm, &RecordingsViewModel::notice);

    // Without a stored folder: the folder-required text and no call to the bridge.
    const int calls = int(f.backend.calls.size());
    await(vm.runRetry(QStringLiteral("r1")));
    QCOMPARE(notices.takeFirst().at(0).toString(), QStringLiteral("Choose a recording folder in Settings first."));
    QCOMPARE(int(f.backend.calls.size()), calls);
    QVERIFY(!vm.busy());

    // With a folder, still waiting afterwards: the text for its code, and the list fetched again.
    f.setFolder(QStringLiteral("file:///media/rec"), QStringLiteral("rec"));
    // This makes the call itself succeed but leave the recording pending with a code. It differs
    // from an entry in "failures", used at the end of this test, which makes the call fail.
    f.backend.finalizeError = QStringLiteral("verification_failed");
    const int lists = f.backend.count("listRecordings");
    await(vm.runRetry(QStringLiteral("r1")));
    // The last call is the new listRecordings, so the finalize call is second to last. The
    // arguments are recorded in step with the calls, and the same position therefore holds its
    // parameters.
    QCOMPARE(f.backend.calls.at(f.backend.calls.size() - 2), QStringLiteral("finalizeRecording"));
    const JsonValue& args = f.backend.arguments.at(f.backend.arguments.size() - 2);
    QCOMPARE(args[u"id"].toString(), QStringLiteral("r1"));
    QCOMPARE(args[u"folderUri"].toString(), QStringLiteral("file:///media/rec"));
    QCOMPARE(notices.takeFirst().at(0).toString(),
             QStringLiteral("The saved copy could not be verified. The original is kept; retry from Settings."));
    QCOMPARE(f.backend.count("listRecordings"), lists + 1);
    // The text appears in the row too, not only in the notice, because the list fetched afterwards
    // now carries the code of the recording.
    QCOMPARE(vm.entries().at(0).toMap().value("errorText").toString(),
             QStringLiteral("The saved copy could not be verified. The original is kept; retry from Settings."));

    // Saved on the next try: no notice, and the row now offers Play.
    f.backend.finalizeError.clear();
    await(vm.runRetry(QStringLiteral("r1")));
    // The spy is empty beforehand, since takeFirst() removed the notices of both earlier attempts.
    // A count of 0 therefore means that success stays silent.
    QCOMPARE(notices.count(), 0);
    QCOMPARE(vm.entries().at(0).toMap().value("action").toString(), QStringLiteral("play"));

    // A bridge failure shows its text; the list is still fetched again.
    f.backend.failures.insert("finalizeRecording", "busy");
    await(vm.runRetry(QStringLiteral("r1")));
    QCOMPARE(notices.takeFirst().at(0).toString(), QStringLiteral("A recording operation is already in progress."));
    QCOMPARE(f.backend.calls.last(), QStringLiteral("listRecordings"));
}

void TstSettingsViewModel::playAndDelete()
{
    SettingsUiFixture f;
    f.start();
    f.controller->setLanguage(QStringLiteral("en"));
    // The values are the id, the file name, the size in bytes, then the pending and active flags.
    // "r1" is a saved recording and "r2" one still waiting.
    f.backend.recordings = {{"r1", "saved.mkv", 10, false, false, 0, {}}, {"r2", "waiting.mkv", 10, true, false, 0, {}}};
    RecordingsViewModel vm;
    QAbstractItemModelTester entryRows(vm.entryModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    await(vm.runReload());
    QSignalSpy plays(&vm, &RecordingsViewModel::playRequested);
    QSignalSpy notices(&vm, &RecordingsViewModel::notice);

    // Playing asks the bridge to resolve the recording first, and only then emits playRequested
    // with the id and the file name. The view model does not start a player itself.
    await(vm.runPlay(QStringLiteral("r1")));
    QCOMPARE(plays.count(), 1);
    QCOMPARE(plays.at(0).at(0).toString(), QStringLiteral("r1"));
    QCOMPARE(plays.at(0).at(1).toString(), QStringLiteral("saved.mkv"));

    // A resolved address for another id is not trusted: nothing plays.
    f.backend.resolvedId = QStringLiteral("other");
    await(vm.runPlay(QStringLiteral("r1")));
    // Still the one request from before: the mismatch of ids was noticed before the signal was
    // emitted, and a notice took its place.
    QCOMPARE(plays.count(), 1);
    QCOMPARE(notices.takeFirst().at(0).toString(), QStringLiteral("This recording is missing or cannot be opened safely."));

    // Deleting a waiting recording; the list is fetched again without it.
    await(vm.runDiscard(QStringLiteral("r2")));
    QCOMPARE(f.backend.count("discardPendingRecording"), 1);
    // The test does not reload here. The list is shorter because runDiscard() fetches it again by
    // itself.
    QCOMPARE(vm.entries().size(), 1);
    QCOMPARE(notices.count(), 0);
    // A bridge refusal shows its text.
    f.backend.failures.insert("discardPendingRecording", "invalid_arguments");
    await(vm.runDiscard(QStringLiteral("r1")));
    QCOMPARE(notices.takeFirst().at(0).toString(),
             QStringLiteral("The operation could not finish. Any pending recording is kept; retry from Settings."));
    // The refused recording keeps its row, so a failed deletion never makes an entry vanish from
    // the page while its file is still there.
    QCOMPARE(vm.entries().size(), 1);
}

// runAction() is what the row's single button calls. It looks up the entry's phase and starts
// playing or retrying, or does nothing for an entry that offers no action and for an unknown id.
void TstSettingsViewModel::rowActionFollowsThePhase()
{
    SettingsUiFixture f;
    f.start();
    // A stored folder is needed because retrying "r2" would otherwise stop with a notice and never
    // reach the finalize call counted below.
    f.setFolder(QStringLiteral("file:///media/rec"), QStringLiteral("rec"));
    f.backend.recordings = {{"r1", "saved.mkv", 10, false, false, 0, {}},
                            {"r2", "waiting.mkv", 10, true, false, 0, {}},
                            {"r3", "live.mkv", 10, false, true, 0, {}}};
    RecordingsViewModel vm;
    QAbstractItemModelTester entryRows(vm.entryModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    await(vm.runReload());
    QSignalSpy plays(&vm, &RecordingsViewModel::playRequested);
    vm.runAction(QStringLiteral("r3")); // still recording: nothing to do
    vm.runAction(QStringLiteral("unknown"));
    // Checked without waiting: neither call may have started anything, and so the model is not
    // busy even for a moment.
    QVERIFY(!vm.busy());
    QCOMPARE(f.backend.count("resolveRecordingPlayback") + f.backend.count("finalizeRecording"), 0);
    vm.runAction(QStringLiteral("r1"));
    QTRY_COMPARE(plays.count(), 1);
    // Waiting for the signal alone is not enough. An action begun while another is running is
    // ignored, so "r2" would be dropped if the play action had not fully ended.
    QTRY_VERIFY(!vm.busy());
    vm.runAction(QStringLiteral("r2"));
    QTRY_COMPARE(f.backend.count("finalizeRecording"), 1);
    QTRY_VERIFY(!vm.busy());
    QCOMPARE(plays.count(), 1);
}

// One busy state covers retrying, playing and deleting alike, even for different recordings. An
// action that arrives meanwhile ends at once without a bridge call and is not made up for later.
void TstSettingsViewModel::actionsDoNotOverlap()
{
    SettingsUiFixture f;
    f.start();
    f.setFolder(QStringLiteral("file:///media/rec"), QStringLiteral("rec"));
    f.backend.recordings = {{"r1", "a.mkv", 10, true, false, 0, {}}, {"r2", "b.mkv", 10, false, false, 0, {}}};
    RecordingsViewModel vm;
    QAbstractItemModelTester entryRows(vm.entryModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    await(vm.runReload());
    f.backend.held = {"finalizeRecording"};
    auto retrying = vm.runRetry(QStringLiteral("r1"));
    QVERIFY(vm.busy());
    // "r2" is saved and could be played at any other time, which makes the running retry of "r1"
    // the only reason for the refusal. The deletion after it is aimed at the very recording being
    // finalized.
    await(vm.runPlay(QStringLiteral("r2")));
    await(vm.runDiscard(QStringLiteral("r1")));
    QCOMPARE(f.backend.count("resolveRecordingPlayback"), 0);
    QCOMPARE(f.backend.count("discardPendingRecording"), 0);
    f.backend.held.clear();
    // Lets the held call answer. Without it the await below could not finish, as the retry is
    // still waiting for the bridge.
    f.backend.release();
    await(std::move(retrying));
    QVERIFY(!vm.busy());
}

// The list needs unlocking only when a PIN exists and the parent session is locked. The view model
// is never reloaded here, so its answer has to follow the security state directly.
void TstSettingsViewModel::parentalPinGuardsTheList()
{
    SettingsUiFixture f;
    f.start();
    lumora::test::await(f.security->initialize());
    RecordingsViewModel vm;
    QAbstractItemModelTester entryRows(vm.entryModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    QVERIFY(!vm.parentUnlockNeeded());
    QVERIFY(lumora::test::await(f.security->setupParentalPin(QStringLiteral("1234"), QStringLiteral("1234"))).ok());
    // Locked explicitly, so that the result does not depend on whether setting up the PIN leaves
    // the session open.
    f.security->lockParentSession();
    QVERIFY(vm.parentUnlockNeeded());
    QVERIFY(lumora::test::await(f.security->unlockParent(QStringLiteral("1234"))).ok());
    QVERIFY(!vm.parentUnlockNeeded());
}

void TstSettingsViewModel::aboutAndLicences()
{
    SettingsUiFixture f;
    f.start();
    SettingsViewModel vm;
    QAbstractItemModelTester sourceRows(vm.sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    vm.setServices(f.services.get());
    QCOMPARE(vm.versionText(), QStringLiteral("Lumora IPTV · 0.3.6"));
    const QString turkish = vm.demoCredit();
    QVERIFY(turkish.startsWith(QStringLiteral("Demo filmi: ")));
    QVERIFY(turkish.endsWith(QStringLiteral("Demo isteğe bağlıdır.")));
    f.controller->setLanguage(QStringLiteral("en"));
    const QString english = vm.demoCredit();
    QVERIFY(english.startsWith(QStringLiteral("Demo film: ")));
    QVERIFY(english.endsWith(QStringLiteral("The demo is optional.")));
    // The credit names what the shipped demo's credits file says.
    QFile credits(QStringLiteral(LUMORA_SOURCE_DIR "/app/assets/demo/CREDITS.md"));
    // The path is built from the source directory fixed at compile time, so the test needs the
    // source tree to be present where it runs.
    QVERIFY(credits.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(credits.readAll());
    for (const char* part : {"Big Buck Bunny", "2008", "Blender Foundation", "www.bigbuckbunny.org", "CC BY 3.0"}) {
        // Each part must appear in the English text, the Turkish text and the credits file. A
        // change to the demo film's details in just one of the three fails here, and the message
        // names the part concerned.
        QVERIFY2(english.contains(QLatin1String(part)), part);
        QVERIFY2(turkish.contains(QLatin1String(part)), part);
        QVERIFY2(text.contains(QLatin1String(part)), part);
    }

    LicencesModel licences;
    QStringList lines;
    const auto list = licences.libraries();
    for (const auto& entry : list) {
        const QVariantMap map = entry.toMap();
        lines.append(map.value("name").toString() + " " + map.value("licence").toString());
    }
    // The whole list is compared in order, each line being the name and the licence joined by a
    // space. Adding, removing or moving a library on the licences page needs the same change here.
    QCOMPARE(lines, QStringList({"Qt LGPL-3.0-only", "libmpv GPL-2.0-or-later / LGPL-2.1-or-later",
                                 "OpenSSL Apache-2.0", "zlib Zlib", "QCoro MIT", "simdjson Apache-2.0",
                                 "QtKeychain BSD-3-Clause"}));
    // qVersion() reports the Qt library loaded at run time, which can differ from the one the
    // program was compiled against. The page has to show the loaded one.
    QCOMPARE(licences.qtVersion(), QString::fromLatin1(qVersion()));
}

// Supplies main() with an application object, whose event loop the awaited tasks and the QTRY
// macros depend on. The moc file is included after it because the class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_MAIN(TstSettingsViewModel)
#include "tst_settings_view_model.moc"
