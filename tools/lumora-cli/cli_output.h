#pragma once

// Shared by the subcommands: running a loading task to completion and printing catalogs and
// guides in their JSON forms.

#include "cli_command.h"

#include "core/catalog_types.h"
#include "core/epg_parser.h"
#include "core/json.h"

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace lumora::cli {

namespace detail {
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>& out, QString& error, QEventLoop& loop)
{
    try {
        out = co_await std::move(task);
    } catch (const SourceException& e) {
        error = e.messageFor(QStringLiteral("en"));
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    loop.quit();
}
} // namespace detail

// Runs the task in an event loop; a failure prints its English text on stderr and gives none.
template <typename T> std::optional<T> runTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> out;
    QString error;
    auto running = detail::capture(std::move(task), out, error, loop);
    if (!out && error.isEmpty())
        loop.exec();
    if (!error.isEmpty())
        printErr(error);
    return out;
}

// `guide FILE --limit-mib N`: the file read streaming with that limit, printed as the whole
// reading prints it (programmes by start, or the summary). Returns the exit code.
int printStreamedGuide(const QString& path, qint64 limitBytes, bool summary);

// The source (SourceConfig JSON) in a file; a failure is printed on stderr and gives none.
std::optional<SourceConfig> readSource(const QString& path);

// The items as a JSON array in the cache file's item form. What the writer holds so far and the
// elements go to stdout at once, in 1 MiB pieces; the writer then only holds the closing bracket.
void writeItems(JsonWriter& writer, const QList<MediaItemPtr>& items);
// {"epgUrl": …, "items": [ … ]} on stdout.
void printCatalog(const Catalog& catalog);
// [{"channelId","title","description","start","stop"}, …] on stdout.
void printProgrammes(const QList<EpgProgram>& programmes);

} // namespace lumora::cli
