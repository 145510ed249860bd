/*
 * Sets up what a controller test needs, hands out controllers built over it and lets the test
 * script the network by path. A test fills `playlists`, `delays` and `networkDown`; the route
 * handler reads them as a request arrives and counts it in `hits`, so a change made between two
 * loads takes effect on the next. deps() passes the same stores and cache on each call, which
 * makes a second make() act as a restart. The handler and the clock capture the fixture, so it
 * must outlive its controllers.
 */
#pragma once

// A controller over in-memory stores, a real encrypted file cache in a temporary folder and the
// loopback fake provider serving playlists whose text, delay and failure a test controls.

#include "controller/app_controller.h"
#include "storage/preferences_store.h"
#include "storage/secure_store.h"

#include "fake_provider.h"

#include <QDateTime>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace lumora::test {

inline Millis localNoon(int daysFromToday)
{
    // Noon keeps day arithmetic away from midnight: a daylight-saving shift of an hour still
    // leaves localNoon(-1) on yesterday's date.
    return QDateTime(QDate::currentDate().addDays(daysFromToday), QTime(12, 0)).toMSecsSinceEpoch();
}

struct ControllerFixture
{
    fake::FakeProvider provider;
    QTemporaryDir dir;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<FileCatalogCache> cache;
    std::shared_ptr<GuideCacheFiles> guides; // set by keepGuides(): the controller keeps a guide store
    // deps.clock reads this on each call, so assigning here moves time for controllers that
    // already exist.
    Millis now = localNoon(0);
    QHash<QString, QByteArray> playlists; // by path
    QHash<QString, int> delays;           // ms, by path
    QHash<QString, int> hits;             // requests, by path
    bool networkDown = false;

    ControllerFixture()
    {
        cache = std::make_shared<FileCatalogCache>(
            std::make_shared<StaticCatalogCacheKeyProvider>(QByteArray(32, '\x5a')), dir.filePath("cache"));
        provider.addRoute("GET", QStringLiteral("/list/"), [this](const fake::HttpRequest& request, fake::HttpResponse* response) {
            // Counted before the failure check, so a refused request is a hit too.
            hits[request.path] += 1;
            if (networkDown) {
                response->send(503, "down");
                return;
            }
            // Body and delay are taken now; changing the playlist later does not alter an answer
            // already waiting. An unknown path gives an empty body with status 200.
            const QByteArray body = playlists.value(request.path);
            const int delay = delays.value(request.path);
            // The response is the timer's context object, so the timer is dropped if the response
            // is destroyed first.
            if (delay > 0)
                QTimer::singleShot(delay, response, [response, body] { response->send(200, body); });
            else
                response->send(200, body);
        });
        provider.listen();
    }

    AppControllerDeps deps()
    {
        AppControllerDeps deps;
        deps.store = std::make_shared<PersistentAppStore>(secure, prefs);
        deps.cache = cache;
        deps.guides = guides;
        deps.clock = [this] { return now; };
        deps.assetsFolder = QStringLiteral(LUMORA_SOURCE_DIR "/app/assets");
        return deps;
    }

    std::unique_ptr<AppController> make() { return std::make_unique<AppController>(deps()); }

    // Controllers made afterwards keep the shown source's guide, saved under the same key.
    void keepGuides()
    {
        guides = std::make_shared<GuideCacheFiles>(
            std::make_shared<StaticCatalogCacheKeyProvider>(QByteArray(32, '\x5a')), dir.filePath("guides"));
    }

    SourceConfig source(const QString& id)
    {
        SourceConfig config;
        config.id = id;
        config.name = id;
        config.kind = SourceKind::m3uUrl;
        // Must have the same path as path(id), or `playlists`, `delays` and `hits` would be looked
        // up under another key.
        config.url = provider.url(QStringLiteral("/list/") + id + QStringLiteral(".m3u"));
        return config;
    }
    QString path(const QString& id) const { return QStringLiteral("/list/") + id + QStringLiteral(".m3u"); }
    int hitsOf(const QString& id) const { return hits.value(path(id)); }

    // A playlist of named live entries, one address per name.
    void setPlaylist(const QString& id, const QStringList& names, const QString& group = QStringLiteral("News"))
    {
        // Text goes in unescaped: a quote in `group` or a line break in a name would break the
        // entry.
        QByteArray text = "#EXTM3U\n";
        for (const auto& name : names)
            text += "#EXTINF:-1 group-title=\"" + group.toUtf8() + "\"," + name.toUtf8() + "\nhttp://media.example/" +
                    id.toUtf8() + "/" + name.toUtf8() + ".ts\n";
        playlists.insert(path(id), text);
    }

    // Seeds the stored document without a controller; call it before initialize(), which reads it.
    void storeSources(const QList<SourceConfig>& sources)
    {
        secure->values().insert(QString::fromUtf16(kSourcesDocumentKey), encodeSourcesDocument(sources));
    }
    void storePreferences(const QByteArray& json)
    {
        prefs->values().insert(QString::fromUtf16(kPreferencesDocumentKey), QString::fromUtf8(json));
    }
    QString storedPreferences() const
    {
        return prefs->values().value(QString::fromUtf16(kPreferencesDocumentKey));
    }
};

} // namespace lumora::test
