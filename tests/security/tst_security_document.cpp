/*
 * Pins down the stored text of the security settings and the rules that turn catalog items into
 * category keys, adult flags and lock candidates. A document is written with toText() and read
 * back with fromText(), which answers a malformed text with a SecurityFormatError that carries one
 * of four messages. Most of the bad texts are cut from one valid text, so that a row differs from
 * it in a single place. The key ties the parts together: securityCategoryKey() builds the string
 * that `blocked` stores, isValidSecurityCategoryKey() accepts it, and securityCategoryCandidates()
 * groups items by it. Slots ending in _data fill the table for the slot of the same name; the
 * tests share no state.
 */
#include "security/security_categories.h"
#include "security/security_document.h"
#include "security_test_support.h"

#include <QRegularExpression>
#include <QTest>

using namespace lumora;

namespace {

// All items built for one source get the same id, "s" giving "s:x" each time. Tests that count
// items, such as candidates(), therefore count list entries and not distinct ids.
MediaItem item(QString sourceId, MediaKind kind, QString category, std::optional<QString> categoryId = std::nullopt)
{
    MediaItem m;
    // Must stay ahead of the next line, which moves sourceId away; afterwards its content can no
    // longer be relied on.
    m.id = sourceId + QStringLiteral(":x");
    m.sourceId = std::move(sourceId);
    m.name = QStringLiteral("Item");
    m.kind = kind;
    m.category = std::move(category);
    m.categoryId = std::move(categoryId);
    return m;
}

} // namespace

class TstSecurityDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesKeysInOrder();
    void roundTrip();
    void readErrors_data();
    void readErrors();
    void ignoresUnknownKeys();
    void categoryKey_data();
    void categoryKey();
    void keyValidity_data();
    void keyValidity();
    void adultTitles_data();
    void adultTitles();
    void candidates();
};

void TstSecurityDocument::writesKeysInOrder()
{
    SecurityDocument doc;
    // Deliberately out of order, and a QSet has no order of its own. The expected text lists the
    // keys by code unit: "S" (0x53) comes before "s" (0x73), and within "s" live comes before
    // movie.
    doc.blocked = {QStringLiteral(R"(["s","movie","b"])"), QStringLiteral(R"(["s","live","a"])"),
                   QStringLiteral(R"(["S","live","z"])")};
    doc.parentAttempts = {3, 42};
    // Compared byte for byte, so key order and spacing are part of the format. An unset PIN is
    // written as null and not left out, because the reader refuses a document without the key.
    // Each blocked key is JSON text inside a JSON string, hence the escaped quotes.
    QCOMPARE(doc.toText(),
             QByteArray(R"({"version":1,"appPin":null,"parentPin":null,)"
                        R"("appAttempts":{"failures":0,"until":0},"parentAttempts":{"failures":3,"until":42},)"
                        R"("automaticAdult":true,"blocked":["[\"S\",\"live\",\"z\"]","[\"s\",\"live\",\"a\"]",)"
                        R"("[\"s\",\"movie\",\"b\"]"]})"));
}

void TstSecurityDocument::roundTrip()
{
    SecurityDocument doc;
    // Different PINs in the two records let the comparison notice a reader that swaps them.
    doc.appPin = test::fastRecord(QStringLiteral("1234"), 1);
    doc.parentPin = test::fastRecord(QStringLiteral("5678"), 2);
    // The time is far above 4,294,967,295, so a reader that narrows it to 32 bits fails here.
    doc.appAttempts = {5, 1'700'000'030'000};
    doc.automaticAdult = false;
    // The quotes are escaped twice, once inside the key and once when the key is put into the
    // document, while Ç has to survive the trip through UTF-8.
    doc.blocked = {securityCategoryKey(item(QStringLiteral("src"), MediaKind::movie, QStringLiteral("Çocuk \"1\"")))};
    const QByteArray text = doc.toText();
    QCOMPARE(SecurityDocument::fromText(QString::fromUtf8(text)), doc);
}

