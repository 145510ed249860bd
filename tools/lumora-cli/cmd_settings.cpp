/*
 * Reads a JSON object from a file, passes it through AppSettings and prints what comes back. A
 * file that cannot be read, invalid JSON and a document that is not an object each get their own
 * message and return 1.
 */
#include "cli_command.h"

#include "core/app_settings.h"

#include <QFile>

namespace {

// settings-normalize FILE: prints toJson(fromJson(x)) for the JSON object in FILE.
int settingsNormalize(const QStringList& args)
{
    using namespace lumora;
    if (args.size() != 1) {
        cli::printErr(QStringLiteral("usage: lumora-cli settings-normalize FILE"));
        return 2;
    }
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly)) {
        cli::printErr(QStringLiteral("Cannot read %1: %2").arg(args.first(), file.errorString()));
        return 1;
    }
    JsonParseError error;
    // The view points into a temporary that is gone after this statement, so the parsed value must
    // not refer to the file's bytes.
    const auto value = parseJson(QByteArrayView(file.readAll()), &error);
    if (!value) {
        cli::printErr(QStringLiteral("Invalid JSON at byte %1: %2").arg(error.offset).arg(error.message));
        return 1;
    }
    // An array or a number is valid JSON too, so a successful parse is not enough.
    if (!value->isObject()) {
        cli::printErr(QStringLiteral("The settings document must be a JSON object."));
        return 1;
    }
    JsonWriter w;
    AppSettings::fromJson(*value).writeJson(w);
    cli::printOut(w.data());
    return 0;
}

} // namespace

LUMORA_CLI_COMMAND("settings-normalize", "FILE", settingsNormalize);
