#pragma once

// The one entry between the host program and the application module (libapp.so in data/).
// The host owns the window and the application object; the module owns everything it draws.

#include <QString>
#include <QStringList>

class QQuickWindow;

struct LumoraEngineProject
{
    QString dataDirectory;   // the "data" folder beside the executable
    QString assetsDirectory; // data/assets
    QString modulePath;      // data/libapp.so
    QStringList arguments;   // command-line arguments without the program path (unused)
};

struct LumoraAppModule;

extern "C" {
// Creates the engine view inside `window` and starts the application. Null when the view
// cannot be created.
using LumoraAppStartFn = LumoraAppModule* (*)(QQuickWindow* window, const LumoraEngineProject* project);
// Releases the engine and everything the module created. Safe with null.
using LumoraAppStopFn = void (*)(LumoraAppModule* module);
}

#define LUMORA_APP_START_SYMBOL "lumora_app_start"
#define LUMORA_APP_STOP_SYMBOL "lumora_app_stop"
