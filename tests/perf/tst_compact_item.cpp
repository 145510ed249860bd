// The compact optional fields of MediaItem must behave exactly like the std::optional values they
// replace: an absent text and a present empty text stay different through every way of building,
// copying, comparing and converting them.

#include "core/catalog_types.h"
#include "core/media_item_json.h"

#include <QTest>

using namespace lumora;

// Qt Test runs each slot that has a _data partner once per row, so textPresence() and
// timePresence() put one set of checks to every way of building a value. textComparisons() and
// textAccess() instead walk a few objects through fixed steps, where the order matters because
// later checks depend on earlier changes. The last test moves up to a whole MediaItem, checking
// that its equality and its JSON form keep the same distinction.
class TstCompactItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textPresence_data();
    void textPresence();
    void textComparisons();
    void textAccess();
    void timePresence_data();
    void timePresence();
    void itemKeepsEmptyApartFromAbsent();
};

void TstCompactItem::textPresence_data()
{
    QTest::addColumn<OptionalString>("value");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("text");

    // The first three rows are absent values. Their text column is not used as the expected value,
    // since value_or() must then give the fallback.
    QTest::newRow("default") << OptionalString() << false << QString();
    QTest::newRow("nullopt") << OptionalString(std::nullopt) << false << QString();
    QTest::newRow("empty optional") << OptionalString(std::optional<QString>()) << false << QString();
    // A null QString is a text like any other once given: it reads as a present empty text.
    QTest::newRow("null QString") << OptionalString(QString()) << true << QString();
    // The outer optional is engaged, so presence must come from it and not from QString::isNull()
    // on the text inside.
    QTest::newRow("optional holding a null QString") << OptionalString(std::optional<QString>(QString())) << true
                                                     << QString();
    QTest::newRow("empty literal") << OptionalString(QStringLiteral("")) << true << QString();
    QTest::newRow("empty by fromUtf8") << OptionalString(QString::fromUtf8("", 0)) << true << QString();
    QTest::newRow("latin1") << OptionalString(QLatin1String("ts")) << true << QStringLiteral("ts");
    QTest::newRow("text") << OptionalString(QStringLiteral("Çay")) << true << QStringLiteral("Çay");
    // mid(3) starts at the end of the three letters, so nothing is left. The result of a string
    // operation still counts as a given text.
    QTest::newRow("mid of nothing") << OptionalString(QStringLiteral("abc").mid(3)) << true << QString();
}

void TstCompactItem::textPresence()
{
    QFETCH(OptionalString, value);
    QFETCH(bool, present);
    QFETCH(QString, text);

    QCOMPARE(value.has_value(), present);
    QCOMPARE(bool(value), present);
    // The "empty literal" row must give an empty text here, not "fallback". A form that took
    // isEmpty() for absence would fail at this point.
    QCOMPARE(value.value_or(QStringLiteral("fallback")), present ? text : QStringLiteral("fallback"));
    // Copies, moves and the round trip through std::optional keep the presence.
    const OptionalString copy = value;
    QCOMPARE(copy.has_value(), present);
    OptionalString moved = OptionalString(value);
    QCOMPARE(moved.has_value(), present);
    const std::optional<QString> standard = value;
    QCOMPARE(standard.has_value(), present);
    if (standard)
        QCOMPARE(*standard, text);
    QCOMPARE(OptionalString(standard).has_value(), present);
    // Equality is checked against a value rebuilt from the std::optional and then against the
    // std::optional itself, so both overloads must agree on presence.
    QVERIFY(OptionalString(standard) == value);
    QVERIFY(value == standard);
    QCOMPARE(value == std::nullopt, !present);
    if (present) {
        QCOMPARE(*value, text);
        QCOMPARE(value->size(), text.size());
        QCOMPARE(value.value(), text);
        QVERIFY(value == text);
        QVERIFY(text == value);
    } else {
        QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, value.value());
        // In the absent rows text is a null QString, which still counts as a text, so the
        // comparison must be false.
        QVERIFY(!(value == text));
    }
}

