// lumora-cli: the application's libraries from the command line, for scripting and for checking
// behaviour from outside.

#include "cli_command.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <optional>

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

void usage()
{
    QString text = QStringLiteral("usage: lumora-cli --version | <command> [arguments]\n\ncommands:\n");
    for (const auto& [name, command] : lumora::cli::registry())
        text += QStringLiteral("  %1 %2\n").arg(name, command.usage);
    lumora::cli::printErr(text.trimmed());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumora-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION_TEXT));
    std::setlocale(LC_NUMERIC, "C");

    QStringList args = app.arguments().mid(1);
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
    const auto it = commands.find(name);
    if (it == commands.end()) {
        lumora::cli::printErr(QStringLiteral("unknown command: ") + name);
        usage();
        return 2;
    }
    return it->second.handler(args);
}
