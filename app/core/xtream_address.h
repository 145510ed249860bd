#pragma once

// The addresses of an Xtream Codes server, shared by the client (live, film and episode streams)
// and the catch-up addresses, so that both encode the server path and the credentials alike.

#include "core/catalog_types.h"

#include <QString>
#include <QStringView>
#include <QUrl>

namespace lumora {

// The directory holding the API script: a pasted API, M3U export or XMLTV address is cut back to
// its directory; query and fragment are dropped. Throws SourceException(invalidAddress).
QUrl xtreamBase(const SourceConfig& config);

// scheme://host[:port]/<path segments>/<word>/<user>/<password>/ with encoded segments.
QString xtreamStreamPrefix(const SourceConfig& config, QStringView word);

// Path segment encoding: unreserved characters, sub-delimiters, ":" and "@" stay; the rest, "/"
// included, is percent-encoded, so a user name like "a/b c" stays one segment.
QString encodeXtreamSegment(const QString& segment);

} // namespace lumora
