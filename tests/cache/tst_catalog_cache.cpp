/*
 * Checks the on-disk catalog cache from both ends: what a write leaves on disk, and which byte
 * streams a read accepts or refuses. Free helpers build items, JSON text and gzip members by hand,
 * so malformed input can be fed straight to the decoders, while the write, read and remove tests
 * go through a FileCatalogCache in a temporary folder. Coroutine calls are awaited in small
 * synchronous wrappers. Stream tests compare the stepwise decoder with the whole-document decoder.
 * Every test starts from an emptied folder and a new cache object, so tests depend on each other
 * neither for files nor for cache state.
 */
#include "core/media_item_json.h"
#include "storage/catalog_cache.h"
#include "storage/catalog_cache_format.h"
#include "task_wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>
#include <zlib.h>

using namespace lumora;

namespace {

// Thirty-two bytes, the length the cache accepts here; a 16-byte key is refused in
// wrongOrMissingKey, which also tries 0x5b in every byte, one bit away from this.
const QByteArray kKey(32, '\x5a');
// Decoding is told to expect this source, and a single item with another sourceId makes the whole
// document unusable, so hand-written items have to carry it.
const QString kSource = QStringLiteral("1714589400123456");

// Adds whole days and the time of day in seconds, then scales to milliseconds since 1970. Times
// before the epoch come out negative: utc(1969, 12, 31, 23, 59, 59, 1) is (-86400 + 86399) * 1000
// + 1 = -999. Fields are not range-checked.
Millis utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return (daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s) * 1000LL + ms;
}

// The password holds a space, a plus and a quote, so it needs escaping in JSON. fileContent and
// epgUrl stay unset, which the fingerprint tests rely on when they add them or set an empty text.
SourceConfig xtreamConfig()
{
    SourceConfig c;
    c.id = kSource;
    c.name = QStringLiteral("Home");
    c.kind = SourceKind::xtream;
    c.url = QStringLiteral("http://provider.example:8080");
    c.username = QStringLiteral("alice");
    c.password = QStringLiteral("pa ss+\"word");
    return c;
}

// Sets just the members a cached item cannot do without and leaves the rest at their defaults; the
// category then reads as "Other".
MediaItem minimalItem(const QString& id, const QString& sourceId = kSource)
{
    MediaItem item;
    item.id = id;
    item.sourceId = sourceId;
    item.name = QStringLiteral("Minimal");
    item.kind = MediaKind::live;
    return item;
}

// Fills the optional members with values at the edge of their range, such as zero, a negative
// number, an empty text and a time before 1970, so a reader or writer that mistakes one of them
// for "absent" shows up in the round trip.
MediaItem fullItem()
{
    MediaItem item;
    item.id = kSource + QStringLiteral(":episode:77");
    item.sourceId = kSource;
    // The quote, backslash, newline and control character must be escaped in JSON, while the
    // letters and the emoji, a surrogate pair in UTF-16, are expected as plain UTF-8.
    item.name = QStringLiteral("Çay \"Saati\" \\ 🎬\n\x01");
    item.category = QStringLiteral("Dizi | Türkçe");
    item.kind = MediaKind::episode;
    item.logoUrl = QStringLiteral("https://img.example.org/a.jpg");
    item.streamUrl = QStringLiteral("http://provider.example:8080/series/alice/pa%20ss/77.mkv");
    item.epgId = QStringLiteral("trt1.tr");
    item.extras.edit().description = QStringLiteral("Satır 1\r\nSatır 2\t");
    item.providerId = QStringLiteral("77");
    item.extension = QStringLiteral("mkv");
    item.categoryId = QStringLiteral("612");
    item.countryCode = QStringLiteral("TR");
    // The names are deliberately out of alphabetical order and the last value is empty: the
    // expected JSON keeps this order, so a sorted container in between would fail the test.
    item.extras.edit().headers = {{QStringLiteral("User-Agent"), QStringLiteral("VLC/3.0, like Gecko")},
                    {QStringLiteral("Referer"), QStringLiteral("https://ref.example/")},
                    {QStringLiteral("A-First"), QString()}};
    item.extras.edit().season = 2;
    item.extras.edit().episode = -3;
    // Zero has to be written as "channelNumber":0 and must not be dropped as if the member were
    // unset.
    item.channelNumber = 0;
    item.extras.edit().catchupMode = QStringLiteral("append");
    item.extras.edit().catchupDays = 7;
    item.extras.edit().catchupSource = QString(); // empty is a value
    // This is -999 ms. Splitting it into seconds and milliseconds must round down, giving
    // 23:59:59.001, since truncating towards zero would give a negative fraction.
    item.addedAt = utc(1969, 12, 31, 23, 59, 59, 1);
    item.extras.edit().modifiedAt = utc(2024, 5, 1, 18, 30, 0, 999);
    item.firstObservedAt = utc(12000, 1, 1); // outside the four-digit year form
    return item;
}

// Three items of different kinds, in a fixed order that the round trip checks. accountStatus is
// left unset so that "none" is checked next to members that have values.
Catalog sampleCatalog()
{
    Catalog catalog;
    catalog.items = {makeItem(fullItem()), makeItem(minimalItem(kSource + QStringLiteral(":live:1")))};
    MediaItem movie = minimalItem(kSource + QStringLiteral(":vod:9"));
    movie.kind = MediaKind::movie;
    movie.category = QString(); // empty is a value, not "absent"
    movie.extras.edit().headers = {{QStringLiteral("X"), QStringLiteral("1")}};
    catalog.items.append(makeItem(movie));
    catalog.epgUrl = QStringLiteral("http://provider.example:8080/xmltv.php?username=alice");
    catalog.accountExpires = QStringLiteral("2025-01-01T00:00:00.000Z");
    catalog.serverTimezone = QStringLiteral("Europe/Istanbul");
    // One failure has a code and the other has none. The texts "x" and "y" are not expected back,
    // because a read returns a generic message and the code alone.
    catalog.optionalFailures.emplace(MediaKind::movie,
                                     SourceException(QStringLiteral("x"), SourceErrorCode::timeout));
    catalog.optionalFailures.emplace(MediaKind::series, SourceException(QStringLiteral("y")));
    return catalog;
}

// Compresses `in` into `out` with the given flush mode.
void deflateInto(z_stream& z, const QByteArray& in, int flush, QByteArray& out)
{
    // zlib declares the input pointer non-const by default, hence the cast; deflate does not
    // modify the input. The size is narrowed to uInt, so each call must stay below 4 GiB.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    char buffer[1 << 16];
    // A completely filled buffer means that more output may be waiting, so the loop goes round
    // again until some room is left. With Z_NO_FLUSH zlib may also keep input back and produce
    // nothing yet, so the text is complete only after a later flush or finish.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        deflate(&z, flush);
        // Takes just the part that was written: with 65,000 of the 65,536 bytes still free, 536
        // bytes are appended.
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
}

// gzip (as the cache writes it) of `text`, fed in slices so huge inputs need no single buffer.
// The reader does not care about the level; large inputs use the fastest.
QByteArray gzipOf(const QByteArray& head, const QByteArray& repeated = {}, qint64 repeatCount = 0,
                  const QByteArray& tail = {})
{
    // Zeroing the struct leaves the allocator pointers null, which makes zlib use its own;
    // deflateInit2 reads them.
    z_stream z{};
    // 31 is 15 window bits plus 16, which asks zlib for a gzip header and trailer in place of the
    // zlib ones.
    deflateInit2(&z, repeatCount > 100 ? 1 : 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    deflateInto(z, head, Z_NO_FLUSH, out);
    for (qint64 i = 0; i < repeatCount; ++i)
        deflateInto(z, repeated, Z_NO_FLUSH, out);
    // This call is needed even when the tail is empty, because Z_FINISH writes the last block and
    // the gzip trailer.
    deflateInto(z, tail, Z_FINISH, out);
    deflateEnd(&z);
    return out;
}

// Unpacks exactly one gzip member and returns an empty array for anything else. A valid member
// with no content gives an empty array too, so callers compare against text they know is not
// empty.
QByteArray inflateAll(const QByteArray& gzip)
{
    z_stream z{};
    inflateInit2(&z, 31);
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.constData()));
    z.avail_in = uInt(gzip.size());
    char buffer[1 << 16];
    int rc;
    // Z_OK means there is more to do. The end of the stream stops the loop, and so does truncated
    // input, where inflate can make no progress and reports an error.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    } while (rc == Z_OK);
    // Requiring that no input is left refuses bytes behind the member, for instance a second
    // member appended to the first.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? out : QByteArray();
}

