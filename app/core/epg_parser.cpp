#include "core/epg_parser.h"

#include "core/catalog_types.h"
#include "core/epg_guide.h"
#include "core/epg_text.h"
#include "core/guide_scanner.h"

#include <zlib.h>

#include <QHash>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lumora {

// --- XMLTV time ----------------------------------------------------------------------------------

namespace {

constexpr bool isDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

// `^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})?(?:\s*(Z|[+-]\d{4}))?$` on an already trimmed
// text: XMLTV lets a time leave out its trailing parts, and grabbers do leave out the seconds.
template <typename Ch> std::optional<Millis> xmltvTimeCore(const Ch* p, qsizetype n)
{
    qsizetype digits = 0;
    while (digits < n && digits < 15 && isDigit(char32_t(p[digits])))
        ++digits;
    if (digits != 12 && digits != 14)
        return std::nullopt;
    auto num = [&](int at, int width) {
        int v = 0;
        for (int i = 0; i < width; ++i)
            v = v * 10 + int(p[at + i] - '0');
        return v;
    };
    const int year = num(0, 4), month = num(4, 2), day = num(6, 2);
    const int hour = num(8, 2), minute = num(10, 2), second = digits == 14 ? num(12, 2) : 0;

    int offsetMinutes = 0;
    qsizetype i = digits;
    if (i < n) {
        while (i < n && textscan::isRegexSpace(char32_t(p[i])))
            ++i;
        if (i + 1 == n && p[i] == 'Z') {
            // UTC
        } else if (i + 5 == n && (p[i] == '+' || p[i] == '-')) {
            for (int k = 1; k <= 4; ++k) {
                if (!isDigit(char32_t(p[i + k])))
                    return std::nullopt;
            }
            const int zh = int(p[i + 1] - '0') * 10 + int(p[i + 2] - '0');
            const int zm = int(p[i + 3] - '0') * 10 + int(p[i + 4] - '0');
            if (zh > 23 || zm > 59)
                return std::nullopt;
            offsetMinutes = (p[i] == '+' ? 1 : -1) * (zh * 60 + zm);
        } else {
            return std::nullopt;
        }
    }

    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap))
        return std::nullopt;
    const Millis ms = daysFromCivil(year, month, day) * 86'400'000LL + hour * 3'600'000LL +
                      minute * 60'000LL + second * 1000LL;
    return ms - Millis(offsetMinutes) * 60'000;
}

} // namespace

std::optional<Millis> parseXmltvTime(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && textscan::isTrimSpace(text[b].unicode()))
        ++b;
    while (e > b && textscan::isTrimSpace(text[e - 1].unicode()))
        --e;
    return xmltvTimeCore(reinterpret_cast<const char16_t*>(text.utf16()) + b, e - b);
}

std::optional<Millis> parseXmltvTime(QByteArrayView utf8)
{
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return parseXmltvTime(QStringView(QString::fromUtf8(utf8)));
    }
    const QByteArrayView t = textscan::trimView(utf8);
    return xmltvTimeCore(t.data(), t.size());
}

// --- guide scanner -------------------------------------------------------------------------------

namespace {

const char* const kTooLarge = "The guide exceeds the 20 MiB limit.";

using guidescan::fail;
using guidescan::invalid;

// The whole-document reading: programmes as a list, sorted by start, at most kMaxPrograms.
class ListSink final : public guidescan::Sink
{
public:
    void programme(QByteArrayView channel, QByteArrayView title, QByteArrayView desc, Millis start,
                   Millis stop) override
    {
        if (m_cut)
            return;
        if (m_out.size() >= EpgParser::kMaxPrograms) {
            m_cut = true;
            return;
        }
        m_openEnded += stop == guidescan::kOpenEnded;
        m_out.append(EpgProgram{QString::fromUtf8(channel), QString::fromUtf8(title), QString::fromUtf8(desc), start, stop});
    }

