// The guide grid's rules: rows in the list's order with their guide channels, the programmes of
// the shown window, key moves across programmes, gaps, channels and the edges of time and of the
// list, and what OK does on air, in the past (with and without an archive) and ahead.

#include "core/catchup.h"
#include "guide_ui/guide_grid_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

using namespace lumora;
using namespace lumora::test;

namespace {

// Local time is UTC here, so the half-hour marks and the texts are the same on every machine.
const bool utcZone = [] {
    // Runs while statics are initialised, before main starts a test; the bool exists only to give
    // the lambda something to initialise.
    qputenv("TZ", "UTC");
    return true;
}();

// Keeps the order the model gives, so comparing the result checks order as well as content.
QStringList titles(const QVariantList& programmes)
{
    QStringList out;
    for (const QVariant& p : programmes)
        out << p.toMap().value(QStringLiteral("title")).toString();
    return out;
}

// "HH:MM-HH:MM title" of the selection (UTC).
QString selection(const GuideGridModel& m)
{
    const auto hm = [](Millis t) { return QDateTime::fromMSecsSinceEpoch(t, Qt::UTC).toString(u"HH:mm"); };
    // The row number comes first, and "-" stands for a cell without a programme: "1 12:00-12:30 -"
    // is a gap on row 1. The date is not shown, so two gaps at the same hour on different days
    // read alike. The three texts go through one arg call, which keeps a percent sign in a title
    // from being taken as a placeholder.
    return QStringLiteral("%1 %2-%3 %4")
        .arg(m.selectedRow())
        .arg(hm(m.selectedCell().start), hm(m.selectedCell().stop),
             m.selectedCell().programme ? m.selectedTitle() : QStringLiteral("-"));
}

} // namespace

