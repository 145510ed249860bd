#include "core/epg_parser.h"

#include "core/catalog_types.h"
#include "core/epg_guide.h"
#include "core/epg_text.h"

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
const char* const kDeclarations = "The guide contains unsupported XML declarations.";
const char* const kInvalid = "The guide is not valid XMLTV.";

[[noreturn]] void fail(const char* message)
{
    throw SourceException(QString::fromLatin1(message));
}

[[noreturn]] void invalid()
{
    fail(kInvalid);
}

enum : unsigned char {
    kNameStart = 1,
    kNameChar = 2,
    kTextStop = 4, // ends a plain run of character data
    kAttrStop = 8, // ends a plain run inside an attribute value
    kSpace = 16,
};

constexpr std::array<unsigned char, 256> makeTable()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        if (start)
            t[c] |= kNameStart | kNameChar;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            t[c] |= kNameChar;
        if (c < 0x20 && c != '\t' && c != '\n')
            t[c] |= kTextStop | kAttrStop; // control characters and CR
        if (c == '<' || c == '&' || c == ']')
            t[c] |= kTextStop;
        if (c == '<' || c == '&' || c == '"' || c == '\'' || c == '\t' || c == '\n')
            t[c] |= kAttrStop;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            t[c] |= kSpace;
    }
    return t;
}

constexpr std::array<unsigned char, 256> kTable = makeTable();

inline bool is(char c, unsigned char cls)
{
    return kTable[static_cast<unsigned char>(c)] & cls;
}

