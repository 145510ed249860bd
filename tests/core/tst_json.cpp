#include "core/json.h"

#include <QTest>

#include <cmath>

using namespace lumora;

class TstJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numberKinds_data();
    void numberKinds();
    void rejectsInvalid_data();
    void rejectsInvalid();
    void memberOrderAndDuplicates();
    void utf16AndUtf8InputAgree();
    void deepNestingIsAnErrorNotACrash();
    void writerEscaping_data();
    void writerEscaping();
    void writerStructure();
    void textForm_data();
    void textForm();
};

void TstJson::numberKinds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isInt");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << QByteArray("2") << true << 2.0;
    QTest::newRow("real with fraction") << QByteArray("2.0") << false << 2.0;
    QTest::newRow("exponent is real") << QByteArray("1e3") << false << 1000.0;
    QTest::newRow("negative integer") << QByteArray("-17") << true << -17.0;
    QTest::newRow("beyond 32 bits") << QByteArray("12345678901") << true << 12345678901.0;
    QTest::newRow("beyond 64 bits is real") << QByteArray("18446744073709551616") << false << 18446744073709551616.0;
    QTest::newRow("negative zero is real") << QByteArray("-0") << false << 0.0;
    QTest::newRow("overflow is infinity") << QByteArray("1e400") << false << double(INFINITY);
}

void TstJson::numberKinds()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, isInt);
    QFETCH(double, value);
    const auto v = parseJson(QByteArrayView(text));
    QVERIFY(v);
    QCOMPARE(v->isInt(), isInt);
    QCOMPARE(v->isDouble(), !isInt);
    QCOMPARE(v->toDouble(), value);
}

void TstJson::rejectsInvalid_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("trailing comma array") << QByteArray("[1,]");
    QTest::newRow("trailing comma object") << QByteArray("{\"a\":1,}");
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("bare point") << QByteArray("1.");
    QTest::newRow("NaN") << QByteArray("NaN");
    QTest::newRow("single quotes") << QByteArray("{'a':1}");
    QTest::newRow("comment") << QByteArray("[1]//x");
    QTest::newRow("control char in string") << QByteArray("\"a\x01\"");
    QTest::newRow("bad escape") << QByteArray("\"\\x\"");
    QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"");
    QTest::newRow("unterminated") << QByteArray("{\"a\":\"b");
    QTest::newRow("two values") << QByteArray("1 2");
    QTest::newRow("html instead of json") << QByteArray("<html><body>502</body></html>");
    QTest::newRow("BOM is not whitespace") << QByteArray("\xEF\xBB\xBF{}");
}

void TstJson::rejectsInvalid()
{
    QFETCH(QByteArray, text);
    JsonParseError error;
    QVERIFY(!parseJson(QByteArrayView(text), &error));
    QVERIFY(!error.message.isEmpty());
}

void TstJson::memberOrderAndDuplicates()
{
    const auto v = parseJson(QByteArrayView("{\"z\":1,\"a\":2,\"m\":3,\"a\":4}"));
    QVERIFY(v && v->isObject());
    const auto& o = v->object();
    QCOMPARE(o.size(), size_t(3));
    QCOMPARE(o[0].first, QStringLiteral("z"));
    QCOMPARE(o[1].first, QStringLiteral("a"));
    QCOMPARE(o[1].second.toInt(), 4); // last value, first position
    QCOMPARE(o[2].first, QStringLiteral("m"));
    QCOMPARE(toJsonText(*v), QByteArray("{\"z\":1,\"a\":4,\"m\":3}"));

    // Large objects switch to a hashed index; the rule must not change.
    QByteArray big = "{";
    for (int i = 0; i < 40; ++i)
        big += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    big += "\"k3\":99}";
    const auto b = parseJson(QByteArrayView(big));
    QVERIFY(b);
    QCOMPARE(b->object().size(), size_t(40));
    QCOMPARE(b->object()[3].second.toInt(), 99);
    QCOMPARE((*b)[u"k39"].toInt(), 39);
}