// As long as a SHA-256 digest in hex. It stands for a matching fingerprint in the tests that call
// the decoders directly, without a SourceConfig.
const QString kFp = QStringLiteral("f").repeated(64);

// Returns a complete document, closing brace included; callers that want to go on writing chop the
// end off. `extra` goes in before the items and must start with its own comma.
QByteArray documentHead(const QByteArray& items = "[]", const QByteArray& extra = {})
{
    return "{\"version\":1,\"fingerprint\":\"" + kFp.toUtf8() + "\",\"updatedAt\":\"2024-05-01T18:30:00.000Z\""
        + extra + ",\"items\":" + items + "}";
}

// Wraps the text in gzip and decodes it without sealing or a file, so a refusal comes from the
// gzip or JSON rules and not from the key.
std::optional<CachedCatalog> decodeText(const QByteArray& json)
{
    return decodeCatalogCacheStream(gzipOf(json), kSource, kFp);
}

// One gzip member made of two raw deflate slices joined as the writer joins them: the first ends
// with a sync flush; the second starts with a fresh history unless `fresh` is false.
class TwoSliceGzip
{
public:
    // Both compressors are set up even when `fresh` is false and the second one goes unused, so
    // the destructor can end both without asking.
    explicit TwoSliceGzip(bool fresh = true) : m_fresh(fresh)
    {
        // Negative window bits give raw deflate with no header or trailer of its own, which allows
        // two outputs to sit behind one handwritten header.
        deflateInit2(&m_first, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        deflateInit2(&m_second, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // The gzip header is ten bytes long. The length is passed explicitly because the zero
        // bytes inside would otherwise end the text early.
        m_out = QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    }
    ~TwoSliceGzip()
    {
        deflateEnd(&m_first);
        deflateEnd(&m_second);
    }

    // Finish feeding the first text before calling second(): the checksum and length are added up
    // in call order, while the compressed bytes of the two slices are kept apart and joined in
    // finish().
    void first(const QByteArray& text, qint64 times = 1) { feed(m_first, text, times); }
    // With `fresh` false the text goes through the first compressor, whose window is still filled,
    // so its matches can refer back to the first text.
    void second(const QByteArray& text, qint64 times = 1) { feed(m_fresh ? m_second : m_first, text, times); }

    // The finished member; `splitAt` receives where the second slice starts.
    QByteArray finish(qsizetype* splitAt = nullptr)
    {
        // A sync flush ends on a byte boundary with an empty stored block that is not marked as
        // the last one, so the next slice can be appended byte for byte and inflate reads on
        // across the joint.
        run(m_first, {}, Z_SYNC_FLUSH); // the first slice's output is all in m_out now
        if (splitAt)
            *splitAt = m_out.size();
        run(m_fresh ? m_second : m_first, {}, Z_FINISH);
        m_out += m_secondOut;
        // The gzip trailer is the CRC-32 and then the length modulo 2^32 of the uncompressed text,
        // each with its lowest byte first: 0x01020304 is stored as 04 03 02 01. The slices are
        // added to m_out in place, so finish() is meant to be called once per object.
        for (quint32 v : {quint32(m_crc), quint32(quint64(m_length) & 0xffffffffu)}) {
            for (int i = 0; i < 4; ++i)
                m_out.append(char((v >> (8 * i)) & 0xff));
        }
        return m_out;
    }

private:
    void feed(z_stream& z, const QByteArray& text, qint64 times)
    {
        for (qint64 i = 0; i < times; ++i) {
            // Runs over the uncompressed text of both slices, since a gzip member has a single
            // checksum for its whole content.
            m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef*>(text.constData()), size_t(text.size()));
            m_length += text.size();
            run(z, text, Z_NO_FLUSH);
        }
    }
    void run(z_stream& z, const QByteArray& in, int flush)
    {
        // The output buffer is picked by the identity of the stream, so passing a copy of m_second
        // would send its bytes into the first slice.
        deflateInto(z, in, flush, &z == &m_second ? m_secondOut : m_out);
    }

    bool m_fresh;
    // Must be zeroed before the constructor body runs, as deflateInit2 looks at the allocator
    // pointers.
    z_stream m_first{}, m_second{};
    QByteArray m_out, m_secondOut;
    // With a null buffer zlib returns the starting value for a new checksum.
    uLong m_crc = crc32_z(0, nullptr, 0);
    qint64 m_length = 0;
};

// Items [from, from + count) as a JSON list without brackets: texts that vary (so the stream does
// not shrink to nothing) with non-ASCII letters, some optional members and an occasional header.
QByteArray variedItems(int from, int count)
{
    // The seed depends on `from` alone, so the same range gives the same bytes on every run; 0
    // gives seed 1 and 6000 gives 6000 * 7919 + 1 = 47,514,001.
    QRandomGenerator random(quint32(from) * 7919u + 1);
    QByteArray out;
    for (int i = from; i < from + count; ++i) {
        MediaItem item = minimalItem(kSource + QStringLiteral(":v:") + QString::number(i));
        item.name = QStringLiteral("Kanal %1 Güneş ✓ 😀").arg(random.generate64(), 0, 36);
        // Sixteen hex digits, padded with zeros, so this text has the same length in every item.
        item.logoUrl = QStringLiteral("https://img.example.org/%1.jpg").arg(random.generate64(), 16, 16, QLatin1Char('0'));
        item.category = QStringLiteral("TR | Ulusal %1").arg(i % 37);
        item.categoryId = QString::number(i % 37);
        // Adds a whole number of seconds below 100 million, so the time lies between September
        // 2020 and November 2023 and its milliseconds are zero.
        item.addedAt = 1'600'000'000'000LL + Millis(random.bounded(100'000'000)) * 1000;
        // The strides 3, 11, 5 and 7 have no common factor, so many combinations of optional
        // members turn up. This one sets an empty description, which differs from having none.
        if (i % 3 == 0)
            item.extras.edit().description = QString();
        if (i % 11 == 0)
            item.extras.edit().headers = {{QStringLiteral("User-Agent"), QStringLiteral("VLC")}};
        if (i % 5 == 0)
            item.channelNumber = i;
        if (i % 7 == 0) {
            item.extras.edit().catchupMode = QStringLiteral("shift");
            // Runs from 0 to 3, so a present but zero value occurs as well.
            item.extras.edit().catchupDays = i % 4;
            item.extras.edit().catchupSource = QStringLiteral("?utc={utc}&n=%1").arg(i);
        }
        // Commas go between items and not around the list, so a caller can join two lists, or
        // leave the joint out, as its case needs.
        out += (i > from ? "," : "") + mediaItemJsonText(item);
    }
    return out;
}

// The helper returns the open array followed by the closing brace, and chopping one byte leaves
// the text ready for items. It is built from kFp during static initialisation, so it has to stay
// below that definition.
const QByteArray kHeadOpen = documentHead("[").chopped(1); // ... "items":[

// Both readings of `gzip` agree: both none, or the same catalog.
void compareWithWholeReading(const QByteArray& gzip, CatalogCacheReading* reading = nullptr)
{
    // A failing QCOMPARE returns from this helper and not from the test that called it, which is
    // why callers ask QTest::currentTestFailed() before they go on.
    const auto streamed = decodeCatalogCacheStream(gzip, kSource, kFp, reading);
    const auto whole = decodeCatalogCacheDocument(gzip, kSource, kFp);
    QCOMPARE(streamed.has_value(), whole.has_value());
    if (!whole)
        return;
    QCOMPARE(streamed->fingerprint, whole->fingerprint);
    QCOMPARE(streamed->updatedAt, whole->updatedAt);
    const Catalog& a = *streamed->catalog;
    const Catalog& b = *whole->catalog;
    QCOMPARE(a.items.size(), b.items.size());
    // Dereferences both sides, since the two decodings build separate item objects and the
    // pointers would differ.
    for (qsizetype i = 0; i < a.items.size(); ++i)
        QCOMPARE(*a.items[i], *b.items[i]);
    QCOMPARE(a.epgUrl, b.epgUrl);
    QCOMPARE(a.accountExpires, b.accountExpires);
    QCOMPARE(a.accountStatus, b.accountStatus);
    QCOMPARE(a.optionalFailures.size(), b.optionalFailures.size());
}

// Turns the outcome of a write into a text: empty for success, else the message of the cache's own
// exception. Other exception types pass through to the awaiting caller. The config and catalog are
// taken by value so that they live in the coroutine frame while the write is suspended; the cache
// is a reference and has to outlive the task.
QCoro::Task<QString> writeError(CatalogCache& cache, SourceConfig config, CatalogPtr catalog, Millis at)
{
    try {
        co_await cache.write(std::move(config), std::move(catalog), at);
        co_return QString();
    } catch (const CatalogCacheException& e) {
        co_return e.message();
    }
}

// Blocks until the write has finished, so a test can look at the file right afterwards. An empty
// result means success.
QString writeSync(CatalogCache& cache, const SourceConfig& config, const Catalog& catalog, Millis at = 1000)
{
    return lumora::test::await(writeError(cache, config, makeCatalog(catalog), at));
}

// Blocks for the read. No value means that there is no usable cache for this config, whatever the
// reason, so a test has to vary one cause at a time.
std::optional<CachedCatalog> readSync(CatalogCache& cache, const SourceConfig& config)
{
    return lumora::test::await(cache.read(config));
}

// Returns the nine permission bits, or -1 if the path cannot be examined. Expected values are
// written in octal, such as 0600.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE need a void function because they return on failure; a failure here marks
// the test as failed but the caller carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A key source the test can change while a cache is using it. The counter shows whether a read
// reached the point of asking for the key.
class CountingKeys final : public CatalogCacheKeyProvider
{
public:
    std::optional<QByteArray> key;
    int calls = 0;
    QCoro::Task<std::optional<QByteArray>> catalogCacheKey() override
    {
        ++calls;
        co_return std::optional<QByteArray>(key); // a copy: co_return would move from the member
    }
};

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name, so each such pair must be renamed together. The slots initTestCase and init
// are set-up hooks and not tests.
class TstCatalogCache : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object; its content is wiped before each test, and the folder
    // itself goes away at the end.
    QTemporaryDir m_dir;
    std::unique_ptr<FileCatalogCache> m_cache;
    // Neither "data" nor the folder below it exists at the start of a test, so a first write has
    // to create both.
    QString root() const { return m_dir.path() + QStringLiteral("/data/catalog-cache-v1"); }

private Q_SLOTS:
    void initTestCase();
    void init();

