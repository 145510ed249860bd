// The shell and root view rules over the real controller and security controller (in-memory
// stores, loopback provider): sections and what they show, the banner, the source-change flows
// behind the parental PIN, the demo, the desktop lifecycle, Back while locked and the parental
// check before the player.

#include "common/services_fixture.h"
#include "task_wait.h"
#include "ui/platform/motion_preference.h"
#include "ui/shell/app_shell_model.h"
#include "ui/shell/root_view_model.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;
using lumora::test::await;

namespace {

// Parental PIN, passed to setupParentalPin() and unlockParent(). kAppPin goes to setupAppPin() and
// unlockApp(). The two values differ, so mixing up the parental lock and the app lock cannot pass
// unnoticed.
const QString kPin = QStringLiteral("2468");
const QString kAppPin = QStringLiteral("1357");

// One fixture with both view models attached to the same services, so a change made through the
// controller or the security controller reaches the shell and the root alike. Member order
// matters: the models are declared after the fixture and are therefore destroyed before the
// services they point to.
struct Shell
{
    ServicesFixture f;
    AppShellModel shell;
    RootViewModel root;

    // Only connects the models. Nothing is initialised yet, so a test can look at the state before
    // start-up until it calls start().
    Shell()
    {
        shell.setServices(f.services.get());
        root.setServices(f.services.get());
    }
    // Runs start-up to its end, security first and the controller second. When it returns, both
    // have finished and root.ready() is true.
    void start()
    {
        await(f.security->initialize());
        await(f.controller->initialize());
    }
    // The playlist has to be in place before the add, because the controller fetches it while
    // adding. After the await the new source is the active one. This goes straight to the
    // controller, past the shell's own addSource() with its page and PIN prompt.
    void addSource(const QString& id, const QStringList& names, const QString& group = QStringLiteral("News"))
    {
        f.setPlaylist(id, names, group);
        await(f.controller->addSource(f.source(id)));
    }
    // A failing QVERIFY returns from this helper only, so the calling test carries on and fails
    // again at its next check that needs the PIN.
    void setParentalPin()
    {
        QVERIFY(await(f.security->setupParentalPin(kPin, kPin)).ok());
    }
    // Returns the id of the first item with this name, or an empty string when there is none. It
    // reads the catalog without a null check, so a source must have been added before the call.
    QString itemNamed(const QString& name) const
    {
        for (const MediaItemPtr& item : f.controller->catalog()->items)
            if (item->name == name)
                return item->id;
        return {};
    }
};

} // namespace

// Each test builds its own fixture, so no PIN, source or language carries over from one to the
// next. A slot ending in _data supplies the rows for the test of the same name without that
// suffix.
class TstShellModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartShowsSourcesThenEmptyHome();
    void laterStartsKeepTheSourcesSection();
    void addedOrRefreshedSourceSaysWhatArrived();
    void startupRunningShowsLoading();
    void libraryKeyFollowsSourceAndSection();
    void errorBannerRetryOnlyWithActiveSource();
    void sourceChangesAskParentalPinEveryTime_data();
    void sourceChangesAskParentalPinEveryTime();
    void addSourceTwiceOpensOnePage();
    void demoSwitchesToMoviesAlsoWhenAlreadyAdded();
    void demoFailureWithoutBannerShowsNotice();
    void removeConfirmationTexts_data();
    void removeConfirmationTexts();
    void sourceSwitcherListsAndSelects();
    void labelsAndNavigationOrder();
    void wideLayoutRule_data();
    void wideLayoutRule();
    void initialFocusRule_data();
    void initialFocusRule();
    void lifecycleLocksPausesAndRefreshes();
    void unlockRunsDueCheckOnce();
    void backWhileStartingOrLocked();
    void playChecksParentalControl();
    void settingsReachTheFrame();
    void motionPreferenceValues_data();
    void motionPreferenceValues();
};

void TstShellModels::firstStartShowsSourcesThenEmptyHome()
{
    Shell s;
    // Before start-up has finished: the Sources section.
    QCOMPARE(s.shell.section(), int(AppShellModel::SourcesSection));
    QCOMPARE(s.shell.content(), int(AppShellModel::SourcesContent));
    // The first start with no source lands on the welcome page, not on an empty list of sources.
    s.start();
    // Finishing start-up without a source moves the section from Sources to Live by itself. The
    // content is worked out separately: Live with no source gives the empty home page, while
    // Sources and Settings keep their own content.
    QCOMPARE(s.shell.section(), int(AppShellModel::LiveSection));
    QCOMPARE(s.shell.content(), int(AppShellModel::EmptyHomeContent));
    s.shell.navigate(AppShellModel::SourcesSection);
    QCOMPARE(s.shell.content(), int(AppShellModel::SourcesContent));
    s.shell.navigate(AppShellModel::SettingsSection);
    QCOMPARE(s.shell.content(), int(AppShellModel::SettingsContent));
    // Out-of-range sections are refused.
    s.shell.navigate(6);
    // Valid sections are 0 to 5, so 6 and -1 are the nearest values outside on either side. A
    // refused call leaves the section as it was, here Settings.
    s.shell.navigate(-1);
    QCOMPARE(s.shell.section(), int(AppShellModel::SettingsSection));
}

