#include "media_item_json.h"

#include <limits>

namespace lumora {

namespace {

void optionalText(JsonWriter& w, QStringView key, const std::optional<QString>& text)
{
    if (text)
        w.member(key, QStringView(*text));
}

void optionalTime(JsonWriter& w, QStringView key, const std::optional<Millis>& time)
{
    if (time)
        w.member(key, formatIsoUtc(*time));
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
    optionalText(w, u"description", item.description);
    optionalText(w, u"providerId", item.providerId);
    optionalText(w, u"extension", item.extension);
    if (!item.headers.isEmpty()) {
        w.key(u"headers").beginObject();
        for (const auto& [name, value] : item.headers)
            w.member(name, value);
        w.endObject();
    }
    if (item.season)
        w.member(u"season", *item.season);
    if (item.episode)
        w.member(u"episode", *item.episode);
    optionalTime(w, u"addedAt", item.addedAt);
    optionalTime(w, u"modifiedAt", item.modifiedAt);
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
    item.description = textMember(value, u"description");
    item.providerId = textMember(value, u"providerId");
    item.extension = textMember(value, u"extension");
    if (const JsonValue* headers = value.find(u"headers"); headers && headers->isObject()) {
        for (const auto& [headerName, headerValue] : headers->object()) {
            if (headerValue.isString())
                item.headers.append({headerName, headerValue.toString()});
        }
    }
    item.season = intMember(value, u"season");
    item.episode = intMember(value, u"episode");
    item.addedAt = timeMember(value, u"addedAt");
    item.modifiedAt = timeMember(value, u"modifiedAt");
    item.firstObservedAt = timeMember(value, u"firstObservedAt");
    return item;
}

} // namespace lumora
