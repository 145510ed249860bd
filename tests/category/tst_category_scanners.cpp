// The inference uses hand-written scanners for speed. This test keeps them honest: a direct
// transcription of the inference with regular expressions and a linear alias walk must give the
// same result for real provider labels and for many generated ones.

#include "core/category_inference.h"
#include "core/country_table.h"
#include "core/text_fold.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace lumora;

namespace {

// JavaScript's \s, written out.
const QString kSpace = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}");
// A character class for one blank. It is used in place of the regular expression's own \s so that
// the set of blanks does not depend on pattern options.
const QString kS = u'[' + kSpace + u']';
// Decoration used like "|".
const QString kDecor = QStringLiteral("❖•★☆➤►▶»›✦◆●·");
// The separators other than the hyphen, which counts only when not inside a word.
const QString kSepNoHyphen = QStringLiteral("[:|/\\x{2013}\\x{2014}") + kDecor + u']';

// The slow but readable counterpart of inferCategory. The constructor builds the patterns and the
// alias list once; infer then applies them in a fixed sequence to a shrinking copy of the label. A
// rule changed in the scanners has to be changed here as well, or the comparison fails.
class Reference
{
public:
    Reference()
    {
        // One character that may be stripped from the ends or may border a country name: a blank,
        // a separator, a bracket or decoration.
        const QString markers = u'[' + kSpace + QStringLiteral("|:/\\-\\x{2013}\\x{2014}\\[\\](){}") + kDecor + u']';
        // The lazy middle leaves the longest possible marker run to the third group: "★ VIP ★"
        // splits into "★ ", "VIP" and " ★". If the text has nothing but markers, the first group
        // takes it all.
        ends.setPattern(QStringLiteral("\\A(") + markers + QStringLiteral("*)(.*?)(") + markers + QStringLiteral("*)\\z"));
        // Without this option the middle could not cross a line break, and a label containing one
        // would not match.
        ends.setPatternOptions(QRegularExpression::DotMatchesEverythingOption);
        boundary.setPattern(QRegularExpression::anchoredPattern(markers));
        flag.setPattern(QStringLiteral("[\\x{1F1E6}-\\x{1F1FF}]{2}"));
        // Any opener goes with any closer here, so "(DE]" is a tag too.
        bracketed.setPattern(QStringLiteral("[\\[({]") + kS + QStringLiteral("*([A-Z]{2,3})") + kS +
                             QStringLiteral("*[\\])}]"));
        // A hyphen with a non-blank on both sides joins a word ("MY-CW") and separates nothing.
        const QString notBlank = QStringLiteral("[^") + kSpace + u']';
        // Three ways to end a leading tag: a separator with optional blanks before it, a hyphen
        // after a blank, or a hyphen not followed by a non-blank. "DE- News" passes by the third
        // way, while "FR-Films" passes by none. The double negation lets the end of the text count
        // like a blank.
        leading.setPattern(u'^' + kS + QStringLiteral("*\\|?") + kS + QStringLiteral("*([A-Z]{2,3})(?:") + kS + u'*' +
                           kSepNoHyphen + u'|' + kS + QStringLiteral("+-|-(?!") + notBlank + QStringLiteral("))") + kS + u'*');
        // The mirror image for the end of the label, with an optional closing bar. In "News -DE"
        // the lookbehind sees the blank even though the pattern has already consumed it; in
        // "News-DE" it sees "s" and refuses.
        trailing.setPattern(kS + QStringLiteral("*(?:") + kSepNoHyphen + kS + QStringLiteral("*|-") + kS +
                            QStringLiteral("+|(?<!") + notBlank + QStringLiteral(")-") + kS + QStringLiteral("*)([A-Z]{2,3})") +
                            kS + QStringLiteral("*\\|?") + kS + QStringLiteral("*\\z"));
        wholeCode.setPattern(QStringLiteral("\\A[A-Z]{2,3}\\z"));

        for (const CountryRow& row : countryTable())
            aliases[fold(row.names.english)] = row.code;
        // A separate loop after the English names, so that a Turkish name overwrites an equal
        // English one. The fixed names below come last and win over both.
        for (const CountryRow& row : countryTable())
            aliases[fold(row.names.turkish)] = row.code;
        const char* fixed[][2] = {{"turkey", "TR"}, {"turkiye", "TR"}, {"united states of america", "US"},
                                  {"usa", "US"}, {"united kingdom", "GB"}, {"great britain", "GB"},
                                  {"uk", "GB"}, {"uae", "AE"}, {"south korea", "KR"},
                                  {"north korea", "KP"}, {"czech republic", "CZ"},
                                  {"hong kong", "HK"}, {"korea", "KR"}};
        for (const auto& [name, code] : fixed)
            aliases[QString::fromLatin1(name)] = QString::fromLatin1(code);
        sorted = aliases.keys();
        // Longest first. The early exit of the search in infer depends on this order.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
    }

