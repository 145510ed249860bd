/*
 * Converts the security state to JSON text and back. toText() writes each member, and fromText()
 * requires them all and throws at the first one that does not fit, so a caller gets a complete
 * document or none. The two must change together: a member that one side renames or omits makes
 * saved text unreadable for the other.
 */
#include "security/security_document.h"

#include "core/json.h"
#include "security/security_categories.h"

#include <algorithm>

namespace lumora {

namespace {

void writeAttempts(JsonWriter& w, QStringView key, const Attempts& a)
{
    w.key(key).beginObject();
    w.member(u"failures", a.failures);
    w.member(u"until", a.until);
    w.endObject();
}

void writePin(JsonWriter& w, QStringView key, const std::optional<PinRecord>& pin)
{
    // A missing PIN is written as an explicit null, because fromText() rejects a document without
    // the key.
    w.key(key);
    if (pin)
        pin->writeJson(w);
    else
        w.null();
}

Attempts readAttempts(const JsonValue* value)
{
    // The pointer is null when the key is absent, which is an error like a wrong type and does not
    // mean zero attempts.
    if (!value || !value->isObject())
        throw SecurityFormatError("Invalid attempt state");
    const JsonValue* failures = value->find(u"failures");
    const JsonValue* until = value->find(u"until");
    if (!failures || !failures->isInt() || failures->toInt() < 0 || !until || !until->isInt() || until->toInt() < 0)
        throw SecurityFormatError("Invalid attempt state");
    return {failures->toInt(), until->toInt()};
}

std::optional<PinRecord> readPin(const JsonValue& value)
{
    // Only null means that no PIN is set; any other value has to be accepted by
    // PinRecord::fromJson().
    if (value.isNull())
        return std::nullopt;
    return PinRecord::fromJson(value);
}

} // namespace

QByteArray SecurityDocument::toText() const
{
    QStringList keys(blocked.begin(), blocked.end());
    // QSet has no fixed iteration order, so sorting makes equal states give equal text.
    std::sort(keys.begin(), keys.end()); // code-unit order
    JsonWriter w;
    w.beginObject();
    w.member(u"version", 1);
    writePin(w, u"appPin", appPin);
    writePin(w, u"parentPin", parentPin);
    writeAttempts(w, u"appAttempts", appAttempts);
    writeAttempts(w, u"parentAttempts", parentAttempts);
    w.member(u"automaticAdult", automaticAdult);
    w.key(u"blocked").beginArray();
    for (const QString& key : keys)
        w.value(key);
    w.endArray();
    w.endObject();
    return w.take();
}

SecurityDocument SecurityDocument::fromText(QStringView text)
{
    const auto value = parseJson(text);
    if (!value || !value->isObject())
        throw SecurityFormatError("Invalid security state");
    const JsonValue* version = value->find(u"version");
    const JsonValue* appPin = value->find(u"appPin");
    const JsonValue* parentPin = value->find(u"parentPin");
    const JsonValue* automaticAdult = value->find(u"automaticAdult");
    const JsonValue* blocked = value->find(u"blocked");
    // The version is compared as a number, so 1.0 passes as well as 1, while 2 is refused.
    if (!version || !version->isNumber() || version->toDouble() != 1 || !appPin || !parentPin
        || !automaticAdult || !automaticAdult->isBool() || !blocked || !blocked->isArray())
        throw SecurityFormatError("Invalid security state");

    SecurityDocument doc;
    doc.appPin = readPin(*appPin);
    doc.parentPin = readPin(*parentPin);
    doc.appAttempts = readAttempts(value->find(u"appAttempts"));
    doc.parentAttempts = readAttempts(value->find(u"parentAttempts"));
    doc.automaticAdult = automaticAdult->toBool();
    for (const JsonValue& key : blocked->array()) {
        // One bad key rejects the whole document instead of being dropped, which would silently
        // unblock a category. Repeated keys merge in the set.
        if (!key.isString() || !isValidSecurityCategoryKey(key.toString()))
            throw SecurityFormatError("Invalid category identity");
        doc.blocked.insert(key.toString());
    }
    return doc;
}

} // namespace lumora
