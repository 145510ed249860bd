/*
 * Turns a guide's channels and programmes into a searchable index, answers lookups on it, and
 * converts it to bytes and back. GuideIndexBuilder gathers texts and programmes in the order sent;
 * finish() then sorts them, closes open-ended ones and derives the channel offsets, the running
 * latest stops and the lookup tables. A lookup goes from an item to a channel number, by id or by
 * guideNameKey, and from that number to a slice of the one programme array. Since the binary
 * searches rely on that array's order, fromBytes checks it again before it hands out an index.
 */
#include "core/guide_index.h"

#include "core/catalog_types.h"
#include "core/category_inference.h"
#include "core/text_fold.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <limits>

namespace lumora {

// --- channel names -------------------------------------------------------------------------------

namespace {

bool isOpening(char16_t c)
{
    return c == u'(' || c == u'[' || c == u'{';
}

bool isClosing(char16_t c)
{
    return c == u')' || c == u']' || c == u'}';
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber();
}

// Marks of picture quality and coding that providers append to the same channel's name.
bool isQualityMark(QStringView word)
{
    // Compared with whole words, so a mark written onto the name, as in "sporthd", stays part of
    // it.
    static const std::array<QStringView, 20> kMarks{
        u"hd",    u"fhd",   u"uhd",   u"sd",   u"hq",    u"lq",   u"4k",    u"8k",    u"hevc",  u"h264",
        u"h265",  u"720p",  u"1080p", u"1080i", u"2160p", u"50fps", u"60fps", u"\u1D34\u1D30", u"raw", u"hdr"};
    return std::find(kMarks.begin(), kMarks.end(), word) != kMarks.end();
}

// The length of a leading "UK: ", "TR | ", "DE • " or "US - " (a code of two to four letters
// and a separator; a dash only with white space beside it, so that "ABC-TV" stays whole), or 0.
qsizetype leadingCodeLength(QStringView s)
{
    qsizetype i = 0;
    // Skips what stands before the code, such as the space left where a bracketed part was
    // removed.
    while (i < s.size() && !isWordChar(s[i]))
        ++i;
    const qsizetype codeStart = i;
    while (i < s.size() && s[i].isLetter() && s[i].unicode() < 0x80)
        ++i;
    const qsizetype codeLength = i - codeStart;
    // A longer first word is taken as part of the name, not as a code.
    if (codeLength < 2 || codeLength > 4)
        return 0;
    bool separator = false;
    while (i < s.size() && !isWordChar(s[i])) {
        const char16_t c = s[i].unicode();
        if (isPatternSpace(c)) {
            ++i;
            continue;
        }
        if (!isLabelTagSeparator(c))
            return 0;
        const bool dash = c == u'-' || c == u'\u2013' || c == u'\u2014';
        // White space on either side is enough: "us - cnn" passes, "abc-tv" does not.
        const bool spaced = (i > 0 && isPatternSpace(s[i - 1].unicode())) ||
                            (i + 1 < s.size() && isPatternSpace(s[i + 1].unicode()));
        if (dash && !spaced)
            return 0;
        separator = true;
        ++i;
    }
    // Both conditions keep real names whole: "bbc one" has no separator after its first word, and
    // "uk:" has nothing behind it that could serve as the name.
    return separator && i < s.size() ? i : 0;
}

} // namespace

QString guideNameKey(QStringView name)
{
    const QString folded = foldForMatch(name);
    // Bracketed parts go first, so that "[UK] BBC One" and "BBC One (UK)" both lose their tag.
    QString plain;
    plain.reserve(folded.size());
    int depth = 0;
    for (const QChar ch : folded) {
        if (isOpening(ch.unicode())) {
            ++depth;
        } else if (isClosing(ch.unicode())) {
            // Kinds of bracket are not told apart, and a closing one without an opening one must
            // not take depth below zero, or the text after it would be lost. An opening one that
            // is never closed drops the rest of the name.
            depth = std::max(0, depth - 1);
        } else if (depth == 0) {
            plain.append(ch);
        }
    }
    QStringView rest = QStringView(plain).sliced(leadingCodeLength(plain));

    // These are views into `plain`, which must stay unchanged until the key is built.
    std::vector<QStringView> words;
    for (qsizetype i = 0; i < rest.size();) {
        while (i < rest.size() && !isWordChar(rest[i]))
            ++i;
        const qsizetype b = i;
        while (i < rest.size() && isWordChar(rest[i]))
            ++i;
        if (i > b)
            words.push_back(rest.sliced(b, i - b));
    }
    // The last remaining word is kept even if it is a mark, so a channel called just "HD" still
    // has a key. Marks are taken from the end one by one: "sport 1 fhd hevc" loses two words and
    // becomes "sport1".
    while (words.size() > 1 && isQualityMark(words.back()))
        words.pop_back();
    QString key;
    // Joined without spaces, so that "BBC One" and "BBCOne" give the same key.
    for (const QStringView w : words)
        key += w;
    return key;
}

namespace {

// "BBCOne.uk", "TRT1.tr@HD" → "BBCOne", "TRT1": guides often name channels by such ids only.
QStringView idWithoutCountry(QStringView id)
{
    // Cut before the dot is looked for, since "tr@HD" would not pass as a country suffix. An id
    // that begins with "@" is left alone rather than emptied.
    if (const qsizetype at = id.indexOf(u'@'); at > 0)
        id = id.first(at);
    const qsizetype dot = id.lastIndexOf(u'.');
    // For "BBCOne.uk" the dot is at 6 of 9 characters, which leaves 2 behind it. A suffix with a
    // digit, as in "news.24", is kept because it may tell channels apart.
    if (dot > 0 && id.size() - dot - 1 >= 2 && id.size() - dot - 1 <= 3) {
        bool letters = true;
        for (const QChar c : id.sliced(dot + 1))
            letters = letters && c.isLetter();
        if (letters)
            return id.first(dot);
    }
    return id;
}

} // namespace

// --- the index -----------------------------------------------------------------------------------

QString GuideIndex::channelId(qsizetype channel) const
{
    // `channel` must lie in [0, channelCount()), as the numbers given by the lookups below do.
    return m_channelIds[size_t(channel)];
}

std::optional<qsizetype> GuideIndex::channelWithId(QStringView id) const
{
    const auto it = m_byId.constFind(id.toString());
    if (it == m_byId.cend())
        return std::nullopt;
    return qsizetype(*it);
}

std::optional<qsizetype> GuideIndex::channelNamed(QStringView name) const
{
    const QString key = guideNameKey(name);
    // Names made up only of brackets or symbols all have the empty key; they must find nothing
    // rather than each other.
    if (key.isEmpty())
        return std::nullopt;
    const auto it = m_byName.constFind(key);
    if (it == m_byName.cend())
        return std::nullopt;
    return qsizetype(*it);
}

std::optional<qsizetype> GuideIndex::channelFor(const MediaItem& item) const
{
    // An id the guide does not list falls through to the name, just like a missing one.
    if (item.epgId && !item.epgId->isEmpty()) {
        if (const auto byId = channelWithId(*item.epgId))
            return byId;
    }
    return channelNamed(item.name);
}

std::span<const GuideIndex::Programme> GuideIndex::programmesOf(qsizetype channel) const
{
    // A default-constructed index has a channelCount() of -1, so this also covers an index that
    // was never filled.
    if (channel < 0 || channel >= channelCount())
        return {};
    const size_t b = m_channelBegin[size_t(channel)];
    const size_t e = m_channelBegin[size_t(channel) + 1];
    return std::span<const Programme>(m_programmes.data() + b, e - b);
}

// Cuts the channel's slice with two binary searches, one over m_reach for the beginning and one
// over the starts for the end.
std::span<const GuideIndex::Programme> GuideIndex::programmesOf(qsizetype channel, Millis from, Millis to) const
{
    const std::span<const Programme> all = programmesOf(channel);
    if (all.empty() || from >= to)
        return {};
    // m_reach runs parallel to the whole programme array, so the channel's place in it is needed.
    const size_t base = size_t(all.data() - m_programmes.data());
    // The latest stop so far never decreases along a channel: the first programme that may still
    // be on air at `from` is where it passes `from`.
    const auto reachBegin = m_reach.begin() + std::ptrdiff_t(base);
    // Stops of 100, 500 and 200 give a reach of 100, 500 and 500. With `from` at 300 the span
    // begins at the second programme, and the third stays in it although it has ended.
    const auto first = std::partition_point(reachBegin, reachBegin + std::ptrdiff_t(all.size()),
                                            [&](Millis reach) { return reach <= from; });
    // A programme that starts exactly at `to` is outside the window.
    const auto last = std::partition_point(all.begin(), all.end(), [&](const Programme& p) { return p.start < to; });
    const size_t b = size_t(first - reachBegin);
    const size_t e = size_t(last - all.begin());
    // With programmes at [0, 10) and [20, 30), the window [12, 15) gives b = e = 1 and so an empty
    // span.
    return b < e ? all.subspan(b, e - b) : std::span<const Programme>();
}

// The pointers in the result lead into m_programmes and hold only as long as this index does.
GuideIndex::NowNext GuideIndex::nowNext(qsizetype channel, Millis at) const
{
    const std::span<const Programme> all = programmesOf(channel);
    NowNext result;
    // A programme that starts exactly at `at` counts as on air, not as next.
    const auto after = std::partition_point(all.begin(), all.end(), [&](const Programme& p) { return p.start <= at; });
    if (after != all.end())
        result.next = &*after;
    // Back from the latest to start: only overlapping programmes make this walk longer than one.
    const size_t base = size_t(all.data() - m_programmes.data());
    // Once the reach is no later than `at`, everything earlier has ended too and the walk can
    // stop. With [0, 100) and [10, 20) at 50, the second has ended but its reach is 100, so the
    // walk goes on and finds the first.
    for (size_t i = size_t(after - all.begin()); i-- > 0 && m_reach[base + i] > at;) {
        if (all[i].stop > at) {
            // Of those starting at the same time and on air, the one sent first.
            while (i > 0 && all[i - 1].start == all[i].start && all[i - 1].stop > at)
                --i;
            result.now = &all[i];
            break;
        }
    }
    return result;
}

QString GuideIndex::title(const Programme& p) const
{
    return QString::fromUtf8(m_text.data() + p.text, qsizetype(p.titleLength));
}

QString GuideIndex::description(const Programme& p) const
{
    // The description follows its title in the pool without a gap, so its offset is not stored: a
    // title of 5 bytes at 40 puts it at 45.
    return QString::fromUtf8(m_text.data() + p.text + p.titleLength, qsizetype(p.descLength));
}

EpgProgram GuideIndex::program(const Programme& p) const
{
    return EpgProgram{m_channelIds[p.channel], title(p), description(p), p.start, p.stop};
}

// Decodes every text into strings of its own, so the list does not depend on the index afterwards.
QList<EpgProgram> GuideIndex::allPrograms() const
{
    QList<EpgProgram> out;
    out.reserve(programmeCount());
    for (const Programme& p : m_programmes)
        out.append(program(p));
    return out;
}

qsizetype GuideIndex::byteSize() const
{
    // The arrays count with their capacity, but the pool with its size, because the unfilled part
    // of a large reservation takes only address space.
    qsizetype n = qsizetype(m_text.size()) + qsizetype(m_programmes.capacity() * sizeof(Programme)) +
                  qsizetype(m_reach.capacity() * sizeof(Millis)) + qsizetype(m_channelBegin.capacity() * sizeof(quint32));
    // A QString's block is its text plus a header of about 24 bytes; a hash node about 40 bytes.
    for (const QString& id : m_channelIds)
        n += id.size() * 2 + 24 + qsizetype(sizeof(QString));
    for (auto it = m_byName.cbegin(); it != m_byName.cend(); ++it)
        n += it.key().size() * 2 + 24 + 40;
    // The keys share their text with m_channelIds, where it was counted already; only the nodes
    // are added.
    n += m_byId.size() * 40;
    return n;
}

// --- byte form -----------------------------------------------------------------------------------

namespace {

constexpr char kIndexMagic[4] = {'L', 'M', 'G', 'I'};
// Must change whenever the order of fields in toBytes or the layout of Programme does, since
// fromBytes refuses any other number.
constexpr quint32 kIndexVersion = 1;

// Copies the value's memory as it stands, so the bytes follow the machine's byte order and are
// meant to be read back on the same kind of machine.
template <typename T> void put(QByteArray& out, T value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

void putText(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The length counts UTF-8 bytes, not the QString's characters; ByteReader::text takes just as
    // many.
    put(out, quint32(utf8.size()));
    out.append(utf8);
}

// Reads from the front of the bytes; every step fails once the bytes run out.
struct ByteReader
{
    QByteArrayView rest;
    bool ok = true;

    // Steps over n bytes and returns where they began. After one failure every later call fails as
    // well, so a caller may read several values and check `ok` once.
    const char* take(quint64 n)
    {
        if (!ok || n > quint64(rest.size())) {
            ok = false;
            return nullptr;
        }
        const char* at = rest.data();
        rest = rest.sliced(qsizetype(n));
        return at;
    }
    template <typename T> T get()
    {
        // Stays zero when the bytes have run out, so a count read here means nothing until `ok` is
        // checked. Copying instead of casting the pointer allows for values that are not aligned.
        T value{};
        if (const char* at = take(sizeof(T)))
            std::memcpy(&value, at, sizeof(T));
        return value;
    }
    QString text()
    {
        const quint32 n = get<quint32>();
        const char* at = take(n);
        return at ? QString::fromUtf8(at, qsizetype(n)) : QString();
    }
};

} // namespace

// Writes the pool, the programmes, the channel ids and the name keys, in the order fromBytes reads
// them. m_channelBegin, m_reach and m_byId are left out because they follow from the rest.
QByteArray GuideIndex::toBytes() const
{
    QByteArray out;
    out.reserve(qsizetype(m_text.size() + m_programmes.size() * sizeof(Programme)) + 64 * qsizetype(m_channelIds.size()));
    out.append(kIndexMagic, sizeof(kIndexMagic));
    put(out, kIndexVersion);
    put(out, quint64(m_text.size()));
    out.append(m_text.data(), qsizetype(m_text.size()));
    put(out, quint64(m_programmes.size()));
    out.append(reinterpret_cast<const char*>(m_programmes.data()), qsizetype(m_programmes.size() * sizeof(Programme)));
    put(out, quint32(m_channelIds.size()));
    for (const QString& id : m_channelIds)
        putText(out, id);
    // The name keys have to be stored: they come from display names, which the index does not
    // keep.
    put(out, quint32(m_byName.size()));
    for (auto it = m_byName.cbegin(); it != m_byName.cend(); ++it) {
        put(out, it.value());
        putText(out, it.key());
    }
    return out;
}

std::optional<GuideIndex> GuideIndex::fromBytes(QByteArrayView bytes)
{
    static_assert(std::is_trivially_copyable_v<Programme>);
    ByteReader in{bytes};
    const char* magic = in.take(sizeof(kIndexMagic));
    if (!magic || std::memcmp(magic, kIndexMagic, sizeof(kIndexMagic)) != 0 || in.get<quint32>() != kIndexVersion)
        return std::nullopt;
    GuideIndex index;
    const quint64 textSize = in.get<quint64>();
    // A failure here shows in the check of `ok` after the next count.
    if (const char* text = in.take(textSize))
        index.m_text.assign(text, size_t(textSize));
    const quint64 count = in.get<quint64>();
    // Dividing the bytes left, rather than multiplying the count, cannot overflow, and it keeps a
    // false count from causing a huge allocation in resize.
    if (!in.ok || count > quint64(in.rest.size()) / sizeof(Programme))
        return std::nullopt;
    index.m_programmes.resize(size_t(count));
    if (count > 0)
        std::memcpy(index.m_programmes.data(), in.take(count * sizeof(Programme)), size_t(count * sizeof(Programme)));
    const quint32 channels = in.get<quint32>();
    // Each id takes at least the four bytes of its length, so 40 remaining bytes can hold no more
    // than 10 channels.
    if (!in.ok || channels > quint64(in.rest.size()) / sizeof(quint32))
        return std::nullopt;
    index.m_channelIds.reserve(channels);
    index.m_byId.reserve(qsizetype(channels));
    for (quint32 c = 0; c < channels && in.ok; ++c) {
        QString id = in.text();
        index.m_byId.insert(id, c);
        index.m_channelIds.push_back(std::move(id));
    }
    const quint32 names = in.get<quint32>();
    // This count needs no check beforehand: nothing is reserved for it, and the loop ends as soon
    // as the bytes do.
    for (quint32 i = 0; i < names && in.ok; ++i) {
        const quint32 channel = in.get<quint32>();
        const QString key = in.text();
        if (channel >= channels)
            return std::nullopt;
        index.m_byName.insert(key, channel);
    }
    // Bytes left over mean a different form, and an m_byId smaller than the channel count means
    // that an id occurred twice.
    if (!in.ok || !in.rest.isEmpty() || index.m_byId.size() != qsizetype(channels))
        return std::nullopt;

    // Grouped by channel, by start within one, texts inside the pool: what the lookups rely on.
    index.m_channelBegin.assign(size_t(channels) + 1, 0);
    index.m_reach.resize(index.m_programmes.size());
    for (size_t i = 0; i < index.m_programmes.size(); ++i) {
        const Programme& p = index.m_programmes[i];
        // The channel is checked before it is used to index m_channelBegin below. The sum is taken
        // in 64 bits, as three 32-bit values could wrap around and seem to fit.
        if (p.channel >= channels || p.stop <= p.start ||
            quint64(p.text) + p.titleLength + p.descLength > textSize)
            return std::nullopt;
        const bool first = i == 0 || index.m_programmes[i - 1].channel != p.channel;
        if (!first && index.m_programmes[i - 1].start > p.start)
            return std::nullopt;
        if (i > 0 && index.m_programmes[i - 1].channel > p.channel)
            return std::nullopt;
        // Starts afresh with each channel, so that a long programme of one does not reach into the
        // next.
        index.m_reach[i] = first ? p.stop : std::max(index.m_reach[i - 1], p.stop);
        ++index.m_channelBegin[size_t(p.channel) + 1];
    }
    // Turns counts into offsets: channels with 2, 0 and 3 programmes give 0, 2, 0, 3 and then 0,
    // 2, 2, 5, so the second channel has the empty range [2, 2).
    for (size_t c = 0; c < channels; ++c)
        index.m_channelBegin[c + 1] += index.m_channelBegin[c];
    return index;
}

std::optional<qsizetype> SourceGuide::channelOf(const MediaItem& item) const
{
    if (!index)
        return std::nullopt;
    // With item ids as channel ids there is no falling back to the name.
    return byItemId ? index->channelWithId(item.id) : index->channelFor(item);
}

// --- building ------------------------------------------------------------------------------------

void GuideIndexBuilder::reserveText(qint64 bytes)
{
    // Titles and descriptions are at most the guide's own bytes. A large reservation costs only
    // address space: pages are taken as the pool fills, and it is never copied to grow.
    if (bytes > 0 && size_t(bytes) > m_index.m_text.capacity())
        m_index.m_text.reserve(size_t(bytes));
}

// Numbers channels in the order their ids first appear, whether in a programme, a channel or a
// channel name.
quint32 GuideIndexBuilder::channelIndex(QByteArrayView id)
{
    // Guides list a channel's programmes one after another: most lookups are the last one.
    if (m_lastChannel >= 0 && QByteArrayView(m_ids[size_t(m_lastChannel)]) == id)
        return quint32(m_lastChannel);
    const QByteArray key = id.toByteArray();
    auto it = m_channels.find(key);
    if (it == m_channels.end()) {
        // The number is the place the id takes in m_ids on the next line, so the two must be added
        // together.
        it = m_channels.insert(key, quint32(m_ids.size()));
        m_ids.emplace_back(id.data(), size_t(id.size()));
    }
    m_lastChannel = *it;
    return *it;
}

void GuideIndexBuilder::programme(QByteArrayView channel, QByteArrayView title, QByteArrayView desc, Millis start,
                                  Millis stop)
{
    std::string& text = m_index.m_text;
    // Offsets and lengths are kept in 32 bits, so the whole pool has to stay within that range.
    if (text.size() + size_t(title.size()) + size_t(desc.size()) > std::numeric_limits<quint32>::max())
        guidescan::invalid(); // beyond any size limit a guide may have
    GuideIndex::Programme p;
    p.start = start;
    p.stop = stop;
    // Taken before the texts are appended, while the pool's end is still where the title will
    // begin.
    p.text = quint32(text.size());
    p.titleLength = quint32(title.size());
    p.descLength = quint32(desc.size());
    p.channel = channelIndex(channel);
    text.append(title.data(), size_t(title.size()));
    text.append(desc.data(), size_t(desc.size()));
    m_index.m_programmes.push_back(p);
    // Lets finish() skip the closing pass when every programme came with a stop.
    m_openEnded = m_openEnded || stop == guidescan::kOpenEnded;
}

void GuideIndexBuilder::channel(QByteArrayView id)
{
    // Registers the id even if no programme follows, so the channel can be found and has an empty
    // range.
    channelIndex(id);
}

void GuideIndexBuilder::channelName(QByteArrayView id, QByteArrayView name)
{
    m_names.emplace_back(channelIndex(id), QString::fromUtf8(name));
}

// To be called once, after everything has been collected, as it moves the index out. The order of
// steps matters: closing needs sorted programmes, and since it changes stops and removes entries,
// offsets and reach can only be computed after it.
GuideIndex GuideIndexBuilder::finish()
{
    using Programme = GuideIndex::Programme;
    std::vector<Programme>& all = m_index.m_programmes;
    // The pool offset grows with document order, so it keeps equal starts in the order sent.
    const auto before = [](const Programme& a, const Programme& b) {
        if (a.channel != b.channel)
            return a.channel < b.channel;
        if (a.start != b.start)
            return a.start < b.start;
        return a.text < b.text;
    };
    // A guide that arrives grouped and in order costs one pass instead of a sort.
    if (!std::is_sorted(all.begin(), all.end(), before))
        std::sort(all.begin(), all.end(), before);

    if (m_openEnded) {
        // From each channel's end backwards: an open programme ends where the nearest
        // later-starting one starts; with none, it is dropped.
        std::optional<Millis> laterStart;
        // With open programmes at 10, 10 and 20, the last has no later start and stays open; the
        // second ends at 20, and the first, whose neighbour starts no later, keeps that same 20.
        for (size_t i = all.size(); i-- > 0;) {
            const bool channelEnds = i + 1 == all.size() || all[i + 1].channel != all[i].channel;
            if (channelEnds)
                laterStart.reset();
            else if (all[i + 1].start > all[i].start)
                laterStart = all[i + 1].start;
            if (all[i].stop == guidescan::kOpenEnded && laterStart)
                all[i].stop = *laterStart;
        }
        // Removes the ones left open and keeps the others in order, so no second sort is needed.
        std::erase_if(all, [](const Programme& p) { return p.stop == guidescan::kOpenEnded; });
    }

    const size_t channels = m_ids.size();
    m_index.m_channelBegin.assign(channels + 1, 0);
    // Counts one place further on, so that the running sum below leaves each channel's beginning
    // at its own number.
    for (const Programme& p : all)
        ++m_index.m_channelBegin[p.channel + 1];
    for (size_t c = 0; c < channels; ++c)
        m_index.m_channelBegin[c + 1] += m_index.m_channelBegin[c];

    m_index.m_reach.resize(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        const bool first = i == 0 || all[i - 1].channel != all[i].channel;
        m_index.m_reach[i] = first ? all[i].stop : std::max(m_index.m_reach[i - 1], all[i].stop);
    }

    m_index.m_channelIds.reserve(channels);
    m_index.m_byId.reserve(qsizetype(channels));
    for (size_t c = 0; c < channels; ++c) {
        QString id = QString::fromUtf8(m_ids[c].data(), qsizetype(m_ids[c].size()));
        m_index.m_byId.insert(id, quint32(c));
        m_index.m_channelIds.push_back(std::move(id));
    }
    // Display names first (in document order, the first one of a name wins), then the ids.
    for (const auto& [channel, name] : m_names) {
        const QString key = guideNameKey(name);
        // The check is needed because inserting an existing key would replace its channel: "BBC
        // One" and "BBC One HD" share a key, and the one sent first keeps it.
        if (!key.isEmpty() && !m_index.m_byName.contains(key))
            m_index.m_byName.insert(key, channel);
    }
    // A separate pass after all names, so that an id cannot take a key that some other channel has
    // as its display name.
    for (size_t c = 0; c < channels; ++c) {
        const QString key = guideNameKey(idWithoutCountry(m_index.m_channelIds[c]));
        if (!key.isEmpty() && !m_index.m_byName.contains(key))
            m_index.m_byName.insert(key, quint32(c));
    }

    m_ids.clear();
    m_channels.clear();
    m_names.clear();
    // The remembered number would otherwise point into the emptied m_ids.
    m_lastChannel = -1;
    return std::move(m_index);
}

} // namespace lumora