    static QString fold(const QString& text)
    {
        QString out = text.toLower();
        out.remove(QChar(0x0307));
        // The first character of each pair is replaced by the second. Since one character replaces
        // one, this step leaves lengths and positions as they are.
        static const char16_t* const pairs[] = {u"ıi", u"çc", u"ğg", u"öo", u"şs", u"üu", u"âa",
                                                u"ée", u"èe", u"êe", u"ëe", u"áa", u"àa", u"äa",
                                                u"ãa", u"åa", u"îi", u"ïi", u"íi", u"ôo", u"óo",
                                                u"òo", u"õo", u"ûu", u"úu", u"ùu", u"ñn"};
        for (const char16_t* p : pairs)
            out.replace(QChar(p[0]), QChar(p[1]));
        return out;
    }

    // The marker runs at both ends go, except brackets that close (open) one left unclosed
    // (unopened) inside, nearest first.
    QString stripMarkers(const QString& text) const
    {
        // "News [HD] |" splits into an empty head, the middle "News [HD" and the tail "] |". The
        // middle then decides which brackets of the other two parts are kept.
        const auto m = ends.match(text);
        const QString head = m.captured(1), middle = m.captured(2), tail = m.captured(3);
        // The same index stands for the same kind of bracket in both strings, and in the two
        // counters below.
        static const QString kOpen = QStringLiteral("([{"), kClose = QStringLiteral(")]}");
        QString kept = middle;
        QString tailKept, headKept;
        int unclosed[3], unopened[3];
        for (int k = 0; k < 3; ++k) {
            // Only this kind's brackets, with matched pairs removed until none is left: what
            // remains is some closers followed by some openers.
            QString only;
            for (QChar c : middle) {
                if (c == kOpen[k] || c == kClose[k])
                    only += c;
            }
            const QString pair = QString(kOpen[k]) + kClose[k];
            // One removal can bring a new pair together: "(())" becomes "()" and then nothing, so
            // this repeats until no pair is left.
            while (only.contains(pair))
                only.remove(pair);
            unclosed[k] = int(only.count(kOpen[k]));
            unopened[k] = int(only.count(kClose[k]));
        }
        qsizetype tailEnd = 0;
        // Walks outwards from the middle, so the nearest closers are used first. For "News (US
        // (West))" the middle has two unclosed openers and both closers of the tail are kept.
        for (qsizetype i = 0; i < tail.size(); ++i) {
            const qsizetype k = kClose.indexOf(tail[i]);
            if (k < 0)
                continue;
            // Compares the count before lowering it. The first closer without a partner ends the
            // part to keep, even if closers of another kind follow.
            if (unclosed[k]-- == 0)
                break;
            // Keeps everything up to this bracket, including marks between the middle and it;
            // whatever follows the last kept bracket is dropped.
            tailEnd = i + 1;
        }
        qsizetype headStart = head.size();
        // Goes backwards, because in the head the character nearest the middle is the last one. In
        // "[NEWS] Today" the "[" is kept for the closer inside the middle.
        for (qsizetype i = head.size() - 1; i >= 0; --i) {
            const qsizetype k = kOpen.indexOf(head[i]);
            if (k < 0)
                continue;
            if (unopened[k]-- == 0)
                break;
            headStart = i;
        }
        return head.mid(headStart) + middle + tail.left(tailEnd);
    }

    QString displayLabel(const QString& text) const
    {
        const QString out = trimmed(stripMarkers(text));
        return out.isEmpty() ? QStringLiteral("General") : out;
    }

    // Reads letters found in a label. Four codes are refused here and not in normalized, so a
    // provider may still name them. USA and UAE need their own mapping because a country code has
    // two letters.
    static std::optional<QString> tagged(const QString& letters)
    {
        if (letters == u"AR" || letters == u"SD" || letters == u"TV" || letters == u"FM")
            return std::nullopt;
        if (letters == u"USA")
            return QStringLiteral("US");
        if (letters == u"UAE")
            return QStringLiteral("AE");
        return normalized(letters);
    }

    static std::optional<QString> normalized(const QString& code)
    {
        // Upper-casing comes before the checks, so " uk " becomes "UK" and then "GB".
        QString c = trimmed(code).toUpper();
        if (c == u"UK")
            c = QStringLiteral("GB");
        return isCountryCode(c) ? std::optional<QString>(c) : std::nullopt;
    }