    EpgGuide take()
    {
        std::stable_sort(m_out.begin(), m_out.end(),
                         [](const EpgProgram& a, const EpgProgram& b) { return a.start < b.start; });
        if (m_openEnded)
            closeOpenEnded();
        return EpgGuide{std::move(m_out), m_cut ? EpgParser::kMaxPrograms : 0};
    }

private:
    // On the start-sorted list: each programme without a stop ends where the next later-starting
    // programme of its channel starts; a channel's last one has no end and is dropped.
    void closeOpenEnded()
    {
        QHash<QString, std::vector<qsizetype>> waiting; // channel → open programmes, by start
        for (qsizetype i = 0; i < m_out.size(); ++i) {
            const EpgProgram& next = m_out[i];
            const auto it = waiting.find(next.channelId);
            if (it != waiting.end()) {
                std::vector<qsizetype>& open = *it;
                // All waiting ones start no later than `next`; those starting earlier end here.
                std::erase_if(open, [&](qsizetype j) {
                    if (m_out[j].start >= next.start)
                        return false;
                    m_out[j].stop = next.start;
                    return true;
                });
            }
            if (next.stop == guidescan::kOpenEnded)
                waiting[next.channelId].push_back(i);
        }
        m_out.removeIf([](const EpgProgram& p) { return p.stop == guidescan::kOpenEnded; });
    }

    QList<EpgProgram> m_out;
    qsizetype m_openEnded = 0;
    bool m_cut = false;
};

EpgGuide parseChecked(QByteArrayView utf8)
{
    const char* b = utf8.data();
    const char* e = b + utf8.size();
    if (guidescan::containsEntityDeclaration(b, e))
        fail(guidescan::kDeclarations);
    ListSink sink;
    guidescan::Scanner(sink).scan(b, e, true);
    return sink.take();
}

// Given UTF-8 bytes: the size checks, then the scan.
EpgGuide readUtf8(QByteArrayView utf8)
{
    // Decoded, the text has at most as many UTF-16 code units as there are bytes; its UTF-8 form
    // grows only where malformed bytes become U+FFFD.
    if (utf8.size() > EpgParser::kMaxSize)
        fail(kTooLarge);
    if (utf8.size() > EpgParser::kMaxSize / 3 && textscan::utf8LengthAfterReplacement(utf8) > EpgParser::kMaxSize)
        fail(kTooLarge);
    return parseChecked(utf8);
}

// The legacy encoding named by the XML declaration at the start of `doc`, if any. A byte order
// mark means UTF-8 whatever the declaration says.
std::optional<textscan::LegacyEncoding> declaredEncoding(QByteArrayView doc)
{
    const QByteArrayView name = guidescan::declaredEncodingName(doc);
    if (name.isEmpty())
        return std::nullopt;
    return textscan::legacyEncodingNamed(name);
}

// Guide bytes as they were sent, not compressed.
EpgGuide readDocument(QByteArrayView bytes)
{
    if (const auto encoding = declaredEncoding(bytes)) {
        if (bytes.size() > EpgParser::kMaxSize) // each byte is at least one code unit
            fail(kTooLarge);
        return readUtf8(textscan::decodeLegacy(bytes, *encoding));
    }
    return readUtf8(bytes);
}

} // namespace

QList<EpgProgram> EpgParser::parse(QStringView text)
{
    if (text.size() > kMaxSize)
        fail(kTooLarge);
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxSize)
        fail(kTooLarge);
    return parseChecked(utf8).programs;
}

QList<EpgProgram> EpgParser::parseUtf8(QByteArrayView utf8)
{
    return readUtf8(utf8).programs;
}

QList<EpgProgram> EpgParser::parseBytes(QByteArrayView bytes)
{
    return readGuide(bytes).programs;
}

EpgGuide readGuide(QByteArrayView bytes)
{
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1F || static_cast<unsigned char>(bytes[1]) != 0x8B)
        return readDocument(bytes);

    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        invalid();
    QByteArray out;
    out.resize(std::min<qsizetype>(EpgParser::kMaxSize + 1, std::max<qsizetype>(bytes.size() * 4, 1 << 16)));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = uInt(bytes.size());
    qsizetype produced = 0;
    bool tooLarge = false, broken = false;
    for (;;) {
        if (produced == out.size()) {
            if (produced > EpgParser::kMaxSize) {
                tooLarge = true;
                break;
            }
            out.resize(std::min<qsizetype>(EpgParser::kMaxSize + 1, out.size() * 2));
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = uInt(out.size() - produced);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced = out.size() - qsizetype(zs.avail_out);
        if (rc == Z_STREAM_END) {
            // Concatenated members continue; anything else after the stream is ignored.
            if (zs.avail_in >= 2 && zs.next_in[0] == 0x1F && zs.next_in[1] == 0x8B) {
                inflateReset(&zs);
                continue;
            }
            break;
        }
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
            broken = true; // truncated
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            broken = true;
            break;
        }
    }
    inflateEnd(&zs);
    if (tooLarge || produced > EpgParser::kMaxSize)
        fail(kTooLarge);
    if (broken)
        invalid();
    out.truncate(produced);
    return readDocument(out);
}

} // namespace lumora
