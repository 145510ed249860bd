/*
 * Converts catalogue data between its typed and textual forms: enumeration names, source
 * configurations as JSON, provider errors as Turkish or English messages, and the counts and dates
 * that providers send. One name table per enumeration serves both directions, so a configuration
 * written by writeJson is read back through the same names. The parsers report unusable input as
 * an empty optional. A provider date is first tried as a number of seconds or milliseconds, and a
 * text that is no number then goes on to the ISO reader. The trimming helpers are shared by the
 * number and date reading, while counts trim plain spaces themselves.
 */
#include "catalog_types.h"

#include <array>
#include <charconv>
#include <cmath>

namespace lumora {

namespace {

// Matches exactly, including case, so "XTREAM" finds nothing. The position in the table is cast
// straight to the enumerator.
template <typename E, size_t N>
std::optional<E> enumFromName(QStringView name, const std::array<const char16_t*, N>& names)
{
    for (size_t i = 0; i < N; ++i) {
        if (name == QStringView(names[i]))
            return E(i);
    }
    return std::nullopt;
}

// Each name must sit at the index equal to its enumerator's numeric value, because lookups in both
// directions go by position. The source kind names are also written into JSON: renaming one makes
// fromJson reject configurations saved with the old name.
constexpr std::array<const char16_t*, 4> kSourceKindNames = {u"xtream", u"m3uUrl", u"m3uFile", u"demo"};
constexpr std::array<const char16_t*, 4> kMediaKindNames = {u"live", u"movie", u"series", u"episode"};
constexpr std::array<const char16_t*, 7> kErrorCodeNames = {
    u"invalidAddress", u"connection", u"tls", u"timeout", u"http", u"httpsDowngrade", u"responseTooLarge"};

} // namespace

QString sourceKindName(SourceKind kind)
{
    return QString::fromUtf16(kSourceKindNames[size_t(kind)]);
}
std::optional<SourceKind> sourceKindFromName(QStringView name)
{
    return enumFromName<SourceKind>(name, kSourceKindNames);
}
QString mediaKindName(MediaKind kind)
{
    return QString::fromUtf16(kMediaKindNames[size_t(kind)]);
}
std::optional<MediaKind> mediaKindFromName(QStringView name)
{
    return enumFromName<MediaKind>(name, kMediaKindNames);
}
QString sourceErrorCodeName(SourceErrorCode code)
{
    return QString::fromUtf16(kErrorCodeNames[size_t(code)]);
}
std::optional<SourceErrorCode> sourceErrorCodeFromName(QStringView name)
{
    return enumFromName<SourceErrorCode>(name, kErrorCodeNames);
}

// --- SourceConfig --------------------------------------------------------------------------------

void SourceConfig::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member(u"id", id);
    w.member(u"name", name);
    w.member(u"kind", sourceKindName(kind));
    w.member(u"url", url);
    w.member(u"username", username);
    w.member(u"password", password);
    // Unset optional texts are left out, not written as null; fromJson reads either as unset. A
    // set but empty text is written and so stays distinct from an unset one.
    if (fileContent)
        w.member(u"fileContent", *fileContent);
    if (epgUrl)
        w.member(u"epgUrl", *epgUrl);
    w.endObject();
}

QByteArray SourceConfig::toJsonText() const
{
    JsonWriter w;
    writeJson(w);
    return w.take();
}

