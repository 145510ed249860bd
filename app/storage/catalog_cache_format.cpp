#include "catalog_cache_format.h"

#include "core/durable_file.h"
#include "core/huge_pages.h"
#include "core/item_blocks.h"
#include "core/log_categories.h"
#include "core/media_item_json.h"
#include "core/packed_texts.h"
#include "core/in_parallel.h"
#include "core/redact.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <simdjson.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace lumora {

namespace {

constexpr char kMagic[4] = {'L', 'M', 'C', 'C'};
constexpr char kFormatVersion = 1;
constexpr int kNonceBytes = 12;
constexpr qsizetype kJsonChunkBytes = 1 << 20;

QString writeFailureMessage()
{
    return QStringLiteral("The saved catalog could not be written.");
}

[[noreturn]] void failLimit()
{
    throw CatalogCacheException(catalogCacheLimitMessage());
}

// --- gzip encoding --------------------------------------------------------------------------

// Raw deflate of one slice of the document. Slices compressed side by side join into a single
// gzip member: every slice but the last ends on a byte boundary (sync flush, no final block), and
// their checksums combine.
// The fastest level: the file is written after every refresh of a catalog of up to 250k items,
// and level 6 spent three times as long for a file a third smaller.
constexpr int kCacheDeflateLevel = 1;

class DeflateSlice
{
public:
    explicit DeflateSlice(std::atomic<qint64>& compressedTotal) : m_compressedTotal(compressedTotal)
    {
        if (deflateInit2(&m_z, kCacheDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw CatalogCacheException(writeFailureMessage());
        m_out.resize(1 << 20);
    }
    ~DeflateSlice() { deflateEnd(&m_z); }
    DeflateSlice(const DeflateSlice&) = delete;
    DeflateSlice& operator=(const DeflateSlice&) = delete;

    void feed(QByteArrayView in, int flush)
    {
        m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef*>(in.data()), size_t(in.size()));
        m_length += in.size();
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        m_z.avail_in = uInt(in.size());
        const qsizetype before = m_used;
        for (;;) {
            if (m_out.size() - m_used < (1 << 16)) {
                if (m_compressedTotal.load() + (m_used - before) > kCatalogCacheMaxCompressedBytes)
                    failLimit();
                m_out.resize(m_out.size() * 2);
            }
            m_z.next_out = reinterpret_cast<Bytef*>(m_out.data() + m_used);
            m_z.avail_out = uInt(m_out.size() - m_used);
            const int rc = deflate(&m_z, flush);
            m_used = m_out.size() - m_z.avail_out;
            if (rc == Z_STREAM_END)
                break;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                throw CatalogCacheException(writeFailureMessage());
            if (m_z.avail_in == 0 && m_z.avail_out > 0)
                break;
        }
        if (m_compressedTotal.fetch_add(m_used - before) + (m_used - before) > kCatalogCacheMaxCompressedBytes)
            failLimit();
    }

    QByteArrayView data() const { return QByteArrayView(m_out.constData(), m_used); }
    uLong crc() const { return m_crc; }
    qint64 length() const { return m_length; }

private:
    std::atomic<qint64>& m_compressedTotal;
    z_stream m_z{};
    QByteArray m_out;
    qsizetype m_used = 0;
    uLong m_crc = crc32_z(0, nullptr, 0);
    qint64 m_length = 0;
};

void writeDocumentHead(JsonWriter& w, const Catalog& catalog, const QString& fingerprint, Millis updatedAt)
{
    w.beginObject();
    w.member(u"version", 1);
    w.member(u"fingerprint", fingerprint);
    w.member(u"updatedAt", formatIsoUtc(updatedAt));
    writeCatalogHeadMembers(w, catalog);
    w.key(u"items").beginArray();
}

// --- decoding -------------------------------------------------------------------------------

using simdjson::dom::element;
using simdjson::dom::element_type;

QString fromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::optional<std::string_view> textOf(element e)
{
    std::string_view s;
    if (e.get_string().get(s))
        return std::nullopt;
    return s;
}

// Repeated values (category names, ids, country codes) share one QString.
// Repeated values (category names, ids, country codes, extensions) share one QString. Open
// addressing over the owned key bytes: a streamed reading reuses the text the keys were found in.
class Interner
{
public:
    QString get(std::string_view s)
    {
        if (m_count * 2 >= m_slots.size())
            grow();
        const quint64 h = hash(s);
        for (size_t i = h & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
            Slot& slot = m_slots[i];
            if (!slot.used) {
                slot = Slot{h, quint32(m_keys.size()), quint32(s.size()), true, fromUtf8(s)};
                m_keys.append(s);
                ++m_count;
                return slot.value;
            }
            if (slot.hash == h && slot.length == s.size() && std::memcmp(m_keys.data() + slot.offset, s.data(), s.size()) == 0)
                return slot.value;
        }
    }

private:
    struct Slot
    {
        quint64 hash = 0;
        quint32 offset = 0, length = 0;
        bool used = false;
        QString value;
    };