    // Looks for flags, bracketed tags, tags at the ends, country names and finally a bare code,
    // removing what it recognises and collecting the codes. The decision at the end rests on how
    // many different codes were found and on the provider code.
    CategoryInference infer(const QString& label, const std::optional<QString>& provider) const
    {
        // Stays untouched by the steps below, so it can be returned whole when codes conflict or
        // nothing else is left.
        const QString trimmedLabel = trimmed(label);
        QString working = trimmedLabel;
        QStringList found;
        // Keeps each code once. More than one entry therefore means a real conflict, not a
        // repeated tag.
        const auto add = [&found](const QString& code) {
            if (!found.contains(code))
                found.append(code);
        };

        std::vector<QRegularExpressionMatch> flags;
        for (auto it = flag.globalMatch(trimmedLabel); it.hasNext();)
            flags.push_back(it.next());
        // From the last flag to the first, since removing text shifts the offsets of everything
        // behind it. In "🇹🇷 Spor 🇹🇷" the flags start at 0 and 10; removing the first one early
        // would make 10 wrong.
        for (auto m = flags.rbegin(); m != flags.rend(); ++m) {
            const QList<uint> points = m->captured(0).toUcs4();
            // Undoes the offset of the regional indicators: 0x1F1F9 minus 0x1F1A5 is 0x54, the
            // letter T.
            const QChar letters[] = {QChar(char16_t(points[0] - 0x1F1A5)), QChar(char16_t(points[1] - 0x1F1A5))};
            const QString code(letters, 2);
            if (isCountryCode(code)) {
                add(code);
                working.remove(m->capturedStart(0), m->capturedLength(0));
            }
        }

        // Builds the text anew from the pieces between matches. The offsets refer to working, so
        // it must not change before the loop ends.
        QString replaced;
        qsizetype last = 0;
        for (auto it = bracketed.globalMatch(working); it.hasNext();) {
            const auto m = it.next();
            replaced += working.mid(last, m.capturedStart(0) - last);
            if (const auto code = tagged(m.captured(1)))
                add(*code);
            else
                replaced += m.captured(0);
            last = m.capturedEnd(0);
        }
        working = trimmed(replaced + working.mid(last));
        // Clearing the ends first exposes tags behind decoration: "News |TR|" becomes "News |TR",
        // which the trailing pattern can match.
        working = trimmed(stripMarkers(working));

        for (int pass = 0; pass < 4; ++pass) {
            bool removed = false;
            // The trailing pattern sees the text already shortened by the leading one, so a pass
            // can remove up to two tags. A refused tag at one end does not stop the other: "SD:
            // Sport | TR" still yields TR.
            for (const QRegularExpression* re : {&leading, &trailing}) {
                const auto m = re->match(working);
                if (!m.hasMatch())
                    continue;
                if (const auto code = tagged(m.captured(1))) {
                    add(*code);
                    working = trimmed(working.remove(m.capturedStart(0), m.capturedLength(0)));
                    removed = true;
                }
            }
            // Without a removal the text is unchanged, and another pass would give the same
            // result.
            if (!removed)
                break;
        }

        for (int pass = 0; pass < 3; ++pass) {
            working = trimmed(stripMarkers(working));
            // Matches are found in the folded text but cut from working by the alias length, so
            // this relies on both having the same positions.
            const QString folded = fold(working);
            // Among aliases of equal length the order is free; take a prefix before a suffix.
            const QString* hit = nullptr;
            // 1 for the whole text, 2 for a name at the start, 3 for one at the end; the lower
            // number wins among aliases of equal length.
            int hitKind = 0;
            for (const QString& alias : sorted) {
                // The list gets shorter as it goes, so nothing later can be long enough, or as
                // long as the hit already found.
                if (alias.size() < 4 || (hit && alias.size() < hit->size()))
                    break;
                int kind = 0;
                if (folded == alias)
                    kind = 1;
                else if (folded.startsWith(alias) && isBoundary(folded, alias.size()))
                    kind = 2;
                else if (alias.size() < folded.size() && folded.endsWith(alias) &&
                         isBoundary(folded, folded.size() - alias.size() - 1))
                    kind = 3;
                if (kind && (!hit || kind < hitKind)) {
                    hit = &alias;
                    hitKind = kind;
                }
            }
            if (!hit)
                break;
            if (hitKind == 1)
                working = working.mid(hit->size());
            else if (hitKind == 2)
                working = trimmed(working.mid(hit->size()));
            else
                working = trimmed(working.left(folded.size() - hit->size()));
            add(aliases.value(*hit));
        }

        working = trimmed(stripMarkers(working));
        // Catches a code that no separator marks, such as the DE left over from "Germany DE".
        // Clearing the text makes the label fall back to the original below.
        if (wholeCode.match(working).hasMatch()) {
            if (const auto code = tagged(working)) {
                add(*code);
                working.clear();
            }
        }
        const QString rest = working.isEmpty() ? trimmedLabel : working;

        // An invalid provider code becomes absent here, so the codes found in the label decide as
        // if none was given.
        const std::optional<QString> explicitCode = provider ? normalized(*provider) : std::nullopt;
        // The provider code settles the country even in a conflict, but then no single mark can be
        // removed and the whole label is shown.
        if (explicitCode)
            return {displayLabel(found.size() > 1 ? trimmedLabel : rest), explicitCode};
        if (found.size() == 1)
            return {displayLabel(rest), found.first()};
        // Reached with no code or with several; in both cases the label keeps its marks and the
        // country stays absent.
        return {displayLabel(trimmedLabel), std::nullopt};
    }

private:
    bool isBoundary(const QString& text, qsizetype at) const
    {
        // Positions outside the text are no boundary. For "chinatown" and the alias "china",
        // position 5 holds "t", so the name is refused.
        return at >= 0 && at < text.size() && boundary.match(text.mid(at, 1)).hasMatch();
    }

