/*
 * Checks the values that describe a provider and its content: error texts in two languages, dates
 * in the many forms providers send, saved source settings, and media items. The date tests go
 * through one parser with two entrances, for text and for JSON values, where anything unusable
 * gives no date instead of an error. Source settings are compared as exact text and then read
 * back, while malformed ones must be refused as a whole. The item tests guard value behaviour:
 * editing one copy must not show in another.
 */
#include "core/catalog_types.h"

#include <QTest>

using namespace lumora;

namespace {
// Builds the expected times from whole days plus the time of day, without a library date type:
// 2024-03-01 20:15 is 19783 days and 72900 seconds, so 1709324100000 ms. The parts are not
// range-checked.
Millis utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return (daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s) * 1000LL;
}
} // namespace

class TstCatalogTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageForHttpStatus();
    void messageForEveryCode();
    void providerDate_data();
    void providerDate();
    void providerDateJsonValues();
    void sourceConfigRoundTrip();
    void sourceConfigReadingRules_data();
    void sourceConfigReadingRules();
    void mediaItemDefaultsAndCopies();
    void trimRemovesUnicodeSpaceAndBom();
};

void TstCatalogTypes::messageForHttpStatus()
{
    const SourceException withStatus(QStringLiteral("HTTP 403"), SourceErrorCode::http, 403);
    QCOMPARE(withStatus.messageFor(QStringLiteral("en")),
             QStringLiteral("The provider returned an HTTP 403 error. Check access and try again."));
    QCOMPARE(withStatus.messageFor(QStringLiteral("tr")),
             QStringLiteral("Sağlayıcı HTTP 403 hatası döndürdü. Erişimi kontrol edip tekrar deneyin."));
    // Without a status the sentence must still read well, so the number is left out and no 0 is
    // shown.
    const SourceException withoutStatus(QStringLiteral("HTTP"), SourceErrorCode::http);
    QCOMPARE(withoutStatus.messageFor(QStringLiteral("en")),
             QStringLiteral("The provider returned an HTTP error. Check access and try again."));
    // With no code given there is nothing to translate, and both languages return the original
    // message.
    const SourceException plain(QStringLiteral("Authentication failed. Check your username and password."));
    QCOMPARE(plain.messageFor(QStringLiteral("tr")), plain.message());
    QCOMPARE(plain.messageFor(QStringLiteral("en")), plain.message());
}

void TstCatalogTypes::messageForEveryCode()
{
    // Every code has distinct texts in both languages; anything but "tr" reads as English.
    QSet<QString> seen;
    // Counts through the enumeration by number. This covers all codes while they run on from 0
    // without gaps and responseTooLarge is the last; a code added after it would not be checked.
    for (int c = 0; c <= int(SourceErrorCode::responseTooLarge); ++c) {
        const SourceException e(QStringLiteral("x"), SourceErrorCode(c));
        const QString en = e.messageFor(QStringLiteral("en"));
        const QString tr = e.messageFor(QStringLiteral("tr"));
        QVERIFY(!en.isEmpty() && !tr.isEmpty() && en != tr);
        QCOMPARE(e.messageFor(QStringLiteral("de")), en);
        // Two codes that share an English sentence fail here. The Turkish texts are compared with
        // their English partner, not with each other.
        QVERIFY(!seen.contains(en));
        seen.insert(en);
    }
    QCOMPARE(SourceException(QString(), SourceErrorCode::tls).messageFor(QStringLiteral("en")),
             QStringLiteral("A secure connection could not be established. Check the provider’s HTTP/HTTPS address, port and certificate."));
}

void TstCatalogTypes::providerDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected"); // -1 = none
    const qint64 none = -1;
    const qint64 t1700 = 1700000000000LL;
    QTest::newRow("seconds text") << QStringLiteral("1700000000") << t1700;
    QTest::newRow("milliseconds text") << QStringLiteral("1700000000000") << t1700;
    QTest::newRow("seconds with spaces") << QStringLiteral(" 1700000000 ") << t1700;
    // The fraction is kept: half a second becomes 500 ms.
    QTest::newRow("real seconds") << QStringLiteral("1700000000.5") << t1700 + 500;
    QTest::newRow("zero") << QStringLiteral("0") << none;
    QTest::newRow("negative") << QStringLiteral("-5") << none;
    QTest::newRow("abc") << QStringLiteral("abc") << none;
    QTest::newRow("empty") << QString() << none;
    QTest::newRow("blank") << QStringLiteral("   ") << none;
    QTest::newRow("infinity") << QStringLiteral("Infinity") << none;
    // This reads as a number but lies outside the accepted range, so it gives no date and is not
    // clamped.
    QTest::newRow("beyond range") << QStringLiteral("9e15") << none;
    QTest::newRow("zoneless minute is UTC") << QStringLiteral("2024-03-01 20:15") << utc(2024, 3, 1, 20, 15);
    QTest::newRow("zoneless seconds T is UTC") << QStringLiteral("2024-03-01T20:15:30") << utc(2024, 3, 1, 20, 15, 30);
    // The offset is taken away to reach UTC: 20:15 at +03:00 is 17:15. Two rows on, 20:15 at -0130
    // becomes 21:45, and the colon in the offset is optional.
    QTest::newRow("offset") << QStringLiteral("2024-03-01T20:15:00+03:00") << utc(2024, 3, 1, 17, 15);
    QTest::newRow("Z with millis") << QStringLiteral("2024-03-01T20:15:00.250Z") << utc(2024, 3, 1, 20, 15) + 250;
    QTest::newRow("compact offset") << QStringLiteral("2024-03-01T20:15:00-0130") << utc(2024, 3, 1, 21, 45);
    // A valid date at the front is not enough; the rest of the text has to fit as well.
    QTest::newRow("garbage after date") << QStringLiteral("2024-03-01 later") << none;
    QTest::newRow("not a date") << QStringLiteral("null") << none;
}