    static quint64 hash(std::string_view s)
    {
        quint64 h = 0xcbf29ce484222325ULL ^ s.size();
        for (unsigned char c : s)
            h = (h ^ c) * 0x100000001b3ULL;
        return h ^ (h >> 29);
    }

    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(64, m_slots.size() * 2));
        old.swap(m_slots);
        for (Slot& slot : old) {
            if (!slot.used)
                continue;
            size_t i = slot.hash & (m_slots.size() - 1);
            while (m_slots[i].used)
                i = (i + 1) & (m_slots.size() - 1);
            m_slots[i] = std::move(slot);
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    std::string m_keys;
};

int digits(std::string_view s, size_t at, size_t n)
{
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The form this cache writes ("2024-05-01T18:30:00.000Z") without the general parser.
std::optional<Millis> canonicalIsoUtc(std::string_view s)
{
    if (s.size() != 24 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':'
        || s[19] != '.' || s[23] != 'Z')
        return std::nullopt;
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2), h = digits(s, 11, 2),
              mi = digits(s, 14, 2), se = digits(s, 17, 2), ms = digits(s, 20, 3);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0
        || se > 59 || ms < 0)
        return std::nullopt;
    return ((daysFromCivil(y, mo, d) * 24 + h) * 60 + mi) * 60'000LL + se * 1000LL + ms;
}

std::optional<Millis> providerDate(element e)
{
    switch (e.type()) {
    case element_type::STRING: {
        const std::string_view s = *textOf(e);
        if (auto fast = canonicalIsoUtc(s))
            return fast;
        return parseProviderDate(QStringView(fromUtf8(s)));
    }
    case element_type::INT64:
        return parseProviderDate(JsonValue(qint64(e.get_int64().value_unsafe())));
    case element_type::UINT64:
        return parseProviderDate(JsonValue(double(e.get_uint64().value_unsafe())));
    case element_type::DOUBLE:
        return parseProviderDate(JsonValue(e.get_double().value_unsafe()));
    default:
        return std::nullopt;
    }
}

std::optional<int> smallInt(element e)
{
    int64_t n;
    if (e.type() != element_type::INT64 || e.get_int64().get(n))
        return std::nullopt;
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(n);
}

// The text form of a scalar (numbers as the original runtime prints them).
std::optional<QString> scalarTextForm(element e)
{
    switch (e.type()) {
    case element_type::STRING:
        return fromUtf8(*textOf(e));
    case element_type::INT64:
        return QString::number(e.get_int64().value_unsafe());
    case element_type::UINT64:
        return QString::number(e.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return doubleTextForm(e.get_double().value_unsafe());
    case element_type::BOOL:
        return e.get_bool().value_unsafe() ? QStringLiteral("true") : QStringLiteral("false");
    case element_type::NULL_VALUE:
        return QStringLiteral("null");
    default:
        return std::nullopt; // containers never read as a time
    }
}

// An item's own texts share one allocation (core/packed_texts.h). A repeated member replaces the
// earlier one, so the texts are gathered by slot and packed once the item is complete.
class ItemTexts
{
public:
    enum Slot { id, name, logoUrl, streamUrl, epgId, description, providerId, slotCount };
    static_assert(slotCount <= PackedTexts::kMaxTexts);

    void set(Slot slot, std::optional<std::string_view> text) { m_utf8[slot] = text; }
    bool has(Slot slot) const { return m_utf8[slot].has_value(); }

    void build()
    {
        for (int slot = 0; slot < slotCount; ++slot) {
            if (m_utf8[slot])
                m_index[slot] = m_packed.addUtf8(QByteArrayView(m_utf8[slot]->data(), qsizetype(m_utf8[slot]->size())));
        }
        m_packed.build();
    }

    QString take(Slot slot) { return m_packed.take(m_index[slot]); }

private:
    std::optional<std::string_view> m_utf8[slotCount];
    int m_index[slotCount] = {};
    PackedTexts m_packed;
};

// Kind names as UTF-8, so an item's kind is found without a temporary QString.
class KindNames
{
public:
    KindNames()
    {
        for (MediaKind kind : {MediaKind::live, MediaKind::movie, MediaKind::series, MediaKind::episode})
            m_names.push_back({mediaKindName(kind).toUtf8(), kind});
    }
    std::optional<MediaKind> find(std::string_view name) const
    {
        for (const auto& [text, kind] : m_names) {
            if (name == std::string_view(text.constData(), size_t(text.size())))
                return kind;
        }
        return mediaKindFromName(fromUtf8(name)); // whatever else the name rules accept
    }

private:
    std::vector<std::pair<QByteArray, MediaKind>> m_names;
};

struct ItemDecoder
{
    // A copy of its own per decoder: items built on two threads never share a reference count.
    QString sourceId;
    std::string_view sourceIdUtf8;
    Interner shared;
    KindNames kinds;
    ItemBlocks blocks;

    ItemDecoder(const QString& source, std::string_view sourceUtf8)
        : sourceId(source.constData(), source.size()), sourceIdUtf8(sourceUtf8)
    {
    }

    std::optional<QString> optionalText(element e) const
    {
        if (auto s = textOf(e))
            return fromUtf8(*s);
        return std::nullopt;
    }
    std::optional<QString> optionalShared(element e)
    {
        if (auto s = textOf(e))
            return shared.get(*s);
        return std::nullopt;
    }

    static HeaderList headers(element e)
    {
        HeaderList list;
        simdjson::dom::object object;
        if (e.get_object().get(object))
            return list;
        for (auto field : object) {
            // A repeated name keeps its first position and takes the last value.
            const QString name = fromUtf8(field.key);
            auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == name; });
            auto text = textOf(field.value);
            if (it != list.end()) {
                if (text)
                    it->second = fromUtf8(*text);
                else
                    list.erase(it);
            } else if (text) {
                list.append({name, fromUtf8(*text)});
            }
        }
        return list;
    }

