// The category manager, edit-category and picker view-models over the real controller: rows and
// texts, the move rules, visibility, restore defaults, the source-changed state, failed saves,
// the override the edit dialog builds, and the picker's search.

#include "category_ui_fixture.h"

#include "ui/categories/category_manager_model.h"
#include "ui/categories/edit_category_model.h"
#include "ui/categories/picker_sheet_model.h"

#include "core/category_views.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// Reads one role from the rows currently shown, top to bottom, so a search filter shortens the
// result. A row without a value for the role gives an empty string, which keeps positions aligned.
QStringList column(const QAbstractItemModel& model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.data(model.index(row, 0), role).toString();
    return values;
}

// Waits until the model's change has completed (saved or failed).
void settle(CategoryManagerModel& model)
{
    // The wait runs the event loop, which lets an asynchronous save complete. When nothing is
    // pending, as after a refused move, it returns at once.
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 20000);
}

// Opens a manager panel on a loaded fixture and keeps a model tester attached for its whole life,
// so a wrong row signal fails whichever test caused it.
struct OpenManager
{
    // Held by reference: the fixture owns the services the model works on, so it must be declared
    // before this struct and outlive it.
    CategoryUiFixture& f;
    CategoryManagerModel model;
    // Declared after the model because it is built on its address; members are destroyed in
    // reverse, so the tester goes first.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    explicit OpenManager(CategoryUiFixture& fixture, MediaKind kind = MediaKind::live) : f(fixture)
    {
        // Services and kind are set before open(), which captures the active source and fills the
        // rows from them.
        model.setServices(f.services.get());
        model.setKind(int(kind));
        model.open();
    }
    QStringList titles() const { return column(model, CategoryManagerModel::TitleRole); }
    QStringList subtitles() const { return column(model, CategoryManagerModel::SubtitleRole); }
};

} // namespace

