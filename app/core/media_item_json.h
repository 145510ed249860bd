#pragma once

// The JSON form of one catalog entry, as stored in the catalog cache file and printed by the
// command-line tools. Members in declaration order; optional members only when present.

#include "catalog_types.h"
#include "json.h"

#include <optional>

namespace lumora {

// {"id","sourceId","name","kind","category"[,"categoryId"][,"countryCode"][,"logoUrl"]
//  [,"streamUrl"][,"epgId"][,"description"][,"providerId"][,"extension"][,"headers"{…}]
//  [,"season"][,"episode"][,"channelNumber"][,"catchupMode"][,"catchupDays"][,"catchupSource"]
//  [,"addedAt"][,"modifiedAt"][,"firstObservedAt"]}
// "headers" only when not empty; times as ISO-8601 UTC texts.
void writeMediaItemJson(JsonWriter& writer, const MediaItem& item);
QByteArray mediaItemJsonText(const MediaItem& item);

// The members describing a whole catalog, written into the object the writer has open:
// "epgUrl", "accountExpires", "accountStatus" (null when absent), "serverTimezone" (only when
// present) and "optionalFailures" {kind: error code name or null}. The one form of the cache file's head and `lumora-cli load`.
void writeCatalogHeadMembers(JsonWriter& writer, const Catalog& catalog);

// None when "id", "sourceId" or "name" are not texts or "kind" names no MediaKind. Optional
// texts are taken when they are texts; "category" defaults to "Other"; "headers" keeps its text
// members; "season", "episode", "channelNumber" and "catchupDays" only integer literals that fit
// an int; times through
// parseProviderDate.
std::optional<MediaItem> readMediaItemJson(const JsonValue& value);

} // namespace lumora