    // One pass over the members; a repeated member takes its last value.
    MediaItemPtr decode(element e)
    {
        simdjson::dom::object object;
        if (e.get_object().get(object))
            return nullptr;
        // A rejected item stays behind in its block: a cache with one is read as no cache at all.
        MediaItem& item = blocks.next();
        bool hasSource = false, hasKind = false;
        ItemTexts texts;
        std::optional<QString> category;
        for (auto field : object) {
            const std::string_view k = field.key;
            const element v = field.value;
            if (k == "id") {
                texts.set(ItemTexts::id, textOf(v));
            } else if (k == "sourceId") {
                auto s = textOf(v);
                hasSource = s && *s == sourceIdUtf8;
            } else if (k == "name") {
                texts.set(ItemTexts::name, textOf(v));
            } else if (k == "kind") {
                auto s = textOf(v);
                std::optional<MediaKind> kind;
                if (s)
                    kind = kinds.find(*s);
                hasKind = bool(kind);
                if (kind)
                    item.kind = *kind;
            } else if (k == "category") {
                category = optionalShared(v);
            } else if (k == "categoryId") {
                item.categoryId = optionalShared(v);
            } else if (k == "countryCode") {
                item.countryCode = optionalShared(v);
            } else if (k == "logoUrl") {
                texts.set(ItemTexts::logoUrl, textOf(v));
            } else if (k == "streamUrl") {
                texts.set(ItemTexts::streamUrl, textOf(v));
            } else if (k == "epgId") {
                texts.set(ItemTexts::epgId, textOf(v));
            } else if (k == "description") {
                texts.set(ItemTexts::description, textOf(v));
            } else if (k == "providerId") {
                texts.set(ItemTexts::providerId, textOf(v));
            } else if (k == "extension") {
                item.extension = optionalShared(v);
            } else if (k == "headers") {
                item.extras.edit().headers = headers(v);
            } else if (k == "season") {
                item.extras.edit().season = smallInt(v);
            } else if (k == "episode") {
                item.extras.edit().episode = smallInt(v);
            } else if (k == "channelNumber") {
                item.channelNumber = smallInt(v);
            } else if (k == "catchupMode") {
                item.extras.edit().catchupMode = optionalShared(v);
            } else if (k == "catchupDays") {
                item.extras.edit().catchupDays = smallInt(v);
            } else if (k == "catchupSource") {
                item.extras.edit().catchupSource = optionalShared(v);
            } else if (k == "addedAt") {
                item.addedAt = providerDate(v);
            } else if (k == "modifiedAt") {
                item.extras.edit().modifiedAt = providerDate(v);
            } else if (k == "firstObservedAt") {
                item.firstObservedAt = providerDate(v);
            }
        }
        if (!texts.has(ItemTexts::id) || !hasSource || !texts.has(ItemTexts::name) || !hasKind)
            return nullptr;
        texts.build();
        item.id = texts.take(ItemTexts::id);
        item.name = texts.take(ItemTexts::name);
        if (texts.has(ItemTexts::logoUrl))
            item.logoUrl = texts.take(ItemTexts::logoUrl);
        if (texts.has(ItemTexts::streamUrl))
            item.streamUrl = texts.take(ItemTexts::streamUrl);
        if (texts.has(ItemTexts::epgId))
            item.epgId = texts.take(ItemTexts::epgId);
        if (texts.has(ItemTexts::description))
            item.extras.edit().description = texts.take(ItemTexts::description);
        if (texts.has(ItemTexts::providerId))
            item.providerId = texts.take(ItemTexts::providerId);
        item.sourceId = sourceId;
        if (category)
            item.category = std::move(*category);
        return blocks.pointerTo(item);
    }
};

bool decodeItems(const std::vector<element>& elements, size_t begin, size_t end, const QString& sourceId,
                 std::string_view sourceIdUtf8, QList<MediaItemPtr>& out)
{
    ItemDecoder decoder(sourceId, sourceIdUtf8);
    for (size_t i = begin; i < end; ++i) {
        MediaItemPtr item = decoder.decode(elements[i]);
        if (!item)
            return false;
        out[qsizetype(i)] = std::move(item);
    }
    return true;
}

// Streams the decompression into a padded buffer; none past the JSON limit or on any gzip error.
struct Inflated
{
    std::unique_ptr<char[]> data;
    size_t size = 0;
};

std::optional<Inflated> inflateBounded(QByteArrayView gzip)
{
    if (gzip.size() < 18 || gzip.size() > kCatalogCacheMaxCompressedBytes)
        return std::nullopt;
    // The trailer's size field (mod 2^32) is only a first guess for the buffer.
    const auto* tail = reinterpret_cast<const unsigned char*>(gzip.data() + gzip.size() - 4);
    const size_t hinted = size_t(tail[0]) | size_t(tail[1]) << 8 | size_t(tail[2]) << 16 | size_t(tail[3]) << 24;
    constexpr size_t limit = size_t(kCatalogCacheMaxJsonBytes);
    size_t capacity = std::clamp<size_t>(hinted + 1, 4096, limit + 1);

    Inflated out;
    out.data.reset(new char[capacity + simdjson::SIMDJSON_PADDING]);
    adviseHugePages(out.data.get(), capacity);
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return std::nullopt;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    z.avail_in = uInt(gzip.size());
    for (;;) {
        if (out.size == capacity) {
            if (capacity > limit)
                return std::nullopt;
            const size_t grown = std::min(capacity * 2, limit + 1);
            std::unique_ptr<char[]> bigger(new char[grown + simdjson::SIMDJSON_PADDING]);
            adviseHugePages(bigger.get(), grown);
            std::memcpy(bigger.get(), out.data.get(), out.size);
            out.data = std::move(bigger);
            capacity = grown;
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data.get() + out.size);
        z.avail_out = uInt(std::min<size_t>(capacity - out.size, std::numeric_limits<uInt>::max()));
        const uInt before = z.avail_out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.size += before - z.avail_out;
        if (out.size > limit)
            return std::nullopt;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0))
            return std::nullopt; // corrupt or truncated
    }
    if (z.avail_in != 0)
        return std::nullopt; // bytes after the stream: not a file this cache wrote
    return out;
}

} // namespace

QString catalogCacheLimitMessage()
{
    return QStringLiteral("The saved catalog exceeds the private cache limit.");
}

