#pragma once

// Ordered JSON values, a strict reader and a compact writer.
//
// Stored documents have fixed member orders and tell an integer literal from a real one
// (`2` vs `2.0`), which QJsonObject cannot do. Numbers follow the original runtime: an integer
// literal that fits 64 bits is an integer, anything else is a real. Objects keep their members
// in document order; a repeated key keeps its first position and takes the last value.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace lumora {

class JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonMember = std::pair<QString, JsonValue>;
using JsonObject = std::vector<JsonMember>;

class JsonValue
{
public:
    enum class Type { Null, Bool, Int, Double, String, Array, Object };

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : m_value(b) {}
    JsonValue(int i) : m_value(qint64(i)) {}
    JsonValue(qint64 i) : m_value(i) {}
    JsonValue(double d) : m_value(d) {}
    JsonValue(QString s) : m_value(std::move(s)) {}
    JsonValue(const char* utf8) : m_value(QString::fromUtf8(utf8)) {}
    JsonValue(JsonArray a) : m_value(std::make_shared<const JsonArray>(std::move(a))) {}
    JsonValue(JsonObject o) : m_value(std::make_shared<const JsonObject>(std::move(o))) {}

    Type type() const { return Type(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    bool toBool(bool fallback = false) const;
    qint64 toInt(qint64 fallback = 0) const;       // integers only
    double toDouble(double fallback = 0) const;    // integers and reals
    const QString& toString() const;               // empty for non-strings
    const JsonArray& array() const;                // empty for non-arrays
    const JsonObject& object() const;              // empty for non-objects

    // Member lookup on objects; nullptr when absent or not an object.
    const JsonValue* find(QStringView key) const;
    // Member value, or a null value when absent.
    const JsonValue& operator[](QStringView key) const;

    bool operator==(const JsonValue& other) const;

private:
    std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<const JsonArray>,
                 std::shared_ptr<const JsonObject>>
        m_value;
};

struct JsonParseError
{
    QString message;
    qsizetype offset = 0;
};

struct JsonParseOptions
{
    int maxDepth = 512;
};

// Strict JSON (RFC 8259): no comments, trailing commas, NaN or leading zeros. Invalid UTF-8 in
// byte input becomes U+FFFD. Nesting deeper than maxDepth is an error, never a stack overflow.
std::optional<JsonValue> parseJson(QByteArrayView utf8, JsonParseError* error = nullptr,
                                   JsonParseOptions options = {});
std::optional<JsonValue> parseJson(QStringView text, JsonParseError* error = nullptr,
                                   JsonParseOptions options = {});

// The original runtime's text form of a value: integers in plain decimal, reals with a decimal
// point ("12.0", "1e+21"), booleans, "null"; texts as they are; arrays and objects as compact JSON.
QString jsonTextForm(const JsonValue& value);
QString doubleTextForm(double value);

// Compact writer that emits members in the order they are written. Escapes only `"`, `\` and
// characters below U+0020 (as \b \t \n \f \r or \u00xx, lower-case hex); unpaired surrogates are
// written as U+FFFD. Output is UTF-8.
class JsonWriter
{
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(QStringView name);

    JsonWriter& value(QStringView text);
    JsonWriter& value(const QString& text) { return value(QStringView(text)); }
    JsonWriter& value(const char* utf8) = delete; // use u"…" literals
    JsonWriter& value(qint64 number);
    JsonWriter& value(int number) { return value(qint64(number)); }
    JsonWriter& value(double number);
    JsonWriter& value(bool flag);
    JsonWriter& value(const JsonValue& value);
    JsonWriter& null();
    JsonWriter& value(const std::optional<QString>& text)
    {
        return text ? value(QStringView(*text)) : null();
    }

    // key + value in one call.
    template <typename T> JsonWriter& member(QStringView name, const T& v)
    {
        key(name);
        return value(v);
    }

    const QByteArray& data() const { return m_out; }
    QByteArray take() { return std::move(m_out); }
    void reserve(qsizetype bytes) { m_out.reserve(bytes); }

private:
    void separate();
    QByteArray m_out;
    std::vector<bool> m_first; // per open container: no element written yet
    bool m_afterKey = false;
};

// Appends `text` as a JSON string literal (with quotes) to `out` in UTF-8.
void appendJsonString(QByteArray& out, QStringView text);

// Compact JSON text of a value, members in their order.
QByteArray toJsonText(const JsonValue& value);

} // namespace lumora
