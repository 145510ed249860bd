// `visible`: loads one source through the application controller (in-memory stores, a throwaway
// cache folder, no keyring) and prints what the library screen would list.

#include "cli_command.h"

#include "controller/app_controller.h"
#include "core/json.h"
#include "core/log_categories.h"
#include "core/redact.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

using namespace lumora;

namespace {

// Gives the error text, or none on success, so exceptions end here and the caller has one result
// to check. The source is taken by value and so lives in the coroutine's own frame; the controller
// is a reference and must outlive the task.
QCoro::Task<std::optional<QString>> loadInto(AppController& controller, SourceConfig source)
{
    try {
        co_await controller.initialize();
        // Start-up can fail without an exception, so the state is checked before a source is
        // added.
        if (!controller.initialized())
            co_return controller.error().value_or(QStringLiteral("Start-up failed."));
        co_await controller.addSource(source);
    } catch (const SourceException& failure) {
        co_return failure.messageFor(QStringLiteral("en"));
    } catch (const std::exception& failure) {
        co_return QString::fromUtf8(failure.what());
    }
    co_return std::nullopt;
}

// Checks all options before it opens the file, so a wrong kind or sort ends the command without
// loading anything. Every failure, wrong usage included, returns 1.
int visible(const QStringList& arguments)
{
    QStringList args = arguments;
    const auto kindName = cli::takeOption(args, QStringLiteral("--kind"));
    const auto country = cli::takeOption(args, QStringLiteral("--country"));
    const auto category = cli::takeOption(args, QStringLiteral("--category"));
    const auto query = cli::takeOption(args, QStringLiteral("--query"));
    const auto sortName = cli::takeOption(args, QStringLiteral("--sort"));
    const bool recentOnly = cli::takeFlag(args, QStringLiteral("--recent"));
    if (args.size() != 1 || !kindName) {
        cli::printErr(QStringLiteral("Usage: visible SOURCE.json --kind live|movie|series [options]"));
        return 1;
    }
    const auto kind = mediaKindFromName(*kindName);
    // "episode" can be a known kind name, but this command lists only live, movie and series.
    if (!kind || *kind == MediaKind::episode) {
        cli::printErr(QStringLiteral("Unknown kind: ") + *kindName);
        return 1;
    }
    // Stays empty without --sort and is passed on that way; an unknown name is an error, not a
    // fallback.
    std::optional<CatalogSort> sort;
    if (sortName) {
        sort = enumFromName<CatalogSort>(*sortName);
        if (!sort) {
            cli::printErr(QStringLiteral("Unknown sort: ") + *sortName);
            return 1;
        }
    }
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly)) {
        cli::printErr(QStringLiteral("Cannot read ") + args.first());
        return 1;
    }
    // Invalid JSON, JSON that is no source and an exception all leave this empty, so the one check
    // below covers them. An exception is also logged, with its text redacted.
    std::optional<SourceConfig> source;
    try {
        if (const auto parsed = parseJson(file.readAll()))
            source = SourceConfig::fromJson(*parsed);
    } catch (const std::exception& e) {
        qCWarning(lcSources).noquote() << "source file not read:" << redactedWhat(e);
    }
    if (!source) {
        cli::printErr(QStringLiteral("Not a source object: ") + args.first());
        return 1;
    }

    // Declared before the controller, so the folder is removed only after the controller is
    // destroyed.
    QTemporaryDir cacheDir;
    // The 32 bytes are filled as eight 32-bit words, so the length must stay a multiple of four. A
    // new key for each run is enough because the cache folder is deleted at the end.
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key.data()),
                                         reinterpret_cast<quint32*>(key.data() + key.size()));
    AppControllerDeps deps;
    deps.store = PersistentAppStore::createInMemory();
    deps.cache = std::make_shared<FileCatalogCache>(std::make_shared<StaticCatalogCacheKeyProvider>(key),
                                                    cacheDir.path());
    AppController controller(std::move(deps));
    // waitFor runs an event loop until the task ends, so the lists below are read after loading
    // has finished.
    if (const auto failure = QCoro::waitFor(loadInto(controller, *source))) {
        cli::printErr(*failure);
        return 1;
    }

    // A missing --query becomes an empty string, while the other options are passed on as absent.
    // The filters apply to this list alone: the categories and countries below are asked for by
    // kind only, so --country FR does not narrow them.
    const ItemList items = controller.visibleItemsFor(*kind, country, recentOnly, category, query.value_or(QString()), sort);
    JsonWriter out;
    // One object stays open across the three arrays, so each endArray must come before the next
    // key.
    out.beginObject().key(u"items").beginArray();
    for (const auto& item : items)
        out.value(item->id);
    out.endArray().key(u"categories").beginArray();
    for (const auto& view : controller.categoriesFor(*kind)) {
        out.beginObject()
            .member(u"id", view.ref.id)
            .member(u"label", view.label)
            .member(u"countryCode", view.countryCode)
            .member(u"count", qint64(view.count))
            .endObject();
    }
    out.endArray().key(u"countries").beginArray();
    for (const auto& view : controller.countriesFor(*kind))
        out.beginObject().member(u"code", view.code).member(u"count", qint64(view.count)).endObject();
    out.endArray().endObject();
    cli::printOut(out.take() + "\n");
    return 0;
}

} // namespace

LUMORA_CLI_COMMAND("visible",
                   "SOURCE.json --kind live|movie|series [--country KEY] [--category ID] [--query Q] "
                   "[--sort provider|aToZ|zToA|newest|oldest] [--recent]",
                   visible);