namespace {

struct EncodeShared
{
    const Catalog& catalog;
    const QString& fingerprint;
    Millis updatedAt;
    std::atomic<qint64> jsonTotal{0};
    std::atomic<qint64> compressedTotal{0};
};

// Items [begin, end) as JSON text. The first slice opens the document; a later one continues the
// items array after a comma; the last one closes the document.
void encodeSlice(EncodeShared& shared, DeflateSlice& out, qsizetype begin, qsizetype end, bool last)
{
    const bool first = begin == 0;
    JsonWriter w;
    w.reserve(kJsonChunkBytes + (1 << 16));
    bool leading = !first;
    auto flush = [&](int mode, QByteArrayView closing = {}) {
        QByteArray chunk = w.take();
        if (leading && !chunk.isEmpty()) {
            chunk[0] = ','; // the "[" this writer opened continues the previous slice's array
            leading = false;
        }
        chunk.append(closing.data(), closing.size());
        if (shared.jsonTotal.fetch_add(chunk.size()) + chunk.size() > kCatalogCacheMaxJsonBytes)
            failLimit();
        out.feed(chunk, mode);
        w.reserve(kJsonChunkBytes + (1 << 16));
    };
    if (first)
        writeDocumentHead(w, shared.catalog, shared.fingerprint, shared.updatedAt);
    else
        w.beginArray();
    for (qsizetype i = begin; i < end; ++i) {
        writeMediaItemJson(w, *shared.catalog.items[i]);
        if (shared.jsonTotal.load() + w.data().size() > kCatalogCacheMaxJsonBytes)
            failLimit();
        if (w.data().size() >= kJsonChunkBytes)
            flush(Z_NO_FLUSH);
    }
    if (!last) {
        flush(Z_SYNC_FLUSH);
    } else if (first) {
        w.endArray();
        w.endObject();
        flush(Z_FINISH);
    } else {
        w.endArray();
        flush(Z_FINISH, "}");
    }
}

void appendLittleEndian32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

} // namespace