std::optional<SourceConfig> SourceConfig::fromJson(const JsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const JsonValue& id = value[u"id"];
    const JsonValue& name = value[u"name"];
    const JsonValue& kind = value[u"kind"];
    const JsonValue& url = value[u"url"];
    // These four are required: one that is not a text rejects the whole record, as does an unknown
    // kind below.
    if (!id.isString() || !name.isString() || !kind.isString() || !url.isString())
        return std::nullopt;
    const auto parsedKind = sourceKindFromName(kind.toString());
    if (!parsedKind)
        return std::nullopt;
    // Absent and null both mean unset and leave `ok` alone; any other non-text value clears it. As
    // `ok` is never set back to true, a single check after the four reads covers them all.
    auto optionalText = [&](QStringView key, bool& ok) -> std::optional<QString> {
        const JsonValue* v = value.find(key);
        if (!v || v->isNull())
            return std::nullopt;
        if (!v->isString()) {
            ok = false;
            return std::nullopt;
        }
        return v->toString();
    };
    bool ok = true;
    SourceConfig config;
    config.id = id.toString();
    config.name = name.toString();
    config.kind = *parsedKind;
    config.url = url.toString();
    // A missing username or password becomes an empty text, which writeJson then writes out as a
    // member, unlike the two optionals below.
    config.username = optionalText(u"username", ok).value_or(QString());
    config.password = optionalText(u"password", ok).value_or(QString());
    config.fileContent = optionalText(u"fileContent", ok);
    config.epgUrl = optionalText(u"epgUrl", ok);
    // A member of the wrong type cannot be read back faithfully: fail like the required ones.
    if (!ok)
        return std::nullopt;
    return config;
}

// --- MediaItem -----------------------------------------------------------------------------------

std::optional<QString> MediaItem::header(QStringView name) const
{
    // Names are compared exactly, so "user-agent" does not find "User-Agent", and the first match
    // wins. `extras` must point to an object here.
    for (const auto& [key, value] : extras->headers) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// --- SourceException -----------------------------------------------------------------------------

SourceException::SourceException(QString message, std::optional<SourceErrorCode> code,
                                 std::optional<int> statusCode)
    : m_message(std::move(message)), m_code(code), m_statusCode(statusCode),
      m_what(m_message.toUtf8())
{
}

QString SourceException::textFor(SourceErrorCode code, std::optional<int> status,
                                 const QString& language)
{
    // Just the exact text "tr" selects Turkish; other values, "tr-TR" included, get English.
    const bool tr = language == QLatin1String("tr");
    switch (code) {
    case SourceErrorCode::invalidAddress:
        return tr ? QStringLiteral("Geçerli bir HTTP veya HTTPS adresi girin. Adrese kullanıcı adı veya şifre eklemeyin.")
                  : QStringLiteral("Enter a valid HTTP or HTTPS address without embedded credentials.");
    case SourceErrorCode::connection:
        return tr ? QStringLiteral("Sağlayıcıya bağlanılamadı. Sunucu adresini, bağlantı noktasını ve internet bağlantınızı kontrol edin.")
                  : QStringLiteral("Unable to connect to the provider. Check the server address, port and internet connection.");
    case SourceErrorCode::tls:
        return tr ? QStringLiteral("Güvenli bağlantı kurulamadı. Sağlayıcınızın HTTP/HTTPS adresini, bağlantı noktasını ve sertifikasını kontrol edin.")
                  : QStringLiteral("A secure connection could not be established. Check the provider’s HTTP/HTTPS address, port and certificate.");
    case SourceErrorCode::timeout:
        return tr ? QStringLiteral("Sağlayıcı zamanında yanıt vermedi. Tekrar deneyin.")
                  : QStringLiteral("The provider took too long to respond. Try again.");
    case SourceErrorCode::http: {
        // The space belongs to the number, so the sentence reads well either way: "an HTTP 404
        // error" with a status, "an HTTP error" without.
        const QString number = status ? QStringLiteral(" ") + QString::number(*status) : QString();
        return tr ? QStringLiteral("Sağlayıcı HTTP") + number +
                        QStringLiteral(" hatası döndürdü. Erişimi kontrol edip tekrar deneyin.")
                  : QStringLiteral("The provider returned an HTTP") + number +
                        QStringLiteral(" error. Check access and try again.");
    }
    case SourceErrorCode::httpsDowngrade:
        return tr ? QStringLiteral("Sağlayıcı HTTPS bağlantısını şifrelenmemiş HTTP adresine yönlendirdi. Bağlantı durduruldu. Doğru adresi sağlayıcınızdan doğrulayın.")
                  : QStringLiteral("The provider redirected HTTPS to unencrypted HTTP. The connection was stopped. Confirm the correct address with your provider.");
    case SourceErrorCode::responseTooLarge:
        return tr ? QStringLiteral("Sağlayıcının verileri desteklenen yükleme sınırını aşıyor. Bu bölüm yüklenemedi.")
                  : QStringLiteral("The provider data exceeds the supported loading limit. This section could not be loaded.");
    }
    // Reached just for a value outside the cases above. Leaving out a default case lets the
    // compiler warn when a new code has no text.
    return {};
}

QString SourceException::messageFor(const QString& language) const
{
    // Without a code the stored message is returned whatever the language. With one, the stored
    // message is ignored and the text is built anew for the requested language.
    if (!m_code)
        return m_message;
    return textFor(*m_code, m_statusCode, language);
}

// --- trimming ------------------------------------------------------------------------------------

namespace {
// Wider than QChar::isSpace, which leaves out U+FEFF, so a byte order mark at the edge of a text
// is trimmed too.
bool isTrimSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}
} // namespace

