// catchup-url: the archive address of a programme on a channel of a source, as the player would
// open it.

#include "cli_command.h"
#include "cli_output.h"

#include "core/catchup.h"
#include "core/iso_time.h"
#include "network/source_service.h"

#include <QNetworkAccessManager>

#include <algorithm>
#include <variant>

namespace {

using namespace lumora;

constexpr auto kUsage = "SOURCE.json ITEM_ID --start ISO --minutes N";

// Takes its own copy of the arguments because takeOption removes what it finds; exactly the file
// and the item id must remain. Wrong arguments return 2, while a failed load, an unknown item or a
// missing archive address returns 1.
int catchupUrl(QStringList args)
{
    const std::optional<QString> startText = cli::takeOption(args, QStringLiteral("--start"));
    const std::optional<QString> minutesText = cli::takeOption(args, QStringLiteral("--minutes"));
    if (args.size() != 2 || !startText || !minutesText) {
        cli::printErr(QStringLiteral("usage: lumora-cli catchup-url ") + QLatin1String(kUsage));
        return 2;
    }
    // A start without zone is UTC, as guide times are.
    const std::optional<Millis> start = parseIsoDateTime(*startText, ZonelessTime::utc);
    if (!start) {
        cli::printErr(QStringLiteral("--start is not an ISO-8601 time: ") + *startText);
        return 2;
    }
    const std::optional<int> minutes = parseCount(minutesText->toUtf8());
    // Zero is refused too, since the programme would stop at the moment it starts.
    if (!minutes || *minutes == 0) {
        cli::printErr(QStringLiteral("--minutes must be a whole number of minutes above 0."));
        return 2;
    }
    const auto source = cli::readSource(args.at(0));
    if (!source)
        return 1;

    // Declared before the service that gets its address, so it is destroyed after it.
    QNetworkAccessManager client;
    SourceService service(&client);
    const auto catalog = cli::runTask(service.load(*source));
    // runTask has already printed the reason.
    if (!catalog)
        return 1;
    const QString& id = args.at(1);
    // The first item with this id wins if the catalog holds duplicates.
    const auto found = std::find_if((*catalog)->items.cbegin(), (*catalog)->items.cend(),
                                    [&](const MediaItemPtr& item) { return item->id == id; });
    if (found == (*catalog)->items.cend()) {
        cli::printErr(QStringLiteral("The source has no item with the id ") + id + QLatin1Char('.'));
        return 1;
    }

    // The stop time is the start plus the minutes in milliseconds: 90 minutes add 5,400,000. The
    // conversion to Millis comes before the multiplication because 40,000 minutes make
    // 2,400,000,000, more than a 32-bit int holds.
    const CatchupAddress address = catchupAddress(*source, (*catalog)->serverTimezone, **found, *start,
                                                  *start + Millis(*minutes) * 60'000, nowMillis());
    // The failure is handled first because std::get below would throw if the result held one.
    if (const auto* failure = std::get_if<CatchupFailure>(&address)) {
        cli::printErr(catchupFailureText(*failure, QStringLiteral("en")));
        return 1;
    }
    JsonWriter w;
    w.beginObject();
    w.member(u"url", std::get<QString>(address));
    w.endObject();
    cli::printOut(w.take());
    return 0;
}

} // namespace

LUMORA_CLI_COMMAND("catchup-url", kUsage, catchupUrl);
