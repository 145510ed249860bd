#pragma once

// The preferences document ("iptv.preferences.v1"): its members, the order they are written in
// and the rules by which a stored document is read back at start-up. Wrong-typed members are
// ignored and never fail start-up.
//
// Bookkeeping kept per source (refresh attempts, guide stamps) is tied to the source's current
// configuration through its fingerprint: an entry written under another fingerprint is neither
// restored nor written back, so a changed address or account starts afresh.

#include "core/app_settings.h"
#include "core/iso_time.h"
#include "core/json.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace lumora {

// A configured source as the document needs it: its id and current fingerprint, in list order.
struct SourceIdentity
{
    QString id;
    QString fingerprint;
};

struct RefreshStamp
{
    QString fingerprint;
    Millis at = 0;

    bool operator==(const RefreshStamp&) const = default;
};

// What a source's last adopted catalog held, so the sources list can tell it for every source
// without loading their catalogs.
struct CatalogSummary
{
    QString fingerprint;
    Millis at = 0;
    qint64 live = 0;
    qint64 movies = 0;
    qint64 series = 0;

    bool operator==(const CatalogSummary&) const = default;
};

struct PreferencesDocument
{
    static constexpr qsizetype kMaxRecent = 1000;

    AppSettings settings;
    bool dailyCatalogReuseMigration = false;
    QHash<QString, RefreshStamp> catalogRefreshAttempts; // by source id
    QHash<QString, Millis> epgUpdates;                    // by source id
    JsonValue categoryPreferences;                        // CategoryLibrary's stored form, passed through
    QString language = QStringLiteral("tr");
    std::optional<QString> activeId;
    QStringList favorites;                                // insertion order, no repeats
    std::vector<std::pair<QString, qint64>> resume;       // item id -> whole seconds (>= 1)
    std::vector<std::pair<QString, QString>> owners;      // item id -> source id
    QStringList recent;                                   // newest first
    QHash<QString, CatalogSummary> catalogSummaries;      // by source id

    // The document in its member order: settings, dailyCatalogReuseMigration,
    // catalogRefreshAttempts, epgUpdates, categoryPreferences, language, activeId, favorites,
    // resume, owners, recent, catalogSummaries. Per-source members follow `sources`; a summary
    // whose fingerprint is not the source's current one is dropped.
    JsonObject toJson(std::span<const SourceIdentity> sources) const;

    // Reads a stored document back. `categoryPreferences` is taken unchanged, for
    // CategoryLibrary::restore. A wrong-typed "activeId" reads as none. Resume positions below
    // one second (or beyond 2^53) are dropped; others are truncated to whole seconds.
    static PreferencesDocument restore(const JsonObject& document, std::span<const SourceIdentity> sources);
};

} // namespace lumora