// Accepts plain digits with optional spaces around them: " 42 " gives 42, while "+42", "4.0" and a
// text with a tab give nothing.
std::optional<int> parseCount(QByteArrayView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    if (b == e)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = b; i < e; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so `value` stays far inside qint64 however long the text is.
        // 2147483647 passes and 2147483648 is refused.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(value);
}

QString trimmed(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isTrimSpace(text[b].unicode()))
        ++b;
    // Stopping at `b` keeps the length from going negative when the whole text is white space; the
    // result is then empty.
    while (e > b && isTrimSpace(text[e - 1].unicode()))
        --e;
    return text.mid(b, e - b).toString();
}

bool isBlank(QStringView text)
{
    for (QChar c : text) {
        if (!isTrimSpace(c.unicode()))
            return false;
    }
    return true;
}

// --- provider dates ------------------------------------------------------------------------------

namespace {

// The original runtime's number reading of a text: surrounding white space allowed; decimal or
// 0x-hex integers, decimal reals with optional exponent, "Infinity" and "NaN".
std::optional<double> readNumber(QStringView raw)
{
    const QString text = trimmed(raw);
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray a = text.toLatin1();
    // Catches characters dropped by the Latin-1 conversion; those replaced by '?' fail the digit
    // checks below.
    if (text.size() != a.size())
        return std::nullopt;
    const char* b = a.constData();
    const char* e = b + a.size();
    const char* p = b;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (p == e)
        return std::nullopt;
    // Needs at least one digit after the prefix; a bare "0x" falls through to the decimal reading
    // and fails at the 'x'. "0x1F" gives 1 * 16 + 15 = 31.
    if (e - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        double v = 0;
        for (const char* q = p + 2; q != e; ++q) {
            int d;
            if (*q >= '0' && *q <= '9')
                d = *q - '0';
            else if (*q >= 'a' && *q <= 'f')
                d = *q - 'a' + 10;
            else if (*q >= 'A' && *q <= 'F')
                d = *q - 'A' + 10;
            else
                return std::nullopt;
            v = v * 16 + d;
        }
        return negative ? -v : v;
    }
    if (QByteArrayView(p, e - p) == "Infinity")
        return negative ? -INFINITY : INFINITY;
    if (QByteArrayView(p, e - p) == "NaN")
        return NAN;
    // Digits with an optional point (".5" and "5." included) and an optional exponent.
    const char* q = p;
    int mantissaDigits = 0;
    while (q != e && *q >= '0' && *q <= '9') {
        ++q;
        ++mantissaDigits;
    }
    if (q != e && *q == '.') {
        ++q;
        while (q != e && *q >= '0' && *q <= '9') {
            ++q;
            ++mantissaDigits;
        }
    }
    // Digits on both sides of the point are counted together, so "." and ".e3" are refused.
    if (mantissaDigits == 0)
        return std::nullopt;
    if (q != e && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q != e && (*q == '+' || *q == '-'))
            ++q;
        if (q == e || !(*q >= '0' && *q <= '9'))
            return std::nullopt;
        while (q != e && *q >= '0' && *q <= '9')
            ++q;
    }
    // The whole text must be consumed. "2024-05-01" stops at its first '-' and is no number, which
    // lets parseProviderDate go on to read it as a date.
    if (q != e)
        return std::nullopt;
    // Copied from after the sign, because from_chars takes no leading '+'; the sign is applied on
    // return.
    std::string normal(p, e);
    if (normal.front() == '.')
        normal.insert(normal.begin(), '0');
    double v = 0;
    auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), v);
    // from_chars leaves `v` unchanged when out of range, so the exponent's sign decides: "1e-999"
    // becomes 0 and "1e999" infinity. fromNumber refuses both.
    if (ec == std::errc::result_out_of_range)
        v = normal.find("e-") != std::string::npos || normal.find("E-") != std::string::npos ? 0.0 : INFINITY;
    else if (ec != std::errc())
        return std::nullopt;
    return negative ? -v : v;
}