    void itemJsonMemberOrder();
    void roundTripKeepsEveryField();
    void documentLayout();
    void largeCatalogIsOneDocument();
    void fingerprintText();
    void fingerprintBinding_data();
    void fingerprintBinding();
    void fileNamesDeriveFromIds();
    void decodeRules_data();
    void decodeRules();
    void optionalFailuresAndFieldDefaults();
    void itemLimit();
    void decompressionBomb();
    void streamedReadingAgrees_data();
    void streamedReadingAgrees();
    void twoSlices_data();
    void twoSlices();
    void damagedTwoSliceStream_data();
    void damagedTwoSliceStream();
    void sizeBoundSpansBothSlices();
    void textsDecodeAsUtf8_data();
    void textsDecodeAsUtf8();
    void writeLimits();
    void damagedFiles_data();
    void damagedFiles();
    void wrongOrMissingKey();
    void failedWriteKeepsPreviousFile();
    void staleTemporaryFileIsReplaced();
    void privatePermissions();
    void removeDeletesFile();
    void defaultRootIsUnderAppData();
};

// Test mode moves the standard paths away from the user's real application data, which matters to
// the test of the default root.
void TstCatalogCache::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

// Qt Test calls this before each test and each data row. removeRecursively deletes the folder
// itself too, so it is made again. The new cache object ensures that nothing held in memory comes
// over from the previous row.
void TstCatalogCache::init()
{
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
    m_cache = std::make_unique<FileCatalogCache>(std::make_shared<StaticCatalogCacheKeyProvider>(kKey), root());
}

// Pins the exact text of an item, including the order of members and the escapes. The order is
// that of the writer and not that of the assignments in fullItem().
void TstCatalogCache::itemJsonMemberOrder()
{
    MediaItem item = fullItem();
    // Replaces the time in the year 12000 with an ordinary one, so the literal below stays in the
    // four-digit year form; unusual years are checked in the loop.
    item.firstObservedAt = utc(2024, 5, 2);
    QCOMPARE(mediaItemJsonText(item),
             QByteArray(R"({"id":"1714589400123456:episode:77","sourceId":"1714589400123456",)"
                        R"("name":"Çay \"Saati\" \\ 🎬\n\u0001","kind":"episode","category":"Dizi | Türkçe",)"
                        R"("categoryId":"612","countryCode":"TR","logoUrl":"https://img.example.org/a.jpg",)"
                        R"("streamUrl":"http://provider.example:8080/series/alice/pa%20ss/77.mkv","epgId":"trt1.tr",)"
                        R"("description":"Satır 1\r\nSatır 2\t","providerId":"77","extension":"mkv",)"
                        R"("headers":{"User-Agent":"VLC/3.0, like Gecko","Referer":"https://ref.example/","A-First":""},)"
                        R"("season":2,"episode":-3,"channelNumber":0,"catchupMode":"append","catchupDays":7,)"
                        R"("catchupSource":"","addedAt":"1969-12-31T23:59:59.001Z",)"
                        R"("modifiedAt":"2024-05-01T18:30:00.999Z","firstObservedAt":"2024-05-02T00:00:00.000Z"})"));
    // Times are written exactly as formatIsoUtc writes them, across the whole range.
    const Millis instants[] = {0, -1, 1, 86'399'999, -86'400'000, utc(2000, 2, 29, 23, 59, 59, 999), utc(1600, 3, 1),
                               utc(0, 1, 1), utc(-1, 12, 31, 23, 59, 59, 999), utc(9999, 12, 31, 23, 59, 59, 999),
                               utc(10000, 1, 1), kMaxInstantMs, -kMaxInstantMs};
    // Parsing the written text again and looking up one member isolates the time from the rest.
    // The list covers both sides of the epoch, the last millisecond of a day, a leap day, years 0
    // and -1, the step from 9999 to 10000 and both ends of the permitted range.
    for (Millis at : instants) {
        MediaItem timed = minimalItem(QStringLiteral("t"));
        timed.addedAt = at;
        QCOMPARE(*parseJson(QByteArrayView(mediaItemJsonText(timed)))->find(u"addedAt"), JsonValue(formatIsoUtc(at)));
    }
    // Unset optional members are left out altogether and are not written as null, whereas the
    // default category is written.
    QCOMPARE(mediaItemJsonText(minimalItem(QStringLiteral("a"), QStringLiteral("s"))),
             QByteArray(R"({"id":"a","sourceId":"s","name":"Minimal","kind":"live","category":"Other"})"));
}

// Writes and reads through the real file, sealing included, and compares every item by value and
// by position.
void TstCatalogCache::roundTripKeepsEveryField()
{
    const Catalog catalog = sampleCatalog();
    const SourceConfig config = xtreamConfig();
    const Millis updatedAt = utc(2024, 5, 1, 18, 30, 0, 123);
    QCOMPARE(writeSync(*m_cache, config, catalog, updatedAt), QString());

    const auto cached = readSync(*m_cache, config);
    QVERIFY(cached);
    QCOMPARE(cached->fingerprint, catalogSourceFingerprint(config));
    QCOMPARE(cached->updatedAt, updatedAt);
    const Catalog& back = *cached->catalog;
    QCOMPARE(back.items.size(), catalog.items.size());
    for (qsizetype i = 0; i < catalog.items.size(); ++i) {
        QCOMPARE(*back.items[i], *catalog.items[i]);
        // The general reader (used by the tools) agrees with the cache's own decoder.
        const auto viaJsonValue = readMediaItemJson(*parseJson(QByteArrayView(mediaItemJsonText(*catalog.items[i]))));
        QVERIFY(viaJsonValue);
        QCOMPARE(*viaJsonValue, *catalog.items[i]);
    }
    QCOMPARE(back.epgUrl, catalog.epgUrl);
    QCOMPARE(back.accountExpires, catalog.accountExpires);
    // The sample never sets a status, so it must come back as none and not as an empty text.
    QCOMPARE(back.accountStatus, std::nullopt);
    QCOMPARE(back.serverTimezone, QStringLiteral("Europe/Istanbul"));
    QCOMPARE(back.optionalFailures.size(), size_t(2));
    QCOMPARE(back.optionalFailures.at(MediaKind::movie).code(), SourceErrorCode::timeout);
    QCOMPARE(back.optionalFailures.at(MediaKind::series).code(), std::nullopt);
    // The original text was "y": messages are not kept, and a read fills in this general one.
    QCOMPARE(back.optionalFailures.at(MediaKind::series).message(), QStringLiteral("This section could not be loaded."));

    // An empty catalog round-trips too.
    QCOMPARE(writeSync(*m_cache, config, Catalog{}, updatedAt), QString());
    // This write used the same config and so replaced the earlier file; finding no items shows
    // that the old content is gone.
    const auto empty = readSync(*m_cache, config);
    QVERIFY(empty);
    QVERIFY(empty->catalog->items.isEmpty());
    QVERIFY(empty->catalog->optionalFailures.empty());
}

