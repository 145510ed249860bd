#pragma once

// XtreamClient: the Xtream Codes player API ("player_api.php" under the server address).
//
// Checks the account, loads the live, movie and series lists with their category names, loads
// the episodes of one series and the short guide of one channel, and builds stream addresses.
// Requests of one operation run one after another through the fetch layer; answers of 1,048,576
// UTF-16 code units or more are decoded on a worker thread. A load builds each section's items on
// a worker while the next section downloads, so the calling thread never walks a list.
//
// The HTTP client is injected and must outlive every operation; all calls run on its thread.

#include "core/async.h"
#include "core/catalog_types.h"
#include "core/epg_parser.h"
#include "network/http_fetch.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace lumora {

namespace xtream {
class Document;
}

using XtreamParams = QList<std::pair<QString, QString>>;

class XtreamClient
{
public:
    using Clock = std::function<Millis()>;

    static constexpr qsizetype kMaxCatalogItems = 250'000;
    static constexpr qsizetype kMaxEpisodes = 100'000;
    static constexpr qsizetype kWorkerDecodeUnits = 1'048'576; // UTF-16 code units
    // Whether an answer of these UTF-8 bytes is decoded on the calling thread: fewer than
    // kWorkerDecodeUnits UTF-16 code units. Large guides and playlists follow the same rule.
    static bool decodesDirectly(QByteArrayView utf8);

    explicit XtreamClient(QNetworkAccessManager& client, Clock clock = nowMillis);

    // Live channels, movies and series. Movies and series failing with a SourceException are
    // recorded in optionalFailures; everything else fails the load.
    QCoro::Task<Catalog> load(SourceConfig config);
    // The episodes of a series item of this source, sorted by season and episode (stable).
    QCoro::Task<QList<MediaItemPtr>> episodes(SourceConfig config, MediaItemPtr series);
    // The short guide of a live item of this source, sorted by start; empty for other items.
    QCoro::Task<QList<EpgProgram>> guide(SourceConfig config, MediaItemPtr channel);

    // The directory holding the API script: a pasted API, M3U export or XMLTV address is cut back
    // to its directory; query and fragment are dropped. Throws invalidAddress.
    static QUrl base(const SourceConfig& config);
    // scheme://host[:port]/<path segments>/<word>/<user>/<password>/ with encoded segments.
    static QString streamPrefix(const SourceConfig& config, QStringView word);
    // player_api.php?username=…&password=…[&action=…][&extra…], values form-encoded.
    // The provider's whole XMLTV guide: "xmltv.php" with the account's credentials.
    static QString guideExportUrl(const SourceConfig& config);
    static QString requestUrl(const SourceConfig& config, const QString& action = {},
                              const XtreamParams& extra = {});
    // Fetches and decodes one answer (first U+FEFF removed). Large answers are decoded on a worker.
    QCoro::Task<std::shared_ptr<const xtream::Document>> request(SourceConfig config, QString action,
                                                                 XtreamParams extra, FetchLimits limits);
    // Decodes answer bytes: directly when short, otherwise on a worker thread.
    static QCoro::Task<std::shared_ptr<const xtream::Document>> decode(QByteArray bytes);

    // category id → name for "live", "vod" or "series"; empty when the request fails.
    QCoro::Task<QHash<QString, QString>> categories(SourceConfig config, QString section);

    // When the timestamp's text form is an integer: those seconds; else the text as an XMLTV time;
    // else "YYYY-MM-DD hh:mm:ss" as UTC.
    static std::optional<Millis> guideTime(const JsonValue& timestamp, const JsonValue& text);
    // Base64 (standard or URL-safe, padding optional) decoded as strict UTF-8, else the text.
    static QString decodeText(const JsonValue& value);
    // The Base64 reading alone: none when the text is not Base64 of strict UTF-8.
    static std::optional<QString> decodeBase64Text(QStringView text);
    // Seconds since the epoch as an instant; none outside the representable range.
    static std::optional<Millis> epoch(qint64 seconds);

    // Pure readers of each answer shape (exposed for tests and fuzzing). They throw the
    // SourceException the load would fail with.
    struct Account
    {
        QString status;
        qint64 expiry = 0;
        std::optional<QString> timezone; // server_info.timezone, trimmed; none when absent or empty
    };
    static Account readAccount(const xtream::Document& answer, Millis now);
    static QHash<QString, QString> readCategories(const xtream::Document& answer);
    static QList<EpgProgram> readGuide(const xtream::Document& answer, const MediaItem& channel);
    // One section list read in one go, with the per-list limit (the load runs it on a worker).
    static QList<MediaItemPtr> readSection(const xtream::Document& answer, const SourceConfig& config, MediaKind kind,
                                           const QHash<QString, QString>& categoryNames);
    static QList<MediaItemPtr> readEpisodes(const xtream::Document& answer, const SourceConfig& config,
                                           const MediaItem& series);

private:
    QNetworkAccessManager& m_client;
    Clock m_clock;
    Lifetime m_lifetime; // a load resuming after the client is gone ends at its next wait
};

namespace xtream_messages {
QString invalidAccount();
QString authFailed();
QString notActive();
QString expired();
QString invalidCatalog();
QString tooManyItems();
QString noItems();
QString notASeries();
QString noEpisodes();
QString tooManyEpisodes();
} // namespace xtream_messages

} // namespace lumora
