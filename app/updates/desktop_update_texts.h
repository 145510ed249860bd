#pragma once

// The update section's texts in both languages ("en" reads English, anything else Turkish). The
// platform's own name and program file come from the build, so a Linux build never tells its
// user about Windows.

#include "updates/desktop_update_manifest.h"

#include <QString>

#include <optional>

namespace lumora {

// The status line; for status error the text of the recorded error, or the general one.
QString desktopUpdateStatusText(DesktopUpdateStatus status, std::optional<DesktopUpdateError> error,
                                const QString& language);

namespace desktop_update_texts {
QString installedVersion(const QString& language); // "Installed version: 0.3.6 (5011) · Linux x64"
QString latestVersion(const DesktopUpdateManifest& manifest, const QString& language);
// "0.8 / 1.5 MB" while downloading, "1.5 MB" when available, else empty.
QString sizeLine(DesktopUpdateStatus status, qint64 receivedBytes, qint64 totalBytes);
QString megabytes(qint64 bytes); // one decimal
QString progressLabel(const QString& language);
QString checkLabel(const QString& language);
QString downloadLabel(const QString& language);
QString cancelLabel(const QString& language);
QString openFolderLabel(const QString& language);
QString helpText(const QString& language);
QString notesHeading(const QString& language);
} // namespace desktop_update_texts

} // namespace lumora
