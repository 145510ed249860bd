/*
 * Builds the strings of the update section in Turkish or English. Texts that name the platform go
 * through platformText, which fills in the name from updateBuildInfo(); the others call t()
 * directly. The status line is chosen by the status first, and by the error only when the status
 * is error. Version and size lines are put together from values that the caller hands in or the
 * build supplies. Nothing is kept between calls, so a caller has to ask again after a change of
 * status, progress or language.
 */
#include "updates/desktop_update_texts.h"

#include "updates/build_info.h"

#include "core/bilingual.h"

namespace lumora {

namespace {

// %1 is the platform's name ("Linux", "Windows").
QString platformText(const QString& language, const char16_t* turkish, const char16_t* english)
{
    // Both templates are null-terminated UTF-16 literals. arg() replaces each occurrence of %1, so
    // a text may name the platform twice, as the unpublished one does.
    return t(language, QString::fromUtf16(turkish), QString::fromUtf16(english)).arg(updateBuildInfo().platformLabel);
}

} // namespace

// The error is read only for status error, so one left over beside another status does not change
// the text. Neither switch has a default label, which lets a compiler warn when an enumerator has
// no text.
QString desktopUpdateStatusText(DesktopUpdateStatus status, std::optional<DesktopUpdateError> error,
                                const QString& language)
{
    using S = DesktopUpdateStatus;
    switch (status) {
    case S::idle:
        return platformText(language, u"%1 güncellemelerini denetleyebilirsiniz.", u"Check for %1 updates when you are ready.");
    case S::checking:
        return platformText(language, u"%1 güncellemeleri denetleniyor…", u"Checking for %1 updates…");
    case S::unpublished:
        return platformText(language,
                            u"Henüz %1 sürümü yayımlanmadı. İlk %1 yayını hazır olduğunda buradan denetleyebilirsiniz.",
                            u"No %1 release has been published yet. Check here when the first %1 release is ready.");
    case S::current:
        return platformText(language, u"%1 uygulamanız güncel.", u"Your %1 app is up to date.");
    case S::available:
        return platformText(language, u"Yeni bir %1 sürümü mevcut.", u"A new %1 version is available.");
    case S::downloading:
        return platformText(language, u"%1 ZIP paketi indiriliyor ve doğrulanıyor…", u"Downloading and verifying the %1 ZIP…");
    case S::ready:
        return platformText(language, u"%1 ZIP paketi doğrulandı. İndirme klasörünü açabilirsiniz.",
                            u"The %1 ZIP is verified. You can open its download folder.");
    case S::cancelled:
        return platformText(language, u"%1 güncelleme işlemi iptal edildi.", u"The %1 update operation was cancelled.");
    case S::error:
        // Leaves the switch; the text is then picked by the error below.
        break;
    }
    // Has to precede the second switch, which dereferences the optional.
    if (!error)
        return t(language, QStringLiteral("İşlem tamamlanamadı."), QStringLiteral("The operation could not be completed."));
    switch (*error) {
    case DesktopUpdateError::invalidManifest:
        return platformText(language, u"%1 güncelleme bilgileri geçersiz veya güvenli değil.",
                            u"The %1 update information is invalid or unsafe.");
    // Texts without a %1 marker go straight to t().
    case DesktopUpdateError::network:
        return t(language, QStringLiteral("Güncelleme sunucusuna bağlanılamadı. Yeniden deneyin."),
                 QStringLiteral("Could not reach the update server. Try again."));
    case DesktopUpdateError::download:
        return platformText(language, u"%1 ZIP paketi indirilemedi veya doğrulanamadı. Yeniden denetleyin.",
                            u"The %1 ZIP could not be downloaded or verified. Check again.");
    case DesktopUpdateError::timeout:
        return t(language, QStringLiteral("İşlem zaman aşımına uğradı. Yeniden deneyin."),
                 QStringLiteral("The operation timed out. Try again."));
    case DesktopUpdateError::openFolder:
        return t(language, QStringLiteral("İndirme klasörü açılamadı. Yeniden deneyin."),
                 QStringLiteral("The download folder could not be opened. Try again."));
    }
    // Reached only with an error value that no case covers; the result is then a null string.
    return {};
}

namespace desktop_update_texts {

QString installedVersion(const QString& language)
{
    const UpdateBuildInfo& build = updateBuildInfo();
    // Joined with + instead of arg(), so a percent sign inside a version name stays literal.
    return t(language, QStringLiteral("Yüklü sürüm"), QStringLiteral("Installed version")) + QStringLiteral(": ")
        + build.versionName + QStringLiteral(" (") + QString::number(build.versionCode) + QStringLiteral(") · ")
        + build.platformLabel + u' ' + build.architecture;
}

QString latestVersion(const DesktopUpdateManifest& manifest, const QString& language)
{
    // Version name 1.2.0 with code 12 gives "Latest version: 1.2.0 (12)" in English.
    return t(language, QStringLiteral("Son sürüm"), QStringLiteral("Latest version")) + QStringLiteral(": ")
        + manifest.versionName() + QStringLiteral(" (") + QString::number(manifest.versionCode()) + u')';
}

QString megabytes(qint64 bytes)
{
    // A megabyte is 1024 * 1024 bytes here: 2621440 bytes give "2.5". QString::number ignores the
    // locale, so Turkish texts show a decimal point too.
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

QString sizeLine(DesktopUpdateStatus status, qint64 receivedBytes, qint64 totalBytes)
{
    // The counts are shown as given, without clamping: 524288 of 1572864 bytes read "0.5 / 1.5
    // MB".
    if (status == DesktopUpdateStatus::downloading)
        return megabytes(receivedBytes) + QStringLiteral(" / ") + megabytes(totalBytes) + QStringLiteral(" MB");
    if (status == DesktopUpdateStatus::available)
        return megabytes(totalBytes) + QStringLiteral(" MB");
    // In the other statuses, ready included, there is no size line.
    return {};
}

QString progressLabel(const QString& language)
{
    return t(language, QStringLiteral("İndirme ilerlemesi"), QStringLiteral("Download progress"));
}

QString checkLabel(const QString& language)
{
    return t(language, QStringLiteral("Güncellemeleri denetle"), QStringLiteral("Check for updates"));
}

QString downloadLabel(const QString& language)
{
    // Needs platformText because of the marker; t() alone would leave %1 visible on the button.
    return platformText(language, u"%1 ZIP indir", u"Download %1 ZIP");
}

QString cancelLabel(const QString& language)
{
    return t(language, QStringLiteral("İndirmeyi iptal et"), QStringLiteral("Cancel download"));
}

QString openFolderLabel(const QString& language)
{
    return t(language, QStringLiteral("İndirme klasörünü aç"), QStringLiteral("Open download folder"));
}

QString helpText(const QString& language)
{
    // The two-argument arg() fills %1 and %2 in one pass, so a platform name containing "%2" would
    // not be expanded again. It runs on the language already chosen, hence both templates must
    // carry both markers.
    return t(language,
             QStringLiteral("%1 güncellemeleri taşınabilir ZIP paketi olarak sunulur. İndirdikten sonra Lumora uygulamasını "
                            "kapatın, ZIP dosyasının tüm içeriğini yeni bir klasöre çıkarın ve %2 dosyasını açın. Eski "
                            "uygulama klasörünü değiştirecekseniz önce yedeğini alın."),
             QStringLiteral("%1 updates use a portable ZIP. After downloading, close Lumora, extract the entire ZIP into a "
                            "new folder and open %2. Back up the old app folder before replacing it."))
        .arg(updateBuildInfo().platformLabel, updateBuildInfo().programFile);
}

QString notesHeading(const QString& language)
{
    return t(language, QStringLiteral("Bu sürümde"), QStringLiteral("In this release"));
}

} // namespace desktop_update_texts

} // namespace lumora
