#pragma once

// The one way provider data is downloaded: playlists by address, Xtream answers, XMLTV guides.
//
// Every request is a GET with User-Agent "Ovaro/0.1" and automatic redirects switched off; this
// layer follows at most 5 redirects itself and refuses https → http. One timer bounds the whole
// fetch (redirects and body included; QNetworkReply's transfer timeout is only an inactivity
// timeout). The byte limit is checked against an announced content length before the body is
// read and again while reading, so an oversized answer costs at most the limit plus one chunk.
// Every failure surfaces as a SourceException carrying its SourceErrorCode; nothing is retried.
//
// The client is injected and must outlive every fetch started on it. All functions run on the
// client's thread.

#include "core/catalog_types.h"
#include "core/http_uri.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

class QNetworkAccessManager;

namespace lumora {

inline constexpr qint64 kDefaultFetchMaxBytes = 20 * 1024 * 1024;   // 20 MiB
inline constexpr qint64 kLargeFetchMaxBytes = 64 * 1024 * 1024;     // Xtream item lists
inline constexpr std::chrono::milliseconds kDefaultFetchTimeout{20'000};
inline constexpr std::chrono::milliseconds kLargeFetchTimeout{60'000};
inline constexpr int kMaxFetchRedirects = 5;
inline constexpr char kFetchUserAgent[] = "Ovaro/0.1";

struct FetchLimits
{
    qint64 maxBytes = kDefaultFetchMaxBytes;
    std::chrono::milliseconds timeout = kDefaultFetchTimeout;
};

// The raw answer: the body bytes and the address that finally answered (after redirects).
struct FetchedBytes
{
    QByteArray body;
    QUrl uri;
};

// The decoded answer. Relative playlist entries resolve against `uri`.
struct FetchedText
{
    QString text;
    QUrl uri;
};

// UTF-8 with every malformed sequence replaced by U+FFFD; a leading BOM is kept as U+FEFF.
// Never fails.
QString decodeUtf8Lossy(QByteArrayView bytes);

// Downloads the body as bytes (for JSON decoding on a worker, or other binary uses).
// `address` goes through checkedHttpUri first, so an invalid one fails before any request.
QCoro::Task<FetchedBytes> fetchBytes(QNetworkAccessManager& client, QString address,
                                     FetchLimits limits = {});
QCoro::Task<FetchedBytes> fetchBytes(QNetworkAccessManager& client, QUrl address,
                                     FetchLimits limits = {});

// fetchBytes + decodeUtf8Lossy.
QCoro::Task<FetchedText> fetchTextResponse(QNetworkAccessManager& client, QString address,
                                           FetchLimits limits = {});
QCoro::Task<FetchedText> fetchTextResponse(QNetworkAccessManager& client, QUrl address,
                                           FetchLimits limits = {});

// Only the text of fetchTextResponse.
QCoro::Task<QString> fetchText(QNetworkAccessManager& client, QString address, FetchLimits limits = {});
QCoro::Task<QString> fetchText(QNetworkAccessManager& client, QUrl address, FetchLimits limits = {});

// The failure texts (English; messageFor gives the bilingual forms of coded ones). The invalid
// address text is in http_uri.h.
namespace fetch_messages {
QString badRedirect();
QString httpsDowngrade();
QString httpStatus(int status);
QString tooLarge(qint64 maxBytes);
QString timeout();
QString tls();
QString connection();
} // namespace fetch_messages

} // namespace lumora