// The base has an app PIN record but a null parental PIN, which is what the patterns below rely
// on. The message tells which part was refused: the document frame, an attempts object, a blocked
// key or a PIN record.
void TstSecurityDocument::readErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    SecurityDocument base;
    base.appPin = test::fastRecord(QStringLiteral("1234"));
    const QString valid = QString::fromUtf8(base.toText());
    // Replaces every occurrence, so a pattern must carry enough text to be unique: "failures":0
    // occurs twice, and the outer key "parentAttempts" picks the right one. A pattern that no
    // longer matches the written format aborts the run, since the row would otherwise test the
    // valid text.
    auto with = [&valid](const char* from, const char* to) {
        QString t = valid;
        t.replace(QString::fromUtf8(from), QString::fromUtf8(to));
        if (t == valid)
            qFatal("fixture replacement did not apply");
        return t;
    };
    // Writes the key through JsonWriter so that its quotes and backslashes are escaped. The outer
    // document stays well formed and the key alone is at fault.
    auto blocked = [&valid](const char* key) {
        QString t = valid;
        JsonWriter w;
        w.value(QString::fromUtf8(key));
        return t.replace(QStringLiteral(R"("blocked":[])"), QStringLiteral("\"blocked\":[") + QString::fromUtf8(w.data()) + QLatin1Char(']'));
    };
    const QString state = QStringLiteral("Invalid security state");
    const QString attempts = QStringLiteral("Invalid attempt state");
    const QString identity = QStringLiteral("Invalid category identity");
    const QString verifier = QStringLiteral("Invalid PIN verifier");
    QTest::newRow("not JSON") << QStringLiteral("{\"version\":1") << state;
    QTest::newRow("empty text") << QString() << state;
    QTest::newRow("array") << QStringLiteral("[]") << state;
    QTest::newRow("version 2") << with(R"("version":1)", R"("version":2)") << state;
    QTest::newRow("version text") << with(R"("version":1)", R"("version":"1")") << state;
    QTest::newRow("no version") << with(R"("version":1,)", "") << state;
    QTest::newRow("no parentPin") << with(R"("parentPin":null,)", "") << state;
    // [^}]* ends at the first closing brace, which works as long as the PIN record holds no nested
    // object. The copy is needed because replace() changes the string in place, and `valid` serves
    // the other rows too.
    QTest::newRow("no appPin") << QString(valid).replace(QRegularExpression(R"("appPin":\{[^}]*\},)"), QString()) << state;
    QTest::newRow("automaticAdult text") << with(R"("automaticAdult":true)", R"("automaticAdult":"true")") << state;
    QTest::newRow("blocked object") << with(R"("blocked":[])", R"("blocked":{})") << state;
    QTest::newRow("no appAttempts") << with(R"("appAttempts":{"failures":0,"until":0},)", "") << attempts;
    QTest::newRow("negative until") << with(R"("appAttempts":{"failures":0,"until":0})", R"("appAttempts":{"failures":0,"until":-1})") << attempts;
    QTest::newRow("negative failures") << with(R"("parentAttempts":{"failures":0)", R"("parentAttempts":{"failures":-2)") << attempts;
    // 1.0 has a whole value but is refused: a count must be written as an integer.
    QTest::newRow("real failures") << with(R"("parentAttempts":{"failures":0)", R"("parentAttempts":{"failures":1.0)") << attempts;
    QTest::newRow("attempts null") << with(R"("parentAttempts":{"failures":0,"until":0})", R"("parentAttempts":null)") << attempts;
    // One below the count in the valid record. A lower number is refused while reading, before any
    // PIN is checked against it.
    QTest::newRow("pin 599999") << with(R"("iterations":600000)", R"("iterations":599999)") << verifier;
    QTest::newRow("pin as text") << QString(valid).replace(QRegularExpression(R"("appPin":\{[^}]*\})"), QStringLiteral(R"("appPin":"x")")) << verifier;
    QTest::newRow("blocked empty source") << blocked(R"(["","live","News"])") << identity;
    QTest::newRow("blocked unknown kind") << blocked(R"(["s","episode","News"])") << identity;
    // This row and the two escape rows below decode to acceptable parts. They are refused for
    // their spelling: keys are compared as strings, so a second spelling of one category would not
    // match the generated key.
    QTest::newRow("blocked spaces after commas") << blocked(R"(["s", "live", "News"])") << identity;
    QTest::newRow("blocked two parts") << blocked(R"(["s","live"])") << identity;
    QTest::newRow("blocked escaped slash") << blocked(R"(["s","live","a\/b"])") << identity;
    QTest::newRow("blocked unicode escape") << blocked(R"(["s","live","\u00e7"])") << identity;
    QTest::newRow("blocked number") << with(R"("blocked":[])", R"("blocked":[1])") << identity;
}

