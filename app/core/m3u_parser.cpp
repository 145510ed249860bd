#include "core/m3u_parser.h"

#include "core/category_inference.h"
#include "core/epg_text.h"
#include "core/http_uri.h"
#include "core/in_parallel.h"
#include "core/item_blocks.h"
#include "core/json.h"
#include "core/packed_texts.h"
#include "core/sha256.h"

#include <QVarLengthArray>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumora {

namespace {

using textscan::decodeUtf8;
using textscan::isRegexSpace;

[[noreturn]] void fail(const char* message)
{
    throw SourceException(QString::fromLatin1(message));
}

QString fromUtf8(QByteArrayView v)
{
    return QString::fromUtf8(v);
}

// The id: the source id, ":" and the first 12 digest bytes in hex; idLength units at `out`.
qsizetype idLength(const QString& sourceId)
{
    return sourceId.size() + 25;
}

void writeId(const QString& sourceId, const Sha256Digest& d, char16_t* out)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::memcpy(out, sourceId.utf16(), size_t(sourceId.size()) * sizeof(char16_t));
    out += sourceId.size();
    *out++ = u':';
    for (int i = 0; i < 12; ++i) {
        *out++ = char16_t(kHex[d[size_t(i)] >> 4]);
        *out++ = char16_t(kHex[d[size_t(i)] & 15]);
    }
}

QString idFromDigest(const QString& sourceId, const Sha256Digest& d)
{
    QString out(idLength(sourceId), Qt::Uninitialized);
    writeId(sourceId, d, reinterpret_cast<char16_t*>(out.data()));
    return out;
}

// The first CR or LF in [p, e), or e: one pass where two memchr calls would read a line twice.
const char* findLineEnd(const char* p, const char* e)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; e - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
        if (hits)
            return p + __builtin_ctz(unsigned(hits));
    }
#endif
    while (p < e && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// Byte length of a `\s` character at p, or 0.
int spaceAt(const char* p, const char* e)
{
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80)
        return isRegexSpace(b) ? 1 : 0;
    char32_t c;
    const int n = decodeUtf8(p, e, c);
    return n > 0 && isRegexSpace(c) ? n : 0;
}

void skipSpaces(const char*& p, const char* e)
{
    while (p < e) {
        const int n = spaceAt(p, e);
        if (n == 0)
            return;
        p += n;
    }
}

constexpr std::array<bool, 256> kKeyChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    return table;
}();

constexpr bool isKeyChar(char c)
{
    return kKeyChars[static_cast<unsigned char>(c)];
}

// Every match of ([a-zA-Z0-9_-]+)\s*=\s*(?:"([^"\r\n]*)"|'([^'\r\n]*)'|([^\s,]+)), left to right.
// A failed match at a key start fails the same way at every later start inside that key, so the
// scan resumes after the key.
// `OneLine` tells that the text holds no CR or LF (a line as the scanner cuts it).
template <bool OneLine = false, typename F> void scanAttributes(QByteArrayView line, F&& onAttribute)
{
    const char* p = line.data();
    const char* const e = p + line.size();
    while (p < e) {
        if (!isKeyChar(*p)) {
            ++p;
            continue;
        }
        const char* keyBegin = p;
        while (p < e && isKeyChar(*p))
            ++p;
        const QByteArrayView key(keyBegin, p - keyBegin);
        const char* q = p;
        skipSpaces(q, e);
        if (q >= e || *q != '=')
            continue;
        ++q;
        skipSpaces(q, e);
        if (q < e && (*q == '"' || *q == '\'')) {
            const auto* close = static_cast<const char*>(std::memchr(q + 1, *q, size_t(e - q - 1)));
            const auto inside = [&](char c) { return !OneLine && std::memchr(q + 1, c, size_t(close - q - 1)) != nullptr; };
            if (close && !inside('\n') && !inside('\r')) {
                onAttribute(key, QByteArrayView(q + 1, close - q - 1));
                p = close + 1;
                continue;
            }
        }
        const char* valueBegin = q;
        while (q < e && *q != ',') {
            const int n = spaceAt(q, e);
            if (n > 0)
                break;
            ++q;
        }
        if (q == valueBegin)
            continue;
        onAttribute(key, QByteArrayView(valueBegin, q - valueBegin));
        p = q;
    }
}

using textscan::equalsLower;

// The title after the first comma outside quoted runs. A quote without a partner before that
// comma (a stray or missing quote, common in hand-edited playlists) quotes nothing; on such a
// line the title is after the last comma outside quoted runs, since the broken value may hold a
// comma of its own.
QByteArrayView entryNameView(QByteArrayView line)
{
    const char* p = line.data();
    const char* const e = p + line.size();
    const char* lastComma = nullptr;
    bool stray = false;
    while (p < e) {
        const char c = *p;
        if (c == '"' || c == '\'') {
            const void* close = std::memchr(p + 1, c, size_t(e - p - 1));
            if (close) {
                p = static_cast<const char*>(close) + 1;
                continue;
            }
            stray = stray || !lastComma;
        } else if (c == ',') {
            if (!stray)
                return textscan::trimView(QByteArrayView(p + 1, e - p - 1));
            lastComma = p;
        }
        ++p;
    }
    if (!lastComma)
        return {};
    return textscan::trimView(QByteArrayView(lastComma + 1, e - lastComma - 1));
}

