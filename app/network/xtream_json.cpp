#include "network/xtream_json.h"

#include "network/http_fetch.h"
#include "core/huge_pages.h"

#include <QUrl>

#include <cstring>

namespace lumora::xtream {

namespace {

using simdjson::dom::element_type;

constexpr int kMaxDepth = 512; // the same bound as core/json.h

QString fromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

QString invalidJsonMessage()
{
    return QStringLiteral("The provider returned invalid JSON data.");
}

// --- decoding ------------------------------------------------------------------------------------

bool Document::parse(QByteArray bytes)
{
    // simdjson reads up to SIMDJSON_PADDING bytes past the end; reserve them so the 64 MiB input
    // is not copied once more.
    m_bytes = std::move(bytes);
    const qsizetype size = m_bytes.size();
    if (m_bytes.capacity() - size < qsizetype(simdjson::SIMDJSON_PADDING))
        m_bytes.reserve(size + qsizetype(simdjson::SIMDJSON_PADDING));
    if (m_parser.allocate(size_t(size), kMaxDepth) != simdjson::SUCCESS)
        return false;
    adviseHugePages(m_parser);
    auto result = m_parser.parse(m_bytes.constData(), size_t(size), false);
    if (result.error() != simdjson::SUCCESS)
        return false;
    m_root = result.value_unsafe();
    return true;
}

std::shared_ptr<const Document> Document::decode(QByteArray utf8)
{
    // U+FEFF is EF BB BF; EF is never a continuation byte, so the first occurrence in the bytes is
    // the first U+FEFF of the decoded text.
    const qsizetype bom = utf8.indexOf("\xEF\xBB\xBF");
    if (bom >= 0)
        utf8.remove(bom, 3);

    // The bytes move into the document: a second reference would make the padding reservation
    // copy the whole answer.
    std::shared_ptr<Document> doc(new Document);
    if (doc->parse(std::move(utf8)))
        return doc;
    // The reference reader decides; what it accepts is re-encoded in a form simdjson reads.
    utf8 = std::move(doc->m_bytes);
    JsonParseOptions options;
    options.maxDepth = kMaxDepth;
    const auto value = parseJson(QByteArrayView(utf8), nullptr, options);
    if (!value)
        throw SourceException(invalidJsonMessage());
    doc.reset(new Document);
    if (!doc->parse(toJsonText(*value)))
        throw SourceException(invalidJsonMessage());
    return doc;
}

qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        units += (b & 0xC0) != 0x80;       // one unit per lead byte (or stray byte)
        units += b >= 0xF0 && b <= 0xF4;   // surrogate pair
    }
    return units;
}

// --- reading -------------------------------------------------------------------------------------