void TstShellModels::laterStartsKeepTheSourcesSection()
{
    Shell s;
    s.start();
    s.addSource(QStringLiteral("a"), {QStringLiteral("One")});
    // A start with a saved source: the described first section.
    AppShellModel again;
    // This model is attached after start-up is over and a source is active, so it keeps the
    // section it was built with. The move to Live belongs to a start that ends with no source.
    again.setServices(s.f.services.get());
    QCOMPARE(again.section(), int(AppShellModel::SourcesSection));
}

void TstShellModels::addedOrRefreshedSourceSaysWhatArrived()
{
    Shell s;
    s.start();
    s.f.controller->setLanguage(QStringLiteral("en"));
    QSignalSpy notices(&s.shell, &AppShellModel::notice);
    // After start() the section is already Live. Going to Sources first is what makes the later
    // check for Live show that the add changed the section.
    s.shell.navigate(AppShellModel::SourcesSection);
    s.f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One"), QStringLiteral("Two")});
    await(s.f.controller->addSource(s.f.source(QStringLiteral("a"))));
    // The notice need not have been sent by the time the add's await returns, so the count is
    // polled.
    QTRY_COMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("2 channels"));
    // The added source's library is on screen.
    QCOMPARE(s.shell.section(), int(AppShellModel::LiveSection));
    QCOMPARE(s.shell.content(), int(AppShellModel::LibraryContent));

    // A refresh says it again, in the current language; a plain switch of source does not.
    s.f.controller->setLanguage(QStringLiteral("tr"));
    // The same id is given a new playlist of three entries, so the refresh finds 3 where the first
    // load found 2, and the notice counts the whole list, not the one new entry.
    s.f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    await(s.f.controller->refresh());
    QTRY_COMPARE(notices.count(), 2);
    QCOMPARE(notices.at(1).at(0).toString(), QStringLiteral("3 kanal"));
    s.f.setPlaylist(QStringLiteral("b"), {QStringLiteral("Other")});
    await(s.f.controller->addSource(s.f.source(QStringLiteral("b"))));
    QTRY_COMPARE(notices.count(), 3);
    await(s.f.controller->selectSource(QStringLiteral("a")));
    // Runs the event loop for a moment so that a late notice would still be counted. Without it
    // the unchanged count of 3 would prove little.
    QTest::qWait(50);
    QCOMPARE(notices.count(), 3);

    // A list of films alone opens on Movies (not on an empty Live TV), also when added from Live TV.
    s.shell.navigate(AppShellModel::LiveSection);
    // Written by hand to get a list with a film and no channel: the single entry is counted as "1
    // film" and not as a channel, which is what sends the section from Live to Movies.
    s.f.playlists.insert(s.f.path(QStringLiteral("films")),
                         "#EXTM3U\n#EXTINF:-1 group-title=\"Movies\",Film\nhttp://media.example/films/film.mp4\n");
    await(s.f.controller->addSource(s.f.source(QStringLiteral("films"))));
    QTRY_COMPARE(notices.count(), 4);
    QCOMPARE(notices.at(3).at(0).toString(), QStringLiteral("1 film"));
    QCOMPARE(s.shell.section(), int(AppShellModel::MoviesSection));
    QCOMPARE(s.shell.content(), int(AppShellModel::LibraryContent));
}

void TstShellModels::startupRunningShowsLoading()
{
    Shell s;
    QSignalSpy changed(&s.shell, &AppShellModel::stateChanged);
    // Sections 0 to 3 are Live, Movies, Series and Favorites, the ones that need a library.
    // Sources (5) is left out because it shows its own page even before start-up.
    for (int section : {0, 1, 2, 3}) {
        s.shell.navigate(section);
        QCOMPARE(s.shell.content(), int(AppShellModel::LoadingContent));
    }
    QVERIFY(!s.root.ready());
    s.start();
    QVERIFY(changed.count() > 0);
    QCOMPARE(s.shell.content(), int(AppShellModel::EmptyHomeContent));
    QVERIFY(s.root.ready());
    // Ready and having a catalog are separate states: start-up is over, but there is no source to
    // load a catalog from.
    QVERIFY(!s.root.hasCatalog());

    // A source loading for the first time (no catalog yet) shows the loading view too.
    s.f.setPlaylist(QStringLiteral("slow"), {QStringLiteral("One")});
    // Holds the reply back for 300 ms, so the state in the middle of the add lasts long enough to
    // be checked.
    s.f.delays.insert(s.f.path(QStringLiteral("slow")), 300);
    // The task is kept and not awaited here, so the test can look at the shell while the load
    // runs. It must still be awaited before the fixture goes away.
    auto adding = s.f.controller->addSource(s.f.source(QStringLiteral("slow")));
    QTRY_VERIFY(s.f.controller->loading());
    QVERIFY(!s.f.controller->catalog());
    // No active source until the add completes: still the first-run page.
    QCOMPARE(s.shell.content(), int(AppShellModel::EmptyHomeContent));
    await(std::move(adding));
    QCOMPARE(s.shell.content(), int(AppShellModel::LibraryContent));
    QVERIFY(s.root.hasCatalog());
}