    QRegularExpression ends, boundary, flag, bracketed, leading, trailing, wholeCode;
    // Maps a folded name to its country code; the folded spelling is what infer compares with.
    QMap<QString, QString> aliases;
    QStringList sorted;
};

QString flagOf(QStringView code)
{
    const char32_t s[] = {char32_t(0x1F1A5 + code[0].unicode()), char32_t(0x1F1A5 + code[1].unicode())};
    return QString::fromUcs4(s, 2);
}

// Labels built from the pieces providers combine: flags, tags in every bracket and separator,
// country names in any case, quality words, decoration and odd white space.
QString randomLabel(QRandomGenerator& rnd)
{
    // Mixes plain words with pieces that come close to a tag or a name, such as quality marks,
    // "Chinatown" and "MY-CW", where a scanner could wrongly find a country.
    static const QStringList words = {u"Spor"_qs, u"News"_qs, u"Haber"_qs, u"Kids"_qs, u"HD"_qs,
                                      u"FHD"_qs, u"SD"_qs, u"4K"_qs, u"VIP"_qs, u"Sport 1"_qs,
                                      u"Ulusal"_qs, u"Films"_qs, u"رياضة"_qs, u"Кино"_qs, u"TV"_qs,
                                      u"FM"_qs, u"Chinatown"_qs, u"ABCD"_qs, u"a"_qs, u"(2024)"_qs,
                                      u"(Backup)"_qs, u"[VIP]"_qs, u"MY-CW"_qs, u"Hong Kong"_qs,
                                      u"Korea"_qs};
    // Besides valid codes there are refused ones, unknown ones, a lower-case one and one with four
    // letters.
    static const QStringList tags = {u"TR"_qs, u"DE"_qs, u"UK"_qs, u"GB"_qs, u"USA"_qs, u"UAE"_qs,
                                     u"AR"_qs, u"SD"_qs, u"XYZ"_qs, u"EU"_qs, u"FR"_qs, u"tr"_qs,
                                     u"NEWS"_qs, u"ES"_qs, u"US"_qs};
    // U+0085 is missing from kSpace although QChar::isSpace accepts it, so a scanner that relied
    // on isSpace would give a different result here.
    static const QStringList seps = {u":"_qs, u" : "_qs, u" | "_qs, u"|"_qs, u" / "_qs, u" - "_qs,
                                     u"–"_qs, u" — "_qs, u" "_qs, u"  "_qs, u"\u00A0"_qs,
                                     u"\u0085"_qs, u"\uFEFF"_qs, u"\t"_qs, u"-"_qs, u" -"_qs,
                                     u"- "_qs, u" ❖ "_qs, u"•"_qs, u" ➤ "_qs, u" » "_qs, u"›"_qs,
                                     u" ◆ "_qs, u"·"_qs};
    // Single brackets produce unbalanced labels, which exercise the pairing in stripMarkers.
    static const QStringList decor = {u"★"_qs, u"☆ "_qs, u"✦"_qs, u"• "_qs, u"["_qs, u"]"_qs,
                                      u"("_qs, u")"_qs, u"{"_qs, u"}"_qs, u"⭐"_qs, u"||"_qs};
    static const QStringList flagCodes = {u"TR"_qs, u"DE"_qs, u"AT"_qs, u"GB"_qs, u"EU"_qs,
                                          u"UK"_qs, u"US"_qs};
    const auto pick = [&rnd](const QStringList& list) { return list[rnd.bounded(qsizetype(list.size()))]; };
    const auto countryName = [&]() {
        const auto rows = countryTable();
        const CountryRow& row = rows[rnd.bounded(qsizetype(rows.size()))];
        QString name = rnd.bounded(2) ? row.names.english : row.names.turkish;
        // A quarter of the names in upper case, a quarter in lower case and half as the table has
        // them.
        switch (rnd.bounded(4)) {
        case 0:
            return name.toUpper();
        case 1:
            return name.toLower();
        default:
            return name;
        }
    };

    QString label;
    const int parts = 1 + rnd.bounded(6);
    for (int i = 0; i < parts; ++i) {
        // The first five cases have one chance in eight each; plain words take the remaining
        // three.
        switch (rnd.bounded(8)) {
        case 0:
            label += flagOf(pick(flagCodes));
            break;
        case 1: {
            static const QStringList open = {u"["_qs, u"("_qs, u"{"_qs, u"[ "_qs};
            static const QStringList close = {u"]"_qs, u")"_qs, u"}"_qs, u" ]"_qs};
            // Opener and closer are picked independently, so mixed kinds occur as well.
            label += pick(open) + pick(tags) + pick(close);
            break;
        }
        case 2:
            label += pick(tags);
            break;
        case 3:
            label += countryName();
            break;
        case 4:
            label += pick(decor);
            break;
        default:
            label += pick(words);
            break;
        }
        label += pick(seps);
    }
    // About a third of the labels lose the last character of the final separator, so some end
    // directly after a piece. No separator uses a surrogate pair, so none is split.
    if (rnd.bounded(3) == 0)
        label.chop(1);
    return label;
}

} // namespace