// Opens the sealed file by hand and compares the document inside byte for byte, so any change of
// layout fails here even if reader and writer still agree with each other.
void TstCatalogCache::documentLayout()
{
    // The sealed payload is exactly the described gzip JSON document.
    const SourceConfig config = xtreamConfig();
    Catalog catalog;
    catalog.items = {makeItem(minimalItem(QStringLiteral("x")))};
    // Just "http" is expected in the document below; the message "m" and the status 500 are not
    // stored.
    catalog.optionalFailures.emplace(MediaKind::movie, SourceException(QStringLiteral("m"), SourceErrorCode::http, 500));
    QCOMPARE(writeSync(*m_cache, config, catalog, utc(2024, 5, 1, 18, 30)), QString());
    QByteArray file = readFile(m_cache->filePath(config.id));
    // Four letters of magic and one version byte come first, and the nonce follows them.
    QCOMPARE(file.left(5), QByteArray("LMCC\x01"));
    QVERIFY(!file.contains("alice")); // no credential in the clear
    // Works in place: from here on `file` holds the opened gzip bytes and no longer the sealed
    // ones.
    QVERIFY(openCatalogCacheBytes(file, kKey));
    QCOMPARE(file.left(3), QByteArray("\x1f\x8b\x08"));
    QCOMPARE(inflateAll(file),
             "{\"version\":1,\"fingerprint\":\"" + catalogSourceFingerprint(config).toUtf8()
                 + R"(","updatedAt":"2024-05-01T18:30:00.000Z","epgUrl":null,"accountExpires":null,)"
                   R"("accountStatus":null,"optionalFailures":{"movie":"http"},"items":[)"
                 + mediaItemJsonText(minimalItem(QStringLiteral("x"))) + "]}");
}

void TstCatalogCache::largeCatalogIsOneDocument()
{
    // Large catalogs are compressed in parallel slices; the result is still one plain gzip member
    // holding exactly the document a single pass writes.
    Catalog catalog;
    QByteArray items;
    for (int i = 0; i < 30'001; ++i) {
        // Odd positions get the full item and even ones the minimal item, so neighbours differ in
        // shape and size. The next line then gives every item its own id, so an item lost or moved
        // at a slice boundary would be noticed.
        MediaItem item = i % 2 ? fullItem() : minimalItem(kSource + ':' + QString::number(i));
        item.id = kSource + ':' + QString::number(i);
        items += (i ? "," : "") + mediaItemJsonText(item);
        catalog.items.append(makeItem(item));
    }
    // Calls the encoder directly, without sealing or a file, and with the stand-alone fingerprint
    // kFp.
    const QByteArray gzip = encodeCatalogCacheStream(catalog, kFp, utc(2024, 5, 1, 18, 30));
    // An output made of several gzip members would fail as well, because inflateAll gives an empty
    // array when bytes are left after the first member.
    QCOMPARE(inflateAll(gzip),
             "{\"version\":1,\"fingerprint\":\"" + kFp.toUtf8()
                 + R"(","updatedAt":"2024-05-01T18:30:00.000Z","epgUrl":null,"accountExpires":null,)"
                   R"("accountStatus":null,"optionalFailures":{},"items":[)"
                 + items + "]}");
    const auto back = decodeCatalogCacheStream(gzip, kSource, kFp);
    QVERIFY(back);
    QCOMPARE(back->catalog->items.size(), catalog.items.size());
    for (qsizetype i = 0; i < catalog.items.size(); ++i)
        QCOMPARE(*back->catalog->items[i], *catalog.items[i]);
}

// Rebuilds the hashed text by hand, which fixes the order of the members and the treatment of
// unset ones: texts never assigned appear as "", a missing epgUrl as null, and the name does not
// appear at all. Changing any of this would make existing cache files unreadable.
void TstCatalogCache::fingerprintText()
{
    SourceConfig c;
    c.id = QStringLiteral("1");
    c.name = QStringLiteral("ignored");
    c.kind = SourceKind::m3uFile;
    c.fileContent = QStringLiteral("#EXTM3U\n\"ü\"\x1f");
    const QByteArray json = R"({"id":"1","kind":"m3uFile","url":"","username":"","password":"",)"
                            "\"fileContent\":\"#EXTM3U\\n\\\"ü\\\"\\u001f\",\"epgUrl\":null}";
    QCOMPARE(catalogSourceFingerprint(c),
             QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex()));
}

void TstCatalogCache::fingerprintBinding_data()
{
    // This number selects the case in the switch of fingerprintBinding(), so the rows and the
    // cases have to be changed together.
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("sameFingerprint");
    QTest::newRow("name only") << 0 << true;
    QTest::newRow("password") << 1 << false;
    QTest::newRow("username") << 2 << false;
    QTest::newRow("url") << 3 << false;
    QTest::newRow("kind") << 4 << false;
    QTest::newRow("epgUrl added") << 5 << false;
    QTest::newRow("fileContent added") << 6 << false;
    QTest::newRow("fileContent empty vs none") << 7 << false;
}

// Writes with one config and reads with a copy that differs in a single member. The id is never
// changed, so both configs lead to the same file and the fingerprint alone decides whether it is
// used.
void TstCatalogCache::fingerprintBinding()
{
    QFETCH(int, field);
    QFETCH(bool, sameFingerprint);
    const SourceConfig original = xtreamConfig();
    QCOMPARE(writeSync(*m_cache, original, sampleCatalog()), QString());

    SourceConfig changed = original;
    switch (field) {
    case 0: changed.name = QStringLiteral("Renamed"); break;
    // Differs by one trailing space, so a fingerprint over trimmed text would wrongly match.
    case 1: changed.password = QStringLiteral("pa ss+\"word "); break;
    case 2: changed.username = QStringLiteral("Alice"); break;
    case 3: changed.url = QStringLiteral("https://provider.example:8080"); break;
    case 4: changed.kind = SourceKind::m3uUrl; break;
    case 5: changed.epgUrl = QStringLiteral("http://guide.example/x.xml"); break;
    case 6: changed.fileContent = QStringLiteral("#EXTM3U"); break;
    // Sets an empty text where the original has none; the two must not count as the same.
    case 7: changed.fileContent = QString(); break;
    }
    QCOMPARE(catalogSourceFingerprint(changed) == catalogSourceFingerprint(original), sameFingerprint);
    QCOMPARE(readSync(*m_cache, changed).has_value(), sameFingerprint);
    QVERIFY(readSync(*m_cache, original)); // the file itself is untouched
}

void TstCatalogCache::fileNamesDeriveFromIds()
{
    // The name is the SHA-256 of the id in hex, so characters of an id that do not suit a file
    // name never reach the file system.
    const QString expected = root() + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash("demo", QCryptographicHash::Sha256).toHex()) + ".json.gz";
    QCOMPARE(m_cache->filePath(QStringLiteral("demo")), expected);

    // Equal values give equal fingerprints however the texts were built (memo or not).
    SourceConfig a = xtreamConfig();
    a.fileContent = QStringLiteral("#EXTM3U\n").repeated(1000);
    SourceConfig b = a;
    // Going through UTF-8 and back gives equal text in a new buffer. The plain copy above shares
    // its buffer with `a`, so a result remembered by buffer address would not be put to the test.
    b.fileContent = QString::fromUtf8(a.fileContent->toUtf8());
    QVERIFY(b.fileContent->constData() != a.fileContent->constData());
    QCOMPARE(catalogSourceFingerprint(a), catalogSourceFingerprint(b));
    // b has already been fingerprinted at this point, so a remembered result must not be returned
    // for the changed text.
    b.fileContent->append(QLatin1Char('x'));
    QVERIFY(catalogSourceFingerprint(a) != catalogSourceFingerprint(b));
}