void TstShellModels::libraryKeyFollowsSourceAndSection()
{
    Shell s;
    s.start();
    s.addSource(QStringLiteral("a"), {QStringLiteral("One")});
    s.shell.navigate(AppShellModel::FavoritesSection);
    // The key is the source id, a colon and the section number: source "a" in Favorites (3) gives
    // "a:3". It changes when either part does.
    QCOMPARE(s.shell.libraryKey(), QStringLiteral("a:3"));
    // Favorites has no media kind of its own. It reports live together with the favorites flag, so
    // the flag has to be read along with the kind.
    QCOMPARE(s.shell.libraryKind(), int(MediaKind::live));
    QVERIFY(s.shell.libraryFavorites());
    s.shell.navigate(AppShellModel::SeriesSection);
    QCOMPARE(s.shell.libraryKind(), int(MediaKind::series));
    QVERIFY(!s.shell.libraryFavorites());
    s.addSource(QStringLiteral("b"), {QStringLiteral("Two")});
    // Adding "b" while Series (2) is shown changes only the source half of the key, from "a:2" to
    // "b:2". The new list does not pull the section away from Series here.
    QCOMPARE(s.shell.libraryKey(), QStringLiteral("b:2"));
}

void TstShellModels::errorBannerRetryOnlyWithActiveSource()
{
    Shell s;
    s.start();
    // Adding fails: a banner without an active source has no Retry.
    s.f.networkDown = true;
    s.f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One")});
    // A failed add is reported twice: as an exception to the caller that awaits it, and as the
    // error text behind the banner. The source does not become active, so there is nothing for
    // Retry to refresh.
    QVERIFY_THROWS_EXCEPTION(SourceException, await(s.f.controller->addSource(s.f.source(QStringLiteral("a")))));
    QVERIFY(!s.shell.errorText().isEmpty());
    QVERIFY(!s.shell.showRetry());
    s.shell.dismissError();
    QVERIFY(s.shell.errorText().isEmpty());

    // A refresh failing with a list on screen: the library stays, the banner offers Retry.
    s.f.networkDown = false;
    // The playlist set above is still registered, so the same add succeeds once the network is
    // back.
    await(s.f.controller->addSource(s.f.source(QStringLiteral("a"))));
    s.f.networkDown = true;
    // Unlike the failed add, a failed refresh lets no exception out of the await. The banner is
    // the only sign of it, and the old catalog stays.
    await(s.f.controller->refresh());
    s.shell.navigate(AppShellModel::LiveSection);
    QVERIFY(!s.shell.errorText().isEmpty());
    QVERIFY(s.shell.showRetry());
    QCOMPARE(s.shell.content(), int(AppShellModel::LibraryContent));

    // Retry refreshes the active source.
    s.f.networkDown = false;
    // Taken just before the retry, so the difference of one below counts the retry's request and
    // none of the earlier loads.
    const int hits = s.f.hitsOf(QStringLiteral("a"));
    s.shell.retry();
    // retry() gives nothing to await. This wait covers the refresh only because the controller is
    // already busy when retry() returns.
    QTRY_VERIFY(s.f.controller->idle());
    QCOMPARE(s.f.hitsOf(QStringLiteral("a")), hits + 1);
    QVERIFY(s.shell.errorText().isEmpty());
}

// Three actions with two answers each make six rows, named for example "add-refused" and
// "add-accepted".
void TstShellModels::sourceChangesAskParentalPinEveryTime_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("answer");
    for (const char* action : {"add", "demo", "remove"}) {
        QTest::addRow("%s-refused", action) << QString::fromLatin1(action) << false;
        QTest::addRow("%s-accepted", action) << QString::fromLatin1(action) << true;
    }
}

void TstShellModels::sourceChangesAskParentalPinEveryTime()
{
    QFETCH(QString, action);
    QFETCH(bool, answer);
    Shell s;
    s.start();
    s.addSource(QStringLiteral("a"), {QStringLiteral("One")});
    s.setParentalPin();
    // Restricted content is already unlocked: the PIN is asked anyway.
    QVERIFY(await(s.f.security->unlockParent(kPin)).ok());
    QVERIFY(s.f.security->parentUnlocked());

    // The spies must exist before the action. The PIN request is sent during the call itself,
    // which is why its count is read below without waiting.
    QSignalSpy asked(&s.shell, &AppShellModel::parentPinRequested);
    QSignalSpy pageOpened(&s.shell, &AppShellModel::openSourcePage);
    QSignalSpy confirm(&s.shell, &AppShellModel::confirmRemoveRequested);
    QSignalSpy demoDone(&s.shell, &AppShellModel::demoFinished);
    if (action == QLatin1String("add"))
        s.shell.addSource();
    else if (action == QLatin1String("demo"))
        s.shell.loadDemo();
    else
        s.shell.remove(QStringLiteral("a"));
    QCOMPARE(asked.count(), 1);
    QVERIFY(s.shell.awaitingPin());
    // Nothing happens before the answer.
    QCOMPARE(pageOpened.count() + confirm.count() + demoDone.count(), 0);

    // The shell remembers which action is waiting, so the answer carries only yes or no. Either
    // answer ends the wait for the PIN.
    s.shell.parentPinFinished(answer);
    QVERIFY(!s.shell.awaitingPin());
    if (action == QLatin1String("add")) {
        // The page opens within the call. addingSource() then stays true until sourcePageClosed()
        // is called, and false after a refusal.
        QCOMPARE(pageOpened.count(), answer ? 1 : 0);
        QCOMPARE(s.shell.addingSource(), answer);
    } else if (action == QLatin1String("demo")) {
        // Loading the demo takes time, so the accepted row waits for its signal. The refused row
        // goes straight on and expects the one source "a", against two when accepted: "a" and the
        // demo.
        if (answer)
            QVERIFY(demoDone.wait(5000));
        QTRY_VERIFY(s.f.controller->idle());
        QCOMPARE(s.f.controller->sources().size(), answer ? 2 : 1);
    } else {
        // Removing has two steps: the PIN leads only to the confirmation, and the source goes
        // after answerRemove(true).
        QCOMPARE(confirm.count(), answer ? 1 : 0);
        if (answer) {
            QCOMPARE(confirm.at(0).at(0).toString(), QStringLiteral("a"));
            s.shell.answerRemove(true);
            QTRY_VERIFY(s.f.controller->sources().isEmpty());
        }
    }
    if (!answer) {
        QCOMPARE(s.f.controller->sources().size(), 1);
        // With no active id, value_or() gives an empty string, so the comparison fails with a
        // readable message instead of reading an empty optional.
        QCOMPARE(s.f.controller->activeId().value_or(QString()), QStringLiteral("a"));
    }
    // The controller must outlive what it started: let the removal's writes finish first.
    QTRY_VERIFY(s.f.controller->idle());
}