std::optional<Element> member(Element object, std::string_view key)
{
    Object o;
    if (object.get_object().get(o) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<Element> found;
    for (auto field : o) {
        if (field.key == key)
            found = field.value;
    }
    return found;
}

JsonValue toJsonValue(Element value)
{
    switch (value.type()) {
    case element_type::NULL_VALUE:
        return JsonValue();
    case element_type::BOOL:
        return JsonValue(value.get_bool().value_unsafe());
    case element_type::INT64:
        return JsonValue(qint64(value.get_int64().value_unsafe()));
    case element_type::UINT64:
        return JsonValue(double(value.get_uint64().value_unsafe()));
    case element_type::DOUBLE:
        return JsonValue(value.get_double().value_unsafe());
    case element_type::STRING:
        return JsonValue(fromUtf8(value.get_string().value_unsafe()));
    case element_type::ARRAY: {
        JsonArray out;
        for (Element e : simdjson::dom::array(value.get_array().value_unsafe()))
            out.push_back(toJsonValue(e));
        return JsonValue(std::move(out));
    }
    case element_type::OBJECT: {
        // Repeated keys keep their first position and take the last value, as json.h does.
        JsonObject out;
        for (auto field : simdjson::dom::object(value.get_object().value_unsafe())) {
            const QString key = fromUtf8(field.key);
            auto it = std::find_if(out.begin(), out.end(), [&](const JsonMember& m) { return m.first == key; });
            if (it != out.end())
                it->second = toJsonValue(field.value);
            else
                out.emplace_back(key, toJsonValue(field.value));
        }
        return JsonValue(std::move(out));
    }
    }
    return JsonValue();
}

QString text(std::optional<Element> value)
{
    if (!value)
        return QString();
    switch (value->type()) {
    case element_type::NULL_VALUE:
        return QString();
    case element_type::STRING:
        return fromUtf8(value->get_string().value_unsafe());
    case element_type::INT64:
        return QString::number(value->get_int64().value_unsafe());
    default:
        return jsonTextForm(toJsonValue(*value));
    }
}

std::optional<QString> nullable(std::optional<Element> value)
{
    QString t = text(value);
    if (t.isEmpty())
        return std::nullopt;
    // Fast path: most texts carry no surrounding white space.
    if (!t.front().isSpace() && !t.back().isSpace() && t.front() != QChar(0xFEFF) &&
        t.back() != QChar(0xFEFF) && t.front() != QChar(0x85) && t.back() != QChar(0x85)) {
        if (t == QLatin1String("null"))
            return std::nullopt;
        return t;
    }
    t = trimmed(t);
    if (t.isEmpty() || t == QLatin1String("null"))
        return std::nullopt;
    return t;
}

std::optional<qint64> readInteger(QStringView raw)
{
    const QString t = trimmed(raw);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    int radix = 10;
    if (t.size() - i > 2 && t[i] == QLatin1Char('0') && (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
        radix = 16;
        i += 2;
    }
    if (i >= t.size())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum 64-bit value fits.
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (radix == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (radix == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        if (value < (std::numeric_limits<qint64>::min() + d) / radix)
            return std::nullopt;
        value = value * radix - d;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<Millis> providerDate(std::optional<Element> value)
{
    if (!value || isNull(*value))
        return std::nullopt;
    if (value->type() == element_type::STRING) {
        const std::string_view s = value->get_string().value_unsafe();
        // Plain decimal seconds or milliseconds read exactly as the number would be.
        if (!s.empty() && s.size() <= 15 &&
            std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            qint64 n = 0;
            for (char c : s)
                n = n * 10 + (c - '0');
            return parseProviderDate(JsonValue(n));
        }
        return parseProviderDate(QStringView(fromUtf8(s)));
    }
    return parseProviderDate(toJsonValue(*value));
}

bool isProviderId(QStringView id)
{
    if (id.isEmpty())
        return false;
    for (const QChar ch : id) {
        const char16_t c = ch.unicode();
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                        c == u'_' || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

namespace {

bool hasControl(QStringView t)
{
    for (const QChar ch : t) {
        const char16_t c = ch.unicode();
        if (c <= 0x1f || (c >= 0x7f && c <= 0x9f))
            return true;
    }
    return false;
}

// Absolute http(s) addresses made only of characters that QUrl leaves as they are, with a plain
// host and no port, dot segments, user information or percent escapes: their checked text form is
// the text itself. Nearly all artwork addresses qualify, which spares a URL parse per item.
bool isPlainHttpAddress(QStringView t)
{
    qsizetype start;
    if (t.startsWith(QLatin1String("https://")))
        start = 8;
    else if (t.startsWith(QLatin1String("http://")))
        start = 7;
    else
        return false;
    qsizetype i = start;
    for (; i < t.size() && t[i] != QLatin1Char('/'); ++i) {
        const char16_t c = t[i].unicode();
        const bool hostChar = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        if (!hostChar)
            return false;
    }
    if (i == start || i == t.size() || t[start] == QLatin1Char('.'))
        return false;
    char16_t prev = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        const bool pathChar = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                              c == u'/' || c == u'-' || c == u'_' || c == u'~' || c == u'=' || c == u'&';
        if (c == u'.') {
            if (prev == u'/' || prev == u'.')
                return false; // dot segments are normalised by resolution
        } else if (!pathChar) {
            return false;
        }
        prev = c;
    }
    return true;
}

} // namespace

std::optional<QString> safeImage(const std::optional<QString>& value, const QUrl& base)
{
    if (!value || hasControl(*value))
        return std::nullopt;
    // Plain ASCII at both ends is never trimmed; the copy is spared for nearly every address.
    const auto plainEdge = [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; };
    QString t = !value->isEmpty() && plainEdge(value->front()) && plainEdge(value->back()) ? *value : trimmed(*value);
    if (t.isEmpty() || t == QLatin1String("null"))
        return std::nullopt;
    if (isPlainHttpAddress(t))
        return t;
    try {
        const QUrl resolved = base.resolved(QUrl(t, QUrl::TolerantMode));
        return uriText(checkedHttpUri(resolved));
    } catch (const SourceException&) {
        return std::nullopt;
    }
}

std::optional<QString> safeImage(std::optional<Element> value, const QUrl& base)
{
    if (!value || value->type() != element_type::STRING)
        return std::nullopt;
    return safeImage(std::optional<QString>(fromUtf8(value->get_string().value_unsafe())), base);
}

QString extension(std::optional<Element> value, const QString& fallback)
{
    const QString t = text(value).toLower();
    if (t.isEmpty() || t.size() > 8)
        return fallback;
    for (const QChar ch : t) {
        const char16_t c = ch.unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return fallback;
    }
    return t;
}

} // namespace lumora::xtream