// Each row changes one thing in a valid document. One unusable item costs the whole document; it
// is not skipped.
void TstCatalogCache::decodeRules_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("items"); // -1: the file is unusable

    const QByteArray good = R"({"id":"a","sourceId":")" + kSource.toUtf8() + R"(","name":"n","kind":"live"})";
    // The two items share an id and both are kept, so decoding does not remove duplicates.
    QTest::newRow("valid") << documentHead("[" + good + "," + good + "]") << 2;
    QTest::newRow("version 1.0 reads as 1") << QByteArray(documentHead()).replace("\"version\":1", "\"version\":1.0") << 0;
    QTest::newRow("version 2") << QByteArray(documentHead()).replace("\"version\":1", "\"version\":2") << -1;
    QTest::newRow("version text") << QByteArray(documentHead()).replace("\"version\":1", "\"version\":\"1\"") << -1;
    // Replaces each run of three f with "ffe", which keeps the length at 64 and leaves just the
    // value wrong.
    QTest::newRow("other fingerprint") << QByteArray(documentHead()).replace("fff", "ffe") << -1;
    QTest::newRow("no updatedAt") << QByteArray(documentHead()).replace("updatedAt", "updatedAx") << -1;
    QTest::newRow("bad updatedAt") << QByteArray(documentHead()).replace("2024-05-01T", "2024-05-01X") << -1;
    // A time without a zone is still accepted, unlike a malformed one.
    QTest::newRow("zoneless updatedAt") << QByteArray(documentHead()).replace(".000Z", "") << 0;
    QTest::newRow("items not an array") << documentHead("{}") << -1;
    QTest::newRow("not an object") << QByteArray("[1]") << -1;
    QTest::newRow("item of another source")
        << documentHead("[" + good + "," + QByteArray(good).replace(kSource.toUtf8(), "99") + "]") << -1;
    QTest::newRow("item without name") << documentHead("[" + QByteArray(good).replace("\"name\"", "\"nome\"") + "]") << -1;
    QTest::newRow("item name not text") << documentHead("[" + QByteArray(good).replace("\"n\"", "5") + "]") << -1;
    QTest::newRow("unknown kind") << documentHead("[" + QByteArray(good).replace("live", "radio") + "]") << -1;
    QTest::newRow("item not an object") << documentHead("[" + good + ",3]") << -1;
    // 0xc3 opens a two-byte sequence, but 0x28 is not a continuation byte.
    QTest::newRow("invalid UTF-8") << documentHead("[" + QByteArray(good).replace("\"n\"", "\"\xc3\x28\"") + "]") << -1;
    QTest::newRow("trailing text") << documentHead() + "x" << -1;
    QTest::newRow("trailing comma") << QByteArray(documentHead("[" + good + ",]")) << -1;
    QTest::newRow("truncated JSON") << documentHead().chopped(1) << -1;
    QTest::newRow("unknown members ignored") << documentHead("[]", ",\"extra\":{\"deep\":[[[]]]}") << 0;
}

void TstCatalogCache::decodeRules()
{
    QFETCH(QByteArray, json);
    QFETCH(int, items);
    const auto decoded = decodeText(json);
    QCOMPARE(decoded.has_value(), items >= 0);
    if (decoded)
        QCOMPARE(decoded->catalog->items.size(), qsizetype(items));
}

// One item mixes correct members with members of the wrong type. A wrong type in an optional
// member falls back to "absent" or the default and leaves the item usable, in contrast to the
// required members in decodeRules.
void TstCatalogCache::optionalFailuresAndFieldDefaults()
{
    const QByteArray item = R"({"id":"a","sourceId":")" + kSource.toUtf8()
        + R"(","name":"n","kind":"series","category":7,"logoUrl":null,"season":2.0,"episode":2,)"
          R"("headers":{"A":"1","B":2,"C":"3","A":"4"},"addedAt":1700000000,"modifiedAt":"2024-03-01 20:15",)"
          R"("firstObservedAt":"nonsense","countryCode":"TR","id":"b","channelNumber":"5","catchupDays":3.0,)"
          R"("catchupMode":1,"catchupSource":"?t={utc}"})";
    const auto decoded = decodeText(documentHead(
        "[" + item + "]",
        R"(,"optionalFailures":{"live":"tls","movie":"timeout","series":null},"epgUrl":5,"accountStatus":"Active",)"
        R"("serverTimezone":"Asia/Tokyo")"));
    QVERIFY(decoded);
    const Catalog& c = *decoded->catalog;
    QCOMPARE(c.optionalFailures.size(), size_t(2)); // only movie and series are restored
    QCOMPARE(c.optionalFailures.at(MediaKind::movie).code(), SourceErrorCode::timeout);
    QCOMPARE(c.optionalFailures.at(MediaKind::movie).message(), QStringLiteral("This section could not be loaded."));
    // The null in the document still records that the section failed, without a code.
    QCOMPARE(c.optionalFailures.at(MediaKind::series).code(), std::nullopt);
    QCOMPARE(c.epgUrl, std::nullopt);
    QCOMPARE(c.accountStatus, QStringLiteral("Active"));
    QCOMPARE(c.serverTimezone, QStringLiteral("Asia/Tokyo"));

    const MediaItem& m = *c.items.first();
    QCOMPARE(m.id, QStringLiteral("b")); // a repeated member takes its last value
    QCOMPARE(m.category, QStringLiteral("Other"));
    QCOMPARE(m.logoUrl, std::nullopt);
    // Written as 2.0, which is not an integer literal; the episode, written as 2, is kept.
    QCOMPARE(m.extras->season, std::nullopt);
    QCOMPARE(m.extras->episode, 2);
    // The second "A" replaces the value 1 with 4 but keeps the first position, and "B" is dropped
    // because its value is a number.
    const HeaderList expectedHeaders = {{QStringLiteral("A"), QStringLiteral("4")}, {QStringLiteral("C"), QStringLiteral("3")}};
    QCOMPARE(m.extras->headers, expectedHeaders);
    // A bare number is taken as seconds: 1,700,000,000 becomes 1,700,000,000,000 ms.
    QCOMPARE(m.addedAt, Millis(1700000000000));
    // Neither a T nor a zone is required; such a time is read as UTC.
    QCOMPARE(m.extras->modifiedAt, utc(2024, 3, 1, 20, 15));
    QCOMPARE(m.firstObservedAt, std::nullopt);
    QCOMPARE(m.countryCode, QStringLiteral("TR"));
    // Numbers only as integer literals, texts only as texts.
    QCOMPARE(m.channelNumber, std::nullopt);
    QCOMPARE(m.extras->catchupDays, std::nullopt);
    QCOMPARE(m.extras->catchupMode, std::nullopt);
    QCOMPARE(m.extras->catchupSource, QStringLiteral("?t={utc}"));

    // The general reader applies the same rules.
    const auto viaJsonValue = readMediaItemJson(*parseJson(QByteArrayView(item)));
    QVERIFY(viaJsonValue);
    MediaItem expected = m;
    expected.id = QStringLiteral("b");
    QCOMPARE(*viaJsonValue, expected);
}

// Tests both sides of the limit: the limit minus one repeated items plus `last` makes exactly the
// limit and is accepted, and one more repetition is refused.
void TstCatalogCache::itemLimit()
{
    // Ends with a comma so that it can be repeated as it stands; `last` has none and closes the
    // array and the document.
    const QByteArray item = R"({"id":"a","sourceId":")" + kSource.toUtf8() + R"(","name":"n","kind":"live"},)";
    const QByteArray head = documentHead("[").chopped(1); // open the array, close it below
    const QByteArray last = R"({"id":"a","sourceId":")" + kSource.toUtf8() + R"(","name":"n","kind":"live"}]})";
    const auto atLimit = decodeCatalogCacheStream(gzipOf(head, item, kCatalogCacheMaxItems - 1, last), kSource, kFp);
    QVERIFY(atLimit);
    QCOMPARE(atLimit->catalog->items.size(), kCatalogCacheMaxItems);
    QVERIFY(!decodeCatalogCacheStream(gzipOf(head, item, kCatalogCacheMaxItems, last), kSource, kFp));
}

void TstCatalogCache::decompressionBomb()
{
    // White space is valid JSON, so only the size bound can reject these.
    const QByteArray head = documentHead().chopped(1);
    const QByteArray spaces(1 << 20, ' ');
    // If the limit were N MiB, this would be N - 1, which leaves a spare MiB for the head and
    // brace. Two more make N + 1 MiB, which is over.
    const qint64 underLimit = kCatalogCacheMaxJsonBytes / spaces.size() - 1;
    QVERIFY(decodeCatalogCacheStream(gzipOf(head, spaces, underLimit, "}"), kSource, kFp));
    const QByteArray bomb = gzipOf(head, spaces, underLimit + 2, "}");
    // The compressed bytes stay below 1 MiB, so a check of the input size could not tell this
    // stream apart; the decoder has to count what comes out.
    QVERIFY(bomb.size() < 1 << 20);
    QVERIFY(!decodeCatalogCacheStream(bomb, kSource, kFp));
}

