#include "core/log_categories.h"

namespace lumora {

// Debug messages are off unless asked for; info and above are on.
Q_LOGGING_CATEGORY(lcFetch, "lumora.fetch", QtInfoMsg)
Q_LOGGING_CATEGORY(lcXtream, "lumora.xtream", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSources, "lumora.sources", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCache, "lumora.cache", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "lumora.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSecurity, "lumora.security", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlayer, "lumora.player", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMpv, "lumora.mpv", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecording, "lumora.recording", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdates, "lumora.updates", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "lumora.ui", QtInfoMsg)

} // namespace lumora
