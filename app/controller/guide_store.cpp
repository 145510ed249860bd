/*
 * Holds the guide of one source at a time and answers from it what an item's channel airs at a
 * given moment. show() empties the held guide when the source changes, reads the saved one, then
 * goes on to refresh() if the catalog was just downloaded or the guide is missing or older than
 * the catalog. Operations interleave at their waits, so each checks again afterwards: show() by
 * its generation, refresh() by the source id and the forgotten set. Writes and removals share one
 * queue, so a forget() deletes what an earlier write saved.
 */
#include "controller/guide_store.h"

#include "core/log_categories.h"
#include "core/redact.h"
#include "network/source_service.h"

namespace lumora {

namespace {

// Counts an operation as pending for as long as it runs, unless the store is gone by its end.
class Pending
{
public:
    Pending(int& count, Lifetime::Token owner) : m_count(count), m_owner(std::move(owner)) { ++m_count; }
    ~Pending()
    {
        // The count is a member of the store, so it is touched only while the token says the store
        // still exists.
        if (m_owner.alive())
            --m_count;
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

private:
    int& m_count;
    Lifetime::Token m_owner;
};

std::optional<GuideStore::Airing> airingOf(const GuideIndex& index, const GuideIndex::Programme* p)
{
    if (!p)
        return std::nullopt;
    return GuideStore::Airing{index.title(*p), p->start, p->stop};
}

} // namespace

GuideStore::GuideStore(SourceService& service, std::shared_ptr<GuideCacheFiles> files, std::function<Millis()> clock,
                       QObject* parent)
    : QObject(parent), m_service(service), m_files(std::move(files)), m_clock(std::move(clock))
{
}

GuideStore::~GuideStore()
{
    m_lifetime.close();
}

GuideStore::NowNext GuideStore::nowNext(const MediaItem& item, Millis at) const
{
    if (!m_guide.index || !m_sourceId || item.sourceId != *m_sourceId)
        return {};
    const auto channel = m_guide.channelOf(item);
    if (!channel)
        return {};
    const GuideIndex::NowNext found = m_guide.index->nowNext(*channel, at);
    return NowNext{airingOf(*m_guide.index, found.now), airingOf(*m_guide.index, found.next)};
}

void GuideStore::hold(const QString& sourceId, SourceGuide guide)
{
    // Id, guide and revision are all set before the signal, so a slot reading the store from
    // changed() sees one consistent state.
    m_sourceId = sourceId;
    m_guide = std::move(guide);
    ++m_revision;
    Q_EMIT changed();
}

QCoro::Task<void> GuideStore::show(SourceConfig source, CatalogPtr catalog, bool catalogDownloaded,
                                   Millis catalogUpdatedAt)
{
    const auto token = m_lifetime.token();
    const Pending pending(m_pending, token);
    // A later show(), or a forget() of the shown source, raises the counter; that is how this call
    // learns after its read that it is outdated.
    const quint64 generation = ++m_showGeneration;
    m_forgotten.remove(source.id);
    if (m_sourceId != source.id || !m_guide.index) {
        // Another source's guide goes at once: its channels are not this one's.
        if (m_sourceId != source.id)
            hold(source.id, SourceGuide());
        std::optional<SourceGuide> saved;
        if (m_files)
            saved = co_await guardedBy(token, m_files->read(source.id));
        if (generation != m_showGeneration)
            co_return; // another source was shown meanwhile
        if (saved)
            hold(source.id, std::move(*saved));
    }
    // With nothing saved there is no index, which counts as stale. For a catalog updated at 5000,
    // a guide fetched at 4999 is fetched again and one fetched at 5000 is kept.
    const bool stale = !m_guide.index || m_guide.fetchedAt < catalogUpdatedAt;
    if (catalogDownloaded || stale)
        co_await refresh(std::move(source), std::move(catalog));
}

QCoro::Task<bool> GuideStore::refresh(SourceConfig source, CatalogPtr catalog)
{
    const auto token = m_lifetime.token();
    const Pending pending(m_pending, token);
    SourceGuide fetched;
    try {
        fetched = co_await guardedBy(token, m_service.loadWholeGuide(source, catalog, kMaxShortGuides));
    } catch (const SourceException& e) {
        qCWarning(lcSources).noquote() << "guide not fetched, the last good one stays:" << redactText(e.message());
        co_return false;
    } catch (const std::exception& e) {
        qCWarning(lcSources).noquote() << "guide not fetched, the last good one stays:" << redactedWhat(e);
        co_return false;
    }
    // Another source may have been shown during the fetch; holding this guide then would replace
    // the one on screen.
    if (m_sourceId == source.id)
        hold(source.id, fetched);
    if (m_files && !m_forgotten.contains(source.id)) {
        // The lambda captures the files, the id and the guide but not the store, so a write under
        // way does not reach into it.
        auto files = m_files;
        auto write = [files, id = source.id, fetched]() -> QCoro::Task<void> {
            try {
                co_await files->write(id, fetched);
            } catch (const CatalogCacheException& e) {
                // The guide is in memory; the next start fetches it again.
                qCWarning(lcCache).noquote() << "guide not saved:" << redactText(e.message());
            }
        };
        co_await m_fileQueue.run(token, write);
    }
    co_return true;
}

QCoro::Task<void> GuideStore::forget(QString sourceId)
{
    const auto token = m_lifetime.token();
    m_forgotten.insert(sourceId);
    if (m_sourceId == sourceId) {
        // Ends a show() still waiting for its file, which would otherwise put the removed source's
        // guide back.
        ++m_showGeneration;
        m_sourceId.reset();
        m_guide = SourceGuide();
        ++m_revision;
        Q_EMIT changed();
    }
    if (!m_files)
        co_return;
    auto files = m_files;
    auto remove = [files, sourceId]() -> QCoro::Task<void> {
        try {
            co_await files->remove(sourceId);
        } catch (const CatalogCacheException& e) {
            qCWarning(lcCache).noquote() << "saved guide not deleted:" << redactText(e.message());
        }
    };
    co_await m_fileQueue.run(token, remove);
}

} // namespace lumora
