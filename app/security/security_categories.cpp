/*
 * Groups media items into categories that can be locked, and flags those whose title looks adult.
 * Each item is reduced to a text key built from source, kind and category; items with equal keys
 * are counted as one group, and the groups are then sorted for display. The validator rebuilds a
 * key with the same encoder, so key creation and checking must change together. Title detection
 * folds the text first and then scans it for whole tokens.
 */
#include "security/security_categories.h"

#include "core/json.h"
#include "core/text_fold.h"

#include <QHash>

#include <algorithm>

namespace lumora {

namespace {

QStringView kindKeyName(MediaKind kind)
{
    switch (kind) {
    case MediaKind::live:
        return u"live";
    case MediaKind::movie:
        return u"movie";
    case MediaKind::series:
    case MediaKind::episode:
        break;
    }
    return u"series";
}

int kindOrder(MediaKind kind)
{
    return kind == MediaKind::live ? 0 : kind == MediaKind::movie ? 1 : 2;
}

// A JSON array keeps the parts apart whatever characters they contain, so different triples cannot
// run together into the same key.
QString encodeKey(QStringView sourceId, QStringView kind, QStringView category)
{
    JsonWriter w;
    w.beginArray().value(sourceId).value(kind).value(category).endArray();
    return QString::fromUtf8(w.data());
}

bool isAsciiAlnumLower(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

// White space as the original pattern engine's \s understands it.
bool isPatternSpace(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

qsizetype skipSpaces(QStringView s, qsizetype i)
{
    while (i < s.size() && isPatternSpace(s[i].unicode()))
        ++i;
    return i;
}

// End of a token starting at i, or -1.
qsizetype matchToken(QStringView s, qsizetype i)
{
    static constexpr QStringView kWords[] = {u"adult", u"xxx", u"yetiskin"};
    // An 18 without a plus, as in "18 wheels", ends the attempt at once, since none of the words
    // begins with a digit.
    if (s.mid(i).startsWith(u"18")) {
        const qsizetype j = skipSpaces(s, i + 2);
        return j < s.size() && s[j] == u'+' ? j + 1 : -1;
    }
    if (s[i] == u'+') {
        const qsizetype j = skipSpaces(s, i + 1);
        return s.mid(j).startsWith(u"18") ? j + 2 : -1;
    }
    for (QStringView word : kWords) {
        if (s.mid(i).startsWith(word))
            return i + word.size();
    }
    return -1;
}

} // namespace

// The id wins over the name, so a renamed category with the same id keeps its key; a blank id
// counts as missing.
QString securityCategoryKey(const MediaItem& item)
{
    const QString category = item.categoryId && !isBlank(*item.categoryId) ? trimmed(*item.categoryId)
                                                                            : trimmed(item.category);
    return encodeKey(item.sourceId, kindKeyName(item.kind), category);
}

bool isValidSecurityCategoryKey(QStringView key)
{
    const auto value = parseJson(key);
    if (!value || !value->isArray())
        return false;
    const JsonArray& parts = value->array();
    if (parts.size() != 3 || !std::all_of(parts.begin(), parts.end(), [](const JsonValue& v) { return v.isString(); }))
        return false;
    const QString& kind = parts[1].toString();
    if (parts[0].toString().isEmpty()
        || (kind != u"live" && kind != u"movie" && kind != u"series"))
        return false;
    // Keys are compared as text, so an array with the right parts but different spacing or
    // escaping is refused. An empty category is allowed, an empty source is not.
    return encodeKey(parts[0].toString(), kind, parts[2].toString()) == key;
}

bool isAdultCategoryTitle(QStringView text)
{
    // Lower-cased with the dot of "İ" dropped, then ş and ı read as their base letters.
    QString folded = exactSearchForm(text);
    folded.replace(QChar(0x015F), u's'); // ş
    folded.replace(QChar(0x0131), u'i'); // ı
    const QStringView s(folded);
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A token must not touch a letter or digit on either side: "118+" fails because of the
        // leading 1, "adults" because of the trailing s, while "+18 films" matches.
        if (i > 0 && isAsciiAlnumLower(s[i - 1]))
            continue;
        const qsizetype end = matchToken(s, i);
        if (end >= 0 && (end == s.size() || !isAsciiAlnumLower(s[end])))
            return true;
    }
    return false;
}

QList<SecurityCategory> securityCategoryCandidates(const QList<MediaItemPtr>& items)
{
    QList<SecurityCategory> groups;
    QHash<QString, qsizetype> index;
    for (const MediaItemPtr& item : items) {
        if (!item)
            continue;
        QString key = securityCategoryKey(*item);
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            // The key is copied into the index before the append moves it away. Positions are
            // stored because references could dangle when the list grows.
            index.insert(key, groups.size());
            groups.append(SecurityCategory{std::move(key), item->sourceId, item->category,
                                           item->kind == MediaKind::episode ? MediaKind::series : item->kind,
                                           1, isAdultCategoryTitle(item->category)});
            continue;
        }
        SecurityCategory& group = groups[*it];
        ++group.count;
        // Items sharing an id may carry different names, so one adult title marks the whole group,
        // even though the group shows the first item's name.
        if (!group.adult)
            group.adult = isAdultCategoryTitle(item->category);
    }
    QList<std::pair<QString, qsizetype>> order; // lower-cased name, position
    order.reserve(groups.size());
    for (qsizetype i = 0; i < groups.size(); ++i)
        order.append({groups[i].name.toLower(), i});
    // Live comes first, then movies, then series, each by name; equal names keep the order in
    // which they first appeared.
    std::stable_sort(order.begin(), order.end(), [&groups](const auto& a, const auto& b) {
        const int ka = kindOrder(groups[a.second].kind), kb = kindOrder(groups[b.second].kind);
        if (ka != kb)
            return ka < kb;
        return a.first < b.first;
    });
    QList<SecurityCategory> sorted;
    sorted.reserve(groups.size());
    // Groups are moved out only after sorting, because the comparison reads their kinds.
    for (const auto& [name, i] : order)
        sorted.append(std::move(groups[i]));
    return sorted;
}

} // namespace lumora
