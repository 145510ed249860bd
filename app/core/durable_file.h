#pragma once

// The one way this program replaces a file, so that it survives a crash or a killed process: the
// bytes go to a sibling ".tmp" file created readable by the user only, are fsync'd, renamed over
// the target and the folder is fsync'd. A reader therefore sees the previous file or the new one, never a mix.
// Blocking; call from a worker thread for anything large.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumora {

// Creates the folder (and missing parents) with mode 0700; an existing folder is narrowed to
// 0700. False on failure.
bool makePrivateDirectory(const QString& path, QString* error = nullptr);

// Writes `bytes` as described above, mode 0600. False on failure, with `error` set and errno
// holding the cause; the old file is untouched and no temporary is left behind.
bool writeFileDurably(const QString& path, QByteArrayView bytes, QString* error = nullptr);

// The sibling name the bytes are written to before the rename ("<path>.tmp"); a leftover of an
// interrupted write is replaced by the next write and may be removed with the file.
QString durableTemporaryPath(const QString& path);

// The whole file, or none when it does not exist. Other failures set `error` and return none
// with `error` non-empty.
std::optional<QByteArray> readWholeFile(const QString& path, QString* error);

// Renames the file to "<path>.unreadable-<UTC stamp>[-n]" so that later writes cannot destroy
// it. Returns the new path, or none when nothing was moved.
std::optional<QString> setFileAside(const QString& path);

} // namespace lumora