// An address line that is no address: a placeholder such as "[NOT AVAILABLE]" or a note in words,
// which a base address would otherwise turn into a bogus stream. Absolute addresses (including
// bracketed IPv6 hosts) are left to the address check.
bool isPlaceholderLine(QByteArrayView line)
{
    bool odd = false;
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == '[' || c == ']' || c == '(' || c == ')' || c == '{' || c == '}') {
            odd = true;
            break;
        }
    }
    if (!odd)
        return false;
    // scheme ":" (RFC 3986): a letter, then letters, digits, "+", "-" or ".".
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (line.isEmpty() || !letter(line[0]))
        return true;
    qsizetype i = 0;
    while (i < line.size() && (letter(line[i]) || (line[i] >= '0' && line[i] <= '9') || line[i] == '+' ||
                               line[i] == '-' || line[i] == '.'))
        ++i;
    return i >= line.size() || line[i] != ':';
}

bool isTokenChar(char16_t c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return c < 0x80 && std::strchr("!#$%&'*+.^_`|~-", char(c)) != nullptr && c != 0;
}

bool startsWithLower(QStringView text, qsizetype at, std::string_view lower)
{
    if (text.size() - at < qsizetype(lower.size()))
        return false;
    for (size_t i = 0; i < lower.size(); ++i) {
        char16_t c = text[at + qsizetype(i)].unicode();
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + 32);
        if (c != char16_t(lower[i]))
            return false;
    }
    return true;
}

// \.(mp4|mkv|avi|mov|webm|m4v)(?:[?#]|$)|/movie/ — case-insensitive, anywhere.
bool isMovieAddress(QStringView url)
{
    static constexpr std::string_view kExtensions[] = {"mp4", "mkv", "avi", "mov", "webm", "m4v"};
    for (qsizetype i = 0; i < url.size(); ++i) {
        const char16_t c = url[i].unicode();
        if (c == '.') {
            for (std::string_view ext : kExtensions) {
                if (!startsWithLower(url, i + 1, ext))
                    continue;
                const qsizetype after = i + 1 + qsizetype(ext.size());
                if (after == url.size() || url[after] == QLatin1Char('?') || url[after] == QLatin1Char('#'))
                    return true;
            }
        } else if (c == '/' && startsWithLower(url, i, "/movie/")) {
            return true;
        }
    }
    return false;
}

// movies?|films?|vod|sinema — case-insensitive, anywhere (only ASCII letters can match).
bool isMovieGroup(QByteArrayView group)
{
    static constexpr std::string_view kWords[] = {"movie", "film", "vod", "sinema"};
    for (qsizetype i = 0; i < group.size(); ++i) {
        for (std::string_view w : kWords) {
            if (group.size() - i < qsizetype(w.size()))
                continue;
            if (equalsLower(group.sliced(i, qsizetype(w.size())), w))
                return true;
        }
    }
    return false;
}