class TestCategoryScanners : public QObject
{
    Q_OBJECT

private:
    Reference reference;

    void compareBoth(const QString& label, const std::optional<QString>& provider)
    {
        const CategoryInference expected = reference.infer(label, provider);
        const CategoryInference actual = inferCategory(label, provider);
        if (actual != expected) {
            // All values go into one arg call, which fills the places in a single step. Chained
            // calls would also replace a "%1" that happens to be in a label.
            const QString msg = QStringLiteral("label '%1' provider '%2': got '%3' %4, expected '%5' %6")
                                    .arg(label, provider.value_or(u"-"_qs), actual.label,
                                         actual.countryCode.value_or(u"-"_qs), expected.label,
                                         expected.countryCode.value_or(u"-"_qs));
            // Returns from this helper only; the loops that call it go on with the next label.
            QFAIL(qPrintable(msg));
        }
    }

private slots:
    void corpusGroupTitles()
    {
        QStringList labels;
        QDirIterator files(QStringLiteral(LUMORA_CORPUS_DIR "/m3u"), {u"*.m3u"_qs}, QDir::Files,
                           QDirIterator::Subdirectories);
        static const QRegularExpression group(QStringLiteral("group-title=\"([^\"]*)\""));
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto it = group.globalMatch(text); it.hasNext();) {
                const QString label = it.next().captured(1);
                if (!labels.contains(label))
                    labels.append(label);
            }
        }
        // Guards against a missing or nearly empty corpus, with which the loop below would compare
        // little or nothing and still pass.
        QVERIFY(labels.size() > 50);
        for (const QString& label : std::as_const(labels)) {
            // Every label runs without and with a provider code, because the two take different
            // ways through the final decision.
            compareBoth(label, std::nullopt);
            compareBoth(label, u"de"_qs);
        }
    }

    void generatedLabels()
    {
        // The fixed seed repeats the same sequence of random numbers on each run, so a failing
        // label can be reproduced.
        QRandomGenerator rnd(20240611);
        static const QStringList providers = {u"TR"_qs, u"uk"_qs, u"XX"_qs, u" de "_qs};
        for (int i = 0; i < 20000; ++i) {
            const QString label = randomLabel(rnd);
            // About a quarter of the labels get a provider code; the list includes one that is
            // invalid and one that needs trimming.
            const std::optional<QString> provider =
                rnd.bounded(4) == 0 ? std::optional<QString>(providers[rnd.bounded(4)]) : std::nullopt;
            compareBoth(label, provider);
        }
    }
};

QTEST_GUILESS_MAIN(TestCategoryScanners)
#include "tst_category_scanners.moc"
