/*
 * Turns a configured source into a catalog, an episode list or a programme guide, choosing the
 * path by the source kind and handing provider calls to the Xtream client. Playlists and guides
 * arrive as bytes or text, are parsed in place when small and on a worker when large. Guide
 * requests look in a small cache first; on a miss they note the source's generation before the
 * download and pass it to the store step, which drops the entry if the cache was cleared in
 * between. Guide waits hang on a lifetime token that the destructor closes before it releases the
 * client.
 */
#include "network/source_service.h"

#include "network/http_fetch.h"
#include "core/json.h"
#include "network/xtream_json.h"

#include "core/guide_stream.h"
#include "core/m3u_parser.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

namespace lumora {

namespace source_messages {
QString noFileContent()
{
    return QStringLiteral("Choose an M3U file with playlist content.");
}
QString noLiveChannel()
{
    return QStringLiteral("No live channel is available to refresh the guide.");
}
QString noGuideAddress()
{
    return QStringLiteral("This source has no XMLTV guide address.");
}
} // namespace source_messages

namespace {

// Scans the whole guide and keeps its order. Ids are compared exactly, case included; without an
// id the answer is empty.
QList<EpgProgram> programsOf(const QList<EpgProgram>& all, const std::optional<QString>& epgId)
{
    QList<EpgProgram> out;
    if (!epgId)
        return out;
    for (const EpgProgram& p : all) {
        if (p.channelId == *epgId)
            out.append(p);
    }
    return out;
}

// The channel's part of a cached XMLTV guide, by start.
QList<EpgProgram> programsOf(const GuideCacheEntry& entry, const std::optional<QString>& epgId)
{
    // An entry carries either an index or a list, and the index is preferred. An entry with
    // neither gives an empty list.
    if (!entry.index)
        return entry.programs ? programsOf(*entry.programs, epgId) : QList<EpgProgram>();
    QList<EpgProgram> out;
    const auto channel = epgId ? entry.index->channelWithId(*epgId) : std::nullopt;
    if (!channel)
        return out;
    for (const GuideIndex::Programme& p : entry.index->programmesOf(*channel))
        out.append(entry.index->program(p));
    return out;
}

QString xtreamWhat(const MediaItem& item)
{
    // The "short:" prefix keeps these keys apart from the "xml:" ones built in guide() and
    // refreshEpg(). An item with provider id 42 gives "short:42"; without one its own id stands
    // in.
    return QStringLiteral("short:") + item.providerId.value_or(item.id);
}

// Large playlists and guides are parsed on a worker: 20 MiB take a good tenth of a second, which
// the window must not wait for. The worker owns copies of what it reads and hands back the
// result or the source failure.
template <typename Work> QCoro::Task<std::invoke_result_t<Work>> onWorker(Work work)
{
    using Result = std::invoke_result_t<Work>;
    // A source failure travels back as a value in the pair, so the awaiting side can rethrow it as
    // the same type. Other exceptions are not caught here.
    auto guarded = [work = std::move(work)]() -> std::pair<std::optional<Result>, std::optional<SourceException>> {
        try {
            return {work(), std::nullopt};
        } catch (const SourceException& e) {
            return {std::nullopt, e};
        }
    };
    auto future = QtConcurrent::run(std::move(guarded));
    auto result = co_await future;
    // The failure has to be checked first: when it is set, the result half is empty and must not
    // be dereferenced.
    if (result.second)
        throw *result.second;
    co_return std::move(*result.first);
}

} // namespace

// The initialisers depend on the member order in the header: the owned client exists before
// m_client points at it, and m_xtream is given the member m_clock, since the parameter has already
// been moved from.
SourceService::SourceService(QNetworkAccessManager* client, Clock clock)
    : m_ownedClient(client ? nullptr : std::make_unique<QNetworkAccessManager>()),
      m_client(client ? client : m_ownedClient.get()),
      m_clock(std::move(clock)),
      m_xtream(*m_client, m_clock)
{
}

SourceService::~SourceService()
{
    // Waits that resume later end in their guards; downloads in flight fail now, while the
    // Xtream client they resume into still exists.
    m_lifetime.close();
    // Deletes only a client created by the constructor. With an injected client the pointer is
    // null and this does nothing.
    m_ownedClient.reset();
}

// --- catalogs ------------------------------------------------------------------------------------

QCoro::Task<CatalogPtr> SourceService::load(SourceConfig source)
{
    switch (source.kind) {
    case SourceKind::xtream:
        co_return makeCatalog(co_await m_xtream.load(source));
    case SourceKind::m3uFile:
    // Both kinds carry their playlist text in the source itself, so nothing is downloaded.
    case SourceKind::demo: {
        if (!source.fileContent || isBlank(*source.fileContent))
            throw SourceException(source_messages::noFileContent());
        // The address is optional here and only gives relative entries a base, but one that is not
        // blank still has to pass checkedHttpUri.
        std::optional<QUrl> base;
        if (!isBlank(source.url))
            base = checkedHttpUri(source.url);
        if (source.fileContent->size() < XtreamClient::kWorkerDecodeUnits)
            co_return makeCatalog(M3uParser::parse(*source.fileContent, base, source.id));
        // The lambda captures copies because the worker may still be reading after this coroutine
        // and its `source` are gone.
        auto parse = [text = *source.fileContent, base, id = source.id] { return M3uParser::parse(text, base, id); };
        co_return makeCatalog(co_await onWorker(std::move(parse)));
    }
    case SourceKind::m3uUrl: {
        const QUrl address = checkedHttpUri(source.url);
        // The parser reads the UTF-8 bytes as fetchText would decode them, without widening.
        FetchedBytes fetched = co_await fetchBytes(*m_client, address);
        // The base is the address that finally answered, not the one asked for, so relative
        // entries resolve correctly after a redirect.
        if (XtreamClient::decodesDirectly(fetched.body))
            co_return makeCatalog(M3uParser::parseUtf8(fetched.body, fetched.uri, source.id));
        auto parse = [bytes = std::move(fetched.body), base = std::optional<QUrl>(fetched.uri), id = source.id] {
            return M3uParser::parseUtf8(bytes, base, id);
        };
        co_return makeCatalog(co_await onWorker(std::move(parse)));
    }
    }
    // Reached only by a kind value outside the cases above, since each of them returns or throws.
    throw SourceException(QStringLiteral("Unknown source kind."));
}

QCoro::Task<QList<MediaItemPtr>> SourceService::episodes(SourceConfig source, MediaItemPtr series)
{
    if (source.kind != SourceKind::xtream)
        co_return QList<MediaItemPtr>();
    co_return co_await m_xtream.episodes(std::move(source), std::move(series));
}

// --- guides --------------------------------------------------------------------------------------

QString SourceService::guideKey(const SourceConfig& source, const QString& what)
{
    // The JSON array keeps the field borders: username "ab" with password "c" hashes differently
    // from "a" with "bc". Because the credentials take part, a changed account does not find the
    // guides cached under the old one.
    JsonWriter w;
    w.beginArray()
        .value(source.id)
        .value(source.url)
        .value(source.username)
        .value(source.password)
        .value(what)
        .endArray();
    return QString::fromLatin1(QCryptographicHash::hash(w.data(), QCryptographicHash::Sha256).toHex());
}

QStringList SourceService::guideCacheKeys() const
{
    QStringList keys;
    for (const auto& [key, entry] : m_guideCache)
        keys.append(key);
    return keys;
}

// Gives the number to note before a download starts. A source that was never cleared starts at 0,
// the same value storeGuide assumes for a source it does not find.
quint64 SourceService::generationOf(const QString& sourceId)
{
    auto it = m_guideGenerations.find(sourceId);
    if (it == m_guideGenerations.end())
        it = m_guideGenerations.insert(sourceId, 0);
    return *it;
}

// Stores a finished download unless the source was cleared meanwhile. If a download began at
// generation 3 and clearEpgCache has since made it 4, the entry is dropped and the update time
// stays untouched.
void SourceService::storeGuide(const QString& key, const QString& sourceId, quint64 generation, GuideCacheEntry entry)
{
    if (m_guideGenerations.value(sourceId, 0) != generation)
        return; // cleared while downloading: the caller still gets the result
    const Millis now = m_clock();
    entry.sourceId = sourceId;
    entry.fetchedAt = now;
    auto it = std::find_if(m_guideCache.begin(), m_guideCache.end(), [&](const auto& e) { return e.first == key; });
    if (it != m_guideCache.end()) {
        it->second = std::move(entry); // replaced in place: no other guide is evicted for it
    } else {
        // Only a new key can evict, and it evicts the oldest inserted: with 8 guides stored, a
        // ninth pushes out the first. A replaced entry keeps its old place, so a recent refresh
        // does not protect it.
        if (m_guideCache.size() >= size_t(kGuideCacheSize))
            m_guideCache.erase(m_guideCache.begin());
        m_guideCache.emplace_back(key, std::move(entry));
    }
    // Kept per source, not per key: storing any guide of the source moves the time, and it
    // outlives the eviction of that guide.
    m_guideUpdatedAt.insert(sourceId, now);
}

QCoro::Task<GuideCacheEntry> SourceService::downloadGuide(QString address)
{
    GuideCacheEntry entry;
    // The limit picks the reading. Above the parser's own maximum the guide becomes an index; at
    // or below it, the default included, it becomes a programme list.
    if (m_guideLimit > EpgParser::kMaxSize) {
        FetchedBytes fetched = co_await fetchGuideBytes(std::move(address));
        // The limit is copied into the lambda, as the worker must not read a member that
        // setGuideLimit may change on the service's thread.
        auto read = [bytes = std::move(fetched.body), limit = m_guideLimit] {
            return std::make_shared<const GuideIndex>(readGuideIndex(QByteArrayView(bytes), limit));
        };
        entry.index = co_await onWorker(std::move(read));
        co_return entry;
    }
    FetchedBytes fetched = co_await fetchBytes(*m_client, checkedHttpUri(address));
    EpgGuide guide;
    if (XtreamClient::decodesDirectly(fetched.body)) {
        guide = readGuide(fetched.body);
    } else {
        auto parse = [bytes = std::move(fetched.body)] { return readGuide(bytes); };
        guide = co_await onWorker(std::move(parse));
    }
    // The list is shared and immutable, so copying a cache entry does not copy its programmes.
    entry.programs = std::make_shared<const QList<EpgProgram>>(std::move(guide.programs));
    entry.cutAt = guide.cutAt;
    co_return entry;
}

QCoro::Task<FetchedBytes> SourceService::fetchGuideBytes(QString address)
{
    // A large guide takes a while to come: the deadline grows by a second per MiB allowed.
    FetchLimits limits;
    limits.maxBytes = m_guideLimit;
    // The default is the floor: a 10 MiB limit keeps 20 seconds, while 100 MiB allows 100. The
    // integer division drops a partial MiB.
    limits.timeout = std::max<std::chrono::milliseconds>(limits.timeout, std::chrono::seconds(m_guideLimit / kMiB));
    co_return co_await fetchBytes(*m_client, checkedHttpUri(address), limits);
}

std::optional<QString> SourceService::wholeGuideAddress(const SourceConfig& source, const Catalog& catalog)
{
    // A blank address counts as absent, here and for the catalog's, so that the next candidate
    // gets its turn.
    if (source.epgUrl && !isBlank(*source.epgUrl))
        return trimmed(*source.epgUrl);
    if (catalog.epgUrl && !isBlank(*catalog.epgUrl))
        return trimmed(*catalog.epgUrl);
    if (source.kind == SourceKind::xtream)
        return XtreamClient::guideExportUrl(source);
    return std::nullopt;
}

QCoro::Task<SourceGuide> SourceService::loadWholeGuide(SourceConfig source, CatalogPtr catalog, qsizetype maxShortGuides)
{
    // A null catalog also ends in the missing-address failure, which is why the loop below can use
    // `catalog` without a check.
    const std::optional<QString> address = catalog ? wholeGuideAddress(source, *catalog) : std::nullopt;
    if (!address)
        throw SourceException(source_messages::noGuideAddress());
    // Taken before the first wait, so that a wait resuming after the service has gone ends in its
    // guard instead of going on to the members.
    const auto token = m_lifetime.token();
    SourceGuide loaded;
    try {
        FetchedBytes fetched = co_await guardedBy(token, fetchGuideBytes(*address));
        auto read = [bytes = std::move(fetched.body), limit = m_guideLimit] {
            return std::make_shared<const GuideIndex>(readGuideIndex(QByteArrayView(bytes), limit));
        };
        loaded.index = co_await guardedBy(token, onWorker(std::move(read)));
        loaded.fetchedAt = m_clock();
        co_return loaded;
    } catch (const SourceException&) {
        // The fallback is for the provider's export alone. If another address was configured, its
        // failure is reported, whether the download or the reading failed.
        if (source.kind != SourceKind::xtream || *address != XtreamClient::guideExportUrl(source))
            throw;
        // Providers that do not serve the export still answer each channel's short guide.
    }
    GuideIndexBuilder builder;
    qsizetype asked = 0;
    std::optional<SourceException> lastFailure;
    bool answered = false;
    for (const MediaItemPtr& item : catalog->items) {
        if (item->kind != MediaKind::live || !item->providerId)
            continue;
        // A negative maximum means no cap. With 0 no channel is asked and the result is an empty
        // index.
        if (maxShortGuides >= 0 && asked >= maxShortGuides)
            break;
        // Counted before the request, so a channel that fails uses up its share of the maximum
        // too.
        ++asked;
        try {
            const QList<EpgProgram> programs = co_await guardedBy(token, m_xtream.guide(source, item));
            // An empty guide counts as an answer as well.
            answered = true;
            // Programmes are filed under the item id, not under the channel id they carry;
            // `byItemId` below tells the reader of the index so.
            const QByteArray id = item->id.toUtf8();
            builder.channel(id);
            for (const EpgProgram& p : programs)
                builder.programme(id, p.title.toUtf8(), p.description.toUtf8(), p.start, p.stop);
        } catch (const SourceException& e) {
            lastFailure = e; // one channel without a guide does not spoil the others
        }
    }
    // Fails only if no channel answered, and then with the last failure. With no channel to ask
    // there is no failure either, and the index stays empty.
    if (!answered && lastFailure)
        throw *lastFailure;
    loaded.index = std::make_shared<const GuideIndex>(builder.finish());
    loaded.byItemId = true;
    loaded.fetchedAt = m_clock();
    co_return loaded;
}

QCoro::Task<EpgGuide> SourceService::guide(SourceConfig source, MediaItemPtr channel,
                                                    std::optional<QString> epgUrl)
{
    if (!channel)
        co_return EpgGuide();
    // A given `epgUrl` wins even when it is blank; the source's own address is used only when none
    // was passed.
    const std::optional<QString> address = epgUrl ? epgUrl : source.epgUrl;
    const bool isXtream = source.kind == SourceKind::xtream;
    if (!isXtream && (!address || isBlank(*address) || !channel->epgId || channel->epgId->isEmpty()))
        co_return EpgGuide();

    // Xtream guides are keyed per channel, XMLTV guides per address, so the channels of one XMLTV
    // source share an entry. For XMLTV the check above has made sure that `address` is set.
    const QString key = guideKey(source, isXtream ? xtreamWhat(*channel) : QStringLiteral("xml:") + *address);
    const auto cached =
        std::find_if(m_guideCache.begin(), m_guideCache.end(), [&](const auto& e) { return e.first == key; });
    if (cached != m_guideCache.end()) {
        const Millis age = m_clock() - cached->second.fetchedAt;
        // An age of 899,999 ms is still served, 900,000 is not. A negative age, after the clock
        // was set back, counts as stale.
        if (age >= 0 && age < kGuideLifetime) {
            if (isXtream)
                co_return EpgGuide{*cached->second.programs, cached->second.cutAt};
            co_return EpgGuide{programsOf(cached->second, channel->epgId), cached->second.cutAt};
        }
    }

    const QString sourceId = source.id;
    // Must be read before the first wait; read afterwards, it would already include a clear that
    // happened during the download.
    const quint64 generation = generationOf(sourceId);
    if (isXtream) {
        EpgGuide shortGuide;
        // A failure leaves here as an exception and is not cached, while an empty guide is cached
        // like any other.
        shortGuide.programs = co_await guardedBy(m_lifetime.token(), m_xtream.guide(source, channel));
        GuideCacheEntry entry;
        entry.programs = std::make_shared<const QList<EpgProgram>>(shortGuide.programs);
        storeGuide(key, sourceId, generation, std::move(entry));
        co_return shortGuide;
    }
    GuideCacheEntry whole = co_await guardedBy(m_lifetime.token(), downloadGuide(*address));
    // The channel's part is taken out before `whole` is moved into the cache.
    EpgGuide answer{programsOf(whole, channel->epgId), whole.cutAt};
    storeGuide(key, sourceId, generation, std::move(whole));
    co_return answer;
}

QCoro::Task<void> SourceService::refreshEpg(SourceConfig source, CatalogPtr catalog)
{
    // Comes before generationOf below, so this refresh stores under the new generation while
    // downloads already under way are turned away.
    clearEpgCache(source.id);
    if (source.kind == SourceKind::xtream) {
        // The first live channel with a provider id stands in for the source. Other channels load
        // their guides again when they are asked for.
        MediaItemPtr channel;
        if (catalog) {
            for (const MediaItemPtr& item : catalog->items) {
                if (item->kind == MediaKind::live && item->providerId) {
                    channel = item;
                    break;
                }
            }
        }
        if (!channel)
            throw SourceException(source_messages::noLiveChannel());
        // The clear above removed the entry for this channel, so the call goes to the provider.
        co_await guide(std::move(source), std::move(channel));
        co_return;
    }
    std::optional<QString> address = source.epgUrl;
    if (!address && catalog)
        address = catalog->epgUrl;
    if (!address || isBlank(*address))
        throw SourceException(source_messages::noGuideAddress());
    const QString sourceId = source.id;
    const quint64 generation = generationOf(sourceId);
    // Built exactly as in guide(), so later calls for the same address find this entry.
    const QString key = guideKey(source, QStringLiteral("xml:") + *address);
    GuideCacheEntry whole = co_await guardedBy(m_lifetime.token(), downloadGuide(*address));
    storeGuide(key, sourceId, generation, std::move(whole));
}

void SourceService::clearEpgCache(const QString& sourceId)
{
    ++m_guideGenerations[sourceId];
    m_guideUpdatedAt.remove(sourceId);
    // Removes the source's guides under every key. The others keep their order, on which the
    // eviction in storeGuide depends.
    m_guideCache.erase(std::remove_if(m_guideCache.begin(), m_guideCache.end(),
                                      [&](const auto& e) { return e.second.sourceId == sourceId; }),
                       m_guideCache.end());
}

// Empty until a guide of the source has been stored, and again after clearEpgCache.
std::optional<Millis> SourceService::epgUpdatedAt(const QString& sourceId) const
{
    const auto it = m_guideUpdatedAt.constFind(sourceId);
    if (it == m_guideUpdatedAt.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace lumora