// Path, query and fragment characters an address keeps as they are, with no meaning of their own
// to the checks below.
constexpr std::array<bool, 256> kPlainPathChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (char c : std::string_view("-_~!$&()*+,;=:@"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// True when `v` is an absolute http(s) address whose fully encoded text form is `v` itself:
// lower-case scheme and host name, no user information, no non-default or odd port, no
// percent-escapes, dot segments or characters that the address parser would rewrite. Anything
// else takes the general path (the results are the same, as the tests check).
bool isPlainAddress(QByteArrayView v)
{
    const char* p = v.data();
    const char* const e = p + v.size();
    bool https;
    if (v.startsWith("http://")) {
        https = false;
        p += 7;
    } else if (v.startsWith("https://")) {
        https = true;
        p += 8;
    } else {
        return false;
    }
    // Host: dot-separated non-empty labels of [a-z0-9-]; a numeric last label means an IPv4
    // address, accepted only in plain dotted-decimal form.
    const char* host = p;
    int labels = 0;
    bool numericLabel = false;
    bool dottedDecimal = true;
    while (true) {
        const char* label = p;
        bool digits = true;
        while (p < e && ((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-')) {
            digits = digits && *p >= '0' && *p <= '9';
            ++p;
        }
        if (p == label)
            return false;
        ++labels;
        numericLabel = digits;
        if (!digits || p - label > 3 || (p - label > 1 && *label == '0') || std::atoi(std::string(label, p).c_str()) > 255)
            dottedDecimal = false;
        if (p < e && *p == '.') {
            ++p;
            continue;
        }
        break;
    }
    if (p == host || (numericLabel && !(dottedDecimal && labels == 4)))
        return false;
    if (p < e && *p == ':') {
        ++p;
        const char* port = p;
        int value = 0;
        while (p < e && *p >= '0' && *p <= '9' && p - port < 6)
            value = value * 10 + (*p++ - '0');
        if (p == port || *port == '0' || value > 65535 || value == (https ? 443 : 80))
            return false;
    }
    if (p < e && *p != '/' && *p != '?' && *p != '#')
        return false;
    bool fragment = false;
    bool query = false;
    for (const char* segment = p; p < e; ++p) {
        // Runs of characters that stand for themselves, by table.
        while (p < e && kPlainPathChars[static_cast<unsigned char>(*p)])
            ++p;
        if (p == e)
            break;
        const char c = *p;
        switch (c) {
        case '-': case '_': case '~': case '!': case '$': case '&': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=': case ':': case '@':
            continue;
        case '.': {
            // "." or ".." as a whole path segment.
            if (query || fragment)
                continue;
            const char* end = p;
            while (end < e && *end == '.')
                ++end;
            if (p == segment && end - p <= 2 && (end == e || *end == '/' || *end == '?' || *end == '#'))
                return false;
            p = end - 1;
            continue;
        }
        case '/':
            segment = p + 1;
            continue;
        case '?':
            query = true;
            continue;
        case '#':
            if (fragment)
                return false;
            fragment = true;
            continue;
        default:
            return false;
        }
    }
    return true;
}

struct GroupInfo
{
    QString category;
    std::optional<QString> categoryId;
    bool movie = false;
};

// Whether a trimmed line of the text starting at `text` starts with "#EXT-X-" at a position in
// [from, to): that makes the text an HLS media playlist.
bool hlsTagIn(const char* text, const char* from, const char* to)
{
    const char* p = from;
    while (const void* hit = memmem(p, size_t(to - p), "#EXT-X-", 7)) {
        const char* at = static_cast<const char*>(hit);
        const char* lineStart = at;
        while (lineStart > text && lineStart[-1] != '\n' && lineStart[-1] != '\r')
            --lineStart;
        if (textscan::skipTrimSpace(lineStart, at) == at)
            return true;
        p = at + 1;
    }
    return false;
}

// What is known of a large text before parsing it: its UTF-8 length once malformed bytes become
// U+FFFD (for the size limit) and whether it is an HLS media playlist.
struct TextCheck
{
    qsizetype utf8Length = 0;
    bool hlsTag = false;
};

// Checks [from, to) of the text starting at `text` a quarter MiB at a time, so that both checks
// read the bytes while they are in the cache. Pieces end after a line feed: no UTF-8 sequence and
// no "#EXT-X-" spans one.
TextCheck checkText(const char* text, const char* from, const char* to)
{
    static constexpr qsizetype kPiece = 256 * 1024;
    TextCheck check;
    for (const char* p = from; p < to;) {
        const char* end = to;
        if (to - p > kPiece) {
            const void* lf = std::memchr(p + kPiece, '\n', size_t(to - p - kPiece));
            end = lf ? static_cast<const char*>(lf) + 1 : to;
        }
        check.utf8Length += textscan::utf8LengthAfterReplacement(QByteArrayView(p, end - p));
        check.hlsTag = check.hlsTag || hlsTagIn(text, p, end);
        p = end;
    }
    return check;
}

// The same in two halves on two threads: for a mapped file this is also where its pages are
// first read, which costs more than the checks themselves.
TextCheck checkTextInTwo(QByteArrayView bytes)
{
    const char* b = bytes.data();
    const char* e = b + bytes.size();
    const void* lf = std::memchr(b + bytes.size() / 2, '\n', size_t(bytes.size() - bytes.size() / 2));
    if (!lf)
        return checkText(b, b, e);
    const char* middle = static_cast<const char*>(lf) + 1;
    TextCheck first, second;
    inParallel([&] { first = checkText(b, b, middle); }, [&] { second = checkText(b, middle, e); });
    first.utf8Length += second.utf8Length;
    first.hlsTag = first.hlsTag || second.hlsTag;
    return first;
}

[[noreturn]] void failRead()
{
    throw SourceException(QStringLiteral("The playlist file could not be read."));
}

// Reads `size` bytes at `pos` of the file into `out`.
void readAt(int fd, qint64 pos, QByteArray& out, qsizetype size)
{
    // Exactly the size asked for: a resize of an empty array would reserve more.
    if (out.capacity() < size)
        out = QByteArray(size, Qt::Uninitialized);
    out.resize(size);
    for (qsizetype done = 0; done < size;) {
        const ssize_t n = ::pread(fd, out.data() + done, size_t(size - done), off_t(pos + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failRead(); // an error, or a file that became shorter
        done += n;
    }
}

// Hands [from, to) of a file to `use` piece by piece, read `window` bytes at a time. `cut` says
// where a piece may end in what was read (nullptr: nowhere yet, so more is read at once); the last
// piece ends at `to`.
template <typename Cut, typename Use>
void forEachPiece(int fd, qint64 from, qint64 to, qsizetype window, Cut&& cut, Use&& use)
{
    QByteArray buffer;
    qsizetype want = window;
    for (qint64 pos = from; pos < to;) {
        readAt(fd, pos, buffer, qsizetype(std::min<qint64>(want, to - pos)));
        const char* b = buffer.constData();
        const char* e = b + buffer.size();
        const char* end = pos + buffer.size() == to ? e : cut(b, e);
        if (!end || end == b) {
            want *= 2;
            continue;
        }
        use(b, end);
        pos += end - b;
        want = window;
    }
}

// What the pieces of a playlist file say before it is parsed: whether it is well-formed UTF-8
// (else it is read whole, as Windows-1254 or with replacements) and whether it has HLS tags.
struct FileCheck
{
    bool wellFormed = true;
    bool hlsTag = false;
};

FileCheck checkFileRange(int fd, qint64 from, qint64 to, qsizetype window)
{
    FileCheck check;
    // Pieces end after a line feed: no UTF-8 sequence and no "#EXT-X-" spans two.
    const auto afterLastLineFeed = [](const char* b, const char* e) -> const char* {
        const void* lf = memrchr(b, '\n', size_t(e - b));
        return lf ? static_cast<const char*>(lf) + 1 : nullptr;
    };
    forEachPiece(fd, from, to, window, afterLastLineFeed, [&check](const char* b, const char* e) {
        check.wellFormed = check.wellFormed && textscan::isWellFormedUtf8(QByteArrayView(b, e - b));
        check.hlsTag = check.hlsTag || hlsTagIn(b, b, e);
    });
    return check;
}

FileCheck checkFileInTwo(int fd, qint64 size, qsizetype window)
{
    QByteArray buffer;
    readAt(fd, size / 2, buffer, qsizetype(std::min<qint64>(window, size - size / 2)));
    const void* lf = std::memchr(buffer.constData(), '\n', size_t(buffer.size()));
    if (!lf)
        return checkFileRange(fd, 0, size, window);
    const qint64 middle = size / 2 + (static_cast<const char*>(lf) - buffer.constData()) + 1;
    FileCheck first, second;
    inParallel([&] { first = checkFileRange(fd, 0, middle, window); },
               [&] { second = checkFileRange(fd, middle, size, window); });
    return {first.wellFormed && second.wellFormed, first.hlsTag || second.hlsTag};
}

class PlaylistScanner
{
public:
    // The scanner keeps its own copy of the source id: the two halves of a large playlist run on
    // two threads, and copying one shared text into every item from both would make the cores
    // fight over its reference count.
    PlaylistScanner(const std::optional<QUrl>& base, const QString& sourceId)
        : m_base(base), m_sourceId(QString(sourceId.constData(), sourceId.size()))
    {
    }

    void setHlsTag(std::optional<bool> hlsTag) { m_hlsTag = hlsTag; }

    Catalog run(QByteArrayView bytes)
    {
        const QByteArrayView text = textscan::trimView(afterByteOrderMark(bytes));
        if (!text.startsWith("#EXTM3U"))
            fail("This response is not an M3U playlist.");
        const char* b = text.data();
        const char* e = b + text.size();
        const std::optional<QString> baseText = checkBase();

        if (m_hlsTag ? *m_hlsTag : hlsTagIn(b, b, e)) {
            if (!baseText)
                fail("An HLS manifest requires its original HTTP address.");
            MediaItem item;
            item.id = M3uParser::id(m_sourceId, *baseText);
            item.kind = MediaKind::live;
            item.name = QStringLiteral("HLS stream");
            item.sourceId = m_sourceId;
            item.streamUrl = *baseText;
            Catalog catalog;
            catalog.items.append(makeItem(std::move(item)));
            return catalog;
        }

        const char* next = nullptr;
        const QByteArrayView header = lineAt(b, e, next);
        Catalog catalog;
        readHeader(header, catalog);

        const char* split = next && e - next >= kSplitBytes ? splitPoint(next, e) : nullptr;
        if (split)
            scanInTwo(next, split, e);
        else
            scanLines(next, e);
        return finish(std::move(catalog));
    }

    // The same for a playlist file already checked to be well-formed UTF-8 without HLS tags, read
    // a window at a time from both halves, so that memory holds the catalog and two windows rather
    // than the file as well. None where the text's start does not fit a window (the caller then
    // reads the file whole).
    std::optional<Catalog> runFile(int fd, qint64 size, qsizetype window)
    {
        Catalog catalog;
        qint64 from = 0;
        {
            QByteArray first;
            readAt(fd, 0, first, qsizetype(std::min<qint64>(window, size)));
            const QByteArrayView start = afterByteOrderMark(first);
            const char* e = start.data() + start.size();
            const char* b = textscan::skipTrimSpace(start.data(), e);
            if (b == e && first.size() < size)
                return std::nullopt;
            if (!QByteArrayView(b, e - b).startsWith("#EXTM3U"))
                fail("This response is not an M3U playlist.");
            checkBase();
            const char* next = nullptr;
            const QByteArrayView header = lineAt(b, e, next);
            if (!next && first.size() < size)
                return std::nullopt;
            readHeader(header, catalog);
            if (!next)
                return finish(std::move(catalog));
            from = next - first.constData();
        }
        const qint64 split = fileSplitPoint(fd, from, size, window);
        if (split < 0) {
            scanFileRange(fd, from, size, window);
        } else {
            PlaylistScanner second(m_base, m_sourceId);
            second.m_keepDigests = true;
            second.copyDefaults(*this);
            inParallel([&] { scanFileRange(fd, from, split, window); },
                       [&] { second.scanFileRange(fd, split, size, window); });
            absorb(second);
        }
        return finish(std::move(catalog));
    }

private:
    static QByteArrayView afterByteOrderMark(QByteArrayView bytes)
    {
        return bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    }

    std::optional<QString> checkBase()
    {
        if (!m_base)
            return std::nullopt;
        m_base = checkedHttpUri(*m_base);
        return uriText(*m_base);
    }

    Catalog finish(Catalog catalog)
    {
        if (m_collected == 0)
            fail("No playable HTTP or HTTPS streams were found in this playlist.");
        catalog.items = std::move(m_items);
        return catalog;
    }

    // Scans [from, to) of the file a window at a time. Each window is cut after its last line that
    // ends an entry: no view of a pending entry reaches into the next window. An entry longer than
    // a window is read with a larger one.
    void scanFileRange(int fd, qint64 from, qint64 to, qsizetype window)
    {
        forEachPiece(fd, from, to, window, afterLastEntry, [this](const char* b, const char* e) { scanLines(b, e); });
    }

    // Just after the terminator of the last complete line of [b, e) that ends an entry, or
    // nullptr when there is none.
    static const char* afterLastEntry(const char* b, const char* e)
    {
        const auto isEnd = [](char c) { return c == '\n' || c == '\r'; };
        const char* end = e;
        while (end > b && !isEnd(end[-1]))
            --end; // the last line is incomplete
        while (end > b) {
            // A CR LF pair reads as a line and an empty one: the same for this search.
            const char* lineEnd = end - 1;
            const char* lineStart = lineEnd;
            while (lineStart > b && !isEnd(lineStart[-1]))
                --lineStart;
            if (endsEntry(textscan::trimView(QByteArrayView(lineStart, lineEnd - lineStart))))
                return end;
            end = lineStart;
        }
        return nullptr;
    }

    // Where the second half of [from, size) of the file starts (see splitPoint), or -1 for one
    // half.
    static qint64 fileSplitPoint(int fd, qint64 from, qint64 size, qsizetype window)
    {
        if (size - from < kSplitBytes)
            return -1;
        const qint64 middle = from + (size - from) / 2;
        QByteArray buffer;
        readAt(fd, middle, buffer, qsizetype(std::min<qint64>(window, size - middle)));
        const char* b = buffer.constData();
        const char* start = entryStartAfter(b, b + buffer.size());
        return start && start < b + buffer.size() ? middle + (start - b) : -1;
    }

    // Large playlists are read in two halves on two threads. The halves meet after a stream
    // address line: nothing of one entry carries over it, so the second half starts as a fresh
    // scan would. The result is the sequential one: the second half's entries follow the first's
    // and lose those of their addresses the first half already had.
    static constexpr qsizetype kSplitBytes = 1 << 20;

    void scanLines(const char* p, const char* e)
    {
        for (const char* next = nullptr; p && p <= e; p = next) {
            handleLine(textscan::trimView(lineAt(p, e, next)));
            if (m_collected >= M3uParser::kMaxEntries)
                fail("The playlist contains too many entries.");
        }
    }

    // The start of the first line after the middle that follows a line ending an entry, or
    // nullptr when there is none.
    static const char* splitPoint(const char* b, const char* e)
    {
        return entryStartAfter(b + (e - b) / 2, e);
    }

    // The start of the first line after the first line feed of [p, e) that follows a complete
    // line ending an entry, or nullptr when there is none.
    static const char* entryStartAfter(const char* p, const char* e)
    {
        p = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p)));
        if (!p)
            return nullptr;
        ++p;
        for (const char* next = nullptr; p < e; p = next) {
            const QByteArrayView line = textscan::trimView(lineAt(p, e, next));
            if (!next)
                return nullptr;
            if (endsEntry(line))
                return next;
        }
        return nullptr;
    }

    void scanInTwo(const char* b, const char* split, const char* e)
    {
        PlaylistScanner second(m_base, m_sourceId);
        second.m_keepDigests = true;
        second.copyDefaults(*this);
        inParallel([&] { scanLines(b, split); }, [&] { second.scanLines(split, e); });
        absorb(second);
    }

    // Appends the entries of the scanner that read the second half.
    void absorb(PlaylistScanner& second)
    {
        m_collected += second.m_collected;
        if (m_collected >= M3uParser::kMaxEntries)
            fail("The playlist contains too many entries.");
        // Its own duplicate check is done with; its memory serves the longer list.
        second.m_seenIds = {};
        m_items.reserve(m_items.size() + second.m_items.size());
        for (qsizetype i = 0; i < second.m_items.size(); ++i) {
            if (!m_seenIds.contains(second.m_digests[size_t(i)]))
                m_items.append(std::move(second.m_items[i]));
        }
    }

    // What handleLine resets the pending entry on: a trimmed line that is not a comment and not
    // skipped for its length.
    static bool endsEntry(QByteArrayView line)
    {
        return !line.isEmpty() && line.front() != '#' &&
               !(line.size() > M3uParser::kMaxLineLength && utf16Length(line) > M3uParser::kMaxLineLength);
    }

    // The line starting at p; `next` is the start of the following line or nullptr at the end.
    static QByteArrayView lineAt(const char* p, const char* e, const char*& next)
    {
        const char* end = findLineEnd(p, e);
        if (end == e) {
            next = nullptr;
            return QByteArrayView(p, e - p);
        }
        next = *end == '\r' && end + 1 < e && end[1] == '\n' ? end + 2 : end + 1;
        return QByteArrayView(p, end - p);
    }

    // The guide address and the catch-up attributes of the #EXTM3U line; the latter are the
    // entries' defaults.
    void readHeader(QByteArrayView header, Catalog& catalog)
    {
        QByteArrayView found[3];
        bool present[3] = {false, false, false};
        scanAttributes<true>(header, [&](QByteArrayView key, QByteArrayView value) {
            static constexpr std::string_view kNames[] = {"url-tvg", "x-tvg-url", "tvg-url"};
            for (int i = 0; i < 3; ++i) {
                if (equalsLower(key, kNames[i])) {
                    found[i] = value;
                    present[i] = true;
                }
            }
            const QByteArrayView given = textscan::trimView(value);
            if (equalsLower(key, "catchup"))
                m_defaults.mode = given.isEmpty() ? OptionalString() : OptionalString(fromUtf8(given));
            else if (equalsLower(key, "catchup-days"))
                m_defaults.days = parseCount(given);
            else if (equalsLower(key, "catchup-source"))
                m_defaults.source = given.isEmpty() ? OptionalString() : OptionalString(fromUtf8(given));
        });
        m_hasDefaults = m_defaults.mode || m_defaults.days || m_defaults.source;
        for (int i = 0; i < 3; ++i) {
            if (present[i]) {
                const qsizetype comma = found[i].indexOf(',');
                catalog.epgUrl = resolveAddress(comma < 0 ? found[i] : found[i].first(comma));
                return;
            }
        }
    }

    // The first half's header defaults, as texts of this scanner's own (see the constructor).
    void copyDefaults(const PlaylistScanner& first)
    {
        const auto own = [](const OptionalString& text) {
            return text ? OptionalString(QString(text->constData(), text->size())) : OptionalString();
        };
        m_defaults = {own(first.m_defaults.mode), own(first.m_defaults.source), first.m_defaults.days};
        m_hasDefaults = first.m_hasDefaults;
    }

    static qsizetype utf16Length(QByteArrayView line)
    {
        qsizetype n = 0;
        for (char c : line) {
            const auto b = static_cast<unsigned char>(c);
            n += (b & 0xC0) != 0x80;
            n += b >= 0xF0;
        }
        return n;
    }

    void handleLine(QByteArrayView line)
    {
        if (line.isEmpty())
            return;
        if (line.size() > M3uParser::kMaxLineLength && utf16Length(line) > M3uParser::kMaxLineLength)
            return;
        if (line.front() == '#') {
            if (line.startsWith("#EXTINF:"))
                extinf(line);
            else if (line.startsWith("#EXTGRP:"))
                m_group = textscan::trimView(line.sliced(8));
            else if (line.startsWith("#EXTVLCOPT:"))
                vlcOption(line.sliced(11));
            else if (line.startsWith("#EXTHTTP:"))
                httpHeaders(line.sliced(9));
            return;
        }
        if (m_seen && !isPlaceholderLine(line)) {
            if (std::optional<Address> url = addressOf(line))
                append(*url);
        }
        resetPending();
    }

    void resetPending()
    {
        m_tvgId = m_country = m_logo = m_group = m_name = {};
        m_hasTvgId = m_hasCountry = m_hasLogo = m_seen = false;
        if (m_hasChannelFields) {
            m_channelNumber = m_catchupMode = m_catchupDays = m_catchupSource = {};
            m_hasChannelFields = false;
        }
        m_headers.clear();
    }

    void extinf(QByteArrayView line)
    {
        resetPending();
        // By length first: most attributes of a line are none of these.
        scanAttributes<true>(line, [this](QByteArrayView key, QByteArrayView value) {
            switch (key.size()) {
            case 6:
                if (equalsLower(key, "tvg-id")) {
                    m_tvgId = value;
                    m_hasTvgId = true;
                }
                break;
            case 7:
                if (equalsLower(key, "catchup"))
                    channelField(m_catchupMode, value);
                break;
            case 8:
                if (equalsLower(key, "tvg-logo")) {
                    m_logo = value;
                    m_hasLogo = true;
                } else if (equalsLower(key, "tvg-chno")) {
                    channelField(m_channelNumber, value);
                }
                break;
            case 11:
                if (equalsLower(key, "tvg-country")) {
                    m_country = value;
                    m_hasCountry = true;
                } else if (equalsLower(key, "group-title")) {
                    m_group = value;
                }
                break;
            case 12:
                if (equalsLower(key, "catchup-days"))
                    channelField(m_catchupDays, value);
                break;
            case 14:
                if (equalsLower(key, "catchup-source"))
                    channelField(m_catchupSource, value);
                break;
            default:
                break;
            }
        });
        m_name = entryNameView(line);
        m_seen = true;
    }

    void channelField(QByteArrayView& field, QByteArrayView value)
    {
        field = textscan::trimView(value);
        m_hasChannelFields = true;
    }

    // The entry's channel number and catch-up; a blank or unreadable value of the entry leaves
    // the header's.
    void addChannelFields(MediaItem& item)
    {
        item.channelNumber = parseCount(m_channelNumber);
        OptionalString mode = m_defaults.mode;
        if (!m_catchupMode.isEmpty()) {
            if (m_catchupMode != QByteArrayView(m_lastMode))
                m_lastModeText = fromUtf8(m_lastMode = m_catchupMode.toByteArray());
            mode = m_lastModeText;
        }
        OptionalInt days = m_defaults.days;
        if (const std::optional<int> own = parseCount(m_catchupDays))
            days = *own;
        OptionalString source = m_defaults.source;
        if (!m_catchupSource.isEmpty())
            source = fromUtf8(m_catchupSource);
        if (mode || days || source) {
            MediaItemExtras& extras = item.extras.edit();
            extras.catchupMode = std::move(mode);
            extras.catchupDays = days;
            extras.catchupSource = std::move(source);
        }
    }

    void vlcOption(QByteArrayView rest)
    {
        const qsizetype eq = rest.indexOf('=');
        if (eq <= 0)
            return;
        const QByteArrayView option = rest.first(eq);
        const QByteArrayView value = rest.sliced(eq + 1);
        if (equalsLower(option, "http-user-agent"))
            M3uParser::addHeader(m_headers, u"User-Agent", fromUtf8(value));
        else if (equalsLower(option, "http-referrer") || equalsLower(option, "http-referer"))
            M3uParser::addHeader(m_headers, u"Referer", fromUtf8(value));
    }

    void httpHeaders(QByteArrayView rest)
    {
        const std::optional<JsonValue> json = parseJson(rest);
        if (!json || !json->isObject())
            return;
        for (const auto& [name, value] : json->object()) {
            if (value.isString())
                M3uParser::addHeader(m_headers, name, value.toString());
        }
    }

    // A stream or logo address: the playlist's own bytes where they are its final text form
    // already (ASCII only), else the resolved text.
    struct Address
    {
        bool plain = false;
        QByteArrayView bytes;
        QString resolved;
    };

    std::optional<Address> addressOf(QByteArrayView raw)
    {
        const QByteArrayView v = textscan::trimView(raw);
        if (v.isEmpty())
            return std::nullopt;
        if (isPlainAddress(v))
            return Address{true, v, {}};
        if (std::optional<QString> resolved = M3uParser::resolve(fromUtf8(v), m_base))
            return Address{false, {}, std::move(*resolved)};
        return std::nullopt;
    }

    std::optional<QString> resolveAddress(QByteArrayView raw)
    {
        std::optional<Address> address = addressOf(raw);
        if (!address)
            return std::nullopt;
        return address->plain ? QString::fromLatin1(address->bytes) : std::move(address->resolved);
    }

    // Keyed by the bytes themselves: no text is decoded for a group already known. The reference
    // holds until the next new group.
    const GroupInfo& groupInfo(QByteArrayView group)
    {
        const std::string_view bytes(group.data(), size_t(group.size()));
        if (const auto found = m_groups.find(bytes); found != m_groups.end())
            return found->second;
        const QString label = fromUtf8(group);
        GroupInfo info;
        info.category = label.isEmpty() ? QStringLiteral("Other") : label;
        info.categoryId = categoryIdForLabel(label);
        info.movie = isMovieGroup(group);
        return m_groups.emplace(std::string(bytes), std::move(info)).first->second;
    }

    std::optional<QString> countryCode()
    {
        if (!m_hasCountry)
            return std::nullopt;
        if (!m_lastCountryValid || std::string_view(m_country.data(), size_t(m_country.size())) != m_lastCountry) {
            m_lastCountryCode = ownCopy(normalizedCountryCode(QStringView(fromUtf8(m_country))));
            m_lastCountry.assign(m_country.data(), size_t(m_country.size()));
            m_lastCountryValid = true;
        }
        return m_lastCountryCode;
    }

    void append(const Address& url)
    {
        ++m_collected;
        const Sha256Digest digest = url.plain ? sha256(url.bytes) : sha256(url.resolved.toUtf8());
        const DigestKey key = DigestKey::of(digest);

        const std::optional<Address> logo = m_hasLogo ? addressOf(m_logo) : std::nullopt;
        const auto addAddress = [this](const Address& a) {
            return a.plain ? m_texts.addLatin1(a.bytes) : m_texts.add(a.resolved);
        };
        m_idText.resize(idLength(m_sourceId));
        writeId(m_sourceId, digest, m_idText.data());
        const int id = m_texts.add(QStringView(m_idText.data(), m_idText.size()));
        const int name = m_name.isEmpty() ? -1 : m_texts.addUtf8(m_name);
        const int stream = addAddress(url);
        const int logoUrl = logo ? addAddress(*logo) : -1;
        const int epgId = m_hasTvgId ? m_texts.addUtf8(m_tvgId) : -1;
        m_texts.build();
        if (!m_seenIds.insert(key).second)
            return; // the first occurrence of an address stays
        if (m_keepDigests)
            m_digests.push_back(key);

        const GroupInfo& group = groupInfo(m_group);
        MediaItem& item = m_blocks.next();
        item.id = m_texts.take(id);
        item.sourceId = m_sourceId;
        item.name = name < 0 ? unnamed() : m_texts.take(name);
        item.category = group.category;
        item.categoryId = group.categoryId;
        item.streamUrl = m_texts.take(stream);
        item.kind = group.movie || isMovieAddress(*item.streamUrl) ? MediaKind::movie : MediaKind::live;
        item.countryCode = countryCode();
        if (logoUrl >= 0)
            item.logoUrl = m_texts.take(logoUrl);
        if (epgId >= 0)
            item.epgId = m_texts.take(epgId);
        if (!m_headers.isEmpty())
            item.extras.edit().headers = m_headers;
        if (m_hasChannelFields || m_hasDefaults)
            addChannelFields(item);
        m_items.append(m_blocks.pointerTo(item));
    }

    // This scanner's own copy of a country table code (see the constructor).
    std::optional<QString> ownCopy(const std::optional<QString>& code)
    {
        if (!code)
            return code;
        auto [it, added] = m_ownCodes.try_emplace(code->constData());
        if (added)
            it->second = QString(code->constData(), code->size());
        return it->second;
    }

    static const QString& unnamed()
    {
        static const QString text = QStringLiteral("Unnamed channel");
        return text;
    }

    // The 96 bits of digest that make up an item's id.
    struct DigestKey
    {
        quint64 head;
        quint32 tail;

        static DigestKey of(const Sha256Digest& digest)
        {
            DigestKey key{};
            std::memcpy(&key.head, digest.data(), 8);
            std::memcpy(&key.tail, digest.data() + 8, 4);
            return key;
        }
        bool operator==(const DigestKey&) const = default;
    };
    // Digest bits are evenly spread already: the set takes them as the hash, unmixed.
    struct DigestKeyHash
    {
        using is_avalanching = std::true_type;
        size_t operator()(const DigestKey& key) const { return size_t(key.head); }
    };
    // Group bytes are looked up as views, stored as copies.
    struct BytesHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>()(bytes); }
    };

    std::optional<QUrl> m_base;
    const QString m_sourceId;
    std::optional<bool> m_hlsTag; // known already when the text was checked before parsing

    // The pending entry: views into the playlist bytes.
    QByteArrayView m_tvgId, m_country, m_logo, m_group, m_name;
    bool m_hasTvgId = false, m_hasCountry = false, m_hasLogo = false, m_seen = false;
    HeaderList m_headers;
    // Trimmed; empty when not given. Most entries have none of them.
    QByteArrayView m_channelNumber, m_catchupMode, m_catchupDays, m_catchupSource;
    bool m_hasChannelFields = false;

    // The header's catch-up attributes, owned: the entries' defaults.
    struct CatchupDefaults
    {
        OptionalString mode, source;
        OptionalInt days;
    };
    CatchupDefaults m_defaults;
    bool m_hasDefaults = false;
    QByteArray m_lastMode; // entries repeat a few modes: one text each run of them
    QString m_lastModeText;

    qsizetype m_collected = 0;
    QList<MediaItemPtr> m_items;
    boost::unordered_flat_set<DigestKey, DigestKeyHash> m_seenIds; // the addresses seen so far
    ItemBlocks m_blocks;
    PackedTexts m_texts;
    QVarLengthArray<char16_t, 128> m_idText;
    bool m_keepDigests = false;
    std::vector<DigestKey> m_digests; // per item in m_items, when m_keepDigests

    boost::unordered_flat_map<std::string, GroupInfo, BytesHash, std::equal_to<>> m_groups;
    std::string m_lastCountry;
    std::optional<QString> m_lastCountryCode;
    std::unordered_map<const QChar*, QString> m_ownCodes;
    bool m_lastCountryValid = false;
};

Catalog parseChecked(QByteArrayView utf8, const std::optional<QUrl>& base, const QString& sourceId,
                     std::optional<bool> hlsTag = std::nullopt)
{
    PlaylistScanner scanner(base, sourceId);
    scanner.setHlsTag(hlsTag);
    return scanner.run(utf8);
}

// Bytes that are not UTF-8 and do not claim to be (no byte order mark) as UTF-8 read from
// Windows-1254: old Turkish and Western playlists.
std::optional<QByteArray> legacyUtf8(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF") || textscan::isWellFormedUtf8(bytes))
        return std::nullopt;
    return textscan::decodeLegacy(bytes, textscan::LegacyEncoding::windows1254);
}

} // namespace

