#include "core/item_blocks.h"

#include <QTest>

using namespace lumora;

namespace {

bool sameOwner(const MediaItemPtr& a, const MediaItemPtr& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

class TestItemBlocks : public QObject
{
    Q_OBJECT

private slots:
    void blocksOfSixtyFour()
    {
        ItemBlocks blocks;
        QList<MediaItemPtr> items;
        for (int i = 0; i < 2 * ItemBlocks::kItemsPerBlock + 1; ++i) {
            MediaItem& item = blocks.next();
            QCOMPARE(item, MediaItem()); // fresh, with the defaults
            item.name = QString::number(i);
            items.append(blocks.pointerTo(item));
        }
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i]->name, QString::number(i));
            QCOMPARE(sameOwner(items[i], items.first()), i < ItemBlocks::kItemsPerBlock);
            QCOMPARE(sameOwner(items[i], items.last()), i >= 2 * ItemBlocks::kItemsPerBlock);
        }
    }

    // One item keeps its block alive after the builder and every other item are gone.
    void anItemOutlivesItsBlockmates()
    {
        MediaItemPtr kept;
        {
            ItemBlocks blocks;
            QList<MediaItemPtr> items;
            for (int i = 0; i < 10; ++i) {
                MediaItem& item = blocks.next();
                item.name = QStringLiteral("item %1 with a text long enough to be allocated").arg(i);
                items.append(blocks.pointerTo(item));
            }
            kept = items[3];
        }
        QCOMPARE(kept.use_count(), 1);
        QCOMPARE(kept->name, QStringLiteral("item 3 with a text long enough to be allocated"));
    }

    // A moved-from builder starts a block of its own rather than handing out the moved slots.
    void movedBuildersDoNotShareSlots()
    {
        ItemBlocks first;
        MediaItem& a = first.next();
        const MediaItemPtr pa = first.pointerTo(a);
        ItemBlocks second = std::move(first);
        MediaItem& b = second.next();
        MediaItem& c = first.next();
        QVERIFY(&a != &b && &b != &c && &a != &c);
        QVERIFY(sameOwner(pa, second.pointerTo(b)));
        QVERIFY(!sameOwner(pa, first.pointerTo(c)));
    }
};

QTEST_GUILESS_MAIN(TestItemBlocks)
#include "tst_item_blocks.moc"
