/*
 * Converts the preferences between their in-memory form and one JSON object. toJson builds the
 * object; restore starts from a default document and copies in the members that pass their checks,
 * so a bad member doesn't cost the others. Times and counts kept per source are written and read
 * for the given sources alone. In the JSON they carry a fingerprint, and once the source's own
 * fingerprint differs they no longer apply. The small helpers define the shape of those entries
 * for both directions, so writing and reading have to change together.
 */
#include "preferences_document.h"

#include <QSet>

#include <cmath>

namespace lumora {

namespace {

constexpr double kMaxResumeSeconds = 9007199254740992.0; // 2^53: exact in every reader

// Linear search that returns the first value under `key`, or null when there is none. The pointer
// leads into `object`, so it is valid only while that object lives unchanged.
const JsonValue* member(const JsonObject& object, QStringView key)
{
    for (const auto& [name, value] : object) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

// Accepts an entry only when it sits under the source's id, carries the source's current
// fingerprint and has a time that parses. An entry saved with fingerprint "a1" yields none once
// the source has "b2".
std::optional<Millis> stampFor(const JsonValue* stamps, const SourceIdentity& source)
{
    if (!stamps || !stamps->isObject())
        return std::nullopt;
    const JsonValue* entry = stamps->find(source.id);
    if (!entry || !entry->isObject())
        return std::nullopt;
    const JsonValue& fingerprint = (*entry)[u"fingerprint"];
    if (!fingerprint.isString() || fingerprint.toString() != source.fingerprint)
        return std::nullopt;
    const JsonValue* at = entry->find(u"at");
    if (!at)
        return std::nullopt;
    return parseIsoDateTime(jsonTextForm(*at));
}

JsonValue stampJson(const QString& fingerprint, Millis at)
{
    return JsonValue(JsonObject{{QStringLiteral("fingerprint"), JsonValue(fingerprint)},
                                {QStringLiteral("at"), JsonValue(formatIsoUtc(at))}});
}

// Uses the same `fingerprint` and `at` members as stampJson, which lets summaryFor check them
// through stampFor.
JsonValue summaryJson(const CatalogSummary& summary)
{
    return JsonValue(JsonObject{{QStringLiteral("fingerprint"), JsonValue(summary.fingerprint)},
                                {QStringLiteral("at"), JsonValue(formatIsoUtc(summary.at))},
                                {QStringLiteral("live"), JsonValue(summary.live)},
                                {QStringLiteral("movies"), JsonValue(summary.movies)},
                                {QStringLiteral("series"), JsonValue(summary.series)}});
}

std::optional<CatalogSummary> summaryFor(const JsonValue* summaries, const SourceIdentity& source)
{
    const auto at = stampFor(summaries, source);
    if (!at)
        return std::nullopt;
    // Both dereferences rely on stampFor having succeeded: it has shown that `summaries` is an
    // object with an entry for this id.
    const JsonValue& entry = *summaries->find(source.id);
    CatalogSummary out{source.fingerprint, *at};
    // All three counts or nothing: one that is missing, not an integer or below 0 drops the whole
    // summary. Counts of 120, 0 and 45 are kept, while 120, -1 and 45 give none.
    for (auto [key, field] : {std::pair{u"live", &out.live}, std::pair{u"movies", &out.movies},
                              std::pair{u"series", &out.series}}) {
        const JsonValue* count = entry.find(QStringView(key));
        if (!count || !count->isInt() || count->toInt() < 0)
            return std::nullopt;
        *field = count->toInt();
    }
    return out;
}

} // namespace

JsonObject PreferencesDocument::toJson(std::span<const SourceIdentity> sources) const
{
    JsonObject attempts;
    JsonObject guides;
    JsonObject summaries;
    for (const SourceIdentity& source : sources) {
        const auto summary = catalogSummaries.constFind(source.id);
        if (summary != catalogSummaries.cend() && summary->fingerprint == source.fingerprint)
            summaries.emplace_back(source.id, summaryJson(*summary));
        // The stamp below is written with the source's current fingerprint, so without this
        // comparison an attempt made under an earlier one would be restored as current.
        const auto attempt = catalogRefreshAttempts.constFind(source.id);
        if (attempt != catalogRefreshAttempts.cend() && attempt->fingerprint == source.fingerprint)
            attempts.emplace_back(source.id, stampJson(source.fingerprint, attempt->at));
        // Guide times are held in memory without a fingerprint. They get the source's current one
        // here, and stampFor compares it on the next restore.
        const auto guide = epgUpdates.constFind(source.id);
        if (guide != epgUpdates.cend())
            guides.emplace_back(source.id, stampJson(source.fingerprint, *guide));
    }
    JsonArray favoriteIds;
    favoriteIds.reserve(size_t(favorites.size()));
    for (const QString& id : favorites)
        favoriteIds.emplace_back(id);
    JsonObject resumeMembers;
    resumeMembers.reserve(resume.size());
    for (const auto& [id, seconds] : resume)
        resumeMembers.emplace_back(id, JsonValue(seconds));
    JsonObject ownerMembers;
    ownerMembers.reserve(owners.size());
    for (const auto& [id, sourceId] : owners)
        ownerMembers.emplace_back(id, JsonValue(sourceId));
    JsonArray recentIds;
    recentIds.reserve(size_t(recent.size()));
    for (const QString& id : recent)
        recentIds.emplace_back(id);

    JsonObject document;
    document.emplace_back(QStringLiteral("settings"), settings.toJson());
    document.emplace_back(QStringLiteral("dailyCatalogReuseMigration"), JsonValue(dailyCatalogReuseMigration));
    document.emplace_back(QStringLiteral("catalogRefreshAttempts"), JsonValue(std::move(attempts)));
    document.emplace_back(QStringLiteral("epgUpdates"), JsonValue(std::move(guides)));
    document.emplace_back(QStringLiteral("categoryPreferences"), categoryPreferences);
    document.emplace_back(QStringLiteral("language"), JsonValue(language));
    // Null stands for no active id; restore accepts only strings, so it then leaves the default in
    // place.
    document.emplace_back(QStringLiteral("activeId"), activeId ? JsonValue(*activeId) : JsonValue(nullptr));
    document.emplace_back(QStringLiteral("favorites"), JsonValue(std::move(favoriteIds)));
    document.emplace_back(QStringLiteral("resume"), JsonValue(std::move(resumeMembers)));
    document.emplace_back(QStringLiteral("owners"), JsonValue(std::move(ownerMembers)));
    document.emplace_back(QStringLiteral("recent"), JsonValue(std::move(recentIds)));
    document.emplace_back(QStringLiteral("catalogSummaries"), JsonValue(std::move(summaries)));
    return document;
}

PreferencesDocument PreferencesDocument::restore(const JsonObject& document, std::span<const SourceIdentity> sources)
{
    PreferencesDocument out;
    if (const JsonValue* v = member(document, u"categoryPreferences"))
        out.categoryPreferences = *v;
    if (const JsonValue* v = member(document, u"language"); v && v->isString() && v->toString() == u"en")
        out.language = QStringLiteral("en");
    if (const JsonValue* v = member(document, u"settings"); v && v->isObject())
        out.settings = AppSettings::fromJson(*v);
    if (const JsonValue* v = member(document, u"dailyCatalogReuseMigration"); v && v->isBool())
        out.dailyCatalogReuseMigration = v->toBool();

    // Each pointer is null when its member is absent. stampFor handles that, so the loop needs no
    // check of its own.
    const JsonValue* attempts = member(document, u"catalogRefreshAttempts");
    const JsonValue* guides = member(document, u"epgUpdates");
    const JsonValue* summaries = member(document, u"catalogSummaries");
    for (const SourceIdentity& source : sources) {
        if (const auto summary = summaryFor(summaries, source))
            out.catalogSummaries.insert(source.id, *summary);
        if (const auto at = stampFor(attempts, source))
            out.catalogRefreshAttempts.insert(source.id, {source.fingerprint, *at});
        if (const auto at = stampFor(guides, source))
            out.epgUpdates.insert(source.id, *at);
    }

    if (const JsonValue* v = member(document, u"activeId"); v && v->isString())
        out.activeId = v->toString();
    if (const JsonValue* v = member(document, u"favorites"); v && v->isArray()) {
        // A repeated id keeps its first place: "a", "b", "a" is restored as "a", "b".
        QSet<QString> seen;
        for (const JsonValue& id : v->array()) {
            if (id.isString() && !seen.contains(id.toString())) {
                seen.insert(id.toString());
                out.favorites.append(id.toString());
            }
        }
    }
    if (const JsonValue* v = member(document, u"owners"); v && v->isObject()) {
        for (const auto& [id, sourceId] : v->object()) {
            if (sourceId.isString())
                out.owners.emplace_back(id, sourceId.toString());
        }
    }
    if (const JsonValue* v = member(document, u"resume"); v && v->isObject()) {
        for (const auto& [id, seconds] : v->object()) {
            if (!seconds.isNumber())
                continue;
            const double value = seconds.isInt() ? double(seconds.toInt()) : seconds.toDouble();
            // The negated comparison refuses NaN along with values below 1. The upper bound also
            // keeps the conversion to qint64 below within range.
            if (!(value >= 1.0) || value > kMaxResumeSeconds)
                continue;
            // Fractions are cut, not rounded: 90.7 becomes 90. Since values below 1 are already
            // gone, the result is never 0.
            out.resume.emplace_back(id, seconds.isInt() ? seconds.toInt() : qint64(std::trunc(value)));
        }
    }
    if (const JsonValue* v = member(document, u"recent"); v && v->isArray()) {
        for (const JsonValue& id : v->array()) {
            // Tested before each append, so the list stops at kMaxRecent entries and keeps those
            // that come first in the document. Values that aren't strings don't use up a place.
            if (out.recent.size() == kMaxRecent)
                break;
            if (id.isString())
                out.recent.append(id.toString());
        }
    }
    return out;
}

} // namespace lumora