void TstCatalogTypes::providerDate()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    const auto got = parseProviderDate(QStringView(text));
    if (expected < 0)
        QVERIFY2(!got, qPrintable(got ? formatIsoUtc(*got) : QString()));
    else {
        QVERIFY(got);
        // Both sides are compared as ISO text, so a failure prints readable dates instead of long
        // numbers.
        QCOMPARE(formatIsoUtc(*got), formatIsoUtc(expected));
    }
}

void TstCatalogTypes::providerDateJsonValues()
{
    QCOMPARE(parseProviderDate(JsonValue(qint64(1700000000))), std::optional<Millis>(1700000000000LL));
    QCOMPARE(parseProviderDate(JsonValue(qint64(1700000000000LL))), std::optional<Millis>(1700000000000LL));
    QCOMPARE(parseProviderDate(JsonValue(1700000000.0)), std::optional<Millis>(1700000000000LL));
    QVERIFY(!parseProviderDate(JsonValue(qint64(0))));
    QVERIFY(!parseProviderDate(JsonValue(-5)));
    QVERIFY(!parseProviderDate(JsonValue()));
    // A boolean is not taken as the number 1, and a list with one number is not unpacked.
    QVERIFY(!parseProviderDate(JsonValue(true)));
    QVERIFY(!parseProviderDate(JsonValue(JsonArray{JsonValue(1)})));
    // Just below the seconds/milliseconds boundary counts as seconds.
    QCOMPARE(parseProviderDate(JsonValue(qint64(199999999999LL))), std::optional<Millis>(199999999999000LL));
    // The first value read as milliseconds: 200000000000 stays as it is, while one less is
    // multiplied by 1000.
    QCOMPARE(parseProviderDate(JsonValue(qint64(200000000000LL))), std::optional<Millis>(200000000000LL));
}

void TstCatalogTypes::sourceConfigRoundTrip()
{
    SourceConfig s;
    s.id = QStringLiteral("1715000000123456");
    s.name = QStringLiteral("Ev \"TV\"");
    s.kind = SourceKind::xtream;
    s.url = QStringLiteral("http://provider.example:8080");
    s.username = QStringLiteral("user");
    // Outer spaces and the plus sign belong to the password, so neither saving nor reading may
    // trim or decode it.
    s.password = QStringLiteral(" p+a ss ");
    s.epgUrl = QStringLiteral("http://provider.example/xmltv.php");
    const QByteArray text = s.toJsonText();
    // fileContent is unset here and its key is left out, not written as null. The demo source
    // below shows the reverse: no epgUrl key, while empty plain strings are still written.
    QCOMPARE(text, QByteArray("{\"id\":\"1715000000123456\",\"name\":\"Ev \\\"TV\\\"\",\"kind\":\"xtream\",\"url\":\"http://provider.example:8080\",\"username\":\"user\",\"password\":\" p+a ss \",\"epgUrl\":\"http://provider.example/xmltv.php\"}"));
    const auto back = SourceConfig::fromJson(*parseJson(QByteArrayView(text)));
    QVERIFY(back);
    QCOMPARE(*back, s);

    SourceConfig demo;
    demo.id = QStringLiteral("demo");
    demo.name = QStringLiteral("Demo");
    demo.kind = SourceKind::demo;
    demo.fileContent = QStringLiteral("#EXTM3U\n");
    QCOMPARE(demo.toJsonText(), QByteArray("{\"id\":\"demo\",\"name\":\"Demo\",\"kind\":\"demo\",\"url\":\"\",\"username\":\"\",\"password\":\"\",\"fileContent\":\"#EXTM3U\\n\"}"));
}

