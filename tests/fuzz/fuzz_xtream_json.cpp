// Every Xtream answer shape read from the same bytes: account, categories, the three section
// lists, series info and the short guide. Failures must be SourceExceptions, never crashes.

#include "network/xtream_client.h"
#include "network/xtream_json.h"

#include <cstddef>
#include <cstdint>

using namespace lumora;

// The bytes are decoded once and the same document goes to each reader in turn, so one input is
// tried as every answer shape whatever it resembles.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const SourceConfig config = [] {
        SourceConfig c;
        c.id = QStringLiteral("f");
        c.kind = SourceKind::xtream;
        c.url = QStringLiteral("http://fuzz.example:8080/panel/");
        c.username = QStringLiteral("u");
        c.password = QStringLiteral("p");
        return c;
    }();
    std::shared_ptr<const xtream::Document> doc;
    try {
        doc = xtream::Document::decode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const SourceException&) {
        // Bytes that do not decode end the run here, because the readers below dereference doc.
        return 0;
    }
    MediaItem series;
    series.id = QStringLiteral("f:series:1");
    series.sourceId = config.id;
    series.kind = MediaKind::series;
    series.providerId = QStringLiteral("1");
    series.logoUrl = QStringLiteral("/cover.png");
    MediaItem channel = series;
    channel.kind = MediaKind::live;

    // Each guarded call swallows its own SourceException, so a refused shape does not keep the
    // later readers from running; another exception type still escapes and ends the run.
    auto guarded = [](auto&& f) {
        try {
            f();
        } catch (const SourceException&) {
        }
    };
    guarded([&] { XtreamClient::readAccount(*doc, 1'750'000'000'000); });
    // Called without the guard, so even a SourceException from here counts as a failure. The names
    // feed the section reads below.
    const QHash<QString, QString> names = XtreamClient::readCategories(*doc);
    for (MediaKind kind : {MediaKind::live, MediaKind::movie, MediaKind::series})
        guarded([&] { XtreamClient::readSection(*doc, config, kind, names); });
    guarded([&] { XtreamClient::readEpisodes(*doc, config, series); });
    guarded([&] { XtreamClient::readGuide(*doc, channel); });
    return 0;
}
