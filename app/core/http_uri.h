#pragma once

// Provider addresses as the parsers and the fetch layer check and print them. Kept apart from the
// fetch itself so that code which only reads files (the playlist parser and the programs built on
// it) needs no network library.

#include "core/catalog_types.h"

#include <QString>
#include <QStringView>
#include <QUrl>

namespace lumora {

// The one address validator: trims, parses, and accepts only http/https (any case) with a host
// and without user information. Throws SourceException(invalidAddress) otherwise.
QUrl checkedHttpUri(QStringView text);
inline QUrl checkedHttpUri(const QString& text)
{
    return checkedHttpUri(QStringView(text));
}
inline QUrl checkedHttpUri(const QUrl& url)
{
    return checkedHttpUri(url.toString(QUrl::FullyEncoded));
}

// The address text used for ids and hashes: fully encoded, default port (80/443) dropped.
QString uriText(const QUrl& url);

namespace fetch_messages {
QString invalidAddress();
} // namespace fetch_messages

} // namespace lumora