std::optional<QString> M3uParser::legacyText(QByteArrayView bytes)
{
    if (const std::optional<QByteArray> converted = legacyUtf8(bytes))
        return QString::fromUtf8(*converted);
    return std::nullopt;
}

Catalog M3uParser::parse(QStringView text, const std::optional<QUrl>& base, const QString& sourceId)
{
    if (text.size() > kMaxSize || textscan::utf8LengthOf(text) > kMaxSize)
        fail("The playlist exceeds the 20 MiB limit.");
    return parseChecked(text.toUtf8(), base, sourceId);
}

Catalog M3uParser::parseUtf8(QByteArrayView utf8, const std::optional<QUrl>& base, const QString& sourceId)
{
    // Decoded, the text has at most as many UTF-16 code units as there are bytes; its UTF-8 form
    // grows only where malformed bytes become U+FFFD.
    if (utf8.size() > kMaxSize)
        fail("The playlist exceeds the 20 MiB limit.");
    if (const std::optional<QByteArray> converted = legacyUtf8(utf8)) {
        // Each byte is one character; only the UTF-8 form can outgrow the limit.
        if (converted->size() > kMaxSize)
            fail("The playlist exceeds the 20 MiB limit.");
        return parseUtf8(*converted, base, sourceId);
    }
    std::optional<bool> hlsTag;
    if (utf8.size() > kMaxSize / 3) {
        const TextCheck check = checkTextInTwo(utf8);
        if (check.utf8Length > kMaxSize)
            fail("The playlist exceeds the 20 MiB limit.");
        hlsTag = check.hlsTag;
    }
    return parseChecked(utf8, base, sourceId, hlsTag);
}

