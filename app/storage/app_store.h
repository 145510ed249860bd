#pragma once

// The store contract of the controller and its persistent implementation.
//
// Two documents: the sources document ("iptv.sources.v1", a JSON array of SourceConfig, held in
// the secure store because it carries passwords) and the preferences document
// ("iptv.preferences.v1", one JSON object in the preferences store, free of credentials).
// The controller serialises writes of each document; every write stores a complete document.

#include "core/catalog_types.h"
#include "core/json.h"
#include "storage/preferences_store.h"
#include "storage/secure_store.h"
#include "storage/storage_error.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace lumora {

inline constexpr char16_t kSourcesDocumentKey[] = u"iptv.sources.v1";
inline constexpr char16_t kPreferencesDocumentKey[] = u"iptv.preferences.v1";

class AppStore
{
public:
    virtual ~AppStore() = default;
    // Empty when nothing is stored. Fails with StorageError when the secure store cannot be read
    // or the document is not a valid source list ("Invalid saved sources").
    virtual QCoro::Task<QList<SourceConfig>> readSources() = 0;
    virtual QCoro::Task<void> writeSources(QList<SourceConfig> sources) = 0;
    // Empty when nothing is stored or the stored JSON is not an object. Fails with StorageError
    // `unavailable` when the text cannot be read (it is left in place: the caller must not write
    // over it), or `format` when it is not JSON (that text has then been set aside first, so a
    // later write cannot destroy it).
    virtual QCoro::Task<JsonObject> readPreferences() = 0;
    // Fails with StorageError "Preferences could not be saved" when the store did not take it.
    virtual QCoro::Task<void> writePreferences(JsonObject document) = 0;
};

class PersistentAppStore final : public AppStore
{
public:
    PersistentAppStore(std::shared_ptr<SecureStore> secure, std::shared_ptr<PreferencesStore> preferences);

    // Keyring-backed secure store and file preferences store under the app data folder.
    static std::unique_ptr<PersistentAppStore> createDefault();
    // Both stores in memory (tests, command-line tools): no keyring needed.
    static std::unique_ptr<PersistentAppStore> createInMemory();

    QCoro::Task<QList<SourceConfig>> readSources() override;
    QCoro::Task<void> writeSources(QList<SourceConfig> sources) override;
    QCoro::Task<JsonObject> readPreferences() override;
    QCoro::Task<void> writePreferences(JsonObject document) override;

    const std::shared_ptr<SecureStore>& secureStore() const { return m_secure; }
    const std::shared_ptr<PreferencesStore>& preferencesStore() const { return m_preferences; }

private:
    std::shared_ptr<SecureStore> m_secure;
    std::shared_ptr<PreferencesStore> m_preferences;
};

// The sources document: a compact JSON array of the sources in list order.
QByteArray encodeSourcesDocument(const QList<SourceConfig>& sources);
// Throws StorageError (format) "Invalid saved sources" unless the text is a JSON array whose
// every element is an object that reads as a SourceConfig.
QList<SourceConfig> decodeSourcesDocument(QByteArrayView utf8);

} // namespace lumora
