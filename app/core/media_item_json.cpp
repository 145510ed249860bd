#include "media_item_json.h"

#include <limits>

namespace lumora {

namespace {

void optionalText(JsonWriter& w, QStringView key, const OptionalString& text)
{
    if (text)
        w.member(key, QStringView(*text));
}

// formatIsoUtc for four-digit years without building a QString: catalogs carry two or three
// times per item and 250,000 items.
void writeTime(JsonWriter& w, Millis ms)
{
    constexpr Millis kDayMs = 86'400'000;
    Millis days = ms / kDayMs, rest = ms % kDayMs;
    if (rest < 0) {
        rest += kDayMs;
        --days;
    }
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    const qint64 z = days + 719'468;
    const qint64 era = (z >= 0 ? z : z - 146'096) / 146'097;
    const qint64 doe = z - era * 146'097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 9999) {
        w.value(formatIsoUtc(ms));
        return;
    }
    char16_t text[24];
    auto put = [&](int at, qint64 value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, year, 4);
    text[4] = u'-';
    put(5, month, 2);
    text[7] = u'-';
    put(8, day, 2);
    text[10] = u'T';
    put(11, rest / 3'600'000, 2);
    text[13] = u':';
    put(14, rest / 60'000 % 60, 2);
    text[16] = u':';
    put(17, rest / 1000 % 60, 2);
    text[19] = u'.';
    put(20, rest % 1000, 3);
    text[23] = u'Z';
    w.value(QStringView(text, 24));
}

void optionalTime(JsonWriter& w, QStringView key, OptionalMillis time)
{
    if (time) {
        w.key(key);
        writeTime(w, *time);
    }
}

std::optional<QString> textMember(const JsonValue& object, QStringView key)
{
    const JsonValue* v = object.find(key);
    if (v && v->isString())
        return v->toString();
    return std::nullopt;
}

std::optional<int> intMember(const JsonValue& object, QStringView key)
{
    const JsonValue* v = object.find(key);
    if (!v || !v->isInt())
        return std::nullopt;
    const qint64 n = v->toInt();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(n);
}

std::optional<Millis> timeMember(const JsonValue& object, QStringView key)
{
    const JsonValue* v = object.find(key);
    return v ? parseProviderDate(*v) : std::nullopt;
}

} // namespace

void writeCatalogHeadMembers(JsonWriter& w, const Catalog& catalog)
{
    w.member(u"epgUrl", catalog.epgUrl);
    w.member(u"accountExpires", catalog.accountExpires);
    w.member(u"accountStatus", catalog.accountStatus);
    if (catalog.serverTimezone) // newer than the other members: absent rather than null
        w.member(u"serverTimezone", *catalog.serverTimezone);
    w.key(u"optionalFailures").beginObject();
    for (const auto& [kind, failure] : catalog.optionalFailures) {
        w.key(mediaKindName(kind));
        if (failure.code())
            w.value(sourceErrorCodeName(*failure.code()));
        else
            w.null();
    }
    w.endObject();
}

void writeMediaItemJson(JsonWriter& w, const MediaItem& item)
{
    w.beginObject();
    w.member(u"id", item.id);
    w.member(u"sourceId", item.sourceId);
    w.member(u"name", item.name);
    w.member(u"kind", mediaKindName(item.kind));
    w.member(u"category", item.category);
    optionalText(w, u"categoryId", item.categoryId);
    optionalText(w, u"countryCode", item.countryCode);
    optionalText(w, u"logoUrl", item.logoUrl);
    optionalText(w, u"streamUrl", item.streamUrl);
    optionalText(w, u"epgId", item.epgId);
    optionalText(w, u"description", item.extras->description);
    optionalText(w, u"providerId", item.providerId);
    optionalText(w, u"extension", item.extension);
    if (!item.extras->headers.isEmpty()) {
        w.key(u"headers").beginObject();
        for (const auto& [name, value] : item.extras->headers)
            w.member(name, value);
        w.endObject();
    }
    if (item.extras->season)
        w.member(u"season", *item.extras->season);
    if (item.extras->episode)
        w.member(u"episode", *item.extras->episode);
    if (item.channelNumber)
        w.member(u"channelNumber", *item.channelNumber);
    optionalText(w, u"catchupMode", item.extras->catchupMode);
    if (item.extras->catchupDays)
        w.member(u"catchupDays", *item.extras->catchupDays);
    optionalText(w, u"catchupSource", item.extras->catchupSource);
    optionalTime(w, u"addedAt", item.addedAt);
    optionalTime(w, u"modifiedAt", item.extras->modifiedAt);
    optionalTime(w, u"firstObservedAt", item.firstObservedAt);
    w.endObject();
}

QByteArray mediaItemJsonText(const MediaItem& item)
{
    JsonWriter w;
    writeMediaItemJson(w, item);
    return w.take();
}

std::optional<MediaItem> readMediaItemJson(const JsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    auto id = textMember(value, u"id");
    auto sourceId = textMember(value, u"sourceId");
    auto name = textMember(value, u"name");
    auto kindName = textMember(value, u"kind");
    if (!id || !sourceId || !name || !kindName)
        return std::nullopt;
    const auto kind = mediaKindFromName(*kindName);
    if (!kind)
        return std::nullopt;

    MediaItem item;
    item.id = std::move(*id);
    item.sourceId = std::move(*sourceId);
    item.name = std::move(*name);
    item.kind = *kind;
    if (auto category = textMember(value, u"category"))
        item.category = std::move(*category);
    item.categoryId = textMember(value, u"categoryId");
    item.countryCode = textMember(value, u"countryCode");
    item.logoUrl = textMember(value, u"logoUrl");
    item.streamUrl = textMember(value, u"streamUrl");
    item.epgId = textMember(value, u"epgId");
    item.providerId = textMember(value, u"providerId");
    item.extension = textMember(value, u"extension");
    if (const JsonValue* headers = value.find(u"headers"); headers && headers->isObject()) {
        for (const auto& [headerName, headerValue] : headers->object()) {
            if (headerValue.isString())
                item.extras.edit().headers.append({headerName, headerValue.toString()});
        }
    }
    item.addedAt = timeMember(value, u"addedAt");
    // Only items that have one of these get the out-of-line part.
    OptionalString description = textMember(value, u"description");
    const std::optional<int> season = intMember(value, u"season");
    const std::optional<int> episode = intMember(value, u"episode");
    const OptionalMillis modifiedAt = timeMember(value, u"modifiedAt");
    OptionalString catchupMode = textMember(value, u"catchupMode");
    OptionalString catchupSource = textMember(value, u"catchupSource");
    const OptionalInt catchupDays = intMember(value, u"catchupDays");
    if (description || season || episode || modifiedAt || catchupMode || catchupSource || catchupDays) {
        MediaItemExtras& extras = item.extras.edit();
        extras.description = std::move(description);
        extras.season = season;
        extras.episode = episode;
        extras.modifiedAt = modifiedAt;
        extras.catchupMode = std::move(catchupMode);
        extras.catchupSource = std::move(catchupSource);
        extras.catchupDays = catchupDays;
    }
    item.channelNumber = intMember(value, u"channelNumber");
    item.firstObservedAt = timeMember(value, u"firstObservedAt");
    return item;
}

} // namespace lumora
