#pragma once

// Where log messages go: a bounded, rotated file readable by the user only and/or stderr.
// Installed once by a program's entry (the desktop module's composition root, lumora-cli);
// libraries only write to their categories (core/log_categories.h).
//
// The file: "lumora.log" in the XDG state folder ($XDG_STATE_HOME/lumora-iptv, or
// ~/.local/state/lumora-iptv), mode 0600 in a 0700 folder. When it passes `maxFileBytes` it becomes
// "lumora.log.1" (the older ones move up to ".<keptFiles>", the oldest is dropped), so the logs
// never hold more than (keptFiles + 1) × maxFileBytes. Every message passes through redactText
// (core/redact.h) on its way out, behind the redaction each log call already does.

#include <QString>

namespace lumora {

struct LogOutput
{
    QString filePath;              // empty: no file
    bool toStderr = true;          // lines also to stderr (warnings and above unless verbose)
    bool verbose = false;          // debug messages of every "lumora.*" category, everywhere
    qint64 maxFileBytes = 1 << 20; // rotate beyond this size
    int keptFiles = 3;             // rotated files kept beside the current one
};

// $XDG_STATE_HOME/lumora-iptv, or ~/.local/state/lumora-iptv when that is unset or not absolute.
QString defaultLogFolder();
// <defaultLogFolder()>/lumora.log
QString defaultLogFile();

// Sends Qt's messages to `output` until uninstallLogging(). False (with `error`) when the file
// cannot be opened; stderr output is installed anyway.
bool installLogging(const LogOutput& output, QString* error = nullptr);
// Closes the file and gives the message handler back to Qt.
void uninstallLogging();

} // namespace lumora
