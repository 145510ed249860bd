// Texts sharing one allocation must read and behave exactly like texts of their own: the same
// decoding as QString::fromUtf8, presence of empty texts, and changes that never reach a
// neighbour.

#include "core/packed_texts.h"

#include <QTest>

using namespace lumora;

class TstPackedTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesAsFromUtf8_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("ascii, longer than a word") << QByteArray("http://example.com/live/1.ts");
        QTest::newRow("two and three bytes") << QByteArray("Türkçe ⁴ᴷ الجزيرة");
        QTest::newRow("four bytes") << QByteArray("TV \xF0\x9F\x93\xBA HD");
        QTest::newRow("malformed byte") << QByteArray("a\xFF" "b");
        QTest::newRow("cut sequence at the end") << QByteArray("abc\xE2\x81");
        QTest::newRow("overlong form") << QByteArray("\xC0\xAF");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("leading byte order mark") << QByteArray("\xEF\xBB\xBFname");
        QTest::newRow("inner byte order mark") << QByteArray("na\xEF\xBB\xBFme");
    }

    void decodesAsFromUtf8()
    {
        QFETCH(QByteArray, utf8);
        PackedTexts texts;
        const int before = texts.addLatin1("x");
        const int text = texts.addUtf8(utf8);
        const int after = texts.add(u"y");
        texts.build();
        const QString expected = QString::fromUtf8(utf8);
        const QString actual = texts.take(text);
        QCOMPARE(actual, expected);
        QVERIFY(!actual.isNull());
        QCOMPARE(actual.constData()[actual.size()], QChar(0)); // terminated as QString data is
        QCOMPARE(texts.take(before), QStringLiteral("x"));
        QCOMPARE(texts.take(after), QStringLiteral("y"));
    }

    void latin1AndUtf16Forms()
    {
        PackedTexts texts;
        const int latin1 = texts.addLatin1("caf\xE9");
        const int utf16 = texts.add(u"a\U0001F4FAb");
        const int empty = texts.add(QStringView(u""));
        texts.build();
        QCOMPARE(texts.take(latin1), QString::fromLatin1("caf\xE9"));
        QCOMPARE(texts.take(utf16), QString::fromUtf16(u"a\U0001F4FAb"));
        const QString emptyText = texts.take(empty);
        QVERIFY(emptyText.isEmpty());
        QVERIFY(!emptyText.isNull()); // a present empty text stays present
    }

    // Texts outlive the builder and each other; a changed text gets room of its own while its
    // neighbours still use the block, and the last one left may grow in place.
    void textsStayIndependent()
    {
        QString first, middle, last;
        {
            PackedTexts texts;
            const int a = texts.addUtf8("first");
            const int b = texts.addUtf8("middle");
            const int c = texts.addUtf8("last");
            texts.build();
            first = texts.take(a);
            middle = texts.take(b);
            last = texts.take(c);
        }
        middle += QStringLiteral(" grown well beyond its place in the block");
        middle[0] = QLatin1Char('M');
        QCOMPARE(first, QStringLiteral("first"));
        QCOMPARE(last, QStringLiteral("last"));
        QCOMPARE(middle, QStringLiteral("Middle grown well beyond its place in the block"));
        first.clear();
        const QString copy = last;
        last.append(QStringLiteral(" and more"));
        last.prepend(QStringLiteral("at "));
        QCOMPARE(copy, QStringLiteral("last"));
        QCOMPARE(last, QStringLiteral("at last and more"));
        QString alone = copy;
        {
            const QString drop = std::move(last);
        }
        alone.append(QString(100, QLatin1Char('z')));
        QCOMPARE(alone, QStringLiteral("last") + QString(100, QLatin1Char('z')));
    }

    void builderIsReusable()
    {
        PackedTexts texts;
        for (int round = 0; round < 3; ++round) {
            const QByteArray digits = QByteArray::number(round); // viewed until build()
            const int i = texts.addUtf8(digits);
            texts.build();
            QCOMPARE(texts.take(i), QString::number(round));
        }
    }
};

QTEST_GUILESS_MAIN(TstPackedTexts)
#include "tst_packed_texts.moc"