QByteArray encodeCatalogCacheStream(const Catalog& catalog, const QString& fingerprint, Millis updatedAt)
{
    EncodeShared shared{catalog, fingerprint, updatedAt};
    const qsizetype n = catalog.items.size();
    // Compression is most of the work: large catalogs compress in two halves side by side.
    const int slices = n >= 20'000 && std::thread::hardware_concurrency() > 1 ? 2 : 1;
    std::vector<std::unique_ptr<DeflateSlice>> parts;
    for (int i = 0; i < slices; ++i)
        parts.push_back(std::make_unique<DeflateSlice>(shared.compressedTotal));
    auto bound = [&](int i) { return n * i / slices; };
    // Two slices each on a thread of its own at a lower scheduling priority: on a two-core machine
    // two compressing threads would otherwise take turns with the UI thread.
    const auto encode = [&](int i) { encodeSlice(shared, *parts[size_t(i)], bound(i), bound(i + 1), i == slices - 1); };
    if (slices == 2)
        inParallel([&] { encode(0); }, [&] { encode(1); }, HalfPriority::lower);
    else
        encode(0);

    // gzip member: header (no name, no time, Unix), the joined deflate data, CRC-32 and size.
    QByteArray gzip;
    gzip.reserve(qsizetype(shared.compressedTotal.load()) + 18);
    gzip.append("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    uLong crc = parts[0]->crc();
    qint64 length = parts[0]->length();
    gzip.append(parts[0]->data());
    for (int i = 1; i < slices; ++i) {
        crc = crc32_combine(crc, parts[i]->crc(), z_off_t(parts[i]->length()));
        length += parts[i]->length();
        gzip.append(parts[i]->data());
    }
    appendLittleEndian32(gzip, quint32(crc));
    appendLittleEndian32(gzip, quint32(quint64(length) & 0xffffffffu));
    if (gzip.size() > kCatalogCacheMaxCompressedBytes)
        failLimit();
    return gzip;
}

namespace {

// The document's members other than the items, read and checked.
struct DocumentHead
{
    QString fingerprint;
    Millis updatedAt = 0;
    std::optional<QString> epgUrl, accountExpires, accountStatus, serverTimezone;
    std::map<MediaKind, SourceException> optionalFailures;
};

// Checks the root object; `items` receives the "items" array (last member of that name).
std::optional<DocumentHead> readDocumentHead(simdjson::dom::object root, const QString& expectedFingerprint,
                                             simdjson::dom::array& items)
{
    std::optional<element> version, fingerprint, updatedAt, epgUrl, accountExpires, accountStatus,
        serverTimezone, optionalFailures, itemsValue;
    for (auto field : root) {
        const std::string_view k = field.key;
        if (k == "version")
            version = field.value;
        else if (k == "fingerprint")
            fingerprint = field.value;
        else if (k == "updatedAt")
            updatedAt = field.value;
        else if (k == "epgUrl")
            epgUrl = field.value;
        else if (k == "accountExpires")
            accountExpires = field.value;
        else if (k == "accountStatus")
            accountStatus = field.value;
        else if (k == "serverTimezone")
            serverTimezone = field.value;
        else if (k == "optionalFailures")
            optionalFailures = field.value;
        else if (k == "items")
            itemsValue = field.value;
    }

    const bool versionOne = version
        && ((version->type() == element_type::INT64 && version->get_int64().value_unsafe() == 1)
            || (version->type() == element_type::DOUBLE && version->get_double().value_unsafe() == 1.0));
    if (!versionOne || !fingerprint)
        return std::nullopt;
    const QByteArray expectedUtf8 = expectedFingerprint.toUtf8();
    const auto storedFingerprint = textOf(*fingerprint);
    if (!storedFingerprint || *storedFingerprint != std::string_view(expectedUtf8.constData(), expectedUtf8.size()))
        return std::nullopt;
    if (!itemsValue || itemsValue->get_array().get(items) || items.size() > size_t(kCatalogCacheMaxItems))
        return std::nullopt;
    DocumentHead head;
    std::optional<Millis> updated;
    if (updatedAt) {
        if (auto form = scalarTextForm(*updatedAt))
            updated = parseIsoDateTime(*form, ZonelessTime::local);
    }
    if (!updated)
        return std::nullopt;
    head.updatedAt = *updated;
    head.fingerprint = fromUtf8(*storedFingerprint);

    simdjson::dom::object failures;
    if (optionalFailures && !optionalFailures->get_object().get(failures)) {
        for (MediaKind kind : {MediaKind::movie, MediaKind::series}) {
            const QByteArray name = mediaKindName(kind).toUtf8();
            // The last member of that name counts, as with any repeated member.
            std::optional<element> value;
            for (auto field : failures) {
                if (field.key == std::string_view(name.constData(), name.size()))
                    value = field.value;
            }
            if (!value)
                continue;
            std::optional<SourceErrorCode> code;
            if (auto text = textOf(*value))
                code = sourceErrorCodeFromName(fromUtf8(*text));
            head.optionalFailures.emplace(kind, SourceException(QStringLiteral("This section could not be loaded."), code));
        }
    }
    auto textField = [](const std::optional<element>& e) -> std::optional<QString> {
        if (e) {
            if (auto s = textOf(*e))
                return fromUtf8(*s);
        }
        return std::nullopt;
    };
    head.epgUrl = textField(epgUrl);
    head.accountExpires = textField(accountExpires);
    head.accountStatus = textField(accountStatus);
    head.serverTimezone = textField(serverTimezone);
    return head;
}

CachedCatalog cachedCatalog(DocumentHead&& head, QList<MediaItemPtr>&& items)
{
    Catalog catalog;
    catalog.items = std::move(items);
    catalog.optionalFailures = std::move(head.optionalFailures);
    catalog.epgUrl = std::move(head.epgUrl);
    catalog.accountExpires = std::move(head.accountExpires);
    catalog.accountStatus = std::move(head.accountStatus);
    catalog.serverTimezone = std::move(head.serverTimezone);
    return CachedCatalog{std::move(head.fingerprint), makeCatalog(std::move(catalog)), head.updatedAt};
}

// The reference reading: the whole text inflated, parsed as one document, items built in halves.
std::optional<CachedCatalog> decodeWholeDocument(QByteArrayView gzip, const QString& sourceId,
                                                 const QString& expectedFingerprint)
{
    std::optional<Inflated> text = inflateBounded(gzip);
    if (!text)
        return std::nullopt;

    // simdjson validates UTF-8 strictly and the JSON grammar as a whole.
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    if (parser.allocate(text->size) != simdjson::SUCCESS)
        return std::nullopt;
    adviseHugePages(parser);
    if (parser.parse(reinterpret_cast<const uint8_t*>(text->data.get()), text->size, false).get(document))
        return std::nullopt;
    simdjson::dom::object root;
    if (document.get_object().get(root))
        return std::nullopt;
    simdjson::dom::array itemArray;
    std::optional<DocumentHead> head = readDocumentHead(root, expectedFingerprint, itemArray);
    if (!head)
        return std::nullopt;

    std::vector<element> elements;
    elements.reserve(itemArray.size());
    for (element e : itemArray)
        elements.push_back(e);
    if (elements.size() > size_t(kCatalogCacheMaxItems))
        return std::nullopt;

    const QByteArray sourceIdUtf8 = sourceId.toUtf8();
    const std::string_view sourceIdView(sourceIdUtf8.constData(), sourceIdUtf8.size());
    QList<MediaItemPtr> items(qsizetype(elements.size()));
    // Building the items is most of the work; two halves run side by side on large files.
    const size_t n = elements.size();
    bool ok = true;
    if (n >= 20'000 && std::thread::hardware_concurrency() > 1) {
        bool secondOk = false;
        const size_t mid = n / 2;
        inParallel([&] { ok = decodeItems(elements, 0, mid, sourceId, sourceIdView, items); },
                   [&] { secondOk = decodeItems(elements, mid, n, sourceId, sourceIdView, items); });
        ok = ok && secondOk;
    } else {
        ok = decodeItems(elements, 0, n, sourceId, sourceIdView, items);
    }
    if (!ok)
        return std::nullopt;
    return cachedCatalog(std::move(*head), std::move(items));
}

// --- streaming reading -----------------------------------------------------------------------
//
// The usual file is read without ever holding its whole text: the stream is inflated in steps
// into a small buffer, and each step's complete items are parsed and built while the text is
// still in the processor's cache. Large files are two deflate slices (see the writer); the second
// starts on a byte boundary with a fresh history, so both halves inflate on two threads at once.
// Whatever this path does not recognise goes to the whole-document reading, which stays the
// reference: a streamed result is only ever returned where that reading gives the same one.

constexpr std::string_view kItemsMember = "\"items\":[";
// Between two items as the writer puts them. Outside a string in any valid text: its quote can
// only open a string (a closing one is never followed by a letter).
constexpr std::string_view kItemJoint = "},{\"id\":";
constexpr size_t kStreamBufferBytes = size_t(4) << 20;
constexpr size_t kStreamStepBytes = size_t(256) << 10;

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The comma of the last item joint in text[from, size), or npos.
size_t lastItemJoint(const char* text, size_t from, size_t size)
{
    size_t end = size;
    while (end > from) {
        const void* hit = memrchr(text + from, '{', end - from);
        if (!hit)
            return std::string_view::npos;
        const size_t brace = size_t(static_cast<const char*>(hit) - text);
        if (brace >= from + 2 && size - brace >= kItemJoint.size() - 2
            && std::memcmp(text + brace - 2, kItemJoint.data(), kItemJoint.size()) == 0)
            return brace - 1;
        end = brace;
    }
    return std::string_view::npos;
}

struct StreamContext
{
    const QString& sourceId;
    std::string_view sourceIdUtf8;
    const QString& expectedFingerprint;
    std::atomic<qint64> textBytes{0};
};

// One deflate slice of the stream: inflates it and builds the items found in it.
class StreamSlice
{
public:
    enum class Role {
        whole,  // the complete gzip member: head, items, end of the document
        first,  // gzip header, head and the first items, ending on a block boundary
        second, // raw deflate from a block boundary: ",", the other items, end of the document
    };

    // `textHint`: the slice's text size if known (a small document needs no large buffer).
    StreamSlice(Role role, StreamContext& context, size_t textHint = kStreamBufferBytes)
        : m_role(role), m_context(context), m_decoder(context.sourceId, context.sourceIdUtf8),
          m_capacity(std::clamp<size_t>(textHint + 1, size_t(64) << 10, kStreamBufferBytes))
    {
    }

    // False where this slice is not read here (the caller falls back).
    bool run(QByteArrayView input)
    {
        z_stream z{};
        if (inflateInit2(&z, m_role == Role::second ? -15 : 15 + 16) != Z_OK)
            return false;
        std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        z.avail_in = uInt(input.size());
        // One byte more than the text may fill: the closing "]" of a last step.
        m_text.reset(new char[m_capacity + 1 + simdjson::SIMDJSON_PADDING]);
        if (m_parser.allocate(m_capacity) != simdjson::SUCCESS)
            return false;
        m_phase = m_role == Role::second ? Phase::comma : Phase::head;
        for (;;) {
            if (m_used == m_capacity)
                return false; // a head or an item larger than the buffer
            z.next_out = reinterpret_cast<Bytef*>(m_text.get() + m_used);
            z.avail_out = uInt(std::min(m_capacity - m_used, kStreamStepBytes));
            const uInt room = z.avail_out;
            const int rc = inflate(&z, Z_NO_FLUSH);
            const size_t got = room - z.avail_out;
            if (m_role == Role::second)
                m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef*>(m_text.get() + m_used), got);
            m_used += got;
            m_length += qint64(got);
            if (m_context.textBytes.fetch_add(qint64(got)) + qint64(got) > kCatalogCacheMaxJsonBytes)
                return false;
            const bool streamEnd = rc == Z_STREAM_END;
            if (!streamEnd && rc != Z_OK && rc != Z_BUF_ERROR)
                return false;
            // Out of input with room left: nothing more will come.
            const bool inputDone = streamEnd || (z.avail_in == 0 && z.avail_out > 0);
            if (inputDone) {
                if (m_role == Role::first) {
                    // The slice must stop exactly after a sync flush: at the start of a block, on a
                    // byte boundary, with the stream going on.
                    if (streamEnd || z.data_type != 128)
                        return false;
                    m_crc = z.adler;
                } else if (!streamEnd || z.avail_in != 0) {
                    return false; // cut short, or bytes after the stream
                }
            } else if (got == 0 && rc == Z_BUF_ERROR) {
                return false;
            }
            if (!takeText(inputDone))
                return false;
            if (inputDone)
                return m_phase == Phase::done;
        }
    }

    std::vector<MediaItemPtr>& items() { return m_items; }
    std::optional<DocumentHead>& head() { return m_head; }
    uLong crc() const { return m_crc; }
    qint64 length() const { return m_length; }

private:
    enum class Phase { head, comma, items, done };

    // Uses what the buffer holds; `last` when the slice has no more text.
    bool takeText(bool last)
    {
        char* text = m_text.get();
        if (m_phase == Phase::head) {
            const std::string_view seen(text, m_used);
            const size_t at = seen.find(kItemsMember);
            if (at == std::string_view::npos)
                return !last;
            if (!readHead(at + kItemsMember.size()))
                return false;
            keepFrom(at + kItemsMember.size());
        } else if (m_phase == Phase::comma) {
            if (m_used == 0)
                return !last;
            if (text[0] != ',')
                return false;
            text[0] = '[';
            m_phase = Phase::items;
        }
        if (!last) {
            const size_t joint = lastItemJoint(text, 1, m_used);
            if (joint == std::string_view::npos)
                return true;
            text[joint] = ']';
            const bool ok = buildItems(joint + 1);
            keepFrom(joint + 1);
            return ok;
        }
        if (m_role == Role::first) {
            // The slice ends right after an item; the second slice goes on with its comma.
            text[m_used] = ']';
            if (!buildItems(m_used + 1) || m_items.empty())
                return false;
        } else {
            // The end of the document: "]", then "}" closing it.
            size_t end = m_used;
            while (end > 1 && isJsonSpace(text[end - 1]))
                --end;
            if (end <= 1 || text[end - 1] != '}')
                return false;
            --end;
            while (end > 1 && isJsonSpace(text[end - 1]))
                --end;
            if (end <= 1 || text[end - 1] != ']')
                return false;
            if (!buildItems(end))
                return false;
            if (m_role == Role::second && m_items.empty())
                return false; // "[a,]" is no array
        }
        m_phase = Phase::done;
        return true;
    }

    // Drops text[0, from) and leaves the rest after an opening "[".
    void keepFrom(size_t from)
    {
        char* text = m_text.get();
        const size_t rest = m_used - from;
        std::memmove(text + 1, text + from, rest);
        text[0] = '[';
        m_used = rest + 1;
        m_phase = Phase::items;
    }

    // The document up to the items array's "[", closed after an empty array.
    bool readHead(size_t size)
    {
        simdjson::padded_string document(size + 2);
        std::memcpy(document.data(), m_text.get(), size);
        std::memcpy(document.data() + size, "]}", 2);
        simdjson::dom::element root;
        simdjson::dom::object object;
        simdjson::dom::array items;
        if (m_parser.parse(document).get(root) || root.get_object().get(object))
            return false;
        m_head = readDocumentHead(object, m_context.expectedFingerprint, items);
        return m_head.has_value();
    }

    // Parses text[0, size) as an array of items and builds them.
    bool buildItems(size_t size)
    {
        simdjson::dom::element root;
        simdjson::dom::array array;
        if (m_parser.parse(reinterpret_cast<const uint8_t*>(m_text.get()), size, false).get(root)
            || root.get_array().get(array))
            return false;
        for (element e : array) {
            if (m_items.size() >= size_t(kCatalogCacheMaxItems))
                return false;
            MediaItemPtr item = m_decoder.decode(e);
            if (!item)
                return false;
            m_items.push_back(std::move(item));
        }
        return true;
    }

    Role m_role;
    StreamContext& m_context;
    ItemDecoder m_decoder;
    size_t m_capacity;
    simdjson::dom::parser m_parser;
    std::unique_ptr<char[]> m_text;
    size_t m_used = 0;
    Phase m_phase = Phase::head;
    std::optional<DocumentHead> m_head;
    std::vector<MediaItemPtr> m_items;
    uLong m_crc = crc32_z(0, nullptr, 0);
    qint64 m_length = 0;
};

// Where the second deflate slice starts: just after the empty stored block of the sync flush
// that ends the first ("00 00 ff ff"), the one nearest the middle. Only a guess: the slices
// check it (a false one costs time, never a wrong result).
std::optional<qsizetype> secondSliceStart(QByteArrayView gzip)
{
    static constexpr char kFlushMark[4] = {'\0', '\0', '\xff', '\xff'};
    const qsizetype middle = gzip.size() / 2;
    std::optional<qsizetype> best;
    const std::string_view data(gzip.data(), size_t(gzip.size()));
    for (size_t at = size_t(gzip.size() / 8); at < size_t(gzip.size() - 8);) {
        at = data.find(std::string_view(kFlushMark, 4), at);
        if (at == std::string_view::npos || at + 4 > size_t(gzip.size() - 8))
            break;
        const qsizetype start = qsizetype(at + 4);
        if (!best || std::abs(start - middle) < std::abs(*best - middle))
            best = start;
        at += 1;
    }
    return best;
}

std::vector<MediaItemPtr> joined(std::vector<MediaItemPtr>& a, std::vector<MediaItemPtr>& b)
{
    std::vector<MediaItemPtr> all;
    all.reserve(a.size() + b.size());
    std::move(a.begin(), a.end(), std::back_inserter(all));
    std::move(b.begin(), b.end(), std::back_inserter(all));
    return all;
}

std::optional<CachedCatalog> streamedCatalog(DocumentHead&& head, std::vector<MediaItemPtr>&& items)
{
    if (items.size() > size_t(kCatalogCacheMaxItems))
        return std::nullopt;
    QList<MediaItemPtr> list;
    list.reserve(qsizetype(items.size()));
    for (MediaItemPtr& item : items)
        list.append(std::move(item));
    return cachedCatalog(std::move(head), std::move(list));
}

quint32 littleEndian32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

// None where the streamed reading does not apply or does not succeed.
std::optional<CachedCatalog> decodeStreamed(QByteArrayView gzip, const QString& sourceId,
                                            const QString& expectedFingerprint, CatalogCacheReading& reading)
{
    if (gzip.size() < 18 || gzip.size() > kCatalogCacheMaxCompressedBytes)
        return std::nullopt;
    const QByteArray sourceIdUtf8 = sourceId.toUtf8();
    const std::string_view sourceIdView(sourceIdUtf8.constData(), sourceIdUtf8.size());

    // Two slices side by side.
    constexpr qsizetype kParallelFrom = 256 << 10;
    if (gzip.size() >= kParallelFrom && std::thread::hardware_concurrency() > 1) {
        if (const std::optional<qsizetype> split = secondSliceStart(gzip)) {
            StreamContext context{sourceId, sourceIdView, expectedFingerprint};
            StreamSlice first(StreamSlice::Role::first, context);
            StreamSlice second(StreamSlice::Role::second, context);
            // A slice that throws is one not recognised: the whole-document reading decides.
            const auto attempt = [](StreamSlice& slice, QByteArrayView bytes) {
                try {
                    return slice.run(bytes);
                } catch (const std::exception& e) {
                    qCDebug(lcCache).noquote() << "slice not read, the whole reading decides:" << redactedWhat(e);
                    return false;
                }
            };
            bool firstOk = false, secondOk = false;
            inParallel([&] { firstOk = attempt(first, gzip.first(*split)); },
                       [&] { secondOk = attempt(second, gzip.sliced(*split, gzip.size() - 8 - *split)); });
            const char* trailer = gzip.data() + gzip.size() - 8;
            if (firstOk && secondOk && first.head()
                && crc32_combine(first.crc(), second.crc(), z_off_t(second.length())) == littleEndian32(trailer)
                && quint32(quint64(first.length() + second.length()) & 0xffffffffu) == littleEndian32(trailer + 4))
            {
                reading = CatalogCacheReading::twoSlices;
                return streamedCatalog(std::move(*first.head()), joined(first.items(), second.items()));
            }
        }
    }

    StreamContext context{sourceId, sourceIdView, expectedFingerprint};
    // The trailer's size field (mod 2^32) sizes the buffer; a wrong one only means falling back.
    StreamSlice whole(StreamSlice::Role::whole, context, littleEndian32(gzip.data() + gzip.size() - 4));
    if (!whole.run(gzip) || !whole.head())
        return std::nullopt;
    reading = CatalogCacheReading::streamed;
    return streamedCatalog(std::move(*whole.head()), std::move(whole.items()));
}

} // namespace

