#pragma once

// The one place that makes addresses and error texts safe to log. Provider addresses carry
// credentials: Xtream stream addresses hold the user name and password as path segments
// ("/live/USER/PASS/1.ts"), its API addresses as query values, M3U addresses may have them in the
// user info ("http://user:pass@host/") or anywhere in the query. Every log line that prints an
// address, or an error text that may hold one, passes it through here first.

#include <QString>
#include <QStringView>

#include <exception>

namespace lumora {

// "scheme://host:port/route/***/***/name.ext?key=***": the user info, every query value but
// a few harmless ones, and every path segment except known route words and a final file name
// are replaced by "***"; the fragment is dropped. A text without "scheme://" comes back unchanged.
QString redactAddress(QStringView address);

// `text` with every address inside it redacted as above, and "user=…", "password=…", "token=…"
// style pairs outside addresses masked too.
QString redactText(QStringView text);

// The redacted text of a caught exception, for the log line that records what was dropped.
QString redactedWhat(const std::exception& error);

} // namespace lumora