void TstShellModels::addSourceTwiceOpensOnePage()
{
    Shell s;
    s.start();
    QSignalSpy pageOpened(&s.shell, &AppShellModel::openSourcePage);
    s.shell.addSource();
    // Ignored, because the page from the first press is still open. Without this rule a double
    // press would stack two pages.
    s.shell.addSource();
    QCOMPARE(pageOpened.count(), 1);
    QVERIFY(s.shell.addingSource());
    // The shell does not learn by itself that the page has gone. Until this call it would go on
    // ignoring addSource(), so whoever shows the page must report its closing.
    s.shell.sourcePageClosed();
    QVERIFY(!s.shell.addingSource());
    s.shell.addSource();
    QCOMPARE(pageOpened.count(), 2);
    // Closes the second page, so the presses below reach the PIN check instead of being dropped
    // for an open page.
    s.shell.sourcePageClosed();

    // With a PIN: a second press while the prompt is open asks nothing more.
    s.setParentalPin();
    QSignalSpy asked(&s.shell, &AppShellModel::parentPinRequested);
    s.shell.addSource();
    s.shell.addSource();
    QCOMPARE(asked.count(), 1);
    s.shell.parentPinFinished(true);
    // The accepted PIN has opened the third page, so this press is dropped before any prompt:
    // three pages and one question in total.
    s.shell.addSource();
    QCOMPARE(pageOpened.count(), 3);
    QCOMPARE(asked.count(), 1);
}

void TstShellModels::demoSwitchesToMoviesAlsoWhenAlreadyAdded()
{
    Shell s;
    s.start();
    QSignalSpy demoDone(&s.shell, &AppShellModel::demoFinished);
    s.shell.loadDemo();
    // wait() sees only signals sent after it begins, so this relies on the demo finishing after
    // loadDemo() has returned.
    QVERIFY(demoDone.wait(5000));
    QCOMPARE(demoDone.at(0).at(0).toBool(), true);
    QCOMPARE(s.shell.section(), int(AppShellModel::MoviesSection));
    QCOMPARE(s.shell.content(), int(AppShellModel::LibraryContent));

    // Already added: another source is active; the demo is selected again and Movies shown.
    s.addSource(QStringLiteral("a"), {QStringLiteral("One")});
    // Leaves Movies, so the last check shows that the second loadDemo() switched the section and
    // did not just find it unchanged.
    s.shell.navigate(AppShellModel::SourcesSection);
    s.shell.loadDemo();
    QVERIFY(demoDone.wait(5000));
    // The demo and "a". Loading the demo a second time selects the existing source and adds no
    // copy.
    QCOMPARE(s.f.controller->sources().size(), 2);
    QCOMPARE(s.f.controller->activeSource()->kind, SourceKind::demo);
    QCOMPARE(s.shell.section(), int(AppShellModel::MoviesSection));
}

void TstShellModels::demoFailureWithoutBannerShowsNotice()
{
    ServicesFixture f;
    // A controller whose assets folder holds no demo playlist.
    AppControllerDeps deps;
    // The store is built over the fixture's own in-memory storage, so only the assets folder
    // differs from the usual set-up.
    deps.store = std::make_shared<PersistentAppStore>(f.secure, f.prefs);
    deps.cache = f.cache;
    deps.assetsFolder = f.dir.filePath(QStringLiteral("no-assets"));
    AppController controller(std::move(deps));
    // Pairs the local controller with the fixture's security and media. Controller, services and
    // shell are declared in that order, so they are destroyed the other way round and none
    // outlives what it points to.
    AppServices services(AppServices::Parts{&controller, f.security.get(), f.media.get()});
    await(controller.initialize());
    controller.setLanguage(QStringLiteral("en"));
    AppShellModel shell;
    shell.setServices(&services);
    QSignalSpy notice(&shell, &AppShellModel::notice);
    QSignalSpy demoDone(&shell, &AppShellModel::demoFinished);
    // Remembered because a successful demo switches to Movies, while a failed one must leave the
    // user in the section they were in.
    const int section = shell.section();
    shell.loadDemo();
    // The failure may be known before the first wait: count rather than wait for a new signal.
    QTRY_COMPARE(demoDone.count(), 1);
    QCOMPARE(demoDone.at(0).at(0).toBool(), false);
    // Exactly one message: the notice stands in when the controller gives no banner text, so the
    // failure is neither silent nor told twice.
    QCOMPARE(notice.count(), 1);
    QCOMPARE(notice.at(0).at(0).toString(), QStringLiteral("Could not open the demo. Please try again."));
    QCOMPARE(shell.section(), section);
}