std::optional<CachedCatalog> decodeCatalogCacheStream(QByteArrayView gzip, const QString& sourceId,
                                                      const QString& expectedFingerprint, CatalogCacheReading* reading)
{
    CatalogCacheReading how = CatalogCacheReading::wholeDocument;
    std::optional<CachedCatalog> catalog;
    try {
        catalog = decodeStreamed(gzip, sourceId, expectedFingerprint, how);
    } catch (const std::exception& e) {
        // Out of memory or threads: the whole reading decides.
        qCDebug(lcCache).noquote() << "streamed reading stopped:" << redactedWhat(e);
        how = CatalogCacheReading::wholeDocument;
    }
    if (!catalog) {
        how = CatalogCacheReading::wholeDocument;
        catalog = decodeWholeDocument(gzip, sourceId, expectedFingerprint);
    }
    if (reading)
        *reading = how;
    return catalog;
}

std::optional<CachedCatalog> decodeCatalogCacheDocument(QByteArrayView gzip, const QString& sourceId,
                                                        const QString& expectedFingerprint)
{
    return decodeWholeDocument(gzip, sourceId, expectedFingerprint);
}

// --- encryption envelope --------------------------------------------------------------------

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

const unsigned char* bytes(const char* p)
{
    return reinterpret_cast<const unsigned char*>(p);
}
unsigned char* bytes(char* p)
{
    return reinterpret_cast<unsigned char*>(p);
}

} // namespace