Catalog M3uParser::parseFile(QFile& file, const std::optional<QUrl>& base, const QString& sourceId,
                             qsizetype window)
{
    const qint64 size = file.size();
    if (size > kMaxSize)
        fail("The playlist exceeds the 20 MiB limit.");
    const int fd = file.handle();
    if (fd >= 0 && size > window) {
        const FileCheck check = checkFileInTwo(fd, size, window);
        if (check.wellFormed && !check.hlsTag) {
            PlaylistScanner scanner(base, sourceId);
            if (std::optional<Catalog> catalog = scanner.runFile(fd, size, window))
                return std::move(*catalog);
        }
    }
    // Small, not UTF-8, an HLS manifest, a start longer than a window or not a regular file: the
    // whole text, read up to one byte over the limit.
    if (!file.isSequential() && !file.seek(0))
        failRead();
    const QByteArray bytes = file.read(kMaxSize + 1);
    if (file.error() != QFileDevice::NoError)
        failRead();
    return parseUtf8(bytes, base, sourceId);
}

std::optional<QString> M3uParser::resolve(QStringView text, const std::optional<QUrl>& base)
{
    if (isBlank(text))
        return std::nullopt;
    try {
        const QUrl reference(trimmed(text), QUrl::TolerantMode);
        if (!reference.isValid())
            return std::nullopt;
        const QUrl absolute = base ? base->resolved(reference) : reference;
        return uriText(checkedHttpUri(absolute));
    } catch (const SourceException&) {
        return std::nullopt;
    }
}

QHash<QString, QString> M3uParser::attrs(QStringView line)
{
    QHash<QString, QString> out;
    const QByteArray utf8 = line.toUtf8();
    scanAttributes(utf8, [&](QByteArrayView key, QByteArrayView value) {
        out.insert(QString::fromLatin1(key).toLower(), fromUtf8(value));
    });
    return out;
}

QString M3uParser::entryName(QStringView line)
{
    return fromUtf8(entryNameView(line.toUtf8()));
}

void M3uParser::addHeader(HeaderList& headers, QStringView name, QStringView value)
{
    if (name.isEmpty() || value.size() > 8192)
        return;
    for (QChar c : name) {
        if (!isTokenChar(c.unicode()))
            return;
    }
    for (QChar c : value) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return;
    }
    for (const char* reserved : {"host", "content-length", "connection", "transfer-encoding"}) {
        if (name.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return;
    }
    for (auto& [existing, existingValue] : headers) {
        if (existing == name) {
            existingValue = value.toString();
            return;
        }
    }
    headers.append({name.toString(), value.toString()});
}

QString M3uParser::id(const QString& sourceId, QStringView address)
{
    return idFromDigest(sourceId, sha256(address.toUtf8()));
}

} // namespace lumora