// Each test builds its own model, and all but the empty-list test fill it from the fixture, so
// none depends on what another left behind. The fixture's fixed clock, 12:10, is what makes the
// expected cells, windows and addresses constant. A slot ending in _data supplies the rows for the
// test of the same name.
class GuideGridModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsFollowTheListAndFindTheirChannels()
    {
        GuideGridModel model;
        // Attached before the model is filled, so it also watches the changes that filling and the
        // later guide swap announce; a broken model rule is then reported as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        fill(model);
        QCOMPARE(model.count(), 4);
        QStringList names, numbers;
        QList<bool> guides;
        for (int row = 0; row < model.count(); ++row) {
            const QModelIndex i = model.index(row);
            names << i.data(GuideGridModel::NameRole).toString();
            numbers << i.data(GuideGridModel::NumberRole).toString();
            guides << i.data(GuideGridModel::HasGuideRole).toBool();
        }
        // The list's order, not the guide's; D by its name against the display name.
        QCOMPARE(names, (QStringList{u"A"_s, u"B"_s, u"C"_s, u"D Kanal"_s}));
        QCOMPARE(numbers, (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
        QCOMPARE(guides, (QList<bool>{true, false, true, true}));

        // A new guide is looked up again (the rows stay).
        GuideIndexBuilder b;
        // This guide knows only B, the channel the first guide lacked, so the guide flags of rows
        // 0 and 1 must swap. B's item carries no guide id, hence the display name.
        b.channel("b");
        b.programme("b", "B1", "", at(12), at(13));
        b.channelName("b", "B");
        model.setGuide(SourceGuide{std::make_shared<const GuideIndex>(b.finish()), false, kNow});
        QVERIFY(!model.index(0).data(GuideGridModel::HasGuideRole).toBool());
        QVERIFY(model.index(1).data(GuideGridModel::HasGuideRole).toBool());
        QCOMPARE(model.selectedRow(), 0);
        QVERIFY(!model.selectedCell().programme); // not a pointer into the old guide
    }

    void theWindowHoldsOnlyItsProgrammes()
    {
        GuideGridModel model;
        fill(model);
        // Now is 12:10: the window opens half an hour before the half hour.
        QCOMPARE(model.viewStart(), at(11, 30));
        // Overlap is enough: A2 began at 11:00, before the window, and A4 runs until 15:00, after
        // it. A1 ended at 11:00 and is left out.
        QCOMPARE(titles(model.programmes(0)), (QStringList{u"A2"_s, u"A3"_s, u"A4"_s}));
        QCOMPARE(titles(model.programmes(1)), QStringList());
        QCOMPARE(titles(model.programmes(2)), (QStringList{u"C1"_s, u"C2"_s})); // C0 ends as it opens
        const QVariantMap a3 = model.programmes(0).at(1).toMap();
        QVERIFY(a3.value(u"onAir"_s).toBool() && !a3.value(u"past"_s).toBool());
        QVERIFY(model.programmes(0).at(0).toMap().value(u"past"_s).toBool());

        QStringList labels;
        for (const QVariant& mark : model.marks())
            labels << mark.toMap().value(u"label"_s).toString();
        // There is a mark where the window opens but none at 13:30, where it ends.
        QCOMPARE(labels, (QStringList{u"11:30"_s, u"12:00"_s, u"12:30"_s, u"13:00"_s}));

        // A programme starting where the window ends is not in it.
        model.pan(-double(90 * kMinute)); // 10:00–12:00
        // A3 starts at 12:00, exactly the end of the panned window, and is left out, as is D1 on
        // row 3. A1 starts at 10:00, exactly its beginning, and is in.
        QCOMPARE(titles(model.programmes(0)), (QStringList{u"A1"_s, u"A2"_s}));
        QCOMPARE(titles(model.programmes(3)), QStringList());
        // Panning never takes the selection along.
        QCOMPARE(selection(model), u"0 12:00-13:00 A3"_s);
    }

    void keysMoveByProgrammeChannelAndDay_data()
    {
        // R and L step through time, U and D through channels, P and p jump ten rows down or up, +
        // and - move a day. The last column is the result of the final key only, so a row whose
        // last key is refused expects false with the selection left where it was.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("lastMoved");
        // Start: row 0 on A3 (12:00–13:00), the time kept 12:10.
        QTest::newRow("right") << QStringList{u"R"_s} << u"0 13:00-15:00 A4"_s << true;
        QTest::newRow("right past the guide's end: a half-hour gap")
            << QStringList{u"R"_s, u"R"_s} << u"0 15:00-15:30 -"_s << true;
        QTest::newRow("left and back") << QStringList{u"R"_s, u"L"_s, u"L"_s} << u"0 11:00-12:00 A2"_s << true;
        QTest::newRow("left before the guide's start") << QStringList{u"L"_s, u"L"_s, u"L"_s}
                                                       << u"0 09:30-10:00 -"_s << true;
        QTest::newRow("up at the first channel stays") << QStringList{u"U"_s} << u"0 12:00-13:00 A3"_s << false;
        // With no programme to give the bounds, the cell is the half hour around the kept time:
        // 12:10 falls in 12:00–12:30.
        QTest::newRow("down to a channel without guide") << QStringList{u"D"_s} << u"1 12:00-12:30 -"_s << true;
        QTest::newRow("down keeps the time") << QStringList{u"D"_s, u"D"_s} << u"2 11:30-12:45 C1"_s << true;
        // A gap is cut at half-hour marks and at its neighbours. Going right makes the time 13:00;
        // on C that lies between C1, ending 12:45, and C2, starting 13:20, so the cell runs from
        // the 13:00 mark to 13:20.
        QTest::newRow("a gap between programmes")
            << QStringList{u"R"_s, u"D"_s, u"D"_s} << u"2 13:00-13:20 -"_s << true;
        // The half hour before 13:00 would begin at 12:30, but C1 runs until 12:45, so only the
        // remaining quarter hour is the gap.
        QTest::newRow("back into a gap that a programme ended mid half hour")
            << QStringList{u"R"_s, u"D"_s, u"D"_s, u"L"_s} << u"2 12:45-13:00 -"_s << true;
        QTest::newRow("down at the last channel stays")
            << QStringList{u"D"_s, u"D"_s, u"D"_s, u"D"_s} << u"3 12:00-12:30 D1"_s << false;
        // Ten rows down from row 0 is cut to row 3. This still counts as a move, unlike D on the
        // last row, because the row changed.
        QTest::newRow("a page down stops at the last channel") << QStringList{u"P"_s} << u"3 12:00-12:30 D1"_s << true;
        QTest::newRow("a page up stops at the first") << QStringList{u"P"_s, u"p"_s} << u"0 12:00-13:00 A3"_s << true;
        QTest::newRow("a day on: the guide has nothing")
            << QStringList{u"+"_s} << u"0 12:00-12:30 -"_s << true;
        QTest::newRow("a day on and back") << QStringList{u"+"_s, u"-"_s} << u"0 12:00-13:00 A3"_s << true;
        // A0 is the fixture's programme on 6 May, at the same hour as A3; a day move keeps the
        // time of day, so 12:10 lands in it.
        QTest::newRow("four days back: the old programme")
            << QStringList{u"-"_s, u"-"_s, u"-"_s, u"-"_s} << u"0 12:00-13:00 A0"_s << true;
        // Seven steps succeed and reach 3 May; the eighth is refused, and the selection stays on
        // that day's empty half hour.
        QTest::newRow("eight days back is beyond reach")
            << QStringList{u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s}
            << u"0 12:00-12:30 -"_s << false;
    }
    void keysMoveByProgrammeChannelAndDay()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, expected);
        QFETCH(bool, lastMoved);
        GuideGridModel model;
        fill(model);
        QCOMPARE(selection(model), u"0 12:00-13:00 A3"_s);
        bool moved = false;
        // Each pass overwrites moved, so results of earlier keys are not checked on their own; a
        // wrong one shows up only through the final selection.
        for (const QString& key : keys) {
            if (key == u"R")
                moved = model.moveRight();
            else if (key == u"L")
                moved = model.moveLeft();
            else if (key == u"U")
                moved = model.moveUp();
            else if (key == u"D")
                moved = model.moveDown();
            else if (key == u"P")
                moved = model.moveByRows(10);
            else if (key == u"p")
                moved = model.moveByRows(-10);
            else
                moved = model.moveDays(key == u"+" ? 1 : -1);
        }
        QCOMPARE(selection(model), expected);
        QCOMPARE(moved, lastMoved);
        // The selection is always inside the window.
        const Millis focusStart = std::max(model.selectedCell().start, model.viewStart());
        // A cell may begin before the window, as A2 does at 11:00 against 11:30, so its visible
        // start is compared. Together the two checks say that cell and window overlap.
        QVERIFY(focusStart < model.viewStart() + model.windowSpan());
        QVERIFY(model.selectedCell().stop > model.viewStart());
    }

    void movesScrollTheWindowAndStopAtTheEdgesOfTime()
    {
        GuideGridModel model;
        fill(model);
        QSignalSpy window(&model, &GuideGridModel::windowChanged);
        QVERIFY(model.moveLeft()); // A2 11:00–12:00, seen from 11:30: the window stays
        QCOMPARE(model.viewStart(), at(11, 30));
        QCOMPARE(window.count(), 0);
        QVERIFY(model.moveLeft()); // A1 10:00–11:00: the window moves back and ends after it
        // Half past ten, the middle of A1, serves as a probe: it must be in view, while the exact
        // position of the window is left open.
        QVERIFY(model.viewStart() <= at(10, 30));
        QVERIFY(model.viewStart() + model.windowSpan() > at(10, 30));
        QVERIFY(window.count() > 0);

        // Right from A4 (to 15:00) opens the window on the next half hour.
        model.goToNow();
        // The first step reaches A4, the second the gap 15:00–15:30. The window opens half an hour
        // before that gap, hence 14:30.
        QVERIFY(model.moveRight());
        QVERIFY(model.moveRight());
        QCOMPARE(model.viewStart(), at(14, 30));

        // A channel without guide walks back half hour by half hour to a week ago, then stops.
        model.goToNow();
        QVERIFY(model.moveDown());
        int steps = 0;
        // The bound of 1000 ends the loop if the model never refuses a step. The refused step is
        // not counted, so 7 days of 48 half hours give 336.
        while (model.moveLeft() && steps < 1000)
            ++steps;
        QCOMPARE(steps, 7 * 48); // 12:00 today back to 12:00 a week ago
        QCOMPARE(model.selectedCell().start, at(12) - 7 * 24 * kHour);
        // Asking again at the edge must be refused again and must not shift the selection.
        QVERIFY(!model.moveLeft());
        QCOMPARE(model.selectedCell().start, at(12) - 7 * 24 * kHour);
    }

    void okActsByTheProgrammesTime_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<bool>("withSource");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("detail");
        // The address carries seconds while the model works in milliseconds, hence the divisions.
        // utc is the start of A2 and lutc is the fixed clock.
        const QString a2Address = QStringLiteral("http://tv.example/ch1.m3u8?utc=%1&lutc=%2")
                                      .arg(at(11) / 1000)
                                      .arg(kNow / 1000);
        // The cell decides, not the chosen moment: 12:30 is still ahead of 12:10, but A3 spans
        // both and so is on air.
        QTest::newRow("on air: the channel") << 0 << 12 << 30 << 0 << true << u"play"_s << u"s:a"_s;
        QTest::newRow("a gap on air: the channel too") << 1 << 12 << 0 << 0 << true << u"play"_s << u"s:b"_s;
        // Choosing 11:15 selects A2, and the address starts at 11:00, the programme's beginning.
        QTest::newRow("past, inside the archive") << 0 << 11 << 15 << 0 << true << u"archive"_s << a2Address;
        // This lands on A0, four days back, while channel A keeps three days.
        QTest::newRow("past, outside the archive")
            << 0 << 12 << 15 << 4 << true << u"notice"_s
            << catchupFailureText(CatchupFailure::outsideArchive, u"tr"_s);
        QTest::newRow("past, a channel without archive")
            << 2 << 10 << 0 << 0 << true << u"notice"_s << catchupFailureText(CatchupFailure::noArchive, u"tr"_s);
        // The same cell as the archive case above; only the missing source turns the address into
        // a notice.
        QTest::newRow("past, no source known")
            << 0 << 11 << 15 << 0 << false << u"notice"_s
            << catchupFailureText(CatchupFailure::noArchive, u"tr"_s);
        QTest::newRow("past gap: nothing") << 1 << 10 << 0 << 0 << true << u"none"_s << QString();
        QTest::newRow("ahead: the details") << 0 << 14 << 0 << 0 << true << u"details"_s << u"s:a"_s;
        // 13:00 on C is the gap before C2, so there are no details to show.
        QTest::newRow("ahead, a gap: nothing") << 2 << 13 << 0 << 0 << true << u"none"_s << QString();
    }
    void okActsByTheProgrammesTime()
    {
        QFETCH(int, row);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, daysAgo);
        QFETCH(bool, withSource);
        QFETCH(QString, action);
        QFETCH(QString, detail);
        GuideGridModel model;
        fill(model);
        if (!withSource)
            model.setArchiveSource(std::nullopt, std::nullopt);
        QVERIFY(model.select(row, double(at(hour, minute) - daysAgo * 24 * kHour)));
        const QVariantMap outcome = model.activateSelection();
        QCOMPARE(outcome.value(u"action"_s).toString(), action);
        // The key that holds the answer depends on the action: url for archive, message for
        // notice, itemId for play and details. For none, only the action is checked.
        if (action == u"archive")
            QCOMPARE(outcome.value(u"url"_s).toString(), detail);
        else if (action == u"notice")
            QCOMPARE(outcome.value(u"message"_s).toString(), detail);
        else if (action != u"none")
            QCOMPARE(outcome.value(u"itemId"_s).toString(), detail);
    }

    void textsInBothLanguages()
    {
        GuideGridModel model;
        fill(model);
        QVERIFY(model.moveRight());
        QCOMPARE(model.selectedTitle(), u"A4"_s);
        QCOMPARE(model.selectedDescription(), u"about A4"_s);
        QCOMPARE(model.selectedTime(), u"Cum 10 May  13:00 – 15:00"_s);
        // The language changes without a move, so the texts of the cell already selected must
        // follow it.
        model.setLanguage(u"en"_s);
        QCOMPARE(model.selectedTime(), u"Fri 10 May  13:00 – 15:00"_s);
        QCOMPARE(model.dayText(), u"Friday 10 May"_s);
        // Row 1 has no guide, so the title becomes a placeholder, which has to change with the
        // language too.
        QVERIFY(model.moveDown());
        QCOMPARE(model.selectedTitle(), u"No programme information"_s);
        QCOMPARE(model.texts().value(u"title"_s).toString(), u"TV guide"_s);
        model.setLanguage(u"tr"_s);
        QCOMPARE(model.selectedTitle(), u"Program bilgisi yok"_s);
        QCOMPARE(model.dayText(), u"Cuma 10 Mayıs"_s);
    }

    void anEmptyListDoesNothing()
    {
        GuideGridModel model;
        // The clock and the guide are set but no items, so the missing rows are the only reason
        // for the refusals below.
        model.setClock([] { return kNow; });
        model.setGuide(SourceGuide{smallGuide(), false, kNow});
        QVERIFY(!model.moveDown() && !model.moveLeft() && !model.moveRight() && !model.moveDays(1));
        QCOMPARE(model.activateSelection().value(u"action"_s).toString(), u"none"_s);
        // Without a row the title is empty, not the placeholder that a gap shows.
        QVERIFY(model.selectedTitle().isEmpty());
        QVERIFY(!model.select(0, double(kNow)));
    }
};

// Supplies a main without a GUI application, which is enough as the tests drive the model
// directly. The moc include after it is needed because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(GuideGridModelTest)
#include "tst_guide_grid_model.moc"