// The question and its two buttons come by different ways: title and text travel with the signal,
// the button labels are read from texts(). Each row checks both in one language, so they cannot
// end up mixed.
void TstShellModels::removeConfirmationTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("remove");
    QTest::newRow("en") << "en" << "Remove this source?"
                        << QString::fromUtf8("“My list” and its credentials, favorites and playback positions will be deleted from this device.")
                        << "Cancel" << "Remove";
    QTest::newRow("tr") << "tr" << QString::fromUtf8("Kaynak kaldırılsın mı?")
                        << QString::fromUtf8("“My list” ve bu kaynağa ait giriş bilgileri, favoriler ve izleme konumları cihazdan silinecek.")
                        << QString::fromUtf8("Vazgeç") << QString::fromUtf8("Kaldır");
}

void TstShellModels::removeConfirmationTexts()
{
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, cancel);
    QFETCH(QString, remove);
    Shell s;
    s.start();
    s.f.setPlaylist(QStringLiteral("a"), {QStringLiteral("One")});
    SourceConfig config = s.f.source(QStringLiteral("a"));
    // The fixture names a source after its id, so without a name of its own the text could show
    // the id "a" and nobody would notice.
    config.name = QStringLiteral("My list");
    await(s.f.controller->addSource(config));
    // Set after the source was added: the texts are made when the question is asked, in the
    // language of that moment.
    s.f.controller->setLanguage(language);
    QSignalSpy confirm(&s.shell, &AppShellModel::confirmRemoveRequested);
    s.shell.remove(QStringLiteral("a"));
    QCOMPARE(confirm.count(), 1);
    // The signal carries the source id first, then the title, then the text.
    QCOMPARE(confirm.at(0).at(1).toString(), title);
    QCOMPARE(confirm.at(0).at(2).toString(), text);
    QCOMPARE(s.shell.texts().value(QStringLiteral("cancel")).toString(), cancel);
    QCOMPARE(s.shell.texts().value(QStringLiteral("remove")).toString(), remove);
    // No: nothing is removed. An unknown source asks nothing.
    s.shell.answerRemove(false);
    QTRY_VERIFY(s.f.controller->idle());
    QCOMPARE(s.f.controller->sources().size(), 1);
    // The count stays at 1 from the question already asked, so an unknown id raises no
    // confirmation.
    s.shell.remove(QStringLiteral("missing"));
    QCOMPARE(confirm.count(), 1);
}

void TstShellModels::sourceSwitcherListsAndSelects()
{
    Shell s;
    s.start();
    // With no active source the label is an invitation to choose one. Turkish applies until a
    // language is set.
    QCOMPARE(s.shell.activeSourceLabel(), QString::fromUtf8("Kaynak seç"));
    s.f.controller->setLanguage(QStringLiteral("en"));
    QCOMPARE(s.shell.activeSourceLabel(), QStringLiteral("Choose source"));
    s.addSource(QStringLiteral("a"), {QStringLiteral("One")});
    s.addSource(QStringLiteral("b"), {QStringLiteral("Two")});
    const QVariantList list = s.shell.sources();
    QCOMPARE(list.size(), 2);
    // The list keeps the order of adding, and the source added last is the active one, so "b" is
    // marked and "a" is not.
    QCOMPARE(list.at(0).toMap().value(QStringLiteral("active")).toBool(), false);
    QCOMPARE(list.at(1).toMap().value(QStringLiteral("active")).toBool(), true);
    QCOMPARE(s.shell.activeSourceLabel(), QStringLiteral("b"));
    // selectSource() gives nothing to await, so both the new active id and the end of the work are
    // polled.
    s.shell.selectSource(QStringLiteral("a"));
    QTRY_COMPARE(s.f.controller->activeId().value_or(QString()), QStringLiteral("a"));
    QTRY_VERIFY(s.f.controller->idle());

    // While a source loads the entries do nothing.
    s.f.setPlaylist(QStringLiteral("c"), {QStringLiteral("Three")});
    s.f.delays.insert(s.f.path(QStringLiteral("c")), 400);
    auto adding = s.f.controller->addSource(s.f.source(QStringLiteral("c")));
    QTRY_VERIFY(s.shell.loading());
    // The choice is dropped, not kept for later: once the load ends the active source is "c". Had
    // it been queued, "b" would win.
    s.shell.selectSource(QStringLiteral("b"));
    await(std::move(adding));
    QTRY_VERIFY(s.f.controller->idle());
    QCOMPARE(s.f.controller->activeId().value_or(QString()), QStringLiteral("c"));
}