void TstCatalogTypes::sourceConfigReadingRules_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    // Only the four members given here are needed. The next row sets the others to null, which
    // must read the same as leaving them out.
    QTest::newRow("minimal") << QByteArray("{\"id\":\"1\",\"name\":\"n\",\"kind\":\"m3uUrl\",\"url\":\"http://a\"}") << true;
    QTest::newRow("null credentials") << QByteArray("{\"id\":\"1\",\"name\":\"n\",\"kind\":\"m3uUrl\",\"url\":\"u\",\"username\":null,\"password\":null,\"fileContent\":null,\"epgUrl\":null}") << true;
    // An unknown kind refuses the source entirely, with no fallback to a default as the
    // application settings have. The case of the name counts too.
    QTest::newRow("unknown kind") << QByteArray("{\"id\":\"1\",\"name\":\"n\",\"kind\":\"stalker\",\"url\":\"u\"}") << false;
    QTest::newRow("wrong-case kind") << QByteArray("{\"id\":\"1\",\"name\":\"n\",\"kind\":\"Xtream\",\"url\":\"u\"}") << false;
    // The id has to be text; a number is not converted.
    QTest::newRow("numeric id") << QByteArray("{\"id\":1,\"name\":\"n\",\"kind\":\"demo\",\"url\":\"\"}") << false;
    QTest::newRow("missing url") << QByteArray("{\"id\":\"1\",\"name\":\"n\",\"kind\":\"demo\"}") << false;
    QTest::newRow("not an object") << QByteArray("[\"1\"]") << false;
}

void TstCatalogTypes::sourceConfigReadingRules()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    const auto v = parseJson(QByteArrayView(json));
    QVERIFY(v);
    const auto s = SourceConfig::fromJson(*v);
    QCOMPARE(bool(s), ok);
    if (s) {
        // Missing and null credentials both come out as empty strings, while the two optional
        // members stay without a value.
        QVERIFY(s->username.isEmpty() && s->password.isEmpty());
        QVERIFY(!s->fileContent && !s->epgUrl);
    }
}

void TstCatalogTypes::mediaItemDefaultsAndCopies()
{
    HeaderList headers{{QStringLiteral("User-Agent"), QStringLiteral("VLC")}};
    MediaItem m{.id = QStringLiteral("s:1"), .sourceId = QStringLiteral("s"), .name = QStringLiteral("One")};
    // edit() gives write access to the part that is stored apart from the item; reading goes
    // through the arrow.
    m.extras.edit().headers = headers;
    const MediaItemPtr item = makeItem(m);
    // The list is changed after the item was made. The item must keep one header with its first
    // value, which shows that it shares nothing with the caller's list.
    headers.append({QStringLiteral("Referer"), QStringLiteral("x")});
    headers[0].second = QStringLiteral("changed");
    QCOMPARE(item->category, QStringLiteral("Other"));
    QCOMPARE(item->extras->headers.size(), 1);
    QCOMPARE(item->header(u"User-Agent"), std::optional<QString>(QStringLiteral("VLC")));
    QVERIFY(!item->header(u"Referer"));
    QVERIFY(!item->streamUrl && !item->categoryId && !item->addedAt);

    // The out-of-line part is a value: a copy edited later leaves the original alone, and an
    // item whose part was made but left empty equals one that never made it.
    MediaItem copy = m;
    // The first edit must separate the copy from m, or m would lose its header too.
    copy.extras.edit().headers.clear();
    copy.extras.edit().season = 2;
    QCOMPARE(m.extras->headers.size(), 1);
    QVERIFY(!m.extras->season);
    // The headers were cleared earlier, so the copy's part now exists but holds nothing. It has to
    // equal an item whose part was never touched.
    copy.extras.edit().season.reset();
    MediaItem plain{.id = m.id, .sourceId = m.sourceId, .name = m.name};
    QVERIFY(copy == plain);
    QVERIFY(!(m == plain));
    // The same rule for assignment as for copy construction: a description given to the assigned
    // item may not appear in its source.
    MediaItem assigned;
    assigned = copy;
    assigned.extras.edit().description = QStringLiteral("About");
    QVERIFY(!copy.extras->description);
    QVERIFY(!(assigned == copy));
}

void TstCatalogTypes::trimRemovesUnicodeSpaceAndBom()
{
    // U+FEFF is not white space in Unicode, so an ordinary trim would leave it at the front. The
    // space between the letters stays.
    QCOMPARE(trimmed(QString(QChar(0xFEFF)) + QStringLiteral(" a b") + QChar(0x00A0) + QChar(0x3000)), QStringLiteral("a b"));
    // U+2007 is a non-breaking space of digit width; a name made of such characters looks empty
    // and must count as blank.
    QVERIFY(isBlank(QString(QChar(0x2007)) + QStringLiteral("\t\n")));
    QVERIFY(!isBlank(QStringLiteral(" x ")));
}

QTEST_GUILESS_MAIN(TstCatalogTypes)
#include "tst_catalog_types.moc"
