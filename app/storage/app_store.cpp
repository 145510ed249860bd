/*
 * Turns source lists and preference objects into JSON text and back, on top of two injected
 * key-value stores. Sources travel as UTF-8 bytes through the secure store, while preferences
 * travel as a QString through the preferences store. The two documents treat damage differently: a
 * bad source list fails and its stored text is left alone, while unparsable preferences are moved
 * aside before the failure is reported. The object itself keeps nothing but the two shared store
 * pointers, so each call reads or writes a full document afresh.
 */
#include "app_store.h"

#include <exception>

namespace lumora {

namespace {

const QString& sourcesKey()
{
    static const QString key = QString::fromUtf16(kSourcesDocumentKey);
    return key;
}

const QString& preferencesKey()
{
    static const QString key = QString::fromUtf16(kPreferencesDocumentKey);
    return key;
}

[[noreturn]] void invalidSources()
{
    throw StorageError(StorageError::Kind::format, QStringLiteral("Invalid saved sources"));
}

} // namespace

QByteArray encodeSourcesDocument(const QList<SourceConfig>& sources)
{
    JsonWriter writer;
    writer.beginArray();
    for (const SourceConfig& source : sources)
        source.writeJson(writer);
    writer.endArray();
    return writer.take();
}

QList<SourceConfig> decodeSourcesDocument(QByteArrayView utf8)
{
    const auto value = parseJson(utf8);
    if (!value || !value->isArray())
        invalidSources();
    QList<SourceConfig> sources;
    // One bad element rejects the whole list, so a caller cannot save back a list that has
    // silently lost a source.
    sources.reserve(qsizetype(value->array().size()));
    for (const JsonValue& element : value->array()) {
        if (!element.isObject())
            invalidSources();
        auto source = SourceConfig::fromJson(element);
        if (!source)
            invalidSources();
        sources.append(std::move(*source));
    }
    return sources;
}

PersistentAppStore::PersistentAppStore(std::shared_ptr<SecureStore> secure,
                                       std::shared_ptr<PreferencesStore> preferences)
    : m_secure(std::move(secure)), m_preferences(std::move(preferences))
{
}

std::unique_ptr<PersistentAppStore> PersistentAppStore::createDefault()
{
    return std::make_unique<PersistentAppStore>(std::make_shared<KeyringSecureStore>(),
                                                std::make_shared<FilePreferencesStore>());
}

std::unique_ptr<PersistentAppStore> PersistentAppStore::createInMemory()
{
    return std::make_unique<PersistentAppStore>(std::make_shared<MemorySecureStore>(),
                                                std::make_shared<MemoryPreferencesStore>());
}

QCoro::Task<QList<SourceConfig>> PersistentAppStore::readSources()
{
    // Each operation holds its store: it may finish after this object is gone.
    const std::shared_ptr<SecureStore> secure = m_secure;
    const std::optional<QByteArray> stored = co_await secure->read(sourcesKey());
    // An absent entry is an empty list, but an entry holding empty text is not valid JSON and
    // fails in the decoder.
    if (!stored)
        co_return QList<SourceConfig>{};
    co_return decodeSourcesDocument(*stored);
}

QCoro::Task<void> PersistentAppStore::writeSources(QList<SourceConfig> sources)
{
    const std::shared_ptr<SecureStore> secure = m_secure;
    co_await secure->write(sourcesKey(), encodeSourcesDocument(sources));
}

QCoro::Task<JsonObject> PersistentAppStore::readPreferences()
{
    // A read that fails (permission, I/O) leaves the file where it is: it may read next time, and
    // the caller must not write over it. Only text that was read and cannot be decoded is set
    // aside, so that defaults can be stored without destroying it.
    const std::shared_ptr<PreferencesStore> preferences = m_preferences;
    const std::optional<QString> text = co_await preferences->read(preferencesKey());
    if (!text)
        co_return JsonObject{};
    const std::optional<JsonValue> value = parseJson(QStringView(*text));
    if (!value) {
        // Setting aside is best effort: if it fails too, the caller still gets the format error
        // below. That throw stands outside the try block, so this handler cannot swallow it.
        try {
            co_await preferences->setAside(preferencesKey());
        } catch (const StorageError&) {
        }
        throw StorageError(StorageError::Kind::format, QStringLiteral("Invalid saved preferences"));
    }
    // Valid JSON of another type, such as [] or 5, counts as no preferences. It is not set aside,
    // so the next write replaces it.
    if (!value->isObject())
        co_return JsonObject{};
    co_return value->object();
}

QCoro::Task<void> PersistentAppStore::writePreferences(JsonObject document)
{
    // Serialised before the try block, so only failures of the store itself are reported as not
    // saved.
    const QByteArray text = toJsonText(JsonValue(std::move(document)));
    try {
        const std::shared_ptr<PreferencesStore> preferences = m_preferences;
        co_await preferences->write(preferencesKey(), QString::fromUtf8(text));
    } catch (const StorageError&) {
        // Every kind of StorageError from the store becomes notSaved; exceptions of other types
        // pass through unchanged.
        throw StorageError(StorageError::Kind::notSaved, QStringLiteral("Preferences could not be saved"));
    }
}

} // namespace lumora
