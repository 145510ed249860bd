// lumora-cli: the application's libraries from the command line, for scripting and for checking
// behaviour from outside.

#include "cli_command.h"
#include "core/huge_page_heap.h"
#include "core/log_output.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <clocale>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

// lumora-cli-media holds the commands that drive the media engine; lumora-cli-core holds all
// others and hands the media ones on.
namespace lumora::cli {

std::map<QString, Command>& registry()
{
    static std::map<QString, Command> commands;
    return commands;
}

void printOut(const QByteArray& utf8)
{
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printOut(const QString& text)
{
    printOut(text.toUtf8());
}

void printErr(const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::optional<QString> takeOption(QStringList& args, const QString& name)
{
    const qsizetype i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.size())
        return std::nullopt;
    const QString value = args.at(i + 1);
    args.remove(i, 2);
    return value;
}

bool takeFlag(QStringList& args, const QString& name)
{
    return args.removeAll(name) > 0;
}

} // namespace lumora::cli

namespace {

#ifndef LUMORA_CLI_MEDIA_PROGRAM
// The media engine's commands live in lumora-cli-media beside this program (see tools/CMakeLists.txt).
QString mediaProgram()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/lumora-cli-media");
    return QFileInfo(path).isExecutable() ? path : QString();
}

// Name and usage of each of the media program's commands.
std::map<QString, QString> mediaCommands()
{
    std::map<QString, QString> commands;
    const QString program = mediaProgram();
    if (program.isEmpty())
        return commands;
    QProcess process;
    process.start(program, {QStringLiteral("--list-commands")});
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return commands;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            commands[QString::fromUtf8(line.left(tab))] = QString::fromUtf8(line.mid(tab + 1));
    }
    return commands;
}

// Replaces this process by the media program with the same arguments; returns only on failure.
void runMediaProgram(int argc, char* argv[])
{
    const QByteArray program = QFile::encodeName(mediaProgram());
    std::vector<char*> args(argv, argv + argc);
    args[0] = const_cast<char*>(program.constData());
    args.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    execv(program.constData(), args.data());
}
#endif

std::map<QString, QString> allCommands()
{
    std::map<QString, QString> commands;
#ifndef LUMORA_CLI_MEDIA_PROGRAM
    commands = mediaCommands();
#endif
    for (const auto& [name, command] : lumora::cli::registry())
        commands[name] = command.usage;
    return commands;
}

// --verbose: every "lumora.*" message, debug included, on stderr. --log-file PATH: the same
// messages (info and above unless verbose) in a rotated user-only file. Without either the
// commands' own error texts are all that reaches stderr.
bool setUpLogging(QStringList& args)
{
    const bool verbose = lumora::cli::takeFlag(args, QStringLiteral("--verbose"));
    const std::optional<QString> file = lumora::cli::takeOption(args, QStringLiteral("--log-file"));
    if (!verbose && !file) {
        QLoggingCategory::setFilterRules(QStringLiteral("lumora.*=false"));
        return true;
    }
    lumora::LogOutput output;
    output.verbose = verbose;
    output.toStderr = verbose;
    output.filePath = file.value_or(QString());
    QString error;
    if (!lumora::installLogging(output, &error)) {
        lumora::cli::printErr(QStringLiteral("cannot write the log file: ") + error);
        return false;
    }
    return true;
}

void usage()
{
    QString text = QStringLiteral("usage: lumora-cli --version | <command> [arguments]\n\ncommands:\n");
    for (const auto& [name, usageText] : allCommands())
        text += QStringLiteral("  %1 %2\n").arg(name, usageText);
    text += QStringLiteral("\noptions before the command: --verbose (log messages on stderr), "
                           "--log-file PATH (log messages in a rotated file)");
    lumora::cli::printErr(text.trimmed());
}

} // namespace

int main(int argc, char* argv[])
{
    // The launcher added the heap tunables; the programs started from here get the user's own.
    lumora::restoreUserEnvironment();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumora-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION_TEXT));
    std::setlocale(LC_NUMERIC, "C");

    QStringList args = app.arguments().mid(1);
    if (!setUpLogging(args))
        return 1;
    if (args.isEmpty()) {
        usage();
        return 2;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("--version")) {
        lumora::cli::printOut(QStringLiteral(LUMORA_PRODUCT_NAME " " LUMORA_VERSION_TEXT));
        return 0;
    }
    if (name == QLatin1String("--help") || name == QLatin1String("help")) {
        usage();
        return 0;
    }
    const auto& commands = lumora::cli::registry();
#ifdef LUMORA_CLI_MEDIA_PROGRAM
    if (name == QLatin1String("--list-commands")) {
        QString list;
        for (const auto& [commandName, command] : commands)
            list += commandName + QLatin1Char('\t') + command.usage + QLatin1Char('\n');
        std::fputs(list.toUtf8().constData(), stdout);
        return 0;
    }
#endif
    const auto it = commands.find(name);
#ifndef LUMORA_CLI_MEDIA_PROGRAM
    if (it == commands.end() && mediaCommands().count(name) > 0) {
        runMediaProgram(argc, argv);
        lumora::cli::printErr(QStringLiteral("cannot start lumora-cli-media"));
        return 1;
    }
#endif
    if (it == commands.end()) {
        lumora::cli::printErr(QStringLiteral("unknown command: ") + name);
        usage();
        return 2;
    }
    return it->second.handler(args);
}