void TstCatalogCache::streamedReadingAgrees_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("streamed"); // read without falling back to the whole document

    // Special items among 3,000 ordinary ones (about a megabyte of text), placed so that some of
    // them straddle the points where the text is cut into steps.
    const auto withSpecial = [](const QByteArray& special, const QByteArray& tail = "]}") {
        QByteArray items;
        // Each of the 20 blocks has 149 ordinary items and the special text, 3,000 places in all.
        for (int block = 0; block < 20; ++block)
            items += (block ? "," : "") + variedItems(block * 150, 149) + ',' + special;
        return kHeadOpen + items + tail;
    };
    // Left without its closing brace so that rows can add members before closing it.
    const QByteArray good = R"({"id":"s","sourceId":")" + kSource.toUtf8() + R"(","name":"n","kind":"live")";
    QTest::newRow("ordinary items") << withSpecial(good + "}") << true << true;
    QTest::newRow("texts that look like joints")
        << withSpecial(good + R"(,"description":"},{\"id\":\"x\"} \"items\":[ }]}"})") << true << true;
    // Valid JSON, but the text inside the unknown member looks like the boundary between two
    // items.
    QTest::newRow("nested objects with ids in an unknown member")
        << withSpecial(good + R"(,"x":[{"a":1},{"id":"2"},{"id":[{"id":3}]}]})") << true << false;
    QTest::newRow("white space between items")
        << withSpecial(good + "} ,\n" + good + "}") << true << true;
    QTest::newRow("members after the items") << withSpecial(good + "}", R"(],"epgUrl":"e"})") << true << false;
    QTest::newRow("white space at the end") << withSpecial(good + "}", " ] \n} \n") << true << true;
    QTest::newRow("item of another source") << withSpecial(QByteArray(good).replace(kSource.toUtf8(), "99") + "}")
                                            << false << false;
    QTest::newRow("item not an object") << withSpecial("[" + good + "}]") << false << false;
    QTest::newRow("trailing comma") << withSpecial(good + "}", ",]}") << false << false;
    QTest::newRow("unclosed array") << withSpecial(good + "}", "}") << false << false;
    QTest::newRow("extra closing bracket") << withSpecial(good + "}", "]]}") << false << false;
    QTest::newRow("text after the document") << withSpecial(good + "}", "]}x") << false << false;
    // The quote stays open, so the brace and bracket after it belong to the string and do not
    // close the item.
    QTest::newRow("unclosed string in an item") << withSpecial(good + R"(,"d":"}]})") << false << false;
    QTest::newRow("invalid UTF-8 in an item") << withSpecial(good + ",\"d\":\"\xc3\x28\"}") << false << false;
    // An "items" nested in another member must not be taken for the catalog's list.
    QTest::newRow("items member inside another member")
        << QByteArray(withSpecial(good + "}")).replace("\"updatedAt\"", R"("x":{"items":[1]},"updatedAt")") << true
        << false;
    // The earlier list would be unusable by itself, yet the document is valid because a repeated
    // member takes its last value.
    QTest::newRow("an earlier items member")
        << QByteArray(withSpecial(good + "}")).replace("\"updatedAt\"", R"("items":[1],"updatedAt")") << true << false;
    QTest::newRow("empty items") << documentHead("[]") << true << true;
}

void TstCatalogCache::streamedReadingAgrees()
{
    // The text is cut into steps only between items; whatever does not fit that pattern is read
    // as one whole document, and the result never differs from that reading.
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    QFETCH(bool, streamed);
    CatalogCacheReading reading{};
    compareWithWholeReading(gzipOf(json), &reading);
    // Needed because a failed comparison inside the helper does not end this test.
    if (QTest::currentTestFailed())
        return;
    // Agreement alone would also hold if both readings were wrong in the same way, so the expected
    // answer is checked separately.
    QCOMPARE(decodeCatalogCacheDocument(gzipOf(json), kSource, kFp).has_value(), valid);
    // A row that is valid but not marked as streamed leaves the route open: just its result is
    // checked.
    if (streamed)
        QCOMPARE(reading, CatalogCacheReading::streamed);
    if (!valid)
        QCOMPARE(reading, CatalogCacheReading::wholeDocument);
}

void TstCatalogCache::twoSlices_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<int>("items"); // -1: unusable
    QTest::addColumn<bool>("parallel");

    const QByteArray a = variedItems(0, 6000), b = variedItems(6000, 6000);
    // This is the joint the parallel route handles: the first slice ends after a complete item and
    // the second starts with the comma.
    QTest::newRow("as written") << kHeadOpen + a << "," + b + "]}" << true << 12000 << true;
    // The second slice refers back to text of the first, so it cannot be unpacked without it. The
    // same 6,000 items appear twice, giving 12,000.
    QTest::newRow("second slice continues the history") << kHeadOpen + a << "," + a + "]}" << false << 12000 << false;
    // The item split across the joint counts once: 6,000 + 1 + 6,000.
    QTest::newRow("cut inside an item") << kHeadOpen + a + R"(,{"id":"x",)"
                                        << R"("sourceId":")" + kSource.toUtf8() + R"(","name":"n","kind":"live"})"
                                               + "," + b + "]}"
                                        << true << 12001 << false;
    QTest::newRow("second slice without items") << kHeadOpen + a << QByteArray("]}") << true << 6000 << false;
    QTest::newRow("second slice is a lone comma") << kHeadOpen + a << QByteArray(",]}") << true << -1 << false;
    QTest::newRow("first slice without items") << kHeadOpen << "," + b + "]}" << true << -1 << false;
    QTest::newRow("second slice without a comma") << kHeadOpen + a << b + "]}" << true << -1 << false;
    QTest::newRow("bad item in the second slice")
        << kHeadOpen + a << "," + b + R"(,{"id":"x","kind":"live"}]})" << true << -1 << false;
    QTest::newRow("document not closed") << kHeadOpen + a << "," + b + "]" << true << -1 << false;
}

// Checks the builder first, then that both readings agree, and last the expected count and route.
// The route is checked for usable documents alone, as unusable ones return before it.
void TstCatalogCache::twoSlices()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, fresh);
    QFETCH(int, items);
    QFETCH(bool, parallel);
    TwoSliceGzip gzip(fresh);
    gzip.first(first);
    gzip.second(second);
    const QByteArray stream = gzip.finish();
    QCOMPARE(inflateAll(stream), first + second); // one valid gzip member
    CatalogCacheReading reading{};
    compareWithWholeReading(stream, &reading);
    if (QTest::currentTestFailed())
        return;
    const auto decoded = decodeCatalogCacheStream(stream, kSource, kFp);
    QCOMPARE(decoded.has_value(), items >= 0);
    if (!decoded)
        return;
    QCOMPARE(decoded->catalog->items.size(), qsizetype(items));
    QCOMPARE(reading == CatalogCacheReading::twoSlices, parallel);
    // Order across the slices and steps is the document's order.
    QCOMPARE(decoded->catalog->items.first()->id, kSource + QStringLiteral(":v:0"));
    // 5999 is the last item of the first slice and 6000 the first of the second, so slices joined
    // in the wrong order would be caught.
    if (parallel) {
        QCOMPARE(decoded->catalog->items[5999]->id, kSource + QStringLiteral(":v:5999"));
        QCOMPARE(decoded->catalog->items[6000]->id, kSource + QStringLiteral(":v:6000"));
        QCOMPARE(decoded->catalog->items.last()->id, kSource + QStringLiteral(":v:11999"));
    }
}

void TstCatalogCache::damagedTwoSliceStream_data()
{
    QTest::addColumn<bool>("fromEnd"); // the offset counts from the end, else from the split
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("cut");     // keep the bytes before the offset, else flip a bit there
    // Cutting at the very end removes nothing, so this row is the control that has to decode.
    QTest::newRow("intact") << true << 0 << true;
    // The four bytes before the split are the end of the sync flush, so the negative cuts fall
    // inside or just before that marker.
    for (int at : {-5, -4, -1, 0, 1, 4})
        QTest::addRow("cut %d from the split", at) << false << at << true;
    // The last eight bytes are the gzip trailer: -8 removes all of it, -9 one byte of compressed
    // data as well, and -4 the length field.
    for (int at : {-9, -8, -4, -1})
        QTest::addRow("cut %d from the end", at) << true << at << true;
    for (int at : {-4, -3, -2, -1, 0, 1, 100})
        QTest::addRow("flip %d from the split", at) << false << at << false;
    // -8 and -5 hit the first and last byte of the checksum, -1 the top byte of the length and
    // -100 the compressed data.
    for (int at : {-8, -5, -1, -100})
        QTest::addRow("flip %d from the end", at) << true << at << false;
}