void TstJson::utf16AndUtf8InputAgree()
{
    const QString text = QStringLiteral("{\"name\":\"Çay \\u00e9\\/ \\ud83d\\ude00 ğ\",\"n\":[1,2.5,true,null]}");
    const auto a = parseJson(QStringView(text));
    const auto b = parseJson(QByteArrayView(text.toUtf8()));
    QVERIFY(a && b);
    QVERIFY(*a == *b);
    QCOMPARE((*a)[u"name"].toString(), QString::fromUtf8("Çay é/ 😀 ğ"));
    // Invalid UTF-8 inside a string becomes U+FFFD instead of failing the document.
    const auto c = parseJson(QByteArrayView("\"a\xFF" "b\""));
    QVERIFY(c);
    QCOMPARE(c->toString(), QString(QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b")));
}

void TstJson::deepNestingIsAnErrorNotACrash()
{
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    JsonParseError error;
    QVERIFY(!parseJson(QByteArrayView(deep), &error));
    QVERIFY(error.message.contains(QStringLiteral("deep")));
    const QByteArray ok = QByteArray(500, '[') + QByteArray(500, ']');
    QVERIFY(parseJson(QByteArrayView(ok)));
}

void TstJson::writerEscaping_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("short escapes") << QStringLiteral("\b\t\n\f\r") << QByteArray("\"\\b\\t\\n\\f\\r\"");
    QTest::newRow("other controls lower-case hex") << QString(QChar(0x01)) + QChar(0x1f) + QChar(0x0b)
                                                   << QByteArray("\"\\u0001\\u001f\\u000b\"");
    QTest::newRow("slash unescaped") << QStringLiteral("http://a/b") << QByteArray("\"http://a/b\"");
    QTest::newRow("DEL and non-ASCII unescaped") << QString(QChar(0x7f)) + QString::fromUtf8("ü€😀")
                                                 << QByteArray("\"\x7f\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\"");
    QTest::newRow("U+2028 unescaped") << QString(QChar(0x2028)) << QByteArray("\"\xE2\x80\xA8\"");
    QTest::newRow("lone surrogate to U+FFFD") << QString(QChar(0xD800)) << QByteArray("\"\xEF\xBF\xBD\"");
}

void TstJson::writerEscaping()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, expected);
    JsonWriter w;
    w.value(input);
    QCOMPARE(w.data(), expected);
}

void TstJson::writerStructure()
{
    JsonWriter w;
    w.beginObject();
    w.member(u"b", 1).member(u"a", 2.0).member(u"n", std::optional<QString>());
    w.key(u"list").beginArray().value(true).value(QStringLiteral("x")).beginObject().endObject().endArray();
    w.member(u"big", qint64(1234567));
    w.endObject();
    QCOMPARE(w.data(), QByteArray("{\"b\":1,\"a\":2.0,\"n\":null,\"list\":[true,\"x\",{}],\"big\":1234567}"));
}

void TstJson::textForm_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << QByteArray("1234567") << QStringLiteral("1234567");
    QTest::newRow("integral real") << QByteArray("12.0") << QStringLiteral("12.0");
    QTest::newRow("real") << QByteArray("0.1") << QStringLiteral("0.1");
    QTest::newRow("large real") << QByteArray("1e21") << QStringLiteral("1e+21");
    QTest::newRow("below 1e21") << QByteArray("1e20") << QStringLiteral("100000000000000000000.0");
    QTest::newRow("small real") << QByteArray("1.5e-7") << QStringLiteral("1.5e-7");
    QTest::newRow("1e-6 stays decimal") << QByteArray("0.000001") << QStringLiteral("0.000001");
    QTest::newRow("negative") << QByteArray("-2.5") << QStringLiteral("-2.5");
    QTest::newRow("true") << QByteArray("true") << QStringLiteral("true");
    QTest::newRow("null") << QByteArray("null") << QStringLiteral("null");
    QTest::newRow("string") << QByteArray("\"abc\"") << QStringLiteral("abc");
}

void TstJson::textForm()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    const auto v = parseJson(QByteArrayView(json));
    QVERIFY(v);
    QCOMPARE(jsonTextForm(*v), text);
}

QTEST_GUILESS_MAIN(TstJson)
#include "tst_json.moc"
