#pragma once

// Decoded Xtream answers and the reading rules every answer shape shares.
//
// Provider lists reach 64 MiB, so answers are decoded with simdjson's DOM (member order kept,
// integers told from reals) and read in place: nothing is converted that the client does not use.
// Only the Xtream sources include this header; simdjson stays out of the public ones.

#include "core/catalog_types.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <simdjson.h>

#include <memory>
#include <optional>
#include <string_view>

namespace lumora::xtream {

using Element = simdjson::dom::element;
using Object = simdjson::dom::object;
using Array = simdjson::dom::array;

// One decoded answer. Elements point into the document, so keep it alive while reading them.
class Document
{
public:
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Removes the first U+FEFF (wherever it is) and decodes strict JSON. Inputs the fast reader
    // refuses but core/json.h accepts (malformed UTF-8, integers beyond 64 bits) are read through
    // json.h and re-encoded, so both readers accept the same language.
    // Throws SourceException("The provider returned invalid JSON data.").
    static std::shared_ptr<const Document> decode(QByteArray utf8);

    Element root() const { return m_root; }

private:
    Document() = default;
    bool parse(QByteArray bytes);

    QByteArray m_bytes; // padded input; simdjson may keep views into its own copy only
    simdjson::dom::parser m_parser;
    Element m_root;
};

using DocumentPtr = std::shared_ptr<const Document>;

// UTF-16 length of the text these UTF-8 bytes decode to (malformed bytes count one unit each).
qsizetype utf16Length(QByteArrayView utf8);

QString invalidJsonMessage();

inline bool isNull(Element e)
{
    return e.type() == simdjson::dom::element_type::NULL_VALUE;
}

// Member lookup with the runtime's rule for repeated keys (the last value wins); none when absent
// or the value is not an object.
std::optional<Element> member(Element object, std::string_view key);

// `string`: the value's text form; absent and null give empty text.
QString text(std::optional<Element> value);
// `nullable`: `text`, trimmed; empty or "null" give none.
std::optional<QString> nullable(std::optional<Element> value);
// The value as a json.h value (scalars directly; containers converted whole).
JsonValue toJsonValue(Element value);
// The text read as an integer the way the runtime's int.tryParse does: surrounding white space,
// an optional sign, decimal digits or a 0x hexadecimal literal, within 64 bits.
std::optional<qint64> readInteger(QStringView text);
// parseProviderDate of a value, with a fast path for the all-digit texts most providers send.
std::optional<Millis> providerDate(std::optional<Element> value);

// Provider ids: ^[A-Za-z0-9_-]+$.
bool isProviderId(QStringView id);

// A resolved and checked artwork address (text values only), or none.
std::optional<QString> safeImage(std::optional<Element> value, const QUrl& base);
std::optional<QString> safeImage(const std::optional<QString>& text, const QUrl& base);

// "container_extension" in lower case when it is 1-8 letters or digits, else the fallback.
QString extension(std::optional<Element> value, const QString& fallback);

} // namespace lumora::xtream