// Each test builds its own fixture or model, so no preference, language or source carries over and
// the order of the slots does not matter.
class TestCategoryManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsShowFullListsWithTexts()
    {
        CategoryUiFixture f;
        f.loadStandard();
        OpenManager m(f);
        QCOMPARE(m.model.tab(), int(CategoryManagerModel::CategoriesTab));
        // open() has captured the id of the active source; later changes of source are judged
        // against it.
        QCOMPARE(m.model.sourceId(), QStringLiteral("a"));
        QVERIFY(!m.model.sourceChanged());
        QCOMPARE(m.titles(), (QStringList{"Alpha", "Beta", "Delta", "Gamma"}));
        // The texts are Turkish until a language is set. Each subtitle is the country name and the
        // item count, so Alpha with two German entries reads "Almanya · 2".
        QCOMPARE(m.subtitles(), (QStringList{"Almanya · 2", "Türkiye · 1", "Almanya · 1", "Bilinmeyen · 1"}));
        // Gamma has no country and shows the globe, while Alpha shows the flag of DE.
        QCOMPARE(column(m.model, CategoryManagerModel::LeadingRole).constLast(), QStringLiteral("🌐"));
        QCOMPARE(column(m.model, CategoryManagerModel::LeadingRole).constFirst(), QStringLiteral("🇩🇪"));

        m.model.setTab(CategoryManagerModel::CountriesTab);
        QCOMPARE(m.titles(), (QStringList{"Almanya", "Türkiye", "Bilinmeyen"}));
        // Counts are summed over categories: Alpha has 2 items and Delta 1, which makes 3 for DE.
        QCOMPARE(m.subtitles(), (QStringList{"3 içerik", "1 içerik", "1 içerik"}));
        // Categories without a country share a row with the literal key "unknown".
        QCOMPARE(column(m.model, CategoryManagerModel::KeyRole), (QStringList{"DE", "TR", "unknown"}));

        // The language follows the controller without reopening.
        f.controller->setLanguage(QStringLiteral("en"));
        QCOMPARE(m.titles(), (QStringList{"Germany", "Türkiye", "Unknown"}));
        QCOMPARE(m.subtitles().constFirst(), QStringLiteral("3 titles"));
    }

    // Hiding a country and hiding a category are separate flags. The first affects which
    // categories are displayed but must not flip their own switches, or showing the country again
    // would lose the user's choices.
    void hiddenCountryMarksItsCategoriesAndKeepsTheirSwitchesOn()
    {
        CategoryUiFixture f;
        f.loadStandard();
        f.controller->setLanguage(QStringLiteral("en"));
        OpenManager m(f);
        m.model.setTab(CategoryManagerModel::CountriesTab);
        QVERIFY(m.model.toggleVisible(QStringLiteral("DE")));
        // Needed before the next step: while a change is being saved, further changes are refused
        // and a tab switch is ignored.
        settle(m.model);
        QCOMPARE(m.model.data(m.model.index(0), CategoryManagerModel::VisibleOnRole).toBool(), false);
        // Passing true asks the controller for the full list, hidden rows included. A filtered
        // list would not contain DE at all.
        QCOMPARE(f.controller->countriesFor(MediaKind::live, true).constFirst().hidden, true);

        m.model.setTab(CategoryManagerModel::CategoriesTab);
        // Alpha and Delta both belong to DE, so both carry the mark; the other two keep their
        // plain text.
        QCOMPARE(m.subtitles(), (QStringList{"Germany · 2 · Country hidden", "Türkiye · 1",
                                             "Germany · 1 · Country hidden", "Unknown · 1"}));
        for (int row = 0; row < m.model.rowCount(); ++row)
            QVERIFY(m.model.data(m.model.index(row), CategoryManagerModel::VisibleOnRole).toBool());

        // A category's own switch hides only it, and the row keeps its place.
        QVERIFY(m.model.toggleVisible(f.idOf(QStringLiteral("Beta"))));
        settle(m.model);
        QCOMPARE(m.model.data(m.model.index(1), CategoryManagerModel::VisibleOnRole).toBool(), false);
        // The "Country hidden" mark is not used for a category's own switch, so Beta's subtitle
        // stays as it was.
        QCOMPARE(m.subtitles().at(1), QStringLiteral("Türkiye · 1"));
        // Without the second argument only displayable categories are returned. Of four, Alpha and
        // Delta drop out through their country and Beta through its own flag, which leaves one.
        const QList<CategoryView> views = f.controller->categoriesFor(MediaKind::live);
        QCOMPARE(views.size(), 1); // only Gamma is still displayable
        QCOMPARE(views.constFirst().label, QStringLiteral("Gamma"));
    }

    // Each row starts from the default order and tries one move. Tab 1 is the category list and
    // tab 0 the country list.
    void moveRules_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("hideFirst"); // a category hidden before the move, or ""
        QTest::addColumn<QString>("key");
        // Signed distance in rows: -1 is up and 1 is down.
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("order"); // labels or country keys afterwards

        const QStringList categories{"Alpha", "Beta", "Delta", "Gamma"};
        const QStringList countries{"DE", "TR", "unknown"};
        QTest::newRow("first category up") << 1 << "" << "Alpha" << -1 << false << categories;
        QTest::newRow("last category down") << 1 << "" << "Gamma" << 1 << false << categories;
        QTest::newRow("first category down") << 1 << "" << "Alpha" << 1 << true
                                             << QStringList{"Beta", "Alpha", "Delta", "Gamma"};
        QTest::newRow("last category up") << 1 << "" << "Gamma" << -1 << true
                                          << QStringList{"Alpha", "Beta", "Gamma", "Delta"};
        // Hidden rows are moved over like any other and keep their place among the rest.
        QTest::newRow("past a hidden category") << 1 << "Beta" << "Delta" << -1 << true
                                                << QStringList{"Alpha", "Delta", "Beta", "Gamma"};
        // Beta is hidden and still moves from row 1 to row 2, changing places with Delta.
        QTest::newRow("a hidden category") << 1 << "Beta" << "Beta" << 1 << true
                                           << QStringList{"Alpha", "Delta", "Beta", "Gamma"};
        QTest::newRow("first country up") << 0 << "" << "DE" << -1 << false << countries;
        QTest::newRow("last country down") << 0 << "" << "unknown" << 1 << false << countries;
        QTest::newRow("country down") << 0 << "" << "DE" << 1 << true << QStringList{"TR", "DE", "unknown"};
        // The unknown row is last by default only; it is not pinned there and moves like a real
        // country.
        QTest::newRow("unknown up") << 0 << "" << "unknown" << -1 << true << QStringList{"DE", "unknown", "TR"};
        // Row 0 plus 2 would still be inside the four rows, so it is the step size that is refused
        // and not the target.
        QTest::newRow("two places at once") << 1 << "" << "Alpha" << 2 << false << categories;
    }

    void moveRules()
    {
        QFETCH(int, tab);
        QFETCH(QString, hideFirst);
        QFETCH(QString, key);
        QFETCH(int, delta);
        QFETCH(bool, accepted);
        QFETCH(QStringList, order);

        CategoryUiFixture f;
        f.loadStandard();
        OpenManager m(f);
        if (!hideFirst.isEmpty()) {
            // The hide has to be saved before the move, which would otherwise be refused as busy.
            QVERIFY(m.model.toggleVisible(f.idOf(hideFirst)));
            settle(m.model);
        }
        m.model.setTab(tab);
        // The test data names categories by label, but the model addresses them by id. Country
        // rows use their code as the key directly.
        const QString rowKey = tab == 1 ? f.idOf(key) : key;
        const QStringList before = tab == 1 ? m.titles() : column(m.model, CategoryManagerModel::KeyRole);
        // The spies start after the hide and the tab switch, so only signals caused by the move
        // itself are counted.
        QSignalSpy moves(&m.model, &QAbstractItemModel::rowsMoved);
        QSignalSpy resets(&m.model, &QAbstractItemModel::modelReset);
        // canMove must give the same answer as move, and it has to be asked first because an
        // accepted move changes the positions.
        QCOMPARE(m.model.canMove(rowKey, delta), accepted);
        QCOMPARE(m.model.move(rowKey, delta), accepted);
        settle(m.model);
        // A reorder is one row moving, so its delegate (and the focus in it) goes along.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(moves.count(), accepted ? 1 : 0);
        if (accepted) {
            const int from = int(before.indexOf(key));
            // The arguments of rowsMoved are source parent, first row, last row, target parent and
            // target row. First and last are equal because a single row moves.
            QCOMPARE(moves.at(0).at(1).toInt(), from);
            QCOMPARE(moves.at(0).at(2).toInt(), from);
            // Qt gives the target as the row to insert before, in numbering from before the move.
            // Alpha going down from 0 reports 2, while Gamma going up from 3 also reports 2.
            QCOMPARE(moves.at(0).at(4).toInt(), delta > 0 ? from + delta + 1 : from + delta);
        }
        // The order is read from the controller as well as the model, so a move that only
        // rearranged the rows on screen would fail.
        QCOMPARE(tab == 1 ? f.categoryLabels() : f.countryKeys(), order);
        // The rows follow the controller's new order.
        QCOMPARE(tab == 1 ? m.titles() : column(m.model, CategoryManagerModel::KeyRole), order);
        QVERIFY(m.model.error().isEmpty());
    }

    // First, last and position describe a row's place in the unfiltered list, so a search must not
    // turn the top match into the first row.
    void firstAndLastFlagsFollowTheFullList()
    {
        CategoryUiFixture f;
        f.loadStandard();
        OpenManager m(f);
        m.model.setQuery(QStringLiteral("ta")); // Beta, Delta
        QCOMPARE(m.titles(), (QStringList{"Beta", "Delta"}));
        // Beta is the top match but row 1 of the full list, and Delta is the bottom match but has
        // Gamma after it.
        QCOMPARE(m.model.data(m.model.index(0), CategoryManagerModel::IsFirstRole).toBool(), false);
        QCOMPARE(m.model.data(m.model.index(1), CategoryManagerModel::IsLastRole).toBool(), false);
        // Positions count from zero: Delta is 2 in Alpha, Beta, Delta, Gamma, although it is shown
        // in row 1.
        QCOMPARE(m.model.data(m.model.index(1), CategoryManagerModel::PositionRole).toInt(), 2);
        QCOMPARE(m.model.totalCount(), 4);
    }

    void searchBlocksMovesAndFiltersWithFolding()
    {
        CategoryUiFixture f;
        f.loadStandard();
        OpenManager m(f);
        // Watches the flag as a signal too, since a view bound to it is updated only when the
        // change is announced.
        QSignalSpy moves(&m.model, &CategoryManagerModel::movesEnabledChanged);
        QVERIFY(m.model.movesEnabled());

        m.model.setQuery(QStringLiteral("ALP"));
        QCOMPARE(m.titles(), QStringList{"Alpha"});
        QVERIFY(!m.model.movesEnabled());
        QCOMPARE(moves.count(), 1);
        // Alpha could move down in the full list, so this refusal comes from the active search
        // alone.
        QVERIFY(!m.model.canMove(f.idOf(QStringLiteral("Alpha")), 1));
        QVERIFY(!m.model.move(f.idOf(QStringLiteral("Alpha")), 1));
        // The refused call must leave the controller's order untouched as well.
        QCOMPARE(f.categoryLabels(), (QStringList{"Alpha", "Beta", "Delta", "Gamma"}));

        // Not trimmed: a leading blank only matches where the text has one.
        m.model.setQuery(QStringLiteral(" gamma"));
        // The match is on the blank that joins the two texts; "Gamma" alone holds no blank and
        // would not be found.
        QCOMPARE(m.titles(), QStringList{"Gamma"}); // "gamma gamma" (label and provider label)
        m.model.setQuery(QStringLiteral("zzz"));
        QCOMPARE(m.model.rowCount(), 0);

        // A tab switch clears the search.
        m.model.setTab(CategoryManagerModel::CountriesTab);
        // The query is cleared, not just ignored, so the three country rows are all back.
        QCOMPARE(m.model.query(), QString());
        QCOMPARE(m.model.rowCount(), 3);
        m.model.setQuery(QStringLiteral("tür"));
        QCOMPARE(m.titles(), QStringList{"Türkiye"});
        m.model.setQuery(QStringLiteral("tur")); // the search fold reads ü as u
        QCOMPARE(m.titles(), QStringList{"Türkiye"});
        m.model.setQuery(QString());
        // An empty query counts as no search and allows moves again.
        QVERIFY(m.model.movesEnabled());
    }

    void providerLabelIsSearchedToo()
    {
        CategoryUiFixture f;
        // The bracketed prefix is left out of the display label, so "[de]" can be found only in
        // the text the provider sent.
        f.setEntries(QStringLiteral("a"), {{"One", "[DE] Sport", ""}, {"Two", "Kids", ""}});
        lumora::test::await(f.controller->initialize());
        lumora::test::await(f.controller->addSource(f.source(QStringLiteral("a"))));
        OpenManager m(f);
        // Sorting follows the display label, which puts "Kids" before "Sport".
        QCOMPARE(m.titles(), (QStringList{"Kids", "Sport"}));
        m.model.setQuery(QStringLiteral("[de]"));
        QCOMPARE(m.titles(), QStringList{"Sport"});
    }

    // Changes every kind of preference first, namely label, country, visibility and both orders,
    // and then expects one call to undo them all.
    void restoreDefaultsReturnsTheProviderState()
    {
        CategoryUiFixture f;
        f.loadStandard();
        OpenManager m(f);
        // The id is taken now and used throughout, because it stays valid while labels and places
        // change.
        const QString gamma = f.idOf(QStringLiteral("Gamma"));
        CategoryOverride renamed;
        renamed.label = QStringLiteral("Zeta");
        renamed.countryMode = CountryAssignmentMode::manual;
        renamed.countryCode = QStringLiteral("FR");
        // The rename goes through the controller and not the panel, so the model has to pick up a
        // change it did not start.
        lumora::test::await(f.controller->updateCategory(CategoryRef{"a", f.idOf("Alpha"), MediaKind::live}, renamed));
        QVERIFY(m.model.toggleVisible(gamma));
        settle(m.model);
        // Gamma is already hidden here, so its visibility and its place are both non-default when
        // the restore runs.
        QVERIFY(m.model.move(gamma, -1));
        settle(m.model);
        m.model.setTab(CategoryManagerModel::CountriesTab);
        QVERIFY(m.model.toggleVisible(QStringLiteral("TR")));
        settle(m.model);
        QVERIFY(m.model.move(QStringLiteral("unknown"), -1));
        settle(m.model);
        // A rename keeps the place; Gamma moved above Delta.
        QCOMPARE(f.categoryLabels(), (QStringList{"Zeta", "Beta", "Gamma", "Delta"}));

        // Only this section: a movie-section preference stays.
        const int writes = f.prefs->writeCount();
        QVERIFY(m.model.restoreDefaults());
        settle(m.model);
        // Shows that the restore reaches the preference store and is not only applied in memory.
        // Only an increase is required, so the number of writes may change.
        QVERIFY(f.prefs->writeCount() > writes);
        QCOMPARE(f.categoryLabels(), (QStringList{"Alpha", "Beta", "Delta", "Gamma"}));
        QCOMPARE(f.countryKeys(), (QStringList{"DE", "TR", "unknown"}));
        // isDefault looks at the whole override, so a leftover manual country fails even where the
        // label is back.
        for (const CategoryView& view : f.controller->categoriesFor(MediaKind::live, true))
            QVERIFY(view.override.isDefault());
        for (const CountryView& view : f.controller->countriesFor(MediaKind::live, true))
            QVERIFY(!view.hidden);
        // The panel is still on the countries tab and must show the restored order without being
        // reopened.
        QCOMPARE(column(m.model, CategoryManagerModel::KeyRole), (QStringList{"DE", "TR", "unknown"}));
    }

    void sourceChangeReplacesTheRows()
    {
        CategoryUiFixture f;
        f.loadStandard();
        // The playlist has to be in place before source b is added, since adding it loads the
        // text.
        f.setEntries(QStringLiteral("b"), {{"Six", "Omega", "FR"}});
        OpenManager m(f);
        QSignalSpy changed(&m.model, &CategoryManagerModel::sourceChangedChanged);
        // Taken while a is active, to prove below that a key from the captured source is refused
        // once another source is active.
        const QString alpha = f.idOf(QStringLiteral("Alpha"));
        lumora::test::await(f.controller->addSource(f.source(QStringLiteral("b"))));
        // Adding a source also makes it the active one; that is what puts the open panel out of
        // date.
        QCOMPARE(f.controller->activeId(), std::optional<QString>(QStringLiteral("b")));
        QVERIFY(m.model.sourceChanged());
        QVERIFY(changed.count() >= 1);
        // The model stays bound to a and shows nothing, not the rows of b, so a change cannot land
        // on the wrong source.
        QCOMPARE(m.model.rowCount(), 0);
        QVERIFY(!m.model.movesEnabled());
        QVERIFY(!m.model.toggleVisible(alpha));
        QVERIFY(!m.model.restoreDefaults());
        // Switching back shows the rows again; reopening captures the new source.
        lumora::test::await(f.controller->selectSource(QStringLiteral("a")));
        QVERIFY(!m.model.sourceChanged());
        QCOMPARE(m.model.rowCount(), 4);
        lumora::test::await(f.controller->selectSource(QStringLiteral("b")));
        // Opening again captures the active source anew, which ends the changed state without a
        // switch back.
        m.model.open();
        QVERIFY(!m.model.sourceChanged());
        QCOMPARE(m.titles(), QStringList{"Omega"});
    }

    void noActiveSourceCountsAsChanged()
    {
        CategoryUiFixture f;
        lumora::test::await(f.controller->initialize());
        OpenManager m(f);
        // With no source to capture, the panel starts in the same state as after a switch: empty
        // and refusing changes.
        QVERIFY(m.model.sourceChanged());
        QCOMPARE(m.model.rowCount(), 0);
        QVERIFY(!m.model.restoreDefaults());
    }

    void failedSaveIsReportedAndLeavesControlsUsable()
    {
        CategoryUiFixture f;
        f.loadStandard();
        OpenManager m(f);
        QSignalSpy finished(&m.model, &CategoryManagerModel::changeFinished);
        // Makes the store reject writes while the controller keeps working, so only the saving
        // part of the change fails.
        f.prefs->setFailWrites(true);
        const QString beta = f.idOf(QStringLiteral("Beta"));
        QVERIFY(m.model.toggleVisible(beta));
        // The result comes later through the signal. toggleVisible returning true means only that
        // the change was accepted.
        QTRY_COMPARE(finished.count(), 1);
        // The signal's first argument tells whether the save succeeded.
        QCOMPARE(finished.constFirst().constFirst().toBool(), false);
        // Busy must end after a failure too, or all later changes would be refused.
        QVERIFY(!m.model.busy());
        QCOMPARE(m.model.error(), QStringLiteral("Değişiklik kaydedilemedi. Tekrar deneyin."));
        // The change stays applied in memory.
        QCOMPARE(m.model.data(m.model.index(1), CategoryManagerModel::VisibleOnRole).toBool(), false);
        // The next change clears the error.
        f.prefs->setFailWrites(false);
        // The same toggle now switches Beta back on, starting from the state left in memory by the
        // failed save.
        QVERIFY(m.model.toggleVisible(beta));
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY(m.model.error().isEmpty());
    }

    void busyRefusesChangesAndClosedPanelIgnoresLateResults()
    {
        CategoryUiFixture f;
        f.loadStandard();
        OpenManager m(f);
        QSignalSpy finished(&m.model, &CategoryManagerModel::changeFinished);
        const QString beta = f.idOf(QStringLiteral("Beta"));
        QVERIFY(m.model.toggleVisible(beta));
        // A save may already be complete when toggleVisible returns, so the refusals are checked
        // only while one is really pending.
        if (m.model.busy()) {
            // A second change and a tab switch wait for the first one.
            QVERIFY(!m.model.toggleVisible(beta));
            QVERIFY(!m.model.move(beta, 1));
            QVERIFY(!m.model.restoreDefaults());
            // setTab returns nothing, so the unchanged tab is the only sign that the call was
            // ignored.
            m.model.setTab(CategoryManagerModel::CountriesTab);
            QCOMPARE(m.model.tab(), int(CategoryManagerModel::CategoriesTab));
        }
        // The first change must end before the next toggle, which would otherwise be refused.
        QTRY_COMPARE(finished.count(), 1);

        // Closed while saving: a failure shows nothing when the panel comes back.
        f.prefs->setFailWrites(true);
        QVERIFY(m.model.toggleVisible(beta));
        // Closing does not cancel the save. The second result still arrives, but its error is
        // dropped because no panel is open to show it.
        m.model.close();
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY(m.model.error().isEmpty());
        // Reopening starts clean, with neither the busy state nor the error of the earlier
        // session.
        m.model.open();
        QVERIFY(!m.model.busy());
        QVERIFY(m.model.error().isEmpty());
    }

    // Changing one switch must update its row through dataChanged. A reset would rebuild all
    // delegates and lose focus and scroll position in a view.
    void dataChangeKeepsRowsInPlace()
    {
        CategoryUiFixture f;
        f.loadStandard();
        OpenManager m(f);
        QSignalSpy resets(&m.model, &QAbstractItemModel::modelReset);
        QSignalSpy dataChanged(&m.model, &QAbstractItemModel::dataChanged);
        QVERIFY(m.model.toggleVisible(f.idOf(QStringLiteral("Delta"))));
        settle(m.model);
        QCOMPARE(resets.count(), 0);
        QVERIFY(dataChanged.count() >= 1);
        // Unrelated controller notifications rebuild nothing.
        dataChanged.clear();
        f.controller->clearError();
        // The controller's signal does not say what changed, so the model has to compare for
        // itself and stay silent when its rows are the same.
        Q_EMIT f.controller->changed();
        QCOMPARE(dataChanged.count(), 0);
    }

    // --- edit-category dialog -------------------------------------------------------------------

    void overrideBuilding_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("hidden");
        // The label may be absent, which differs from empty. An invalid QVariant stands for the
        // absent case here and in the code column.
        QTest::addColumn<QVariant>("label"); // null QVariant: none
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVariant>("code");

        const QVariant none;
        const int automatic = int(CountryAssignmentMode::automatic);
        const int manual = int(CountryAssignmentMode::manual);
        QTest::newRow("name and automatic") << "Sport" << "auto" << false << QVariant("Sport") << automatic << none;
        QTest::newRow("trimmed name") << "  Sport \t" << "auto" << false << QVariant("Sport") << automatic << none;
        QTest::newRow("blank name removes the label") << "   " << "auto" << false << none << automatic << none;
        QTest::newRow("empty name") << "" << "DE" << false << none << manual << QVariant("DE");
        // Choosing unknown is a decision by the user: manual mode without a code. Automatic mode
        // would allow a country to be detected again.
        QTest::newRow("unknown is manual without code") << "" << "unknown" << false << none << manual << none;
        QTest::newRow("hidden flag kept") << "News" << "TR" << true << QVariant("News") << manual << QVariant("TR");
        // QString::trimmed does not remove U+FEFF because Qt does not count it as a space, so the
        // builder has to strip it in addition.
        QTest::newRow("byte order mark is trimmed") << QString(QChar(0xFEFF)) + "Kids" << "auto" << false
                                                    << QVariant("Kids") << automatic << none;
    }

    // Checks the step from the dialog's fields to an override and back: choiceFor must return the
    // choice that was put in, so reopening the dialog shows what was picked.
    void overrideBuilding()
    {
        QFETCH(QString, name);
        QFETCH(QString, choice);
        QFETCH(bool, hidden);
        QFETCH(QVariant, label);
        QFETCH(int, mode);
        QFETCH(QVariant, code);
        const CategoryOverride built = EditCategoryModel::buildOverride(name, choice, hidden);
        // Presence is compared before the value is read, so an absent label is never dereferenced.
        QCOMPARE(built.label.has_value(), label.isValid());
        if (label.isValid())
            QCOMPARE(*built.label, label.toString());
        QCOMPARE(built.hidden, hidden);
        QCOMPARE(int(built.countryMode), mode);
        QCOMPARE(built.countryCode.has_value(), code.isValid());
        if (code.isValid())
            QCOMPARE(*built.countryCode, code.toString());
        // What the dialog shows for it again.
        QCOMPARE(EditCategoryModel::choiceFor(built), choice);
    }

    void editDialogLoadsSavesAndReportsFailure()
    {
        CategoryUiFixture f;
        f.loadStandard();
        const QString alpha = f.idOf(QStringLiteral("Alpha"));
        EditCategoryModel edit;
        // Services, section, source and category together identify what to edit and must all be
        // set before load().
        edit.setServices(f.services.get());
        edit.setKind(int(MediaKind::live));
        edit.setSourceId(QStringLiteral("a"));
        edit.setCategoryId(alpha);
        QVERIFY(edit.load());
        // The name field holds the user's own label and is empty without one; the text now on
        // display comes from currentLabel.
        QCOMPARE(edit.name(), QString());
        QCOMPARE(edit.countryChoice(), QStringLiteral("auto"));
        QCOMPARE(edit.countryButtonText(), QStringLiteral("Ülke: Otomatik"));
        QCOMPARE(edit.currentLabel(), QStringLiteral("Alpha"));
        QCOMPARE(edit.providerLabel(), QStringLiteral("Alpha"));

        // The picker offers "auto", "unknown", then the whole table in order.
        const QVariantList options = edit.countryOptions();
        // The two special choices come before the 249 table rows, so AD, the first code, is at
        // index 2.
        QCOMPARE(options.size(), 2 + 249);
        QCOMPARE(options.at(0).toMap().value("label").toString(), QStringLiteral("Otomatik algıla"));
        QCOMPARE(options.at(1).toMap().value("key").toString(), QStringLiteral("unknown"));
        QCOMPARE(options.at(1).toMap().value("label").toString(), QStringLiteral("Bilinmeyen"));
        QCOMPARE(options.at(2).toMap().value("key").toString(), QStringLiteral("AD"));
        QVERIFY(!options.at(2).toMap().value("leading").toString().isEmpty());

        // Hidden categories keep their flag through a rename.
        lumora::test::await(f.controller->updateCategory({"a", alpha, MediaKind::live}, CategoryOverride{{}, {}, true}));
        // Loading again picks up the hidden flag, which was set behind the dialog's back.
        QVERIFY(edit.load());
        edit.setName(QStringLiteral("  Spor  "));
        edit.setCountryChoice(QStringLiteral("unknown"));
        // A picked value is shown by its name alone, while the automatic choice had the "Ülke:"
        // prefix.
        QCOMPARE(edit.countryButtonText(), QStringLiteral("Bilinmeyen"));
        edit.setCountryChoice(QStringLiteral("XX")); // not a picker value
        // An unlisted code is ignored and the earlier choice stays.
        QCOMPARE(edit.countryChoice(), QStringLiteral("unknown"));
        QSignalSpy saved(&edit, &EditCategoryModel::saved);
        // True means the save has started; the outcome is reported by saved or saveFailed.
        QVERIFY(edit.save());
        QTRY_COMPARE(saved.count(), 1);
        QVERIFY(!edit.saving());
        // Read from the controller's library and not from the dialog, to see what was really
        // stored.
        const CategoryOverride stored = f.controller->categoryLibrary().categoryOverride({"a", alpha, MediaKind::live});
        QCOMPARE(stored.label, std::optional<QString>(QStringLiteral("Spor")));
        QCOMPARE(stored.countryMode, CountryAssignmentMode::manual);
        // Manual mode with no code is the stored form of the unknown choice.
        QCOMPARE(stored.countryCode, std::optional<QString>());
        QCOMPARE(stored.hidden, true);

        // Reopened: the fields show the stored override; a blank name removes the label.
        QVERIFY(edit.load());
        QCOMPARE(edit.name(), QStringLiteral("Spor"));
        QCOMPARE(edit.countryChoice(), QStringLiteral("unknown"));
        edit.setName(QString());
        edit.setCountryChoice(QStringLiteral("auto"));
        QVERIFY(edit.save());
        QTRY_COMPARE(saved.count(), 2);
        // Compares the whole override at once: label and country are gone, yet the hidden flag has
        // survived both saves.
        QVERIFY(f.controller->categoryLibrary().categoryOverride({"a", alpha, MediaKind::live}) ==
                (CategoryOverride{{}, {}, true, CountryAssignmentMode::automatic}));
        // With the label removed the provider's name is displayed again, and the id never changed.
        QCOMPARE(f.idOf(QStringLiteral("Alpha")), alpha);

        // A failed save says so and leaves the dialog usable.
        f.prefs->setFailWrites(true);
        QSignalSpy failed(&edit, &EditCategoryModel::saveFailed);
        edit.setName(QStringLiteral("X"));
        QVERIFY(edit.save());
        QTRY_COMPARE(failed.count(), 1);
        // The failed attempt must not also announce success, since a view may close the dialog on
        // saved.
        QCOMPARE(saved.count(), 2);
        QVERIFY(!edit.saving());
        QCOMPARE(edit.error(), QStringLiteral("Değişiklik kaydedilemedi."));
    }

    void editNameIsBoundedAndUnknownCategoryIsNotLoaded()
    {
        CategoryUiFixture f;
        f.loadStandard();
        EditCategoryModel edit;
        edit.setServices(f.services.get());
        edit.setSourceId(QStringLiteral("a"));
        edit.setCategoryId(QStringLiteral("no-such-id"));
        QVERIFY(!edit.load());
        // Without a successful load there is no category to write to, so saving is refused at
        // once.
        QVERIFY(!edit.save());
        // Longer names are cut to 80 and not rejected. The field accepts text even though no
        // category is loaded.
        edit.setName(QString(100, QLatin1Char('x')));
        QCOMPARE(edit.name().size(), 80);
    }

    // --- picker ---------------------------------------------------------------------------------

    void pickerSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("keys");
        // An empty query shows all options in the order they were given.
        QTest::newRow("no query keeps the order") << "" << QStringList{"auto", "TR", "IT", "DE", "CZ"};
        QTest::newRow("lower-cased") << "TÜR" << QStringList{"TR"};
        QTest::newRow("letters folded") << "tur" << QStringList{"TR"};
        // The fold turns Ç into c, so Çekya is found from a keyboard without that letter.
        QTest::newRow("cedilla folded") << "cek" << QStringList{"CZ"};
        // Plain lower-casing of İ can give an i followed by a combining dot, which would break the
        // match with "ital"; the fold must leave a bare i.
        QTest::newRow("dotted capital I") << "ital" << QStringList{"IT"};
        // No label has a blank before "çek", so the untrimmed query finds nothing.
        QTest::newRow("not trimmed") << " çek" << QStringList{};
        QTest::newRow("inside the label") << "man" << QStringList{"DE"};
        // Four of the five labels contain an a; Türkiye is the one without.
        QTest::newRow("shared letters") << "a" << QStringList{"auto", "IT", "DE", "CZ"};
    }

    void pickerSearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, keys);
        PickerSheetModel picker;
        // Attached before the options are set, so filling the list is checked as well as filtering
        // it.
        QAbstractItemModelTester tester(&picker, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The DE option gives its key under "value" instead of "key"; both spellings must end up
        // in KeyRole.
        picker.setOptions({QVariantMap{{"key", "auto"}, {"label", "Otomatik algıla"}},
                           QVariantMap{{"key", "TR"}, {"label", "Türkiye"}, {"leading", "🇹🇷"}},
                           QVariantMap{{"key", "IT"}, {"label", "İtalya"}},
                           QVariantMap{{"value", "DE"}, {"label", "Almanya"}, {"count", 12}},
                           QVariantMap{{"key", "CZ"}, {"label", "Çekya"}}});
        picker.setQuery(query);
        QCOMPARE(column(picker, PickerSheetModel::KeyRole), keys);
        // isEmpty describes the filtered rows, so it is true when a search finds nothing although
        // options exist.
        QCOMPARE(picker.isEmpty(), keys.isEmpty());
    }

    // A label that holds the query as typed comes before one the fold alone finds; each part
    // keeps the given order.
    void pickerListsExactMatchesFirst_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("keys");
        // "Turks and Caicos" contains "tur" once case is ignored and moves ahead of "Türkiye",
        // which needs the fold, although it was given later.
        QTest::newRow("plain query") << "tur" << QStringList{"TC", "TR"};
        // The reverse case: now Türkiye matches as typed and Turks only after folding.
        QTest::newRow("query with the letter") << "tür" << QStringList{"TR", "TC"};
        // All three labels match directly, so there is one group and the given order stays.
        QTest::newRow("both exact") << "t" << QStringList{"TR", "TC", "TT"};
    }

    void pickerListsExactMatchesFirst()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, keys);
        PickerSheetModel picker;
        QAbstractItemModelTester tester(&picker, QAbstractItemModelTester::FailureReportingMode::QtTest);
        picker.setOptions({QVariantMap{{"key", "TR"}, {"label", "Türkiye"}},
                           QVariantMap{{"key", "TC"}, {"label", "Turks and Caicos"}},
                           QVariantMap{{"key", "TT"}, {"label", "Trinidad"}}});
        picker.setQuery(query);
        QCOMPARE(column(picker, PickerSheetModel::KeyRole), keys);
    }

    void pickerRowsCarrySelectionCountAndLeading()
    {
        PickerSheetModel picker;
        QAbstractItemModelTester tester(&picker, QAbstractItemModelTester::FailureReportingMode::QtTest);
        picker.setOptions({QVariantMap{{"key", "TR"}, {"label", "Türkiye"}, {"leading", "🇹🇷"}},
                           QVariantMap{{"key", "DE"}, {"label", "Almanya"}, {"count", 1234567}}});
        // Selection is by key, not by row, so it does not depend on where the option is shown.
        picker.setSelected(QStringLiteral("DE"));
        QCOMPARE(picker.data(picker.index(1), PickerSheetModel::SelectedRole).toBool(), true);
        QCOMPARE(picker.data(picker.index(0), PickerSheetModel::SelectedRole).toBool(), false);
        // The count is written as plain digits without group separators. An option with no count
        // gives an empty text, not "0".
        QCOMPARE(picker.data(picker.index(1), PickerSheetModel::CountTextRole).toString(), QStringLiteral("1234567"));
        QCOMPARE(picker.data(picker.index(0), PickerSheetModel::CountTextRole).toString(), QString());
        QCOMPARE(picker.data(picker.index(0), PickerSheetModel::LeadingRole).toString(), QStringLiteral("🇹🇷"));
        QCOMPARE(picker.rowOf(QStringLiteral("DE")), 1);
        picker.setQuery(QStringLiteral("tür"));
        // rowOf searches the rows on show, so a selected option that is filtered out gives -1.
        QCOMPARE(picker.rowOf(QStringLiteral("DE")), -1);
        // Row 0 now refers to the filtered list. A row past its end gives an empty string.
        QCOMPARE(picker.valueAt(0), QStringLiteral("TR"));
        QCOMPARE(picker.valueAt(5), QString());
    }
};

// Creates the application object whose event loop the waits and asynchronous saves above depend
// on.
QTEST_MAIN(TestCategoryManager)
#include "tst_category_manager.moc"
