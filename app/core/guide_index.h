#pragma once

// Every channel's programmes of one guide, compact and indexed: the texts in one pool, the
// programmes in one flat array grouped by channel and sorted by start, so that the programmes of
// a channel in a time window, and what is on now and next, are binary searches. Built by the
// streaming reader (core/guide_stream.h); immutable afterwards and safe to share across threads.

#include "core/epg_parser.h"
#include "core/guide_scanner.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumora {

struct MediaItem;

// The form a channel name is matched in: case and diacritics folded, a leading country or
// provider code with its separator ("UK: ", "TR | ", "DE • "), bracketed parts ("(UK)", "[HD]")
// and trailing quality marks ("HD", "FHD", "4K", "HEVC", "ᴴᴰ" …) dropped, and only letters and
// digits kept. Empty when nothing is left.
QString guideNameKey(QStringView name);

class GuideIndex
{
public:
    struct Programme
    {
        Millis start = 0;
        Millis stop = 0; // after start
        quint32 text = 0; // pool offset of the title, the description following it
        quint32 titleLength = 0;
        quint32 descLength = 0;
        quint32 channel = 0;
    };
    struct NowNext
    {
        const Programme* now = nullptr;  // on air at the time asked
        const Programme* next = nullptr; // the first to start after it
    };

    qsizetype channelCount() const { return qsizetype(m_channelBegin.size()) - 1; }
    qsizetype programmeCount() const { return qsizetype(m_programmes.size()); }
    QString channelId(qsizetype channel) const;

    // The channel with exactly this guide id.
    std::optional<qsizetype> channelWithId(QStringView id) const;
    // The channel one of whose display names (or, failing those, whose id without a country
    // suffix such as ".uk") has the same guideNameKey.
    std::optional<qsizetype> channelNamed(QStringView name) const;
    // An item's channel: by its guide id (`epgId`), else by its name.
    std::optional<qsizetype> channelFor(const MediaItem& item) const;

    // Every programme, channel after channel; `text` grows in the order they were sent.
    std::span<const Programme> programmes() const { return m_programmes; }
    // A channel's programmes by start.
    std::span<const Programme> programmesOf(qsizetype channel) const;
    // Those of them on air at some time in [from, to). Where programmes overlap, the span may
    // also hold ones covered by a longer one that ended before `from`; each entry can be checked
    // with `stop > from`.
    std::span<const Programme> programmesOf(qsizetype channel, Millis from, Millis to) const;
    // On air at `at` (of overlapping ones, the latest to start, and of those the first sent), and
    // the first to start after `at`.
    NowNext nowNext(qsizetype channel, Millis at) const;

    QString title(const Programme& p) const;
    QString description(const Programme& p) const;
    EpgProgram program(const Programme& p) const;
    // Every programme of the guide, channel after channel.
    QList<EpgProgram> allPrograms() const;

    // Bytes this index holds (pool, arrays and lookup tables).
    qsizetype byteSize() const;

    // A flat byte form for keeping an index across starts, and its reading back. Reading checks
    // every count, offset and order, so damaged bytes give none rather than an index that reads
    // out of bounds; the derived tables are built again.
    QByteArray toBytes() const;
    static std::optional<GuideIndex> fromBytes(QByteArrayView bytes);

private:
    friend class GuideIndexBuilder;

    std::string m_text; // titles and descriptions, UTF-8
    std::vector<Programme> m_programmes;
    std::vector<Millis> m_reach; // per programme: the latest stop of its channel up to it
    std::vector<quint32> m_channelBegin; // channel c: m_programmes[begin[c], begin[c+1])
    std::vector<QString> m_channelIds;
    QHash<QString, quint32> m_byId;
    QHash<QString, quint32> m_byName;
};

// A source's guide as the application keeps it: the index, whether its channels are the items'
// own ids (short guides gathered per channel) rather than guide ids, and when it was fetched.
struct SourceGuide
{
    std::shared_ptr<const GuideIndex> index;
    bool byItemId = false;
    Millis fetchedAt = 0;

    // The item's channel in the index: by the item's id for short guides, else by its guide id,
    // then by its name.
    std::optional<qsizetype> channelOf(const MediaItem& item) const;
};

// Collects what the scanner finds and turns it into an index.
class GuideIndexBuilder final : public guidescan::Sink
{
public:
    GuideIndexBuilder() = default;
    // Places the text pool once for a guide of about this many bytes.
    void reserveText(qint64 bytes);

    void programme(QByteArrayView channel, QByteArrayView title, QByteArrayView desc, Millis start,
                   Millis stop) override;
    void channel(QByteArrayView id) override;
    void channelName(QByteArrayView id, QByteArrayView name) override;

    // Programmes without a stop end where the next later-starting one of their channel starts
    // (a channel's last such one is dropped), as in the whole-document reading.
    GuideIndex finish();

private:
    quint32 channelIndex(QByteArrayView id);

    GuideIndex m_index;
    std::vector<std::string> m_ids;
    QHash<QByteArray, quint32> m_channels;
    qsizetype m_lastChannel = -1;
    std::vector<std::pair<quint32, QString>> m_names; // channel, display name
    bool m_openEnded = false;
};

} // namespace lumora