std::optional<QByteArray> sealCatalogCacheBytes(QByteArrayView plain, QByteArrayView key)
{
    if (key.size() != kCatalogCacheKeyBytes || plain.size() > std::numeric_limits<int>::max() - 64)
        return std::nullopt;
    QByteArray out(kCatalogCacheHeaderBytes + plain.size() + kCatalogCacheTagBytes, Qt::Uninitialized);
    char* header = out.data();
    std::memcpy(header, kMagic, 4);
    header[4] = kFormatVersion;
    char* nonce = header + 5;
    if (RAND_bytes(bytes(nonce), kNonceBytes) != 1)
        return std::nullopt;
    CipherContext ctx = newContext();
    int len = 0, tail = 0;
    char* cipher = out.data() + kCatalogCacheHeaderBytes;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key.data()), bytes(nonce)) != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(header), kCatalogCacheHeaderBytes) != 1
        || EVP_EncryptUpdate(ctx.get(), bytes(cipher), &len, bytes(plain.data()), int(plain.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), bytes(cipher + len), &tail) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kCatalogCacheTagBytes,
                               cipher + plain.size()) != 1)
        return std::nullopt;
    return out;
}

bool openCatalogCacheBytes(QByteArray& file, QByteArrayView key)
{
    const qsizetype cipherSize = file.size() - kCatalogCacheHeaderBytes - kCatalogCacheTagBytes;
    if (key.size() != kCatalogCacheKeyBytes || cipherSize < 0 || cipherSize > std::numeric_limits<int>::max()
        || std::memcmp(file.constData(), kMagic, 4) != 0 || file.at(4) != kFormatVersion)
        return false;
    char* data = file.data();
    char* cipher = data + kCatalogCacheHeaderBytes;
    CipherContext ctx = newContext();
    int len = 0, tail = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key.data()), bytes(data + 5)) != 1
        || EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(data), kCatalogCacheHeaderBytes) != 1
        || EVP_DecryptUpdate(ctx.get(), bytes(cipher), &len, bytes(cipher), int(cipherSize)) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kCatalogCacheTagBytes, cipher + cipherSize) != 1
        || EVP_DecryptFinal_ex(ctx.get(), bytes(cipher + len), &tail) != 1)
        return false;
    std::memmove(data, cipher, size_t(cipherSize));
    file.truncate(cipherSize);
    return true;
}