void TstShellModels::labelsAndNavigationOrder()
{
    // Display order and section numbers differ: Sources is number 5 but comes first. The labels
    // are indexed by number, so the first entry shown takes label 5, "Sources", and not label 0,
    // "Live TV".
    QCOMPARE(AppShellModel::navigationOrder(), (QVariantList{5, 0, 1, 2, 3, 4}));
    const QStringList english{"Live TV", "Movies", "Series", "Favorites", "Settings", "Sources"};
    const QStringList turkish{QString::fromUtf8("Canlı TV"), "Filmler", "Diziler", "Favoriler", "Ayarlar", "Kaynaklar"};
    Shell s;
    QCOMPARE(s.shell.sectionLabels(), turkish);
    s.f.controller->setLanguage(QStringLiteral("en"));
    QCOMPARE(s.shell.sectionLabels(), english);
    // A copy in the language of the moment. It does not follow a later change, which is why
    // texts() is called again after the switch to Turkish.
    const QVariantMap texts = s.shell.texts();
    QCOMPARE(texts.value("heading").toString(), QStringLiteral("Add your source.\nFind your next watch."));
    QCOMPARE(texts.value("addFirst").toString(), QStringLiteral("Add my first source"));
    QCOMPARE(texts.value("loading").toString(), QString::fromUtf8("Preparing your library…"));
    s.f.controller->setLanguage(QStringLiteral("tr"));
    QCOMPARE(s.shell.texts().value("heading").toString(), QString::fromUtf8("Bir kaynak ekleyin.\nİzlemeye başlayın."));
    QCOMPARE(s.shell.texts().value("tag").toString(), QString::fromUtf8("YAYIN DÜNYANIZ, TEK YERDE"));
}

// Wide starts at 960 in automatic mode, at 640 in automatic mode on a TV, at 720 in tablet mode
// and at 640 in tv mode. The limit itself counts as wide, so the rows stand one unit apart: 959 is
// narrow and 960 is wide.
void TstShellModels::wideLayoutRule_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("tv");
    QTest::addColumn<bool>("wide");
    const int automatic = int(DisplayMode::automatic), mobile = int(DisplayMode::mobile),
              tablet = int(DisplayMode::tablet), tvMode = int(DisplayMode::tv);
    QTest::newRow("automatic 959") << automatic << 959.0 << false << false;
    QTest::newRow("automatic 960") << automatic << 960.0 << false << true;
    QTest::newRow("automatic tv 640") << automatic << 640.0 << true << true;
    QTest::newRow("automatic tv 639") << automatic << 639.0 << true << false;
    // Width and TV flag would both give the wide layout in automatic mode. Mobile mode overrides
    // them.
    QTest::newRow("mobile 2000") << mobile << 2000.0 << true << false;
    QTest::newRow("tablet 719") << tablet << 719.0 << false << false;
    QTest::newRow("tablet 720") << tablet << 720.0 << false << true;
    // Tv mode brings its 640 limit by itself. The flag is false here and true in the next row, and
    // the limit stays the same.
    QTest::newRow("tv 640") << tvMode << 640.0 << false << true;
    QTest::newRow("tv 639") << tvMode << 639.0 << true << false;
}

void TstShellModels::wideLayoutRule()
{
    QFETCH(int, mode);
    QFETCH(double, width);
    QFETCH(bool, tv);
    QFETCH(bool, wide);
    // The arguments are width, mode, tv, while the columns are mode, width, tv.
    QCOMPARE(AppShellModel::isWide(width, mode, tv), wide);
}

void TstShellModels::initialFocusRule_data()
{
    QTest::addColumn<bool>("tv");
    QTest::addColumn<int>("section");
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<bool>("pageOpen");
    QTest::addColumn<int>("expected");
    // Held as int because QTest requires a value to have exactly the type of its column. The
    // section values are converted to int in the rows for the same reason.
    const int nav = AppShellModel::FocusNavigation, firstRun = AppShellModel::FocusFirstRun;
    QTest::newRow("tv, first-run page") << true << int(AppShellModel::LiveSection) << false << false << firstRun;
    // Favorites without a source shows the first-run page too, but the open source page covers it,
    // so focus must not go to a button behind it.
    QTest::newRow("tv, first-run page behind the source page")
        << true << int(AppShellModel::FavoritesSection) << false << true << nav;
    QTest::newRow("tv, source active") << true << int(AppShellModel::LiveSection) << true << false << nav;
    // The Sources section shows its own page even with no source, so there is no first-run button
    // to focus.
    QTest::newRow("tv, sources without a source") << true << int(AppShellModel::SourcesSection) << false << false << nav;
    QTest::newRow("desktop, first-run page") << false << int(AppShellModel::LiveSection) << false << false << nav;
}

void TstShellModels::initialFocusRule()
{
    QFETCH(bool, tv);
    QFETCH(int, section);
    QFETCH(bool, withSource);
    QFETCH(bool, pageOpen);
    QFETCH(int, expected);
    Shell s;
    s.start();
    if (withSource)
        s.addSource(QStringLiteral("a"), {QStringLiteral("One")});
    // Comes after the add, because adding a source can change the section by itself.
    s.shell.navigate(section);
    if (pageOpen)
        s.shell.addSource();
    // Checks the set-up: without a PIN addSource() marks the page as open at once, and the
    // expected focus depends on that.
    QCOMPARE(s.shell.addingSource(), pageOpen);
    QCOMPARE(s.shell.initialFocus(tv), expected);
}

