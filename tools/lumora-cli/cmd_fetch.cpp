/*
 * Downloads one address and writes its body to standard output, with messages kept on standard
 * error so that the output can be piped. Options are taken out of the argument list first, so what
 * remains must be exactly the address. A coroutine turns a SourceException into a plain result,
 * and the command waits for it and returns 0 or 1; a bad command line returns 2.
 */
#include "cli_command.h"

#include "network/http_fetch.h"

#include <QNetworkAccessManager>

#include <qcoro/qcorotask.h>

namespace {

// After fetchCaught ends normally one of the two is set; test error before reading bytes.
struct FetchOutcome
{
    std::optional<lumora::FetchedBytes> bytes;
    std::optional<lumora::SourceException> error;
};

// The client is held by reference and must outlive the task, which the caller ensures by waiting
// in the same scope.
QCoro::Task<FetchOutcome> fetchCaught(QNetworkAccessManager& client, QString address, lumora::FetchLimits limits)
{
    FetchOutcome outcome;
    try {
        outcome.bytes = co_await lumora::fetchBytes(client, std::move(address), limits);
    } catch (const lumora::SourceException& e) {
        outcome.error = e;
    }
    co_return outcome;
}

// fetch URL [--max-bytes N] [--timeout-ms N] [--raw]: the decoded body on stdout (or the raw
// bytes with --raw); the final address after redirects on stderr.
int fetchCommand(const QStringList& arguments)
{
    using namespace lumora;
    QStringList args = arguments;
    FetchLimits limits;
    bool ok = true;
    if (const auto maxBytes = cli::takeOption(args, QStringLiteral("--max-bytes")))
        limits.maxBytes = maxBytes->toLongLong(&ok);
    // Testing ok first keeps a valid timeout from hiding a --max-bytes value that did not parse.
    if (const auto timeout = cli::takeOption(args, QStringLiteral("--timeout-ms")); ok && timeout)
        limits.timeout = std::chrono::milliseconds(timeout->toLongLong(&ok));
    const bool raw = cli::takeFlag(args, QStringLiteral("--raw"));
    if (!ok || args.size() != 1 || limits.maxBytes < 0 || limits.timeout.count() <= 0) {
        cli::printErr(QStringLiteral("usage: lumora-cli fetch URL [--max-bytes N] [--timeout-ms N] [--raw]"));
        return 2;
    }
    QNetworkAccessManager client;
    const FetchOutcome outcome = QCoro::waitFor(fetchCaught(client, args.first(), limits));
    if (outcome.error) {
        cli::printErr(outcome.error->messageFor(QStringLiteral("en")));
        return 1;
    }
    cli::printErr(QStringLiteral("final address: ") + uriText(outcome.bytes->uri));
    if (raw) {
        // Written by size, so zero bytes survive, and without the newline that printOut adds.
        std::fwrite(outcome.bytes->body.constData(), 1, size_t(outcome.bytes->body.size()), stdout);
        std::fflush(stdout);
    } else {
        cli::printOut(decodeUtf8Lossy(outcome.bytes->body));
    }
    return 0;
}

} // namespace

LUMORA_CLI_COMMAND("fetch", "URL [--max-bytes N] [--timeout-ms N] [--raw]", fetchCommand);