// QFAIL returns from the function, so an accepted text does not reach the message check. Other
// exception types are not caught and fail the test as well.
void TstSecurityDocument::readErrors()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    try {
        SecurityDocument::fromText(text);
        QFAIL("accepted");
    } catch (const SecurityFormatError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TstSecurityDocument::ignoresUnknownKeys()
{
    // Unknown keys are skipped at the top level and inside an attempts object, and "until" may
    // come before "failures": the order that toText() keeps is not demanded when reading.
    const SecurityDocument doc = SecurityDocument::fromText(
        uR"({"extra":[1,2],"version":1,"appPin":null,"parentPin":null,"appAttempts":{"failures":1,"until":5,"x":0},)"
        uR"("parentAttempts":{"until":0,"failures":0},"automaticAdult":false,"blocked":["[\"s\",\"live\",\"ç\"]"]})");
    QCOMPARE(doc.appAttempts, (Attempts{1, 5}));
    QVERIFY(!doc.automaticAdult);
    QCOMPARE(doc.blocked, QSet<QString>{QStringLiteral(R"(["s","live","ç"])")});
}

void TstSecurityDocument::categoryKey_data()
{
    QTest::addColumn<QString>("sourceId");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("categoryId"); // "-" = absent
    QTest::addColumn<QString>("key");
    // A category id wins over the title and is trimmed first, " 17 " becoming "17". An id that is
    // blank after trimming counts as absent, as the "blank id" row shows.
    QTest::newRow("category id") << "s1" << int(MediaKind::live) << "News" << " 17 " << R"(["s1","live","17"])";
    QTest::newRow("episode is series") << "s1" << int(MediaKind::episode) << "Drama" << "9" << R"(["s1","series","9"])";
    QTest::newRow("blank id uses title") << "s1" << int(MediaKind::movie) << "  Action\t" << "   " << R"(["s1","movie","Action"])";
    // The title starts with a byte order mark, U+FEFF. QString::trimmed() does not count it as
    // white space, so it has to be removed separately.
    QTest::newRow("no id uses title") << "s1" << int(MediaKind::series) << "\xEF\xBB\xBFKids " << "-" << R"(["s1","series","Kids"])";
    QTest::newRow("unicode unescaped") << "kaynak" << int(MediaKind::live) << "Çocuk/Ğ" << "-" << R"(["kaynak","live","Çocuk/Ğ"])";
    QTest::newRow("json escapes") << "a\"b" << int(MediaKind::live) << "x\\y\x01" << "-" << R"(["a\"b","live","x\\y\u0001"])";
}

void TstSecurityDocument::categoryKey()
{
    QFETCH(QString, sourceId);
    QFETCH(int, kind);
    QFETCH(QString, category);
    QFETCH(QString, categoryId);
    QFETCH(QString, key);
    // "-" becomes nullopt. An empty string would be an id that is present but blank, which is a
    // different case.
    const MediaItem input = item(sourceId, MediaKind(kind), category,
                                 categoryId == u"-" ? std::nullopt : std::optional<QString>(categoryId));
    QCOMPARE(securityCategoryKey(input), key);
    // What the builder writes must pass the validator, or a document saved with such a key could
    // not be read again.
    QVERIFY(isValidSecurityCategoryKey(key));
}

void TstSecurityDocument::keyValidity_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("valid");
    QTest::newRow("canonical") << R"(["s","movie","Action"])" << true;
    QTest::newRow("empty category") << R"(["s","live",""])" << true;
    QTest::newRow("control escaped") << R"(["s","live","\n\u001f"])" << true;
    QTest::newRow("upper-case hex escape") << R"(["s","live","\u001F"])" << false;
    QTest::newRow("trailing space") << R"(["s","live","a"] )" << false;
    QTest::newRow("space inside bracket") << R"([ "s","live","a"])" << false;
    QTest::newRow("four parts") << R"(["s","live","a","b"])" << false;
    QTest::newRow("episode kind") << R"(["s","episode","a"])" << false;
    QTest::newRow("kind case") << R"(["s","Live","a"])" << false;
    QTest::newRow("number category") << R"(["s","live",1])" << false;
    QTest::newRow("object") << R"({"a":1})" << false;
    QTest::newRow("not json") << R"(["s","live","a")" << false;
}