void TstShellModels::lifecycleLocksPausesAndRefreshes()
{
    Shell s;
    s.start();
    s.addSource(QStringLiteral("a"), {QStringLiteral("One")});
    QSignalSpy paused(&s.root, &RootViewModel::pausePlayback);

    // Mapping of the window states.
    QCOMPARE(RootViewModel::lifecycleForVisibility(QWindow::Minimized), int(RootViewModel::Paused));
    QCOMPARE(RootViewModel::lifecycleForVisibility(QWindow::Hidden), int(RootViewModel::Paused));
    QCOMPARE(RootViewModel::lifecycleForVisibility(QWindow::Windowed), int(RootViewModel::Resumed));
    QCOMPARE(RootViewModel::lifecycleForVisibility(QWindow::FullScreen), int(RootViewModel::Resumed));

    // Focus loss alone: nothing.
    s.root.setLifecycle(RootViewModel::Inactive);
    QVERIFY(s.root.foreground());
    QCOMPARE(paused.count(), 0);

    // Minimised: paused, playback pauses; no due check in the background.
    s.root.windowVisibilityChanged(QWindow::Minimized);
    QVERIFY(!s.root.foreground());
    QCOMPARE(paused.count(), 1);
    // False means no check was run. Being in the background is enough for that, whether or not the
    // catalog is due.
    QVERIFY(!s.root.refreshIfDue());

    // Restored the next day: the due check downloads the catalog again.
    s.f.now = localNoon(1);
    const int hits = s.f.hitsOf(QStringLiteral("a"));
    // Coming back to the foreground starts the due check by itself; the test does not call
    // refreshIfDue() for it.
    s.root.windowVisibilityChanged(QWindow::Windowed);
    QVERIFY(s.root.foreground());
    QTRY_COMPARE(s.f.hitsOf(QStringLiteral("a")), hits + 1);
    QTRY_VERIFY(s.f.controller->idle());

    // The periodic check is a 15-minute timer that runs while the view lives.
    QVERIFY(s.root.refreshTimer().isActive());
    QCOMPARE(s.root.refreshTimer().interval(), 900'000);

    // With an app PIN, leaving the foreground locks the session.
    QVERIFY(await(s.f.security->setupAppPin(kAppPin, kAppPin)).ok());
    // Setting an app PIN does not lock the running session. The lock comes with the move to the
    // background below.
    QVERIFY(!s.f.security->isLocked());
    s.root.windowVisibilityChanged(QWindow::Hidden);
    // Read without waiting: the session is already locked when the visibility call returns, so no
    // unlocked moment is left behind in the background.
    QVERIFY(s.f.security->isLocked());
    QVERIFY(s.root.locked());
    // Locked: the due check does not run.
    s.root.windowVisibilityChanged(QWindow::Windowed);
    // The window is in the foreground again, so the lock alone makes this false. Coming back does
    // not unlock.
    QVERIFY(!s.root.refreshIfDue());
}

void TstShellModels::unlockRunsDueCheckOnce()
{
    Shell s;
    s.start();
    s.addSource(QStringLiteral("a"), {QStringLiteral("One")});
    QVERIFY(await(s.f.security->setupAppPin(kAppPin, kAppPin)).ok());
    s.root.windowVisibilityChanged(QWindow::Minimized);
    s.f.now = localNoon(1);
    // The catalog is due here but the session is locked, so the check is held back until the
    // unlock below.
    s.root.windowVisibilityChanged(QWindow::Windowed);
    QTRY_VERIFY(s.f.controller->idle());
    const int hits = s.f.hitsOf(QStringLiteral("a"));
    QVERIFY(await(s.f.security->unlockApp(kAppPin)).ok());
    // Exactly one more request. The change from locked to unlocked is what starts the check that
    // was held back.
    QTRY_COMPARE(s.f.hitsOf(QStringLiteral("a")), hits + 1);
    QTRY_VERIFY(s.f.controller->idle());
    // Another security notification without a lock change runs nothing, though the catalog is
    // due again by then.
    s.f.now = localNoon(2);
    // Sent by hand with the lock state unchanged. The root has to react to the change of state and
    // not to the signal, or any security notification would start a download.
    Q_EMIT s.f.security->changed();
    QTest::qWait(50);
    QCOMPARE(s.f.hitsOf(QStringLiteral("a")), hits + 1);
}

void TstShellModels::backWhileStartingOrLocked()
{
    Shell s;
    QSignalSpy close(&s.root, &RootViewModel::closeRequested);
    // Starting: the root owns Back; first press arms and shows the notice for 2 s.
    QVERIFY(s.root.back());
    QVERIFY(s.root.exitArmed());
    QCOMPARE(s.root.exitNotice(), QString::fromUtf8("Çıkmak için Geri tuşuna tekrar basın."));
    // The limit leaves 600 ms to spare over the two seconds, so a slow machine does not fail the
    // check.
    QTRY_VERIFY_WITH_TIMEOUT(!s.root.exitArmed(), 2600);
    QVERIFY(s.root.exitNotice().isEmpty());
    // A press after the window ran out arms again instead of closing.
    QVERIFY(s.root.back());
    QCOMPARE(close.count(), 0);
    // The second press inside the window asks to close once and disarms, so a third press would
    // start over.
    QVERIFY(s.root.back());
    QCOMPARE(close.count(), 1);
    QVERIFY(!s.root.exitArmed());

    // Started and unlocked: the shell's guard handles Back.
    s.start();
    // False means the root did not handle the press, and it is left to the shell.
    QVERIFY(!s.root.back());

    // Locked by the app PIN: the root again; unlocking disarms a pending exit.
    QVERIFY(await(s.f.security->setupAppPin(kAppPin, kAppPin)).ok());
    s.f.security->lockSession();
    s.f.controller->setLanguage(QStringLiteral("en"));
    QVERIFY(s.root.back());
    QCOMPARE(s.root.exitNotice(), QStringLiteral("Press Back again to exit."));
    QVERIFY(await(s.f.security->unlockApp(kAppPin)).ok());
    // Otherwise a press made on the lock screen would count as the first of two, and one Back soon
    // after unlocking would close the app.
    QVERIFY(!s.root.exitArmed());
    QCOMPARE(close.count(), 1);
}

void TstShellModels::playChecksParentalControl()
{
    Shell s;
    s.start();
    // The group "Adult" is what marks this item as restricted. The default group of addSource()
    // would not do for this test.
    s.addSource(QStringLiteral("a"), {QStringLiteral("Film one")}, QStringLiteral("Adult"));
    const QString restricted = s.itemNamed(QStringLiteral("Film one"));
    QVERIFY(!restricted.isEmpty());
    // Without a parental PIN nothing is restricted.
    QCOMPARE(s.root.play(restricted), int(RootViewModel::PlayOpen));
    QCOMPARE(s.root.play(QStringLiteral("no-such-item")), int(RootViewModel::PlayIgnored));

    s.setParentalPin();
    // The same item opened freely a moment ago. Restriction is decided at each call from the
    // current PIN and unlock state, not stored when the catalog loads.
    QCOMPARE(s.root.play(restricted), int(RootViewModel::PlayNeedsParentPin));
    // Cancelled or wrong: nothing opens.
    QVERIFY(!s.root.parentUnlockFinished(restricted, false));
    // The prompt said yes but nothing was unlocked (the session changed meanwhile): still no.
    QVERIFY(!s.root.parentUnlockFinished(restricted, true));
    // The unlock itself happens in the security controller. parentUnlockFinished() only asks it
    // again, so it needs both the prompt's yes and a real unlock.
    QVERIFY(await(s.f.security->unlockParent(kPin)).ok());
    QVERIFY(s.root.parentUnlockFinished(restricted, true));

    // The shell forwards playable items only.
    QSignalSpy play(&s.shell, &AppShellModel::playRequested);
    s.shell.open(restricted);
    s.shell.open(QStringLiteral("no-such-item"));
    QCOMPARE(play.count(), 1);

    // Locked: nothing happens.
    QVERIFY(await(s.f.security->setupAppPin(kAppPin, kAppPin)).ok());
    s.f.security->lockSession();
    // The app lock comes before the parental check: the answer is PlayIgnored and not
    // PlayNeedsParentPin, so no parental prompt appears over the lock screen.
    QCOMPARE(s.root.play(restricted), int(RootViewModel::PlayIgnored));
}

void TstShellModels::settingsReachTheFrame()
{
    Shell s;
    s.start();
    QVERIFY(s.root.startupAnimation());
    QCOMPARE(s.root.displayMode(), int(DisplayMode::automatic));
    // Settings are read, changed and written back as a whole, so the fields not touched here keep
    // their values.
    AppSettings settings = s.f.controller->settings();
    settings.startupAnimation = false;
    settings.displayMode = DisplayMode::tv;
    settings.themeMode = AppThemeMode::oled;
    await(s.f.controller->updateSettings(settings));
    QVERIFY(!s.root.startupAnimation());
    QCOMPARE(s.root.displayMode(), int(DisplayMode::tv));
    QCOMPARE(s.root.themeMode(), int(AppThemeMode::oled));
}

// Expands to main(). The functions below it still run, because QTest finds them through the
// class's slots and not by their place in the text.
QTEST_MAIN(TstShellModels)
void TstShellModels::motionPreferenceValues_data()
{
    // Each row tests one of two parsers. A valid portal value is checked by the portal one; an
    // invalid QVariant sends the row to the override text.
    QTest::addColumn<QString>("override");
    QTest::addColumn<QVariant>("portal");
    QTest::addColumn<int>("expected"); // -1: no answer, 0: animations on, 1: reduced
    // The portal value says whether animations are on, the answer whether motion is reduced, so
    // the meaning turns round: false gives 1 and true gives 0. Both one and two layers of wrapping
    // must be opened.
    const QVariant off = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(false))));
    const QVariant on = QVariant::fromValue(QDBusVariant(true));
    QTest::newRow("override 1") << "1" << QVariant() << 1;
    QTest::newRow("override TRUE") << " TRUE " << QVariant() << 1;
    QTest::newRow("override no") << "no" << QVariant() << 0;
    // Empty gives no answer, which is not the same as "no": the latter settles that motion is not
    // reduced.
    QTest::newRow("override empty") << "" << QVariant() << -1;
    QTest::newRow("override other") << "maybe" << QVariant() << -1;
    QTest::newRow("portal animations off, wrapped twice") << "" << off << 1;
    QTest::newRow("portal animations on") << "" << on << 0;
    QTest::newRow("portal plain bool") << "" << QVariant(false) << 1;
    // A string is refused even when it reads like a bool. QVariant would convert "false" to false,
    // and the row would then give 1 instead of no answer.
    QTest::newRow("portal not a bool") << "" << QVariant::fromValue(QDBusVariant(QStringLiteral("false"))) << -1;
}

void TstShellModels::motionPreferenceValues()
{
    QFETCH(QString, override);
    QFETCH(QVariant, portal);
    QFETCH(int, expected);
    const std::optional<bool> answer =
        portal.isValid() ? MotionPreference::reducedFromPortalValue(portal) : MotionPreference::parseOverride(override);
    // Folds the three outcomes into one number, so a failing row prints which it got: empty
    // becomes -1, false 0 and true 1.
    QCOMPARE(answer ? int(*answer) : -1, expected);
}

#include "tst_shell_models.moc"