void TstCompactItem::textComparisons()
{
    const OptionalString absent;
    const OptionalString empty(QStringLiteral(""));
    const OptionalString tr(QStringLiteral("TR"));
    QVERIFY(absent != empty); // QString itself calls null and empty equal; presence must not
    QVERIFY(empty != absent);
    QVERIFY(absent == OptionalString());
    // Once present, a null and an empty QString are the same text, so how the empty text was made
    // does not show.
    QVERIFY(empty == OptionalString(QString()));
    QVERIFY(tr == QStringLiteral("TR"));
    QVERIFY(tr == QStringView(u"TR"));
    QVERIFY(tr == QLatin1String("TR"));
    QVERIFY(tr != QStringLiteral("DE"));
    QVERIFY(tr != absent);
    // A bare QString on the right side counts as present even when null. That is why it differs
    // from absent here and equals empty in the next line.
    QVERIFY(absent != QString());
    QVERIFY(empty == QString());
    QVERIFY(tr != std::optional<QString>());
    QVERIFY(absent == std::optional<QString>());
    QVERIFY(empty != std::optional<QString>());
}

void TstCompactItem::textAccess()
{
    OptionalString v;
    QCOMPARE(v.emplace(QStringLiteral("mkv")), QStringLiteral("mkv"));
    QVERIFY(v.has_value());
    v.reset();
    QVERIFY(!v.has_value());
    // emplace() without arguments makes a present empty text, the opposite of the reset() before
    // it.
    v.emplace();
    QVERIFY(v.has_value());
    QVERIFY(v->isEmpty());
    v = std::nullopt;
    QVERIFY(!v.has_value());
    v = QStringLiteral("a");
    // w starts absent and v holds "a". After the swap the presence has moved along with the text.
    OptionalString w;
    v.swap(w);
    QVERIFY(!v.has_value());
    QCOMPARE(*w, QStringLiteral("a"));
    // Empty braces must choose the absent state, as they do for std::optional, and not assign an
    // empty QString.
    v = {};
    QVERIFY(!v.has_value());
}

void TstCompactItem::timePresence_data()
{
    QTest::addColumn<OptionalMillis>("value");
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint64>("ms");

    QTest::newRow("default") << OptionalMillis() << false << qint64(0);
    QTest::newRow("nullopt") << OptionalMillis(std::nullopt) << false << qint64(0);
    QTest::newRow("empty optional") << OptionalMillis(std::optional<Millis>()) << false << qint64(0);
    // Zero and -1 are ordinary times here, so neither can serve as the mark for absence.
    QTest::newRow("zero") << OptionalMillis(0) << true << qint64(0);
    QTest::newRow("negative") << OptionalMillis(-1) << true << qint64(-1);
    // Both ends of the instant range must also stay usable as values.
    QTest::newRow("earliest instant") << OptionalMillis(-kMaxInstantMs) << true << -kMaxInstantMs;
    QTest::newRow("latest instant") << OptionalMillis(std::optional<Millis>(kMaxInstantMs)) << true << kMaxInstantMs;
}

void TstCompactItem::timePresence()
{
    QFETCH(OptionalMillis, value);
    QFETCH(bool, present);
    QFETCH(qint64, ms);

    QCOMPARE(value.has_value(), present);
    // No row holds 42, so the fallback cannot be taken for a stored time. The "zero" row must give
    // 0.
    QCOMPARE(value.value_or(42), present ? ms : 42);
    const std::optional<Millis> standard = value;
    QCOMPARE(standard.has_value(), present);
    QVERIFY(value == standard);
    QCOMPARE(value == std::nullopt, !present);
    // In the absent rows ms is 0, so this also checks that an absent time does not equal zero.
    QCOMPARE(value == ms, present);
    if (present)
        QCOMPARE(*value, ms);
    else
        QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, value.value());
}

void TstCompactItem::itemKeepsEmptyApartFromAbsent()
{
    MediaItem a;
    a.id = QStringLiteral("x");
    a.sourceId = QStringLiteral("s");
    a.name = QStringLiteral("n");
    // The copy differs from a just in the two fields set below, which stay absent in a.
    MediaItem b = a;
    b.epgId = QString(); // present, empty
    b.addedAt = 0;
    QVERIFY(!(a == b));
    // The stored item form writes the empty text and the zero time; reading it back keeps them.
    const QByteArray text = mediaItemJsonText(b);
    QVERIFY(text.contains("\"epgId\":\"\""));
    // Zero milliseconds is the start of the Unix epoch, so it is written as a full date and not
    // dropped as if unset.
    QVERIFY(text.contains("\"addedAt\":\"1970-01-01T00:00:00.000Z\""));
    // An absent text leaves its key out altogether, which lets the reader tell it from an empty
    // one.
    QVERIFY(!mediaItemJsonText(a).contains("epgId"));
    const auto json = parseJson(QByteArrayView(text));
    QVERIFY(json);
    const auto back = readMediaItemJson(*json);
    QVERIFY(back);
    QVERIFY(*back == b);
}

QTEST_GUILESS_MAIN(TstCompactItem)
#include "tst_compact_item.moc"
