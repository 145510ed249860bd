/*
 * Reads JSON text into JsonValue trees and writes them back as compact UTF-8. Both parseJson
 * overloads run the same recursive-descent Parser, over bytes or UTF-16 units; it moves one cursor
 * forward and stops at the first error. The JsonValue accessors do not fail on a wrong type: they
 * return a fallback or a shared empty value, so lookups can be chained. JsonWriter appends to one
 * buffer and places commas from a stack of open containers, with appendJsonString and
 * doubleTextForm supplying the text of strings and doubles.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <QHash>

namespace lumora {

namespace {
// The accessors below return references; these give them something lasting to refer to when the
// type does not match or a member is missing.
const QString kEmptyString;
const JsonArray kEmptyArray;
const JsonObject kEmptyObject;
const JsonValue kNullValue;
} // namespace

// No truthiness: a number or string, even 1 or "true", gives the fallback.
bool JsonValue::toBool(bool fallback) const
{
    if (auto* b = std::get_if<bool>(&m_value))
        return *b;
    return fallback;
}

qint64 JsonValue::toInt(qint64 fallback) const
{
    if (auto* i = std::get_if<qint64>(&m_value))
        return *i;
    return fallback;
}

// Accepts integers too; beyond 2^53 in magnitude the conversion may round.
double JsonValue::toDouble(double fallback) const
{
    if (auto* i = std::get_if<qint64>(&m_value))
        return double(*i);
    if (auto* d = std::get_if<double>(&m_value))
        return *d;
    return fallback;
}

const QString& JsonValue::toString() const
{
    if (auto* s = std::get_if<QString>(&m_value))
        return *s;
    return kEmptyString;
}

// The reference points into the array this value holds, so keep the value alive while using it.
const JsonArray& JsonValue::array() const
{
    if (auto* a = std::get_if<std::shared_ptr<const JsonArray>>(&m_value))
        return **a;
    return kEmptyArray;
}

const JsonObject& JsonValue::object() const
{
    if (auto* o = std::get_if<std::shared_ptr<const JsonObject>>(&m_value))
        return **o;
    return kEmptyObject;
}

// Searches the members one after another, so repeated lookups in a large object cost time
// proportional to its size. Null means not an object or no such member; a member whose value is
// JSON null gives a non-null pointer.
const JsonValue* JsonValue::find(QStringView key) const
{
    if (!isObject())
        return nullptr;
    for (const auto& [name, value] : object()) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

// A missing member and a JSON null look the same here; call find() to tell them apart. Because a
// miss yields the shared null value, a second lookup on the result is allowed and misses again.
const JsonValue& JsonValue::operator[](QStringView key) const
{
    const JsonValue* v = find(key);
    return v ? *v : kNullValue;
}

// Types are compared first, so integer 1 and double 1.0 differ. Doubles use the ordinary
// comparison, under which NaN is unequal to itself and -0.0 equals 0.0.
bool JsonValue::operator==(const JsonValue& other) const
{
    if (type() != other.type())
        return false;
    switch (type()) {
    case Type::Null:
        return true;
    case Type::Bool:
        return toBool() == other.toBool();
    case Type::Int:
        return toInt() == other.toInt();
    case Type::Double:
        return toDouble() == other.toDouble();
    case Type::String:
        return toString() == other.toString();
    case Type::Array:
        return array() == other.array();
    case Type::Object:
        return object() == other.object();
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

// Char is unsigned char for UTF-8 input and char16_t for UTF-16. Each parse method starts with m_p
// on the first unit of its construct and, on success, leaves it just past the last one; on failure
// it returns false and the callers pass that up without trying anything else. A Parser serves one
// run, since neither the cursor nor the error is reset.
template <typename Char> class Parser
{
public:
    Parser(const Char* begin, const Char* end, JsonParseOptions options)
        : m_begin(begin), m_p(begin), m_end(end), m_options(options)
    {
    }

    // Expects exactly one value with optional white space around it; empty input fails. The error
    // is filled in on failure and left untouched on success.
    std::optional<JsonValue> run(JsonParseError* error)
    {
        skipSpace();
        JsonValue result;
        if (!parseValue(result, 0)) {
            fillError(error);
            return std::nullopt;
        }
        skipSpace();
        if (m_p != m_end) {
            fail(QStringLiteral("Unexpected content after the JSON value"));
            fillError(error);
            return std::nullopt;
        }
        return result;
    }

private:
    static constexpr bool kUtf8 = sizeof(Char) == 1;

    // The offset counts input units: bytes for UTF-8, 16-bit units for UTF-16.
    void fillError(JsonParseError* error) const
    {
        if (error) {
            error->message = m_error;
            error->offset = m_errorAt - m_begin;
        }
    }

    // Records the message and the current position, keeping the first error if called again. The
    // constant false lets callers write "return fail(...)".
    bool fail(const QString& message)
    {
        if (m_error.isEmpty()) {
            m_error = message;
            m_errorAt = m_p;
        }
        return false;
    }

    // Widens through the unsigned type so that comparisons such as c >= 0x80 would also hold for a
    // signed Char.
    static unsigned unit(Char c) { return unsigned(std::make_unsigned_t<Char>(c)); }

    void skipSpace()
    {
        while (m_p != m_end) {
            const unsigned c = unit(*m_p);
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                ++m_p;
            else
                break;
        }
    }

    // Leaves the cursor at the start of the word on a mismatch. What follows the word is not
    // looked at: "truex" passes here and fails in the caller, which finds an x where it wants a
    // separator or the end.
    bool literal(const char* word)
    {
        const size_t n = std::strlen(word);
        if (size_t(m_end - m_p) < n)
            return fail(QStringLiteral("Unexpected end of input"));
        for (size_t i = 0; i < n; ++i) {
            if (unit(m_p[i]) != unsigned(word[i]))
                return fail(QStringLiteral("Unexpected character"));
        }
        m_p += n;
        return true;
    }

    // The caller has already skipped white space. depth counts the containers around this value:
    // with maxDepth 1, [1] is accepted and [[1]] refused. That limit also bounds the recursion
    // between this method, parseObject and parseArray.
    bool parseValue(JsonValue& out, int depth)
    {
        if (m_p == m_end)
            return fail(QStringLiteral("Unexpected end of input"));
        switch (unit(*m_p)) {
        case '{':
            return parseObject(out, depth + 1);
        case '[':
            return parseArray(out, depth + 1);
        case '"': {
            QString s;
            if (!parseString(s))
                return false;
            out = JsonValue(std::move(s));
            return true;
        }
        case 't':
            if (!literal("true"))
                return false;
            out = JsonValue(true);
            return true;
        case 'f':
            if (!literal("false"))
                return false;
            out = JsonValue(false);
            return true;
        case 'n':
            if (!literal("null"))
                return false;
            out = JsonValue();
            return true;
        // Everything else goes to the number reader, which rejects a unit that cannot start a
        // number. This is also how the ] after a trailing comma in an array is refused.
        default:
            return parseNumber(out);
        }
    }

    bool parseObject(JsonValue& out, int depth)
    {
        if (depth > m_options.maxDepth)
            return fail(QStringLiteral("JSON nesting is too deep"));
        ++m_p; // {
        JsonObject members;
        QHash<QString, size_t> index; // only built for large objects
        skipSpace();
        if (m_p != m_end && unit(*m_p) == '}') {
            ++m_p;
            out = JsonValue(std::move(members));
            return true;
        }
        // A comma leads back to the check for a quote, so {"a":1,} is an error.
        for (;;) {
            skipSpace();
            if (m_p == m_end || unit(*m_p) != '"')
                return fail(QStringLiteral("Expected a member name"));
            QString name;
            if (!parseString(name))
                return false;
            skipSpace();
            if (m_p == m_end || unit(*m_p) != ':')
                return fail(QStringLiteral("Expected ':'"));
            ++m_p;
            skipSpace();
            JsonValue value;
            if (!parseValue(value, depth))
                return false;
            insertMember(members, index, std::move(name), std::move(value));
            skipSpace();
            if (m_p == m_end)
                return fail(QStringLiteral("Unexpected end of input"));
            if (unit(*m_p) == ',') {
                ++m_p;
                continue;
            }
            if (unit(*m_p) == '}') {
                ++m_p;
                break;
            }
            return fail(QStringLiteral("Expected ',' or '}'"));
        }
        out = JsonValue(std::move(members));
        return true;
    }

    // Keeps names unique: a repeated name replaces the earlier value but keeps its place, so
    // {"a":1,"b":2,"a":3} becomes a = 3, b = 2. Small objects are scanned, which avoids building a
    // hash; from 16 members on, the index maps each name to its position.
    static void insertMember(JsonObject& members, QHash<QString, size_t>& index,
                             QString name, JsonValue value)
    {
        constexpr size_t kLinearLimit = 16;
        if (members.size() < kLinearLimit) {
            for (auto& m : members) {
                if (m.first == name) {
                    m.second = std::move(value);
                    return;
                }
            }
        } else {
            // Built once, when the object already has 16 members. The positions stay valid because
            // members are only appended or overwritten, not removed or reordered.
            if (index.isEmpty()) {
                for (size_t i = 0; i < members.size(); ++i)
                    index.insert(members[i].first, i);
            }
            auto it = index.constFind(name);
            if (it != index.constEnd()) {
                members[*it].second = std::move(value);
                return;
            }
            // Must run before the append: the current size is the new member's position, and name
            // is moved from afterwards.
            index.insert(name, members.size());
        }
        members.emplace_back(std::move(name), std::move(value));
    }

    bool parseArray(JsonValue& out, int depth)
    {
        if (depth > m_options.maxDepth)
            return fail(QStringLiteral("JSON nesting is too deep"));
        ++m_p; // [
        JsonArray items;
        skipSpace();
        if (m_p != m_end && unit(*m_p) == ']') {
            ++m_p;
            out = JsonValue(std::move(items));
            return true;
        }
        for (;;) {
            skipSpace();
            JsonValue value;
            if (!parseValue(value, depth))
                return false;
            items.push_back(std::move(value));
            skipSpace();
            if (m_p == m_end)
                return fail(QStringLiteral("Unexpected end of input"));
            if (unit(*m_p) == ',') {
                ++m_p;
                continue;
            }
            if (unit(*m_p) == ']') {
                ++m_p;
                break;
            }
            return fail(QStringLiteral("Expected ',' or ']'"));
        }
        out = JsonValue(std::move(items));
        return true;
    }

    static int hexDigit(unsigned c)
    {
        if (c >= '0' && c <= '9')
            return int(c - '0');
        if (c >= 'a' && c <= 'f')
            return int(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return int(c - 'A' + 10);
        return -1;
    }

    // Runs end at a quote or a backslash. Neither byte occurs inside a multi-byte UTF-8 sequence,
    // so a run does not cut a character in two. UTF-16 units are copied unchanged.
    void appendRun(QString& out, const Char* from, const Char* to)
    {
        if (from == to)
            return;
        if constexpr (kUtf8)
            out.append(QString::fromUtf8(reinterpret_cast<const char*>(from), to - from));
        else
            out.append(reinterpret_cast<const QChar*>(from), to - from);
    }

    // Expects an empty out and the cursor on the opening quote. Text between escapes is gathered
    // as a run and appended in one go; run marks where the current one began.
    bool parseString(QString& out)
    {
        ++m_p; // opening quote
        const Char* run = m_p;
        bool plainAscii = true;
        while (m_p != m_end) {
            const unsigned c = unit(*m_p);
            if (c == '"') {
                // A UTF-8 string of plain ASCII without escapes needs no decoding, so it is
                // widened directly. An escape clears plainAscii, which sends the rest through
                // appendRun.
                if (out.isEmpty() && plainAscii && kUtf8)
                    out = QString::fromLatin1(reinterpret_cast<const char*>(run), m_p - run);
                else
                    appendRun(out, run, m_p);
                ++m_p;
                return true;
            }
            // JSON requires control characters to be escaped; a raw line break or tab inside a
            // string is an error.
            if (c < 0x20)
                return fail(QStringLiteral("Control character in string"));
            if (c >= 0x80)
                plainAscii = false;
            if (c != '\\') {
                ++m_p;
                continue;
            }
            appendRun(out, run, m_p);
            plainAscii = false;
            ++m_p;
            if (m_p == m_end)
                return fail(QStringLiteral("Unexpected end of input"));
            const unsigned e = unit(*m_p++);
            switch (e) {
            case '"': out.append(QLatin1Char('"')); break;
            case '\\': out.append(QLatin1Char('\\')); break;
            case '/': out.append(QLatin1Char('/')); break;
            case 'b': out.append(QChar(0x08)); break;
            case 'f': out.append(QChar(0x0C)); break;
            case 'n': out.append(QChar(0x0A)); break;
            case 'r': out.append(QChar(0x0D)); break;
            case 't': out.append(QChar(0x09)); break;
            // Each escape adds one UTF-16 unit, so the two halves of a surrogate pair join by
            // themselves: d83d followed by de00 gives U+1F600.
            case 'u': {
                if (m_end - m_p < 4)
                    return fail(QStringLiteral("Unexpected end of input"));
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = hexDigit(unit(m_p[i]));
                    if (d < 0)
                        return fail(QStringLiteral("Invalid \\u escape"));
                    code = code * 16 + unsigned(d);
                }
                m_p += 4;
                // Lone surrogates are kept as they are, as the original runtime does.
                out.append(QChar(char16_t(code)));
                break;
            }
            default:
                return fail(QStringLiteral("Invalid escape"));
            }
            // The next run starts after the escape; otherwise its characters would be copied a
            // second time.
            run = m_p;
        }
        return fail(QStringLiteral("Unterminated string"));
    }

    // Checks the JSON grammar by hand before converting, so a leading plus sign or a bare ".5" is
    // refused. Text without fraction or exponent becomes an integer if it fits 64 bits, and a
    // double otherwise: 9223372036854775808, one above the maximum, is stored as a double.
    bool parseNumber(JsonValue& out)
    {
        const Char* start = m_p;
        bool integer = true;
        if (m_p != m_end && unit(*m_p) == '-')
            ++m_p;
        if (m_p == m_end)
            return fail(QStringLiteral("Unexpected end of input"));
        // A leading zero stands alone: for 012 only the 0 is taken, and the caller then fails on
        // the 1.
        if (unit(*m_p) == '0') {
            ++m_p;
        } else if (unit(*m_p) >= '1' && unit(*m_p) <= '9') {
            while (m_p != m_end && unit(*m_p) >= '0' && unit(*m_p) <= '9')
                ++m_p;
        } else {
            return fail(QStringLiteral("Unexpected character"));
        }
        if (m_p != m_end && unit(*m_p) == '.') {
            integer = false;
            ++m_p;
            if (m_p == m_end || !(unit(*m_p) >= '0' && unit(*m_p) <= '9'))
                return fail(QStringLiteral("Invalid number"));
            while (m_p != m_end && unit(*m_p) >= '0' && unit(*m_p) <= '9')
                ++m_p;
        }
        if (m_p != m_end && (unit(*m_p) == 'e' || unit(*m_p) == 'E')) {
            integer = false;
            ++m_p;
            if (m_p != m_end && (unit(*m_p) == '+' || unit(*m_p) == '-'))
                ++m_p;
            if (m_p == m_end || !(unit(*m_p) >= '0' && unit(*m_p) <= '9'))
                return fail(QStringLiteral("Invalid number"));
            while (m_p != m_end && unit(*m_p) >= '0' && unit(*m_p) <= '9')
                ++m_p;
        }
        char buffer[64];
        std::string longBuffer;
        const size_t length = size_t(m_p - start);
        const char* text;
        // The digits are copied because from_chars reads char while the input may have 16-bit
        // units. A length of 64 already goes to the string, since the array must keep room for the
        // terminator that strstr needs.
        if (length < sizeof buffer) {
            for (size_t i = 0; i < length; ++i)
                buffer[i] = char(unit(start[i]));
            buffer[length] = '\0';
            text = buffer;
        } else {
            longBuffer.resize(length);
            for (size_t i = 0; i < length; ++i)
                longBuffer[i] = char(unit(start[i]));
            text = longBuffer.data();
        }
        // An integer cannot hold the sign of -0, so this one spelling is kept as a double.
        const bool negativeZero = integer && length == 2 && text[0] == '-' && text[1] == '0';
        if (integer && !negativeZero) {
            qint64 v = 0;
            auto [ptr, ec] = std::from_chars(text, text + length, v);
            if (ec == std::errc() && ptr == text + length) {
                out = JsonValue(v);
                return true;
            }
        }
        // Unlike strtod, from_chars ignores the locale, so the decimal point is a dot everywhere.
        double d = 0;
        auto [ptr, ec] = std::from_chars(text, text + length, d);
        if (ec == std::errc::result_out_of_range) {
            // Overflow reads as infinity and underflow as zero, as the original runtime's reader.
            const bool underflow = std::strstr(text, "e-") || std::strstr(text, "E-");
            const double magnitude = underflow ? 0.0 : INFINITY;
            d = text[0] == '-' ? -magnitude : magnitude;
        } else if (ec != std::errc() || ptr != text + length) {
            return fail(QStringLiteral("Invalid number"));
        }
        out = JsonValue(d);
        return true;
    }

    const Char* m_begin;
    const Char* m_p;
    const Char* m_end;
    JsonParseOptions m_options;
    QString m_error;
    const Char* m_errorAt = nullptr;
};

} // namespace

// Strings are copied out of the input, so it may be released once this returns. A byte order mark
// is not skipped and counts as an unexpected character.
std::optional<JsonValue> parseJson(QByteArrayView utf8, JsonParseError* error,
                                   JsonParseOptions options)
{
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    return Parser<unsigned char>(b, b + utf8.size(), options).run(error);
}

std::optional<JsonValue> parseJson(QStringView text, JsonParseError* error,
                                   JsonParseOptions options)
{
    const auto* b = text.utf16();
    return Parser<char16_t>(b, b + text.size(), options).run(error);
}

// ---------------------------------------------------------------------------------------------
// Text forms

QString doubleTextForm(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits, then laid out like the original runtime: plain decimal for
    // 1e-6 <= |x| < 1e21 (with ".0" when integral), exponent form ("1e+21", "1.5e-7") otherwise.
    char sci[64];
    // For example, 1234.5 comes out as 1.2345e+03: digits 12345 and exponent 3, so four digits
    // stand before the point.
    auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::string s(sci, res.ptr);
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        s.erase(0, 1);
    }
    const size_t ePos = s.find('e');
    std::string mantissa = s.substr(0, ePos);
    const int exponent = std::stoi(s.substr(ePos + 1));
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits.push_back(c);
    }
    std::string out;
    const double magnitude = std::fabs(value);
    // The three layouts by example: 0.00015 has digits 15 and pointPos -3, giving "0." + "000" +
    // "15"; 1500 has digits 15 and pointPos 4, giving "15" + "00" + ".0"; 1234.5 is split inside
    // its digits. The ".0" matters on reading back: without it the parser would make an integer of
    // the value.
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        const int pointPos = exponent + 1; // digits before the point
        if (pointPos <= 0) {
            out = "0." + std::string(size_t(-pointPos), '0') + digits;
        } else if (size_t(pointPos) >= digits.size()) {
            out = digits + std::string(size_t(pointPos) - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, size_t(pointPos)) + "." + digits.substr(size_t(pointPos));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += "e";
        out += exponent >= 0 ? "+" : "-";
        // stoi has already dropped the zero padding, so e-07 is written as e-7.
        out += std::to_string(std::abs(exponent));
    }
    if (negative)
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

// A string on its own is returned bare, without quotes or escapes, whereas strings inside an array
// or object are quoted by the writer. Likewise a lone NaN reads "NaN" but becomes null inside a
// container.
QString jsonTextForm(const JsonValue& value)
{
    switch (value.type()) {
    case JsonValue::Type::Null:
        return QStringLiteral("null");
    case JsonValue::Type::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case JsonValue::Type::Int:
        return QString::number(value.toInt());
    case JsonValue::Type::Double:
        return doubleTextForm(value.toDouble());
    case JsonValue::Type::String:
        return value.toString();
    case JsonValue::Type::Array:
    case JsonValue::Type::Object:
        return QString::fromUtf8(toJsonText(value));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Writer

void appendJsonString(QByteArray& out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    while (p != end) {
        // Printable ASCII needing no escape goes in one step: one append per character was most
        // of the time spent writing a large catalog.
        const char16_t* run = p;
        while (run != end && *run >= 0x20 && *run < 0x80 && *run != '"' && *run != '\\')
            ++run;
        if (run != p) {
            const qsizetype at = out.size();
            out.resize(at + (run - p));
            // The pointer is taken after the resize, which may move the buffer.
            for (char* dst = out.data() + at; p != run; ++p)
                *dst++ = char(*p);
            // The text may end with a run; without this check the next read would go past its end.
            if (p == end)
                break;
        }
        const char16_t c = *p++;
        if (c < 0x80) {
            switch (c) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case 0x08: out.append("\\b", 2); break;
            case 0x09: out.append("\\t", 2); break;
            case 0x0A: out.append("\\n", 2); break;
            case 0x0C: out.append("\\f", 2); break;
            case 0x0D: out.append("\\r", 2); break;
            default:
                if (c < 0x20) {
                    // Control characters without a short form: 0x1F is written as the escape 001f,
                    // its two hex digits taken from the high and low half of the byte.
                    const char esc[6] = {'\\', 'u', '0', '0', hex[(c >> 4) & 0xF], hex[c & 0xF]};
                    out.append(esc, 6);
                } else {
                    out.append(char(c));
                }
            }
            continue;
        }
        char32_t cp = c;
        if (c >= 0xD800 && c <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The second half is consumed here so that it is not written again.
            cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*p) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            cp = 0xFFFD;
        }
        char buf[4];
        int n;
        // Two, three or four bytes by size, six bits in each byte after the first: U+00E9 becomes
        // C3 A9, U+20AC becomes E2 82 AC.
        if (cp < 0x800) {
            buf[0] = char(0xC0 | (cp >> 6));
            buf[1] = char(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            buf[0] = char(0xE0 | (cp >> 12));
            buf[1] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = char(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            buf[0] = char(0xF0 | (cp >> 18));
            buf[1] = char(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = char(0x80 | (cp & 0x3F));
            n = 4;
        }
        out.append(buf, n);
    }
    out.append('"');
}

// Called before every key and value. m_first has one entry per open container, true until its
// first item is written. For {"a":1,"b":2}, key a clears the entry, value 1 follows its key and
// adds nothing, and key b finds false and writes the comma. Outside any container nothing is
// written between values.
void JsonWriter::separate()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (m_first.back())
            m_first.back() = false;
        else
            m_out.append(',');
    }
}

// separate() must come before the push, because the comma belongs to the enclosing container and
// not to the new one.
JsonWriter& JsonWriter::beginObject()
{
    separate();
    m_out.append('{');
    m_first.push_back(true);
    return *this;
}

// Must close the container opened last. Nothing checks the pairing, and popping with none open is
// undefined.
JsonWriter& JsonWriter::endObject()
{
    m_out.append('}');
    m_first.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray()
{
    separate();
    m_out.append('[');
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    m_out.append(']');
    m_first.pop_back();
    return *this;
}

// Sets m_afterKey, so the next value is written without a comma; the caller must follow with
// exactly one value or container.
JsonWriter& JsonWriter::key(QStringView name)
{
    separate();
    appendJsonString(m_out, name);
    m_out.append(':');
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::value(QStringView text)
{
    separate();
    appendJsonString(m_out, text);
    return *this;
}

JsonWriter& JsonWriter::value(qint64 number)
{
    separate();
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
    // cannot run out of room.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, number);
    m_out.append(buf, res.ptr - buf);
    return *this;
}

JsonWriter& JsonWriter::value(double number)
{
    separate();
    if (!std::isfinite(number)) {
        // JSON has no spelling for these; null keeps the document readable.
        m_out.append("null", 4);
        return *this;
    }
    m_out.append(doubleTextForm(number).toLatin1());
    return *this;
}

JsonWriter& JsonWriter::value(bool flag)
{
    separate();
    if (flag)
        m_out.append("true", 4);
    else
        m_out.append("false", 5);
    return *this;
}

JsonWriter& JsonWriter::null()
{
    separate();
    m_out.append("null", 4);
    return *this;
}

// Writes a whole tree by calling itself for nested values, so the call depth follows the nesting.
// Members go out in stored order, which for parsed objects is the order in which names first
// appeared.
JsonWriter& JsonWriter::value(const JsonValue& v)
{
    switch (v.type()) {
    case JsonValue::Type::Null:
        return null();
    case JsonValue::Type::Bool:
        return value(v.toBool());
    case JsonValue::Type::Int:
        return value(v.toInt());
    case JsonValue::Type::Double:
        return value(v.toDouble());
    case JsonValue::Type::String:
        return value(QStringView(v.toString()));
    case JsonValue::Type::Array:
        beginArray();
        for (const auto& item : v.array())
            value(item);
        return endArray();
    case JsonValue::Type::Object:
        beginObject();
        for (const auto& [name, item] : v.object()) {
            key(name);
            value(item);
        }
        return endObject();
    }
    return *this;
}

QByteArray toJsonText(const JsonValue& value)
{
    JsonWriter w;
    w.value(value);
    return w.take();
}

} // namespace lumora
