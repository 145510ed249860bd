#pragma once

// Subcommands register themselves: each area of the code base adds a cmd_<area>.cpp with
//   LUMORA_CLI_COMMAND(name, "usage", handler)
// where handler is `int (const QStringList& args)` (args after the subcommand name).

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace lumora::cli {

using Handler = std::function<int(const QStringList& args)>;

struct Command
{
    QString usage;
    Handler handler;
};

std::map<QString, Command>& registry();

struct Registration
{
    Registration(const char* name, const char* usage, Handler handler)
    {
        registry()[QString::fromUtf8(name)] = Command{QString::fromUtf8(usage), std::move(handler)};
    }
};

// Output helpers: UTF-8 to stdout/stderr, flushed.
void printOut(const QByteArray& utf8);
void printOut(const QString& text);
void printErr(const QString& text);

// The value after `--name` in args, or none; removes both from args.
std::optional<QString> takeOption(QStringList& args, const QString& name);
bool takeFlag(QStringList& args, const QString& name);

} // namespace lumora::cli

#define LUMORA_CLI_CONCAT2(a, b) a##b
#define LUMORA_CLI_CONCAT(a, b) LUMORA_CLI_CONCAT2(a, b)
#define LUMORA_CLI_COMMAND(name, usage, handler)                                                   \
    static ::lumora::cli::Registration LUMORA_CLI_CONCAT(lumoraCliCommand_, __LINE__)(name, usage, handler)
