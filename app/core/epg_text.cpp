/*
 * Checks bytes for valid UTF-8 and turns single-byte Western or Turkish text into UTF-8. A
 * declared encoding name goes through legacyEncodingNamed, and its result tells decodeLegacy how
 * to read the bytes; decodeLegacy asks legacyChar for the character of each byte from 0x80 up and
 * encodes it. The functions share constant tables but no changing state.
 */
#include "core/epg_text.h"

#include <simdjson.h>

#include <array>
#include <string_view>

namespace lumora::textscan {

bool isWellFormedUtf8(QByteArrayView bytes)
{
    return simdjson::validate_utf8(bytes.data(), size_t(bytes.size()));
}

namespace {

// 0x80–0x9F of Windows-1252; the holes keep their control characters.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t legacyChar(unsigned char b, LegacyEncoding encoding)
{
    if (b >= 0x80 && b < 0xA0) {
        // Windows-1254 leaves Ž and ž out.
        if (encoding == LegacyEncoding::windows1254 && (b == 0x8E || b == 0x9E))
            return b;
        // The table starts at 0x80, so byte 0x99 reads entry 25, U+2122.
        return kWindows1252High[b - 0x80];
    }
    if (encoding == LegacyEncoding::windows1254) {
        switch (b) {
        case 0xD0: return 0x011E; // Ğ
        case 0xDD: return 0x0130; // İ
        case 0xDE: return 0x015E; // Ş
        case 0xF0: return 0x011F; // ğ
        case 0xFD: return 0x0131; // ı
        case 0xFE: return 0x015F; // ş
        default: break;
        }
    }
    // Any other byte has the same number as its character, as in ISO-8859-1.
    return b;
}

} // namespace

std::optional<LegacyEncoding> legacyEncodingNamed(QByteArrayView name)
{
    static constexpr std::string_view k1252[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1",
                                                 "l1", "windows-1252", "cp1252", "x-cp1252"};
    static constexpr std::string_view k1254[] = {"iso-8859-9", "iso8859-9", "iso_8859-9", "latin5", "latin-5",
                                                 "l5", "windows-1254", "cp1254", "x-cp1254"};
    // equalsLower folds the case of `name` alone, so entries in both tables must be written in
    // lower case.
    for (std::string_view n : k1252) {
        if (equalsLower(name, n))
            return LegacyEncoding::windows1252;
    }
    for (std::string_view n : k1254) {
        if (equalsLower(name, n))
            return LegacyEncoding::windows1254;
    }
    return std::nullopt;
}

QByteArray decodeLegacy(QByteArrayView bytes, LegacyEncoding encoding)
{
    qsizetype high = 0;
    for (const char c : bytes)
        high += static_cast<unsigned char>(c) >= 0x80;
    if (high == 0)
        return bytes.toByteArray();
    QByteArray out;
    // A high byte grows to three bytes at most: 10 bytes with 2 high ones reserve 14.
    out.reserve(bytes.size() + 2 * high);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
            continue;
        }
        const char16_t u = legacyChar(b, encoding);
        // legacyChar gives no surrogates and nothing above U+FFFF, so two or three bytes suffice:
        // 0xFC becomes C3 BC.
        if (u < 0x800) {
            out.push_back(char(0xC0 | (u >> 6)));
            out.push_back(char(0x80 | (u & 0x3F)));
        } else {
            // U+20AC becomes E2 82 AC.
            out.push_back(char(0xE0 | (u >> 12)));
            out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(char(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

} // namespace lumora::textscan