void TstCatalogCache::damagedTwoSliceStream()
{
    // A file cut or damaged around the joint of its slices or its end is no cache at all.
    QFETCH(bool, fromEnd);
    QFETCH(int, offset);
    QFETCH(bool, cut);
    // Static, so the 8,000 items are generated once and not again for each row; the gzip stream is
    // rebuilt every time.
    static const QByteArray a = variedItems(0, 4000), b = variedItems(4000, 4000);
    TwoSliceGzip gzip;
    gzip.first(kHeadOpen + a);
    gzip.second("," + b + "]}");
    qsizetype split = 0;
    QByteArray stream = gzip.finish(&split);
    const QByteArray intact = stream;
    const qsizetype at = (fromEnd ? stream.size() : split) + offset;
    if (cut)
        stream.truncate(at);
    else
        stream[at] = char(stream[at] ^ 0x10);
    CatalogCacheReading reading{};
    compareWithWholeReading(stream, &reading);
    if (QTest::currentTestFailed())
        return;
    // Derived by comparing bytes and not from the row name, so the row that cuts nothing is
    // expected to decode.
    const bool untouched = stream == intact;
    QCOMPARE(decodeCatalogCacheStream(stream, kSource, kFp).has_value(), untouched);
    if (untouched)
        QCOMPARE(reading, CatalogCacheReading::twoSlices);
}

void TstCatalogCache::sizeBoundSpansBothSlices()
{
    // Each slice stays under the bound; together they pass it. Items padded with white space keep
    // the text large and the catalog small.
    const QByteArray item = R"({"id":"a",)" + QByteArray(600, ' ') + R"("sourceId":")" + kSource.toUtf8()
        + R"(","name":"n","kind":"live"})";
    // The number of items, each with its comma, that fills half of the size limit.
    const qint64 perSlice = kCatalogCacheMaxJsonBytes / 2 / (item.size() + 1);
    // An item with its comma is 666 bytes, so 200 items more or fewer in each slice move the total
    // by 400 * 666 = 266,400 bytes. That outweighs the head, the closing brackets and the rounding
    // above.
    for (const qint64 extra : {qint64(-200), qint64(200)}) {
        TwoSliceGzip gzip;
        gzip.first(kHeadOpen + item);
        // The first item has no comma before it and is fed by itself, hence one repetition fewer
        // here.
        gzip.first("," + item, perSlice + extra - 1);
        gzip.second("," + item, perSlice + extra);
        gzip.second("]}");
        CatalogCacheReading reading{};
        const auto decoded = decodeCatalogCacheStream(gzip.finish(), kSource, kFp, &reading);
        QCOMPARE(decoded.has_value(), extra < 0);
        if (decoded) {
            QCOMPARE(reading, CatalogCacheReading::twoSlices);
            // A small catalog object would not be enough: every item of both slices has to be
            // there.
            QCOMPARE(decoded->catalog->items.size(), qsizetype(2 * (perSlice + extra)));
        }
    }
}

void TstCatalogCache::textsDecodeAsUtf8_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("ASCII") << QByteArray("Kanal D HD 1080p +1");
    QTest::newRow("two-byte letters") << QByteArray("Çağrı Şölen ğüşıöç ÇĞÜŞİÖ");
    QTest::newRow("three-byte signs") << QByteArray("✓ € — ＨＤ 中文频道");
    QTest::newRow("four-byte signs") << QByteArray("😀 🎬 𝄞 after");
    // The literal is split because B is a hex digit and would otherwise become part of the escape
    // before it.
    QTest::newRow("byte order mark first") << QByteArray("\xef\xbb\xbf" "BOM");
    // Holds the first and last code points of the encoded lengths, up to U+10FFFF, and U+D7FF and
    // U+E000 on either side of the surrogate range.
    QTest::newRow("edges of each length") << QByteArray("\x7f \xc2\x80 \xdf\xbf \xe0\xa0\x80 \xef\xbf\xbf "
                                                        "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf \xed\x9f\xbf \xee\x80\x80");
    // The doubled backslashes put the escapes themselves into the JSON. The zero in the middle
    // means that the length cannot be found by looking for a terminator.
    QTest::newRow("escaped control and zero") << QByteArray("a\\u0000b\\u001fc\\u2028");
    QTest::newRow("escaped surrogate pair") << QByteArray("x\\ud83d\\ude00y");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("long mixed") << QByteArray("Çay ✓ 😀 abcdefgh").repeated(40);
}

void TstCatalogCache::textsDecodeAsUtf8()
{
    // Item texts are decoded into one shared block per item; each must equal the usual decoding
    // and stay a text of its own (terminated, changeable without touching its neighbours).
    QFETCH(QByteArray, utf8);
    // Puts the same text into four members; the prefixes "i" and "d" shift it by one byte, so it
    // is decoded at different offsets.
    const QByteArray item = R"({"id":"i)" + utf8 + R"(","sourceId":")" + kSource.toUtf8() + R"(","name":")" + utf8
        + R"(","kind":"live","logoUrl":")" + utf8 + R"(","description":"d)" + utf8 + R"("})";
    const auto decoded = decodeText(documentHead("[" + item + "]"));
    QVERIFY(decoded);
    const MediaItem& m = *decoded->catalog->items.first();
    const auto usual = [](const QByteArray& text) { return parseJson(QByteArrayView("\"" + text + "\""))->toString(); };
    const QString expected = usual(utf8);
    QCOMPARE(m.name, expected);
    QCOMPARE(m.id, usual("i" + utf8));
    QCOMPARE(*m.logoUrl, expected);
    QCOMPARE(*m.extras->description, usual("d" + utf8));
    // Matters in the empty row: an empty name must be an empty text and not a null one.
    QVERIFY(!m.name.isNull());
    QCOMPARE(m.name.utf16()[m.name.size()], u'\0');
    // Changes a copy by growing it and overwriting its first character, which exists even in the
    // empty row because two characters were appended before. The original and its neighbour have
    // to keep their content.
    QString changed = m.name;
    changed.append(QStringLiteral("++"));
    changed[0] = QLatin1Char('#');
    QCOMPARE(m.name, expected);
    QCOMPARE(*m.logoUrl, expected);
    QCOMPARE(changed.size(), expected.size() + 2);
}

// Both refused writes must leave the earlier file byte for byte as it was and no temporary file
// behind.
void TstCatalogCache::writeLimits()
{
    const SourceConfig config = xtreamConfig();
    QCOMPARE(writeSync(*m_cache, config, sampleCatalog()), QString());
    const QByteArray before = readFile(m_cache->filePath(config.id));

    // Over 128 MiB of JSON (one shared 1 MiB text in many items).
    Catalog huge;
    MediaItem big = minimalItem(QStringLiteral("big"));
    big.extras.edit().description = QString(1 << 20, QLatin1Char('a'));
    // 130 texts of 1 MiB each make at least 130 MiB of JSON, though they would compress to very
    // little.
    for (int i = 0; i < 130; ++i)
        huge.items.append(makeItem(big));
    QCOMPARE(writeSync(*m_cache, config, huge), catalogCacheLimitMessage());

    // Under 128 MiB of JSON but over 64 MiB compressed: text with no repeats inside the window.
    QString noise(1 << 20, Qt::Uninitialized);
    auto* random = QRandomGenerator::global();
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Each character is one of 64 and so carries 6 bits in an 8-bit byte; 100 MiB can shrink to
    // about 75 MiB. The same text returns after 1 MiB, far outside deflate's 32 KiB window, so the
    // repeats do not help.
    for (QChar& ch : noise)
        ch = QLatin1Char(alphabet[random->bounded(64)]);
    Catalog dense;
    big.extras.edit().description = noise;
    for (int i = 0; i < 100; ++i)
        dense.items.append(makeItem(big));
    QCOMPARE(writeSync(*m_cache, config, dense), catalogCacheLimitMessage());

    QCOMPARE(readFile(m_cache->filePath(config.id)), before);
    QVERIFY(!QFile::exists(m_cache->filePath(config.id) + ".tmp"));
}

void TstCatalogCache::damagedFiles_data()
{
    // The form is kind:argument. For truncate and flip, a negative number counts from the end of
    // the file.
    QTest::addColumn<QString>("damage");
    QTest::newRow("empty") << "truncate:0";
    // 5 bytes of magic and version plus 12 bytes of nonce, with nothing after them.
    QTest::newRow("header only") << "truncate:17";
    QTest::newRow("half") << "truncate:half";
    QTest::newRow("last byte missing") << "truncate:-1";
    QTest::newRow("magic") << "flip:0";
    QTest::newRow("version byte") << "flip:4";
    QTest::newRow("nonce") << "flip:9";
    QTest::newRow("ciphertext") << "flip:40";
    QTest::newRow("tag") << "flip:-1";
    QTest::newRow("appended byte") << "append";
    // The sealed rows are sealed again with the right key, so they open correctly and the gzip
    // checks have to refuse them.
    QTest::newRow("sealed corrupt gzip") << "sealed:corrupt";
    QTest::newRow("sealed truncated gzip") << "sealed:truncated";
    QTest::newRow("sealed gzip with trailing bytes") << "sealed:trailing";
    QTest::newRow("plain gzip, not sealed") << "plain";
    QTest::newRow("a folder") << "folder";
}

