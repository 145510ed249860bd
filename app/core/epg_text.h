#pragma once

// Byte-level text helpers shared by the guide and playlist parsers. Both parsers work on UTF-8
// bytes so that a 20 MiB input is never widened to UTF-16 as a whole.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <cstring>
#include <optional>
#include <string_view>

namespace lumora::textscan {

// The regular-expression class `\s` of the original runtime (no U+0085, unlike its trim).
constexpr bool isRegexSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The original runtime's trim set: `\s` plus U+0085.
constexpr bool isTrimSpace(char32_t c)
{
    return isRegexSpace(c) || c == 0x85;
}

// Decodes one well-formed UTF-8 sequence at p (< e); returns its length, or 0 when the bytes there
// are not a complete, shortest-form scalar value.
inline int decodeUtf8(const char* p, const char* e, char32_t& out)
{
    const auto b0 = static_cast<unsigned char>(*p);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    auto cont = [&](int i) { return p + i < e && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
        out = char32_t(b0 & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
        const char32_t c = char32_t(b0 & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            return 0;
        out = c;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        const char32_t c = char32_t(b0 & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
                           char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        if (c < 0x10000 || c > 0x10FFFF)
            return 0;
        out = c;
        return 4;
    }
    return 0;
}

// Whether every sequence in `bytes` is complete, in shortest form and no surrogate (what
// decodeUtf8 accepts), checked many bytes at a time.
bool isWellFormedUtf8(QByteArrayView bytes);

// Whether `text` is `lower` apart from the case of ASCII letters (`lower` is written in lower case).
inline bool equalsLower(QByteArrayView text, std::string_view lower)
{
    if (size_t(text.size()) != lower.size())
        return false;
    for (size_t i = 0; i < lower.size(); ++i) {
        char c = text[qsizetype(i)];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != lower[i])
            return false;
    }
    return true;
}

// The single-byte encodings old guides declare and old Turkish or Western playlists are written
// in. ISO-8859-1 and ISO-8859-9 are read as their Windows supersets, as browsers do: they differ
// only in 0x80–0x9F, which the ISO forms leave to control characters nobody writes in text.
enum class LegacyEncoding { windows1252, windows1254 };

// The encoding a name such as "ISO-8859-1", "latin5" or "Windows-1254" stands for (any letter
// case), or none for UTF-8, US-ASCII and names not listed.
std::optional<LegacyEncoding> legacyEncodingNamed(QByteArrayView name);

// `bytes` in the given encoding as UTF-8. Every byte is one character, so the result is at most
// three times as long; an all-ASCII input comes back unchanged.
QByteArray decodeLegacy(QByteArrayView bytes, LegacyEncoding encoding);

// Length in bytes of the UTF-8 text that decoding `bytes` with replacement characters and
// encoding the result again would give (each malformed byte becomes U+FFFD, three bytes).
inline qsizetype utf8LengthAfterReplacement(QByteArrayView bytes)
{
    // Nearly every input is well formed; the byte-by-byte count is for the rest.
    if (isWellFormedUtf8(bytes))
        return bytes.size();
    const char* p = bytes.data();
    const char* e = p + bytes.size();
    qsizetype growth = 0;
    while (p < e) {
        // ASCII runs 8 bytes at a time.
        while (e - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == e)
            break;
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        char32_t c;
        const int n = decodeUtf8(p, e, c);
        if (n == 0) {
            growth += 2;
            ++p;
        } else {
            p += n;
        }
    }
    return bytes.size() + growth;
}

// Length in bytes of the UTF-8 form of a UTF-16 text (an unpaired surrogate counts two bytes;
// that only matters within a byte or two of a limit).
inline qsizetype utf8LengthOf(QStringView text)
{
    qsizetype n = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        n += 1 + (c >= 0x80) + (c >= 0x800) - (c >= 0xD800 && c <= 0xDFFF);
    }
    return n;
}

// Index just past trailing / first index after leading trim white space of [b, e) in UTF-8.
inline const char* skipTrimSpace(const char* p, const char* e)
{
    while (p < e) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            if (!isTrimSpace(b))
                break;
            ++p;
            continue;
        }
        char32_t c;
        const int n = decodeUtf8(p, e, c);
        if (n == 0 || !isTrimSpace(c))
            break;
        p += n;
    }
    return p;
}

inline const char* backTrimSpace(const char* b, const char* e)
{
    while (e > b) {
        const auto last = static_cast<unsigned char>(e[-1]);
        if (last < 0x80) {
            if (!isTrimSpace(last))
                break;
            --e;
            continue;
        }
        // Find the start of the last sequence (at most 4 bytes back).
        const char* s = e - 1;
        while (s > b && e - s < 4 && (static_cast<unsigned char>(*s) & 0xC0) == 0x80)
            --s;
        char32_t c;
        if (decodeUtf8(s, e, c) != e - s || !isTrimSpace(c))
            break;
        e = s;
    }
    return e;
}

// The runtime's trim on UTF-8 bytes.
inline QByteArrayView trimView(QByteArrayView v)
{
    const char* b = skipTrimSpace(v.data(), v.data() + v.size());
    const char* e = backTrimSpace(b, v.data() + v.size());
    return QByteArrayView(b, e - b);
}

} // namespace lumora::textscan
