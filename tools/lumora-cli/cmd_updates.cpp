// update-check and update-download: the desktop update service from the command line, against
// the real update host or another base (e.g. the fake provider).

#include "cli_command.h"

#include "updates/desktop_update_service.h"
#include "updates/desktop_update_texts.h"

#include "core/json.h"

#include <QDir>

namespace {

using namespace lumora;

// Removes the options it knows from args, so the callers can treat whatever is left as an error.
// Without withFolder, --folder stays in the list and leads to the usage message. An empty result
// means the base was refused and a message was printed.
std::optional<DesktopUpdateOptions> optionsFrom(QStringList& args, bool withFolder)
{
    DesktopUpdateOptions options;
    if (const auto base = cli::takeOption(args, QStringLiteral("--update-base"))) {
        const auto origin = UpdateOrigin::fromBase(*base);
        if (!origin) {
            cli::printErr(QStringLiteral("--update-base must be scheme://host[:port]"));
            return std::nullopt;
        }
        options.origin = *origin;
    }
    if (withFolder) {
        // The folder is copied into the lambda because the provider outlives this function.
        // "--folder /tmp/u" gives "/tmp/u/Lumora Updates".
        if (const auto folder = cli::takeOption(args, QStringLiteral("--folder")))
            options.directoryProvider = [folder = *folder] { return QDir(folder).filePath(QStringLiteral("Lumora Updates")); };
    }
    return options;
}

// Gives JSON null when there is no error, so the "error" member is present in both cases.
JsonValue errorValue(const DesktopUpdateService& service)
{
    return service.error() ? JsonValue(errorName(*service.error())) : JsonValue();
}

// Prints the result even after a failure, so a script can read the error from the JSON. The exit
// code is 1 just for the error status; finding no update still returns 0.
int finish(const DesktopUpdateService& service, JsonObject result)
{
    cli::printOut(toJsonText(JsonValue(std::move(result))) + '\n');
    if (service.status() != DesktopUpdateStatus::error)
        return 0;
    cli::printErr(desktopUpdateStatusText(service.status(), service.error(), QStringLiteral("en")));
    return 1;
}

int updateCheck(const QStringList& arguments)
{
    QStringList args = arguments;
    auto options = optionsFrom(args, false);
    if (!options || !args.isEmpty()) {
        cli::printErr(QStringLiteral("usage: lumora-cli update-check [--update-base URL]"));
        return 2;
    }
    DesktopUpdateService service(std::move(*options));
    runToEnd(service, &DesktopUpdateService::check);
    // The members are read from the service after the check has run, since they describe the state
    // it left.
    return finish(service, {{QStringLiteral("status"), statusName(service.status())},
                            {QStringLiteral("error"), errorValue(service)},
                            {QStringLiteral("manifest"), service.manifest() ? service.manifest()->toJson() : JsonValue()}});
}

int updateDownload(const QStringList& arguments)
{
    QStringList args = arguments;
    auto options = optionsFrom(args, true);
    if (!options || !args.isEmpty()) {
        cli::printErr(QStringLiteral("usage: lumora-cli update-download [--update-base URL] [--folder DIR]"));
        return 2;
    }
    DesktopUpdateService service(std::move(*options));
    runToEnd(service, &DesktopUpdateService::check);
    // Without an available update the download is skipped, and finish reports the status the check
    // left.
    if (service.status() == DesktopUpdateStatus::available)
        runToEnd(service, &DesktopUpdateService::download);
    const QString& file = service.downloadedFile();
    // An empty path becomes JSON null, so a script can tell that no file was downloaded.
    return finish(service, {{QStringLiteral("status"), statusName(service.status())},
                            {QStringLiteral("error"), errorValue(service)},
                            {QStringLiteral("file"), file.isEmpty() ? JsonValue() : JsonValue(file)}});
}

} // namespace

LUMORA_CLI_COMMAND("update-check", "[--update-base URL]", updateCheck);
LUMORA_CLI_COMMAND("update-download", "[--update-base URL] [--folder DIR]", updateDownload);