void TstSecurityDocument::keyValidity()
{
    QFETCH(QString, key);
    QFETCH(bool, valid);
    QCOMPARE(isValidSecurityCategoryKey(key), valid);
}

void TstSecurityDocument::adultTitles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("adult");
    QTest::newRow("Adult Movies") << "Adult Movies" << true;
    QTest::newRow("XXX-Rated") << "XXX-Rated" << true;
    QTest::newRow("TR 18+") << "TR 18+" << true;
    QTest::newRow("+ 18 Only") << "+ 18 Only" << true;
    // İ, I, ı and i all match here, and the last row lets a plain s stand for ş. Ordinary
    // lower-casing is not enough, since it keeps ı apart from i.
    QTest::newRow("YETİŞKİN") << "YETİŞKİN" << true;
    QTest::newRow("yetişkin") << "yetişkin" << true;
    QTest::newRow("YETIŞKIN dotless upper") << "YETIŞKIN" << true;
    QTest::newRow("yetışkın dotless lower") << "yetışkın" << true;
    QTest::newRow("18 nbsp +") << "Film 18\u00a0+" << true;
    QTest::newRow("ideographic space") << "+\u300018" << true;
    QTest::newRow("|ADULT|") << "|ADULT|" << true;
    QTest::newRow("18++") << "18++" << true;
    // An é in front does not spoil the match, whereas the ASCII s in "Adults" does. For numbers a
    // neighbouring digit counts too: "118+" and "18+1" are refused, but "18++" passes.
    QTest::newRow("non-ascii neighbour") << "éadult" << true;
    QTest::newRow("Adults") << "Adults" << false;
    QTest::newRow("Kids 18") << "Kids 18" << false;
    QTest::newRow("VIP+18") << "VIP+18" << false;
    QTest::newRow("Yetişkinler") << "Yetişkinler" << false;
    QTest::newRow("Adultswim") << "Adultswim" << false;
    QTest::newRow("118+") << "118+" << false;
    QTest::newRow("+180") << "+180" << false;
    QTest::newRow("18 + digit after") << "18+1" << false;
    QTest::newRow("xxxx") << "xxxx" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("yetişkin_ underscore") << "yetiskin_" << true;
}

void TstSecurityDocument::adultTitles()
{
    QFETCH(QString, title);
    QFETCH(bool, adult);
    QCOMPARE(isAdultCategoryTitle(title), adult);
}

// Items with one key form one candidate. Its name comes from the first item, and it is adult if
// one of its items is: "alpha" and "XXX" share id 7 and give alpha, count 2, adult 1. An episode
// joins the series with its id. The order is live, movie, series, then the name without regard to
// case, so alpha precedes Beta.
void TstSecurityDocument::candidates()
{
    const QList<MediaItemPtr> items = {
        makeItem(item("s", MediaKind::series, "zeta", QStringLiteral("5"))),
        makeItem(item("s", MediaKind::movie, "Beta")),
        makeItem(item("s", MediaKind::live, "news")),
        makeItem(item("s", MediaKind::episode, "renamed", QStringLiteral("5"))),
        makeItem(item("s", MediaKind::movie, "alpha", QStringLiteral("7"))),
        makeItem(item("s", MediaKind::movie, "XXX", QStringLiteral("7"))),
        makeItem(item("s", MediaKind::live, "Adult 18+", QStringLiteral("3"))),
        makeItem(item("t", MediaKind::live, "News")),
    };
    const QList<SecurityCategory> got = securityCategoryCandidates(items);
    QStringList summary;
    for (const SecurityCategory& c : got)
        summary << QStringLiteral("%1|%2|%3|%4|%5").arg(c.key, c.name, mediaKindName(c.kind)).arg(c.count).arg(int(c.adult));
    const QStringList expected = {
        R"(["s","live","3"]|Adult 18+|live|1|1)",
        R"(["s","live","news"]|news|live|1|0)",
        R"(["t","live","News"]|News|live|1|0)",
        R"(["s","movie","7"]|alpha|movie|2|1)",
        R"(["s","movie","Beta"]|Beta|movie|1|0)",
        R"(["s","series","5"]|zeta|series|2|0)",
    };
    QCOMPARE(summary, expected);
}

// The .moc include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstSecurityDocument)
#include "tst_security_document.moc"
