#pragma once

// One logging category per area, all named "lumora.<area>". Enable more detail at run time with
// QT_LOGGING_RULES (e.g. "lumora.fetch.debug=true") or `--verbose` on the programs.
//
// Every message that prints an address or an error text that may hold one goes through
// core/redact.h first: provider addresses carry user names and passwords.

#include <QLoggingCategory>

namespace lumora {

Q_DECLARE_LOGGING_CATEGORY(lcFetch)     // lumora.fetch: downloads, redirects, limits
Q_DECLARE_LOGGING_CATEGORY(lcXtream)    // lumora.xtream: Xtream account, sections, answers
Q_DECLARE_LOGGING_CATEGORY(lcSources)   // lumora.sources: loading, refreshing and changing sources
Q_DECLARE_LOGGING_CATEGORY(lcCache)     // lumora.cache: the catalog cache files
Q_DECLARE_LOGGING_CATEGORY(lcStore)     // lumora.store: secure store, preferences, durable files
Q_DECLARE_LOGGING_CATEGORY(lcSecurity)  // lumora.security: PIN, locks, the security document
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)    // lumora.player: the engine wrapper, media bridge, player page
Q_DECLARE_LOGGING_CATEGORY(lcMpv)       // lumora.mpv: libmpv's own messages (warning and above)
Q_DECLARE_LOGGING_CATEGORY(lcRecording) // lumora.recording: recordings
Q_DECLARE_LOGGING_CATEGORY(lcUpdates)   // lumora.updates: update checks, downloads, the installer channel
Q_DECLARE_LOGGING_CATEGORY(lcUi)        // lumora.ui: screens and the application module

} // namespace lumora