void TstCatalogCache::damagedFiles()
{
    QFETCH(QString, damage);
    const SourceConfig config = xtreamConfig();
    QCOMPARE(writeSync(*m_cache, config, sampleCatalog()), QString());
    const QString path = m_cache->filePath(config.id);
    QByteArray file = readFile(path);
    // Shows that the file was usable before the damage, so the failure at the end is due to the
    // damage.
    QVERIFY(readSync(*m_cache, config));

    // The part before the colon; rows without a colon, such as "append", get an empty argument.
    const QString kind = damage.section(QLatin1Char(':'), 0, 0);
    const QString arg = damage.section(QLatin1Char(':'), 1);
    if (kind == "truncate") {
        const qsizetype n = arg == "half" ? file.size() / 2 : arg.toInt() < 0 ? file.size() + arg.toInt() : arg.toInt();
        file.truncate(n);
    } else if (kind == "flip") {
        const qsizetype at = arg.toInt() < 0 ? file.size() + arg.toInt() : arg.toInt();
        file[at] = char(file[at] ^ 0x01);
    } else if (kind == "append") {
        file.append('\0');
    } else if (kind == "sealed" || kind == "plain") {
        QByteArray gzip = file;
        // Opens the copy in place, so `gzip` then holds the compressed document, ready to be
        // damaged.
        QVERIFY(openCatalogCacheBytes(gzip, kKey));
        if (arg == "corrupt")
            gzip[gzip.size() / 2] = char(gzip[gzip.size() / 2] ^ 0x40);
        else if (arg == "truncated")
            gzip.chop(9);
        else if (arg == "trailing")
            gzip.append(gzip);
        file = kind == "plain" ? gzip : *sealCatalogCacheBytes(gzip, kKey);
    }
    if (kind == "folder") {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
    } else {
        writeFile(path, file);
    }
    QVERIFY(!readSync(*m_cache, config));
}

void TstCatalogCache::wrongOrMissingKey()
{
    const SourceConfig config = xtreamConfig();
    QCOMPARE(writeSync(*m_cache, config, sampleCatalog()), QString());

    // The test keeps its own pointer to the provider and switches the key between calls. The last
    // read with the right key succeeds, so neither the refusals nor the refused write harmed the
    // file.
    auto keys = std::make_shared<CountingKeys>();
    FileCatalogCache other(keys, root());
    keys->key = QByteArray(32, '\x5b');
    QVERIFY(!readSync(other, config));
    keys->key = std::nullopt;
    QVERIFY(!readSync(other, config));
    keys->key = QByteArray(16, '\x5a'); // a short key is never used
    QVERIFY(!readSync(other, config));
    // A write without a usable key fails with a message and does not fall back to storing the
    // catalog unsealed.
    QCOMPARE(writeSync(other, config, sampleCatalog()), QStringLiteral("The saved catalog could not be protected."));
    keys->key = kKey;
    QVERIFY(readSync(other, config));

    // Without a file the key is not even asked for.
    const int calls = keys->calls;
    SourceConfig absent = config;
    absent.id = QStringLiteral("42");
    QVERIFY(!readSync(other, absent));
    QCOMPARE(keys->calls, calls);

    // Each write draws a fresh nonce: the same catalog never gives the same bytes twice.
    const QByteArray first = readFile(other.filePath(config.id));
    QCOMPARE(writeSync(other, config, sampleCatalog()), QString());
    // Compares the 12 nonce bytes behind the 5 bytes of magic and version.
    QVERIFY(readFile(other.filePath(config.id)).mid(5, 12) != first.mid(5, 12));
}

void TstCatalogCache::failedWriteKeepsPreviousFile()
{
    const SourceConfig config = xtreamConfig();
    const QString path = m_cache->filePath(config.id);

    // No file yet and the write fails in the middle (renaming over a folder): nothing is left.
    QVERIFY(QDir().mkpath(path + "/occupied"));
    QCOMPARE(writeSync(*m_cache, config, sampleCatalog()), QStringLiteral("The saved catalog could not be written."));
    QVERIFY(!QFile::exists(path + ".tmp"));
    QVERIFY(QDir(path).removeRecursively());

    // A previous file survives a write that cannot create its temporary file.
    Catalog previous = sampleCatalog();
    QCOMPARE(writeSync(*m_cache, config, previous), QString());
    const QByteArray before = readFile(path);
    // A folder with something in it takes the temporary name, so it can neither be opened as a
    // file nor simply deleted.
    QVERIFY(QDir().mkpath(path + ".tmp/blocker"));
    Catalog next;
    next.items = {makeItem(minimalItem(QStringLiteral("new")))};
    QCOMPARE(writeSync(*m_cache, config, next), QStringLiteral("The saved catalog could not be written."));
    QCOMPARE(readFile(path), before);
    const auto cached = readSync(*m_cache, config);
    QVERIFY(cached);
    // The previous catalog has three items and the refused one has one, so the count tells which
    // of them was read.
    QCOMPARE(cached->catalog->items.size(), previous.items.size());
}

void TstCatalogCache::staleTemporaryFileIsReplaced()
{
    const SourceConfig config = xtreamConfig();
    const QString path = m_cache->filePath(config.id);
    QVERIFY(QDir().mkpath(root()));
    // A leftover from an interrupted write must not block the next one.
    writeFile(path + ".tmp", "half a file from a crash");
    QCOMPARE(writeSync(*m_cache, config, sampleCatalog()), QString());
    QVERIFY(!QFile::exists(path + ".tmp"));
    QVERIFY(readSync(*m_cache, config));

    // A temporary name that links elsewhere is replaced, never written through.
    const QString victim = m_dir.path() + "/victim";
    writeFile(victim, "keep");
    QVERIFY(QFile::link(victim, path + ".tmp"));
    QCOMPARE(writeSync(*m_cache, config, sampleCatalog()), QString());
    // If the cache had opened the link for writing, the catalog would now be in this file.
    QCOMPARE(readFile(victim), QByteArray("keep"));
    QVERIFY(readSync(*m_cache, config));
}

void TstCatalogCache::privatePermissions()
{
    // Turns the process-wide mask off, so the modes below come from the cache itself and not from
    // the mask of the environment. The old mask is put back after the write.
    const mode_t old = ::umask(0);
    const SourceConfig config = xtreamConfig();
    const QString nested = m_dir.path() + "/a/b/catalog-cache-v1";
    FileCatalogCache cache(std::make_shared<StaticCatalogCacheKeyProvider>(kKey), nested);
    QCOMPARE(writeSync(cache, config, sampleCatalog()), QString());
    ::umask(old);
    QCOMPARE(modeOf(cache.filePath(config.id)), 0600);
    QCOMPARE(modeOf(nested), 0700);
    // The parent folders created on the way have to be private too, not just the innermost one.
    QCOMPARE(modeOf(m_dir.path() + "/a"), 0700);
    QCOMPARE(modeOf(m_dir.path() + "/a/b"), 0700);

    // An existing cache folder that others could read is made private.
    QVERIFY(QDir().mkpath(root()));
    QVERIFY(::chmod(QFile::encodeName(root()).constData(), 0755) == 0);
    QCOMPARE(writeSync(*m_cache, config, sampleCatalog()), QString());
    QCOMPARE(modeOf(root()), 0700);
}

void TstCatalogCache::removeDeletesFile()
{
    const SourceConfig config = xtreamConfig();
    QCOMPARE(writeSync(*m_cache, config, sampleCatalog()), QString());
    QVERIFY(QFile::exists(m_cache->filePath(config.id)));
    lumora::test::await(m_cache->remove(config.id));
    QVERIFY(!QFile::exists(m_cache->filePath(config.id)));
    QVERIFY(!readSync(*m_cache, config));
    lumora::test::await(m_cache->remove(config.id)); // nothing to remove is no failure
}

// Relies on the test mode switched on in initTestCase(), and compares paths without writing
// anything.
void TstCatalogCache::defaultRootIsUnderAppData()
{
    const FileCatalogCache cache(std::make_shared<StaticCatalogCacheKeyProvider>(kKey));
    QCOMPARE(cache.root(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/catalog-cache-v1");
}

// Provides a main() with a core application, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstCatalogCache)
#include "tst_catalog_cache.moc"
