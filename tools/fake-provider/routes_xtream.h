#pragma once

// The fake provider's Xtream Codes API: "<directory>player_api.php" with accounts, categories,
// live/vod/series lists (generated up to hundreds of thousands of elements, in the shapes real
// panels send: numbers as strings, nulls, "\/" escapes), series info in both episode shapes and
// short guides with Base64 texts. Any action can be replaced by a fixed answer (status, body or
// a file), which serves HTML, truncated JSON, odd statuses and the real-world corpus answers.
//
// Every provider gets the default configuration at "/player_api.php" (account demo/demo). A test
// installs its own:
//     auto xtream = lumora::fake::installXtream(provider, config);
//     xtream->answers[QStringLiteral("get_vod_streams")] = {500, "oops"};  // applies to later requests

#include "fake_provider.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace lumora::fake {

struct XtreamFakeAccount
{
    QString username = QStringLiteral("demo");
    QString password = QStringLiteral("demo");
    // JSON literals, so every form a panel sends can be served: true, 1, "\"1\"", 0 …
    QByteArray auth = "1";
    QByteArray status = "\"Active\"";
    QByteArray expDate = "null";
};

struct XtreamFakeAnswer
{
    XtreamFakeAnswer() = default;
    XtreamFakeAnswer(int status, QByteArray body, QByteArray contentType = "application/json")
        : status(status), body(std::move(body)), contentType(std::move(contentType))
    {
    }
    static XtreamFakeAnswer fromFile(const QString& path)
    {
        XtreamFakeAnswer answer;
        answer.file = path;
        return answer;
    }

    int status = 200;
    QByteArray body;
    QString file; // served instead of body when set (absolute path)
    QByteArray contentType = "application/json";
};

struct XtreamFakeConfig
{
    QList<XtreamFakeAccount> accounts = {XtreamFakeAccount{}};
    // Generated list sizes; `minimal` elements carry only an id, a name and a category id.
    int live = 4;
    int vod = 3;
    int series = 2;
    bool minimal = false;
    int categoriesPerSection = 3;
    // Series info: episodes keyed by season (default) or as one list.
    bool episodesAsList = false;
    int seasons = 2;
    int episodesPerSeason = 3;
    // Short guide: entries starting at guideStart (seconds), one hour each.
    int guideEntries = 4;
    qint64 guideStart = 1'700'000'000;
    bool base64Guide = true;
    // Fixed answers by action ("" is the account request); they win over everything above.
    QHash<QString, XtreamFakeAnswer> answers;

    // Generated list bodies, made on first use.
    QHash<QString, QByteArray> generated;
};

// Replaces this provider's Xtream routes below `directory` (which starts and ends with "/").
// The returned configuration stays live: changes apply to later requests.
std::shared_ptr<XtreamFakeConfig> installXtream(FakeProvider& provider, XtreamFakeConfig config = {},
                                                const QString& directory = QStringLiteral("/"));

// One list answer ("live", "vod" or "series") of `count` elements, as the panels write it.
QByteArray xtreamListAnswer(const QString& section, int count, bool minimal);

} // namespace lumora::fake