std::optional<Millis> fromNumber(double v)
{
    // Zero counts as no date, as do negative numbers, infinity and NaN.
    if (!std::isfinite(v) || v <= 0)
        return std::nullopt;
    // Smaller values are taken as seconds, larger ones as milliseconds: 1700000000 becomes
    // 1700000000000, which given directly stays as it is.
    const double ms = v < 200'000'000'000.0 ? v * 1000.0 : v;
    // Must come before the cast, since converting a double that does not fit the integer type is
    // undefined.
    if (ms > double(kMaxInstantMs))
        return std::nullopt;
    return Millis(ms); // truncated to whole milliseconds
}

bool isZonelessDateTime(QStringView t)
{
    // ^\d{4}-\d\d-\d\d[ T]\d\d:\d\d(?::\d\d)?$
    auto digit = [&](qsizetype i) { return i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); };
    // The length check comes first so that the fixed positions below exist. Just the shape is
    // tested: month 13 passes here and is left to parseIsoDateTime.
    if (t.size() != 16 && t.size() != 19)
        return false;
    for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15}) {
        if (!digit(i))
            return false;
    }
    if (t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-') || t[13] != QLatin1Char(':'))
        return false;
    if (t[10] != QLatin1Char(' ') && t[10] != QLatin1Char('T'))
        return false;
    if (t.size() == 19)
        return t[16] == QLatin1Char(':') && digit(17) && digit(18);
    return true;
}

} // namespace

std::optional<Millis> parseProviderDate(QStringView text)
{
    // A text that reads as a number is settled here, even when fromNumber refuses it. So "0" gives
    // nothing, and "20240501" counts as seconds, not as a calendar date.
    if (auto number = readNumber(text))
        return fromNumber(*number);
    const QString t = trimmed(text);
    if (t.isEmpty())
        return std::nullopt;
    QString iso = t;
    // A full date and time without a zone is taken as UTC: "2024-05-01 18:30" becomes
    // "2024-05-01T18:30Z". Texts of other shapes are passed on unchanged, with
    // ZonelessTime::local.
    if (isZonelessDateTime(t)) {
        const qsizetype space = iso.indexOf(QLatin1Char(' '));
        if (space >= 0)
            iso[space] = QLatin1Char('T');
        iso.append(QLatin1Char('Z'));
    }
    return parseIsoDateTime(iso, ZonelessTime::local);
}

std::optional<Millis> parseProviderDate(const JsonValue& value)
{
    // Numbers and numeric texts end in the same fromNumber rules, so 1700000000 and "1700000000"
    // give the same instant.
    if (value.isNumber())
        return fromNumber(value.toDouble());
    if (value.isString())
        return parseProviderDate(QStringView(value.toString()));
    return std::nullopt;
}

} // namespace lumora
