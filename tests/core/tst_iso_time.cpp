/*
 * Checks the conversion between ISO 8601 text and milliseconds since the epoch in both directions.
 * The parsing rows go through the formatter as well, so a parsed instant is compared as normalized
 * UTC text. The formatting rows are parsed back and must return the same number. One test switches
 * the process to another time zone to check text that names no zone.
 */
#include "core/iso_time.h"

#include <QTest>

using namespace lumora;

class TstIsoTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseUtc_data();
    void parseUtc();
    void formatting_data();
    void formatting();
    void zonelessLocalFollowsTimeZone();
};

void TstIsoTime::parseUtc_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty = none
    QTest::newRow("date only") << "2024-05-01" << "2024-05-01T00:00:00.000Z";
    QTest::newRow("basic form") << "20240501T183000Z" << "2024-05-01T18:30:00.000Z";
    QTest::newRow("space separator") << "2024-05-01 18:30:00Z" << "2024-05-01T18:30:00.000Z";
    QTest::newRow("fraction truncated to ms") << "2024-05-01T18:30:00.123456Z" << "2024-05-01T18:30:00.123Z";
    QTest::newRow("comma fraction") << "2024-05-01T18:30:00,5Z" << "2024-05-01T18:30:00.500Z";
    QTest::newRow("hours only offset") << "2024-05-01T18:30+02" << "2024-05-01T16:30:00.000Z";
    // Month 13 isn't refused but carried over into January of the next year.
    QTest::newRow("month rolls over") << "2024-13-01T00:00:00Z" << "2025-01-01T00:00:00.000Z";
    QTest::newRow("leap day") << "2024-02-29T12:00:00Z" << "2024-02-29T12:00:00.000Z";
    QTest::newRow("before epoch") << "1969-12-31T23:59:59.999Z" << "1969-12-31T23:59:59.999Z";
    QTest::newRow("six digit year") << "+010000-01-01T00:00:00Z" << "+010000-01-01T00:00:00.000Z";
    // One year past the largest instant, which falls in September 275760.
    QTest::newRow("beyond range") << "+275761-01-01T00:00:00Z" << "";
    QTest::newRow("two digit year") << "24-05-01" << "";
    QTest::newRow("dangling colon") << "2024-05-01T18:Z" << "";
    QTest::newRow("trailing text") << "2024-05-01T18:30:00Z!" << "";
    QTest::newRow("empty") << "" << "";
}

void TstIsoTime::parseUtc()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto got = parseIsoDateTime(text, ZonelessTime::utc);
    if (expected.isEmpty()) {
        // The message reads the value only if there is one, since an empty optional must not be
        // dereferenced.
        QVERIFY2(!got, qPrintable(got ? formatIsoUtc(*got) : QString()));
    } else {
        QVERIFY(got);
        QCOMPARE(formatIsoUtc(*got), expected);
    }
}

void TstIsoTime::formatting_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("epoch") << qint64(0) << "1970-01-01T00:00:00.000Z";
    QTest::newRow("example") << qint64(1714588200000LL) << "2024-05-01T18:30:00.000Z";
    QTest::newRow("negative ms") << qint64(-1) << "1969-12-31T23:59:59.999Z";
    // The limits lie 100,000,000 days either side of the epoch. Years outside four digits get a
    // sign and six digits.
    QTest::newRow("max") << kMaxInstantMs << "+275760-09-13T00:00:00.000Z";
    QTest::newRow("min") << -kMaxInstantMs << "-271821-04-20T00:00:00.000Z";
}

void TstIsoTime::formatting()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(formatIsoUtc(ms), text);
    QCOMPARE(parseIsoDateTime(text, ZonelessTime::utc), std::optional<Millis>(ms));
}

void TstIsoTime::zonelessLocalFollowsTimeZone()
{
    qputenv("TZ", "Europe/Istanbul"); // UTC+3 all year since 2016
    // The C library takes up a changed TZ for certain only after tzset, so it follows both the
    // setting and the removal.
    tzset();
    const auto local = parseIsoDateTime(u"2024-05-01T18:30:00", ZonelessTime::local);
    QVERIFY(local);
    QCOMPARE(formatIsoUtc(*local), QStringLiteral("2024-05-01T15:30:00.000Z"));
    qunsetenv("TZ");
    tzset();
}

QTEST_GUILESS_MAIN(TstIsoTime)
#include "tst_iso_time.moc"