bool isXmlChar(quint32 c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void appendUtf8(std::string& out, quint32 c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

bool startsWith(const char* p, const char* e, std::string_view s)
{
    return size_t(e - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

const char* find(const char* p, const char* e, std::string_view s)
{
    const void* r = memmem(p, size_t(e - p), s.data(), s.size());
    return r ? static_cast<const char*>(r) : nullptr;
}

// "<!ENTITY" in any letter case, anywhere (even in comments or character data).
bool containsEntityDeclaration(const char* p, const char* e)
{
    // Looks for the '!' (rare in a guide) rather than "<!": memchr runs many bytes at a time,
    // a two-byte memmem one.
    for (const char* q = p + 1; q < e;) {
        const char* bang = static_cast<const char*>(std::memchr(q, '!', size_t(e - q)));
        if (!bang)
            return false;
        q = bang + 1;
        if (bang[-1] != '<')
            continue;
        static constexpr char kWord[] = "ENTITY";
        bool hit = e - bang >= 7;
        for (int i = 0; hit && i < 6; ++i)
            hit = (bang[1 + i] & ~0x20) == kWord[i];
        if (hit)
            return true;
    }
    return false;
}

// QString from UTF-8 bytes, trimmed as the runtime trims.
QString trimmedText(const std::string& s)
{
    const QByteArrayView t = textscan::trimView(QByteArrayView(s.data(), qsizetype(s.size())));
    return QString::fromUtf8(t);
}

class GuideScanner
{
public:
    GuideScanner(const char* b, const char* e) : m_p(b), m_e(e) {}

    EpgGuide run()
    {
        if (startsWith(m_p, m_e, "\xEF\xBB\xBF"))
            m_p += 3;
        prolog();
        element();
        content();
        epilog();
        std::stable_sort(m_out.begin(), m_out.end(),
                         [](const EpgProgram& a, const EpgProgram& b) { return a.start < b.start; });
        if (m_openEnded)
            closeOpenEnded();
        return EpgGuide{std::move(m_out), m_cut ? EpgParser::kMaxPrograms : 0};
    }

private:
    enum class Field { none, title, desc };
    struct Capture
    {
        int programme = -1;
        Field field = Field::none;
    };
    struct Frame
    {
        const char* name;
        qsizetype length;
        int programme; // index into m_open when this element is a programme, else -1
        Capture capture;
    };
    struct OpenProgramme
    {
        std::string channel, start, stop, title, desc;
        bool hasTitle = false, hasDesc = false;
    };

    void skipSpace()
    {
        while (m_p < m_e && is(*m_p, kSpace))
            ++m_p;
    }

    // Characters that may not appear in markup-free runs (comments, PIs, CDATA).
    static void checkChars(const char* p, const char* e)
    {
        for (; p < e; ++p) {
            if (is(*p, kTextStop) && *p != '<' && *p != '&' && *p != ']' && *p != '\r')
                invalid();
        }
    }

    std::string_view name()
    {
        const char* b = m_p;
        if (m_p >= m_e || !is(*m_p, kNameStart))
            invalid();
        while (m_p < m_e && is(*m_p, kNameChar))
            ++m_p;
        return std::string_view(b, size_t(m_p - b));
    }

    void prolog()
    {
        const char* docStart = m_p;
        bool doctype = false;
        for (;;) {
            skipSpace();
            if (m_p >= m_e)
                invalid(); // no root element
            if (startsWith(m_p, m_e, "<?")) {
                processingInstruction(docStart);
            } else if (startsWith(m_p, m_e, "<!--")) {
                comment();
            } else if (startsWith(m_p, m_e, "<!DOCTYPE")) {
                if (doctype)
                    invalid();
                doctype = true;
                doctypeDeclaration();
            } else if (*m_p == '<' && m_p + 1 < m_e && is(m_p[1], kNameStart)) {
                return;
            } else {
                invalid();
            }
        }
    }

    void epilog()
    {
        for (;;) {
            skipSpace();
            if (m_p >= m_e)
                return;
            if (startsWith(m_p, m_e, "<?"))
                processingInstruction(nullptr);
            else if (startsWith(m_p, m_e, "<!--"))
                comment();
            else
                invalid();
        }
    }

    // The XML declaration is only allowed before anything but white space.
    void processingInstruction(const char* docStart)
    {
        const char* before = m_p;
        m_p += 2;
        const std::string_view target = name();
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
            if (!docStart)
                invalid();
            for (const char* q = docStart; q < before; ++q) {
                if (!is(*q, kSpace))
                    invalid();
            }
        }
        if (startsWith(m_p, m_e, "?>")) {
            m_p += 2;
            return;
        }
        if (m_p >= m_e || !is(*m_p, kSpace))
            invalid();
        const char* end = find(m_p, m_e, "?>");
        if (!end)
            invalid();
        checkChars(m_p, end);
        m_p = end + 2;
    }

    void comment()
    {
        const char* body = m_p + 4;
        const char* dashes = find(body, m_e, "--");
        if (!dashes || dashes + 2 >= m_e || dashes[2] != '>')
            invalid();
        checkChars(body, dashes);
        m_p = dashes + 3;
    }

    // Nothing in the DTD is used: it is skipped with quoted literals, comments and the internal
    // subset respected.
    void doctypeDeclaration()
    {
        m_p += 9;
        if (m_p >= m_e || !is(*m_p, kSpace))
            invalid();
        skipSpace();
        name();
        bool subset = false;
        while (m_p < m_e) {
            const char c = *m_p;
            if (c == '"' || c == '\'') {
                const void* close = std::memchr(m_p + 1, c, size_t(m_e - m_p - 1));
                if (!close)
                    invalid();
                m_p = static_cast<const char*>(close) + 1;
            } else if (startsWith(m_p, m_e, "<!--")) {
                comment();
            } else if (c == '[' && !subset) {
                subset = true;
                ++m_p;
            } else if (c == ']' && subset) {
                subset = false;
                ++m_p;
            } else if (c == '>' && !subset) {
                ++m_p;
                return;
            } else {
                if (is(c, kTextStop) && c != '<' && c != '&' && c != ']' && c != '\r')
                    invalid();
                ++m_p;
            }
        }
        invalid();
    }

    // At '&': decodes one reference into out (when given). An '&' that does not start a complete
    // reference is the character itself: real guides carry "Sport & More" unescaped, and one such
    // name must not cost the whole guide. Named references other than the five predefined ones
    // (declared, maybe, in a DTD we never read) are kept as written.
    void reference(std::string* out)
    {
        const char* b = m_p;
        const char* q = b + 1;
        if (q < m_e && *q == '#') {
            ++q;
            int base = 10;
            if (q < m_e && *q == 'x') {
                base = 16;
                ++q;
            }
            quint32 cp = 0;
            int digits = 0;
            bool tooLarge = false;
            for (; q < m_e; ++q, ++digits) {
                const char c = *q;
                int d;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                    d = (c | 0x20) - 'a' + 10;
                else
                    break;
                cp = cp * quint32(base) + quint32(d);
                tooLarge = tooLarge || cp > 0x10FFFF;
                if (tooLarge)
                    cp = 0x110000; // stays out of range without overflowing
            }
            if (q >= m_e || *q != ';' || digits == 0)
                return literalAmpersand(out);
            if (tooLarge || !isXmlChar(cp))
                invalid(); // a complete reference to a character XML does not allow
            m_p = q + 1;
            if (out)
                appendUtf8(*out, cp);
            return;
        }
        if (q >= m_e || !is(*q, kNameStart))
            return literalAmpersand(out);
        const char* nameBegin = q;
        while (q < m_e && is(*q, kNameChar))
            ++q;
        if (q >= m_e || *q != ';')
            return literalAmpersand(out);
        const std::string_view n(nameBegin, size_t(q - nameBegin));
        m_p = q + 1;
        const char* replacement = nullptr;
        if (n == "lt")
            replacement = "<";
        else if (n == "gt")
            replacement = ">";
        else if (n == "amp")
            replacement = "&";
        else if (n == "apos")
            replacement = "'";
        else if (n == "quot")
            replacement = "\"";
        if (out) {
            if (replacement)
                out->append(replacement);
            else
                out->append(b, size_t(m_p - b));
        }
    }

    void literalAmpersand(std::string* out)
    {
        ++m_p;
        if (out)
            out->push_back('&');
    }

    std::string* target(const Capture& c)
    {
        if (c.programme < 0)
            return nullptr;
        OpenProgramme& p = m_open[size_t(c.programme)];
        return c.field == Field::title ? &p.title : &p.desc;
    }

    // At '<' + name start.
    void element()
    {
        ++m_p;
        const std::string_view tag = name();
        const Frame* parent = m_stack.empty() ? nullptr : &m_stack.back();
        if (!parent && tag != "tv")
            invalid(); // well-formed, but an HTML page or a feed rather than a guide
        Frame frame{tag.data(), qsizetype(tag.size()), -1, parent ? parent->capture : Capture{}};
        if (parent && parent->programme >= 0) {
            OpenProgramme& owner = m_open[size_t(parent->programme)];
            if (tag == "title" && !owner.hasTitle) {
                owner.hasTitle = true;
                frame.capture = {parent->programme, Field::title};
            } else if (tag == "desc" && !owner.hasDesc) {
                owner.hasDesc = true;
                frame.capture = {parent->programme, Field::desc};
            }
        }
        const bool programme = tag == "programme";
        if (programme) {
            frame.programme = int(m_openCount);
            if (m_open.size() <= m_openCount)
                m_open.emplace_back();
            OpenProgramme& p = m_open[m_openCount++];
            p.channel.clear();
            p.start.clear();
            p.stop.clear();
            p.title.clear();
            p.desc.clear();
            p.hasTitle = p.hasDesc = false;
        }

        m_attrNames.clear();
        bool empty = false;
        for (;;) {
            const char* ws = m_p;
            skipSpace();
            if (m_p >= m_e)
                invalid();
            if (*m_p == '>') {
                ++m_p;
                break;
            }
            if (*m_p == '/') {
                if (m_p + 1 >= m_e || m_p[1] != '>')
                    invalid();
                m_p += 2;
                empty = true;
                break;
            }
            if (m_p == ws)
                invalid(); // attributes are separated by white space
            const std::string_view attr = name();
            for (const std::string_view& seen : m_attrNames) {
                if (seen == attr)
                    invalid();
            }
            m_attrNames.push_back(attr);
            skipSpace();
            if (m_p >= m_e || *m_p != '=')
                invalid();
            ++m_p;
            skipSpace();
            std::string* out = nullptr;
            if (programme) {
                OpenProgramme& p = m_open[size_t(frame.programme)];
                if (attr == "channel")
                    out = &p.channel;
                else if (attr == "start")
                    out = &p.start;
                else if (attr == "stop")
                    out = &p.stop;
            }
            attributeValue(out);
        }

        if (empty) {
            if (programme)
                finishProgramme();
        } else {
            m_stack.push_back(frame);
        }
    }

    void attributeValue(std::string* out)
    {
        if (m_p >= m_e || (*m_p != '"' && *m_p != '\''))
            invalid();
        const char quote = *m_p++;
        for (;;) {
            const char* run = m_p;
            while (m_p < m_e && !is(*m_p, kAttrStop))
                ++m_p;
            if (out)
                out->append(run, size_t(m_p - run));
            if (m_p >= m_e)
                invalid();
            const char c = *m_p;
            if (c == quote) {
                ++m_p;
                return;
            }
            if (c == '"' || c == '\'') {
                if (out)
                    out->push_back(c);
                ++m_p;
            } else if (c == '&') {
                reference(out);
            } else if (c == '\t' || c == '\n' || c == '\r') {
                // Attribute-value normalisation: each line break or tab is one space.
                if (out)
                    out->push_back(' ');
                ++m_p;
                if (c == '\r' && m_p < m_e && *m_p == '\n')
                    ++m_p;
            } else {
                invalid(); // '<' or a control character
            }
        }
    }

    void content()
    {
        while (!m_stack.empty()) {
            std::string* out = target(m_stack.back().capture);
            for (;;) {
                const char* run = m_p;
                while (m_p < m_e && !is(*m_p, kTextStop))
                    ++m_p;
                if (out)
                    out->append(run, size_t(m_p - run));
                if (m_p >= m_e)
                    invalid(); // unclosed element
                const char c = *m_p;
                if (c == '<')
                    break;
                if (c == '&') {
                    reference(out);
                } else if (c == ']') {
                    if (startsWith(m_p, m_e, "]]>"))
                        invalid();
                    if (out)
                        out->push_back(']');
                    ++m_p;
                } else if (c == '\r') {
                    if (out)
                        out->push_back('\n');
                    ++m_p;
                    if (m_p < m_e && *m_p == '\n')
                        ++m_p;
                } else {
                    invalid();
                }
            }
            // Markup.
            if (m_p + 1 < m_e && m_p[1] == '/') {
                endTag();
            } else if (startsWith(m_p, m_e, "<!--")) {
                comment();
            } else if (startsWith(m_p, m_e, "<![CDATA[")) {
                const char* body = m_p + 9;
                const char* end = find(body, m_e, "]]>");
                if (!end)
                    invalid();
                checkChars(body, end);
                if (out) {
                    for (const char* q = body; q < end; ++q) {
                        if (*q == '\r') {
                            out->push_back('\n');
                            if (q + 1 < end && q[1] == '\n')
                                ++q;
                        } else {
                            out->push_back(*q);
                        }
                    }
                }
                m_p = end + 3;
            } else if (startsWith(m_p, m_e, "<?")) {
                processingInstruction(nullptr);
            } else if (m_p + 1 < m_e && is(m_p[1], kNameStart)) {
                element();
            } else {
                invalid();
            }
        }
    }

    void endTag()
    {
        m_p += 2;
        const std::string_view tag = name();
        const Frame frame = m_stack.back();
        if (tag != std::string_view(frame.name, size_t(frame.length)))
            invalid();
        skipSpace();
        if (m_p >= m_e || *m_p != '>')
            invalid();
        ++m_p;
        m_stack.pop_back();
        if (frame.programme >= 0)
            finishProgramme();
    }

    // Closes the innermost open programme; keeps it when it is usable and the cap is not reached,
    // and notes when a usable one is left out because of the cap.
    void finishProgramme()
    {
        OpenProgramme& p = m_open[--m_openCount];
        if (m_cut || p.channel.empty())
            return;
        QString title = trimmedText(p.title);
        if (title.isEmpty())
            return;
        const auto start = parseXmltvTime(QByteArrayView(p.start.data(), qsizetype(p.start.size())));
        if (!start)
            return;
        // `stop` is optional: without it the programme runs until the channel's next one starts.
        const QByteArrayView stopText = textscan::trimView(QByteArrayView(p.stop.data(), qsizetype(p.stop.size())));
        Millis stop = kOpenEnded;
        if (!stopText.isEmpty()) {
            const auto parsed = parseXmltvTime(stopText);
            if (!parsed || *start >= *parsed)
                return;
            stop = *parsed;
        }
        if (m_out.size() >= EpgParser::kMaxPrograms) {
            m_cut = true;
            return;
        }
        m_openEnded += stop == kOpenEnded;
        m_out.append(EpgProgram{QString::fromUtf8(p.channel.data(), qsizetype(p.channel.size())), std::move(title),
                                trimmedText(p.desc), *start, stop});
    }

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
            if (next.stop == kOpenEnded)
                waiting[next.channelId].push_back(i);
        }
        m_out.removeIf([](const EpgProgram& p) { return p.stop == kOpenEnded; });
    }

    static constexpr Millis kOpenEnded = std::numeric_limits<Millis>::min();

    const char* m_p;
    const char* const m_e;
    std::vector<Frame> m_stack;
    std::vector<OpenProgramme> m_open;
    size_t m_openCount = 0;
    std::vector<std::string_view> m_attrNames;
    QList<EpgProgram> m_out;
    qsizetype m_openEnded = 0;
    bool m_cut = false;
};

EpgGuide parseChecked(QByteArrayView utf8)
{
    const char* b = utf8.data();
    const char* e = b + utf8.size();
    if (containsEntityDeclaration(b, e))
        fail(kDeclarations);
    return GuideScanner(b, e).run();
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
    const char* p = doc.data();
    const char* e = p + doc.size();
    while (p < e && is(*p, kSpace))
        ++p;
    if (!startsWith(p, e, "<?xml") || e - p < 6 || !is(p[5], kSpace))
        return std::nullopt;
    const char* close = find(p, std::min(e, p + 1024), "?>");
    if (!close)
        return std::nullopt;
    const char* at = find(p, close, "encoding");
    if (!at)
        return std::nullopt;
    at += 8;
    while (at < close && is(*at, kSpace))
        ++at;
    if (at >= close || *at != '=')
        return std::nullopt;
    ++at;
    while (at < close && is(*at, kSpace))
        ++at;
    if (at >= close || (*at != '"' && *at != '\''))
        return std::nullopt;
    const char quote = *at++;
    const void* end = std::memchr(at, quote, size_t(close - at));
    if (!end)
        return std::nullopt;
    return textscan::legacyEncodingNamed(QByteArrayView(at, static_cast<const char*>(end) - at));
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