// --- files ----------------------------------------------------------------------------------

namespace {

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

void writeCatalogCacheFile(const QString& path, const Catalog& catalog, const QString& fingerprint,
                           Millis updatedAt, const QByteArray& key)
{
    QString error;
    if (!makePrivateDirectory(QFileInfo(path).absolutePath(), &error)) {
        qCWarning(lcCache).noquote() << "cache folder not made:" << error;
        throw CatalogCacheException(writeFailureMessage());
    }
    QByteArray gzip = encodeCatalogCacheStream(catalog, fingerprint, updatedAt);
    if (gzip.size() > kCatalogCacheMaxCompressedBytes)
        failLimit();
    const std::optional<QByteArray> sealed = sealCatalogCacheBytes(gzip, key);
    gzip = QByteArray();
    if (!sealed)
        throw CatalogCacheException(writeFailureMessage());

    if (!writeFileDurably(path, *sealed, &error)) {
        qCWarning(lcCache).noquote() << "cache file not written:" << error;
        throw CatalogCacheException(writeFailureMessage());
    }
}

std::optional<CachedCatalog> readCatalogCacheFile(const QString& path, const QString& sourceId,
                                                  const QString& expectedFingerprint, const QByteArray& key)
{
    constexpr qint64 maxFile = kCatalogCacheMaxCompressedBytes + kCatalogCacheHeaderBytes + kCatalogCacheTagBytes;
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxFile)
        return std::nullopt;
    QByteArray file(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < file.size()) {
        const ssize_t n = ::read(fd, file.data() + got, size_t(file.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt; // error, or the file shrank under us
        got += n;
    }
    if (!openCatalogCacheBytes(file, key))
        return std::nullopt;
    try {
        return decodeCatalogCacheStream(file, sourceId, expectedFingerprint);
    } catch (const std::exception& e) {
        // Out of memory on a hostile file is still just "no cache".
        qCWarning(lcCache).noquote() << "cache file not read:" << redactedWhat(e);
        return std::nullopt;
    }
}

void removeCatalogCacheFile(const QString& path)
{
    ::unlink(nativePath(durableTemporaryPath(path)).constData());
    if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
        throw CatalogCacheException(QStringLiteral("The saved catalog could not be removed."));
}

} // namespace lumora
