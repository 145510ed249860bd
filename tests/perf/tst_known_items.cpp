// KnownItems answers like a hash filled with every catalog item and every single sighting in
// the order they happened, without holding such a hash for the catalog on screen.

#include "controller/known_items.h"

#include <QTest>

using namespace lumora;

namespace {

MediaItemPtr item(const QString& id, const QString& source = QStringLiteral("a"), const QString& name = {})
{
    MediaItem m;
    m.id = id;
    m.sourceId = source;
    m.name = name.isEmpty() ? id : name;
    return makeItem(std::move(m));
}

CatalogPtr catalog(const QList<MediaItemPtr>& items)
{
    Catalog c;
    c.items = items;
    return makeCatalog(std::move(c));
}

} // namespace

class TstKnownItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void catalogItemsAreFound();
    void laterSightingWins();
    void replacedCatalogItemsStayKnown();
    void removeSource();
    void largeCatalog();
};

void TstKnownItems::catalogItemsAreFound()
{
    KnownItems known;
    QVERIFY(!known.value(QStringLiteral("x")));
    known.adoptCatalog(nullptr);
    QVERIFY(!known.contains(QStringLiteral("x")));
    known.adoptCatalog(catalog({}));
    QVERIFY(!known.contains(QStringLiteral("x")));

    const auto first = item(QStringLiteral("dup"), QStringLiteral("a"), QStringLiteral("first"));
    const auto second = item(QStringLiteral("dup"), QStringLiteral("a"), QStringLiteral("second"));
    const auto other = item(QStringLiteral("other"));
    known.adoptCatalog(catalog({first, other, second}));
    QCOMPARE(known.value(QStringLiteral("other")), other);
    QCOMPARE(known.value(QStringLiteral("dup")), second); // the later of two equal ids
    QVERIFY(!known.value(QStringLiteral("missing")));
    QVERIFY(!known.value(QString()));
}

void TstKnownItems::laterSightingWins()
{
    KnownItems known;
    const auto inCatalog = item(QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("catalog"));
    const auto single = item(QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("single"));
    const CatalogPtr c = catalog({inCatalog});

    known.insert(single);
    QCOMPARE(known.value(QStringLiteral("x")), single);
    known.adoptCatalog(c); // a catalog adopted later replaces the single sighting
    QCOMPARE(known.value(QStringLiteral("x")), inCatalog);
    known.insert(single); // and a later single sighting replaces the catalog's item
    QCOMPARE(known.value(QStringLiteral("x")), single);
    known.adoptCatalog(c); // adopting the same catalog again counts as a new sighting
    QCOMPARE(known.value(QStringLiteral("x")), inCatalog);
    known.insert(nullptr);
    QCOMPARE(known.value(QStringLiteral("x")), inCatalog);
}

void TstKnownItems::replacedCatalogItemsStayKnown()
{
    KnownItems known;
    const auto kept = item(QStringLiteral("kept"), QStringLiteral("a"), QStringLiteral("old"));
    const auto gone = item(QStringLiteral("gone"));
    const auto dupA = item(QStringLiteral("dup"), QStringLiteral("a"), QStringLiteral("1"));
    const auto dupB = item(QStringLiteral("dup"), QStringLiteral("a"), QStringLiteral("2"));
    const auto single = item(QStringLiteral("single"));
    known.adoptCatalog(catalog({kept, gone, dupA, dupB}));
    const auto laterSingle = item(QStringLiteral("gone"), QStringLiteral("a"), QStringLiteral("later"));
    known.insert(single);

    const auto keptNew = item(QStringLiteral("kept"), QStringLiteral("a"), QStringLiteral("new"));
    known.adoptCatalog(catalog({keptNew}));
    QCOMPARE(known.value(QStringLiteral("kept")), keptNew);
    QCOMPARE(known.value(QStringLiteral("gone")), gone);
    QCOMPARE(known.value(QStringLiteral("dup")), dupB);
    QCOMPARE(known.value(QStringLiteral("single")), single);

    // A single sighting newer than a replaced catalog is not overwritten by its items.
    KnownItems ordered;
    ordered.adoptCatalog(catalog({gone}));
    ordered.insert(laterSingle);
    ordered.adoptCatalog(catalog({keptNew}));
    QCOMPARE(ordered.value(QStringLiteral("gone")), laterSingle);

    // No catalog at all: the last one's items stay known.
    ordered.adoptCatalog(nullptr);
    QCOMPARE(ordered.value(QStringLiteral("kept")), keptNew);
}

void TstKnownItems::removeSource()
{
    KnownItems known;
    const auto a1 = item(QStringLiteral("a1"), QStringLiteral("a"));
    const auto b1 = item(QStringLiteral("b1"), QStringLiteral("b"));
    const auto b2 = item(QStringLiteral("b2"), QStringLiteral("b"));
    known.adoptCatalog(catalog({a1}));
    known.adoptCatalog(catalog({b1}));
    known.insert(b2);
    known.removeSource(QStringLiteral("b"));
    QVERIFY(!known.contains(QStringLiteral("b1")));
    QVERIFY(!known.contains(QStringLiteral("b2")));
    QCOMPARE(known.value(QStringLiteral("a1")), a1);
    known.removeSource(QStringLiteral("a"));
    QVERIFY(!known.contains(QStringLiteral("a1")));

    // A catalog holding items of two sources keeps the other source's items.
    const auto mixedA = item(QStringLiteral("m1"), QStringLiteral("a"));
    const auto mixedB = item(QStringLiteral("m2"), QStringLiteral("b"));
    const auto newerB = item(QStringLiteral("m2"), QStringLiteral("b"), QStringLiteral("newer"));
    known.adoptCatalog(catalog({mixedA, mixedB}));
    known.removeSource(QStringLiteral("c")); // nothing of it
    QCOMPARE(known.value(QStringLiteral("m1")), mixedA);
    known.insert(newerB);
    known.removeSource(QStringLiteral("a"));
    QVERIFY(!known.contains(QStringLiteral("m1")));
    QCOMPARE(known.value(QStringLiteral("m2")), newerB);
}

void TstKnownItems::largeCatalog()
{
    // Enough ids for long probe chains in the position table, each found exactly.
    QList<MediaItemPtr> items;
    for (int i = 0; i < 50'000; ++i)
        items.append(item(QStringLiteral("src:live:%1").arg(i)));
    KnownItems known;
    known.adoptCatalog(catalog(items));
    for (int i = 0; i < items.size(); i += 7)
        QCOMPARE(known.value(items.at(i)->id), items.at(i));
    QVERIFY(!known.contains(QStringLiteral("src:live:50000")));
}

QTEST_GUILESS_MAIN(TstKnownItems)
#include "tst_known_items.moc"
