/*
 * Talks to an Xtream provider: builds addresses with the account's credentials, downloads JSON
 * answers and turns them into catalog items, episodes and short guides. A catalog load checks the
 * account, then goes through the live, movie and series sections one by one; finished downloads
 * become items on a thread pool while the next section downloads, and the results are joined in
 * section order. During a build, a context owned by one thread holds the prefixes, category names
 * and buffers shared by the list elements. The elements are views into the decoded answer, which
 * must stay alive while they are read.
 */
#include "network/xtream_client.h"

#include "core/in_parallel.h"
#include "core/item_blocks.h"
#include "core/log_categories.h"
#include "core/packed_texts.h"
#include "core/redact.h"
#include "core/thread_priority.h"
#include "core/xtream_address.h"
#include "network/xtream_json.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace lumora {

using namespace std::chrono_literals;
using xtream::Document;
using xtream::DocumentPtr;
using xtream::Element;
using xtream::member;
using xtream::nullable;

namespace xtream_messages {
QString invalidAccount()
{
    return QStringLiteral("The provider returned an invalid account response.");
}
QString authFailed()
{
    return QStringLiteral("Authentication failed. Check your username and password.");
}
QString notActive()
{
    return QStringLiteral("This provider account is not active.");
}
QString expired()
{
    return QStringLiteral("This provider account has expired.");
}
QString invalidCatalog()
{
    return QStringLiteral("The provider returned an invalid channel catalog.");
}
QString tooManyItems()
{
    // The number is written out here, so this text must change together with kMaxCatalogItems.
    return QStringLiteral("The provider catalog exceeds the 250,000 entry limit.");
}
QString noItems()
{
    return QStringLiteral("The provider account has no available channels, movies or series.");
}
QString notASeries()
{
    return QStringLiteral("Choose a series from this source.");
}
QString noEpisodes()
{
    return QStringLiteral("The provider returned no episode information.");
}
QString tooManyEpisodes()
{
    return QStringLiteral("The series contains too many episodes.");
}
} // namespace xtream_messages

namespace {

// Shared by catalogList, for one oversized list, and load, for sections that are too large
// together, so both report the same text and code.
SourceException tooManyItemsError()
{
    return SourceException(xtream_messages::tooManyItems(), SourceErrorCode::responseTooLarge);
}

// Query component encoding with "+" for spaces; everything but unreserved characters is escaped.
void appendQueryComponent(QString& out, const QString& value)
{
    // Spaces are exempt from escaping so that the loop can turn them into "+". A real plus sign
    // becomes %2B and cannot be confused with one: "a b+c" gives "a+b%2Bc".
    const QByteArray encoded = QUrl::toPercentEncoding(value, " ");
    for (const char c : encoded)
        out.append(c == ' ' ? QLatin1Char('+') : QLatin1Char(c));
}

// What sets one catalog section apart from another: the word used in ids and category requests,
// the kind of its items, the action that lists it and the key that holds an element's id.
struct Section
{
    const char* word;      // "live", "vod", "series"
    MediaKind kind;
    const char* listAction;
    const char* idKey;     // "stream_id" or "series_id"
};

// The order is that of the requests and of the finished catalog. Live comes first because its
// failure ends the load, and then nothing else needs to be requested.
constexpr Section kSections[] = {
    {"live", MediaKind::live, "get_live_streams", "stream_id"},
    {"vod", MediaKind::movie, "get_vod_streams", "stream_id"},
    {"series", MediaKind::series, "get_series", "series_id"},
};

// The members a list element is read from, collected in one pass (last value of a key wins).
struct ListFields
{
    // An unset field means the member was absent; a JSON null is still a set element. The elements
    // point into the decoded document and own nothing.
    std::optional<Element> id, name, extension, categoryId, added, lastModified, icon, cover, epg, plot, num,
        tvArchive, tvArchiveDuration;

    // One walk over the object replaces a separate search for each key, since a simdjson object is
    // looked up by scanning its members.
    void collect(xtream::Object object, std::string_view idKey)
    {
        for (auto field : object) {
            const std::string_view k = field.key;
            // front() on an empty view is undefined, so an empty key has to be skipped before the
            // switch.
            if (k.empty())
                continue;
            // The first letter narrows the comparison to a few keys. A new key belongs in the case
            // of its first letter, or it is never found.
            switch (k.front()) {
            case 'a':
                if (k == "added")
                    added = field.value;
                break;
            case 'c':
                if (k == "category_id")
                    categoryId = field.value;
                else if (k == "container_extension")
                    extension = field.value;
                else if (k == "cover")
                    cover = field.value;
                break;
            case 'e':
                if (k == "epg_channel_id")
                    epg = field.value;
                break;
            case 'l':
                if (k == "last_modified")
                    lastModified = field.value;
                break;
            case 'n':
                if (k == "name")
                    name = field.value;
                else if (k == "num")
                    num = field.value;
                break;
            case 'p':
                if (k == "plot")
                    plot = field.value;
                break;
            case 's':
                // Both id keys in the section table begin with "s", which is why one case serves
                // them. An id key with another first letter would need its own case.
                if (k == idKey)
                    id = field.value;
                else if (k == "stream_icon")
                    icon = field.value;
                break;
            case 't':
                if (k == "tv_archive")
                    tvArchive = field.value;
                else if (k == "tv_archive_duration")
                    tvArchiveDuration = field.value;
                break;
            default:
                break;
            }
        }
    }
};

// Shares repeated texts (category ids) between items.
class Interner
{
public:
    // Returns the first copy seen of an equal text. QString shares its buffer between copies, so
    // items that repeat an id point at one allocation.
    QString operator()(const QString& text)
    {
        auto it = m_texts.constFind(text);
        if (it != m_texts.constEnd())
            return *it;
        m_texts.insert(text, text);
        return text;
    }

private:
    QHash<QString, QString> m_texts;
};

// An element's category name and id, worked out once per distinct category value of a list.
struct CategoryRef
{
    QString name;
    QString id;
};

// Everything the elements of one section share while they are read. It points to the config, the
// section and the category names without owning them, and its caches and buffers have no locking,
// so a context belongs to one thread and must not outlive what it points to.
struct SectionContext
{
    const SourceConfig* config;
    const Section* section;
    QUrl base;
    QString idPrefix;      // "<source>:<section>:"
    QString streamPrefix;  // empty for series
    QString defaultExtension;
    const QHash<QString, QString>* categories;
    QString other = QStringLiteral("Other");
    QString uncategorized = QStringLiteral("uncategorized");
    Interner interner;
    // Keyed by the values' bytes in the answer, which outlives the context; a list repeats a few
    // hundred categories and extensions over up to 250,000 elements.
    std::unordered_map<std::string_view, CategoryRef> categoryTexts;
    std::unordered_map<qint64, CategoryRef> categoryNumbers;
    std::unordered_map<std::string_view, QString> extensions;
    // An item's own texts are packed into one allocation; the composed ones are put together here.
    PackedTexts texts;
    // Reused from item to item; a text of up to 128 units needs no heap allocation.
    QVarLengthArray<char16_t, 128> idText, streamText;
    ItemBlocks blocks;

    // Names are looked up by xtream::text of the value, the same form readCategories stores them
    // under, so both places must keep using it. An unknown category is named "Other" but keeps its
    // id; a value for which nullable gives nothing gets the id "uncategorized".
    CategoryRef categoryOf(std::optional<Element> value)
    {
        CategoryRef ref;
        ref.name = categories->value(xtream::text(value), other);
        const auto id = nullable(value);
        ref.id = id ? interner(*id) : uncategorized;
        return ref;
    }

    // Looks a category up in the cache that fits the type of its value. The reference may point to
    // `m_other`, which the next unusual value overwrites, so the caller copies what it needs
    // before it calls again.
    const CategoryRef& category(std::optional<Element> value)
    {
        if (value && value->type() == simdjson::dom::element_type::STRING) {
            const std::string_view key = value->get_string().value_unsafe();
            auto it = categoryTexts.find(key);
            // The name and the id are worked out only for the first element with this value.
            // References into an unordered_map survive later insertions, so handing one out is
            // possible.
            if (it == categoryTexts.end())
                it = categoryTexts.emplace(key, categoryOf(value)).first;
            return it->second;
        }
        if (value && value->type() == simdjson::dom::element_type::INT64) {
            const qint64 key = value->get_int64().value_unsafe();
            auto it = categoryNumbers.find(key);
            if (it == categoryNumbers.end())
                it = categoryNumbers.emplace(key, categoryOf(value)).first;
            return it->second;
        }
        if (!value || xtream::isNull(*value)) {
            // Absent and null share one result, worked out the first time it is needed.
            if (!m_absent)
                m_absent = categoryOf(std::nullopt);
            return *m_absent;
        }
        // Other types, such as booleans or fractions, are worked out anew for each element and not
        // cached.
        m_other = categoryOf(value);
        return m_other;
    }

    QString extension(std::optional<Element> value)
    {
        // Only texts are cached, because their bytes in the answer can serve as the key.
        // Everything else goes straight to the common function.
        if (!value || value->type() != simdjson::dom::element_type::STRING)
            return xtream::extension(value, defaultExtension);
        const std::string_view key = value->get_string().value_unsafe();
        auto it = extensions.find(key);
        if (it == extensions.end()) {
            QString ext = xtream::extension(value, defaultExtension);
            // When the result equals the default, the default's own string is stored, so these
            // items share its buffer instead of holding equal copies.
            it = extensions.emplace(key, ext == defaultExtension ? defaultExtension : ext).first;
        }
        return it->second;
    }

private:
    std::optional<CategoryRef> m_absent;
    CategoryRef m_other;
};

// A count sent as a number or as a text of digits ("num": "12", "tv_archive_duration": 7).
std::optional<int> count(std::optional<Element> value)
{
    if (!value)
        return std::nullopt;
    switch (value->type()) {
    case simdjson::dom::element_type::STRING: {
        const std::string_view text = value->get_string().value_unsafe();
        return parseCount(QByteArrayView(text.data(), qsizetype(text.size())));
    }
    // Negative numbers and those beyond the int range count as missing instead of being wrapped.
    case simdjson::dom::element_type::INT64: {
        const int64_t n = value->get_int64().value_unsafe();
        return n >= 0 && n <= std::numeric_limits<int>::max() ? std::optional<int>(int(n)) : std::nullopt;
    }
    case simdjson::dom::element_type::DOUBLE: {
        const double d = value->get_double().value_unsafe();
        // Whole values only: 7.0 gives 7, while 7.5 gives nothing. The range is checked before the
        // conversion, which would be undefined outside it.
        return d >= 0 && d <= std::numeric_limits<int>::max() && d == std::floor(d) ? std::optional<int>(int(d))
                                                                                    : std::nullopt;
    }
    // Booleans, nulls, containers and integers too large for 64 signed bits are not counts.
    default:
        return std::nullopt;
    }
}

// A flag sent as 1, "1" or true.
bool isOne(std::optional<Element> value)
{
    if (!value)
        return false;
    if (value->is_bool())
        return value->get_bool().value_unsafe();
    // get_double converts integer elements too, so 1 and 1.0 both pass.
    if (value->is_number())
        return value->get_double().value_unsafe() == 1.0;
    return xtream::text(value).trimmed() == QLatin1String("1");
}

// Reads one list element into a catalog item, or returns null if the element is to be left out.
// All texts are gathered first, packed together once and only then handed to the item.
MediaItemPtr buildListItem(Element element, SectionContext& ctx)
{
    xtream::Object object;
    if (element.get_object().get(object) != simdjson::SUCCESS)
        return nullptr;
    ListFields f;
    f.collect(object, ctx.section->idKey);
    QString pid = xtream::text(f.id);
    QString name = xtream::text(f.name);
    // An element without an id, without a name or with an id that isProviderId refuses is dropped.
    // This is decided before a slot is requested from the blocks, so dropped elements take none.
    if (pid.isEmpty() || name.isEmpty() || !xtream::isProviderId(pid))
        return nullptr;

    // Filled in place: a finished item moved into its shared block would be one more copy.
    MediaItem& item = ctx.blocks.next();
    item.sourceId = ctx.config->id;
    item.kind = ctx.section->kind;
    // The reference holds only until the next category() call; its texts are copied into the item
    // right away.
    const CategoryRef& category = ctx.category(f.categoryId);
    item.category = category.name;
    item.categoryId = category.id;
    item.addedAt = xtream::providerDate(f.added);
    if (const std::optional<Millis> modified = xtream::providerDate(f.lastModified))
        item.extras.edit().modifiedAt = *modified;
    // The icon has priority. The cover is tried when safeImage accepts no icon.
    std::optional<QString> logo = xtream::safeImage(f.icon, ctx.base);
    if (!logo)
        logo = xtream::safeImage(f.cover, ctx.base);
    const std::optional<QString> epgId = nullable(f.epg);
    const std::optional<QString> description = nullable(f.plot);
    QString ext = ctx.extension(f.extension);

    // Joins the parts in a reused buffer. The view lasts until that buffer is composed again,
    // which is why the item id and the stream address have separate buffers.
    const auto compose = [](QVarLengthArray<char16_t, 128>& out, std::initializer_list<QStringView> parts) {
        out.clear();
        for (QStringView part : parts)
            out.append(part.utf16(), part.size());
        return QStringView(out.constData(), out.size());
    };
    PackedTexts& texts = ctx.texts;
    // add() returns the number by which take() fetches the text after build(), so the three steps
    // must stay in this order. With source "home", section "live" and provider id 42, the item id
    // is "home:live:42".
    const int id = texts.add(compose(ctx.idText, {ctx.idPrefix, pid}));
    const int nameText = texts.add(name);
    const int providerId = texts.add(pid);
    // Series have no stream prefix and therefore no stream address. Here and below, -1 marks a
    // text that was not added and must not be taken.
    const int stream = ctx.streamPrefix.isEmpty()
                           ? -1
                           : texts.add(compose(ctx.streamText, {ctx.streamPrefix, pid, u".", ext}));
    const int logoText = logo ? texts.add(*logo) : -1;
    const int epgText = epgId ? texts.add(*epgId) : -1;
    const int descriptionText = description ? texts.add(*description) : -1;
    texts.build();
    item.id = texts.take(id);
    item.name = texts.take(nameText);
    item.providerId = texts.take(providerId);
    if (stream >= 0)
        item.streamUrl = texts.take(stream);
    if (logoText >= 0)
        item.logoUrl = texts.take(logoText);
    if (epgText >= 0)
        item.epgId = texts.take(epgText);
    if (descriptionText >= 0)
        item.extras.edit().description = texts.take(descriptionText);
    // Moved only now because the stream address above was composed from it.
    item.extension = std::move(ext);
    if (item.kind == MediaKind::live) {
        item.channelNumber = count(f.num);
        // Catch-up days are set only if the archive flag is on and the duration is a readable
        // count; a duration alone is not enough.
        if (isOne(f.tvArchive)) {
            if (const std::optional<int> days = count(f.tvArchiveDuration))
                item.extras.edit().catchupDays = *days;
        }
    }
    return ctx.blocks.pointerTo(item);
}

// Prepares the shared values for one section. The context keeps the addresses of all three
// arguments, so they must live as long as it does.
SectionContext sectionContext(const SourceConfig& config, const Section& section, const QHash<QString, QString>& names)
{
    SectionContext ctx;
    ctx.config = &config;
    ctx.section = &section;
    ctx.base = XtreamClient::base(config);
    ctx.idPrefix = config.id + QLatin1Char(':') + QLatin1String(section.word) + QLatin1Char(':');
    // Movies use "movie" in their stream address although their ids and category requests use
    // "vod". The prefix stays empty for series, and buildListItem takes that as having no stream.
    if (section.kind != MediaKind::series)
        ctx.streamPrefix = XtreamClient::streamPrefix(config, section.kind == MediaKind::live ? u"live" : u"movie");
    ctx.defaultExtension = section.kind == MediaKind::movie ? QStringLiteral("mp4") : QStringLiteral("ts");
    ctx.categories = &names;
    return ctx;
}

// Checks that an answer is a list of acceptable length before any item is built from it. Exactly
// kMaxCatalogItems elements pass and one more is refused. The returned array is a view, so
// `answer` must outlive it.
xtream::Array catalogList(const Document& answer)
{
    xtream::Array list;
    if (answer.root().get_array().get(list) != simdjson::SUCCESS)
        throw SourceException(xtream_messages::invalidCatalog());
    if (qsizetype(list.size()) > XtreamClient::kMaxCatalogItems)
        throw tooManyItemsError();
    return list;
}

// `kind` must be one of the three in the table: the search result is used without a check for the
// end.
const Section& sectionOf(MediaKind kind)
{
    return *std::find_if(std::begin(kSections), std::end(kSections), [&](const Section& s) { return s.kind == kind; });
}

// The items of the list elements [first, last), in order.
void appendItems(xtream::Array::iterator first, xtream::Array::iterator last, SectionContext& ctx,
                 QList<MediaItemPtr>& out)
{
    // Dropped elements leave no gap, so the result may be shorter than the list.
    for (; first != last; ++first) {
        if (MediaItemPtr item = buildListItem(*first, ctx))
            out.append(std::move(item));
    }
}

JsonValue jsonOf(std::optional<Element> e)
{
    return e ? xtream::toJsonValue(*e) : JsonValue();
}

// Finds control characters other than tab, line feed and carriage return, including the range 0x7f
// to 0x9f. readGuide takes them as a sign that a plain text was decoded as Base64 by chance.
bool isGuideControl(QStringView t)
{
    for (const QChar ch : t) {
        const char16_t c = ch.unicode();
        if ((c <= 0x1f && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0x7f && c <= 0x9f))
            return true;
    }
    return false;
}

} // namespace

XtreamClient::XtreamClient(QNetworkAccessManager& client, Clock clock) : m_client(client), m_clock(std::move(clock))
{
}

// --- addresses -----------------------------------------------------------------------------------

QUrl XtreamClient::base(const SourceConfig& config)
{
    return xtreamBase(config);
}

QString XtreamClient::streamPrefix(const SourceConfig& config, QStringView word)
{
    return xtreamStreamPrefix(config, word);
}

namespace {

// A script under the server address with the account's credentials as its first parameters.
QString credentialedUrl(const SourceConfig& config, const QString& script)
{
    // resolved() replaces whatever follows the last slash of the base path, so a folder in the
    // server address survives only if the base ends with a slash.
    QString out = uriText(XtreamClient::base(config).resolved(QUrl(script)));
    out += QStringLiteral("?username=");
    // Credentials are escaped like other values; a raw "&" in a password would otherwise start a
    // new parameter.
    appendQueryComponent(out, config.username);
    out += QStringLiteral("&password=");
    appendQueryComponent(out, config.password);
    return out;
}

} // namespace

// SourceService compares a failed guide address with this text to decide on its fallback, so equal
// configs must give equal texts.
QString XtreamClient::guideExportUrl(const SourceConfig& config)
{
    return credentialedUrl(config, QStringLiteral("xmltv.php"));
}

// An empty action leaves the parameter out, which is how load asks for the account itself. The
// extra parameters follow in their given order, as in "&action=get_series_info&series_id=7" after
// the credentials.
QString XtreamClient::requestUrl(const SourceConfig& config, const QString& action, const XtreamParams& extra)
{
    QString out = credentialedUrl(config, QStringLiteral("player_api.php"));
    if (!action.isEmpty()) {
        out += QStringLiteral("&action=");
        appendQueryComponent(out, action);
    }
    for (const auto& [name, value] : extra) {
        out += QLatin1Char('&');
        appendQueryComponent(out, name);
        out += QLatin1Char('=');
        appendQueryComponent(out, value);
    }
    return out;
}

// --- requests ------------------------------------------------------------------------------------

namespace {

// Section builds run on threads of their own at a lower priority: two of them may be busy at once
// next to the download, and the UI thread must still get a core the moment it wakes.
QThreadPool& sectionPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool; // never destroyed: a worker may still run when statics go
        // At least two threads, so that two sections can be built at once even if the system
        // suggests one.
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

// One section's items, built off the calling thread from a decoded answer or from the answer's
// bytes (large ones are decoded by the same worker). It owns copies of everything it reads, so a
// load abandoned by its caller leaves nothing dangling behind a running worker. The load reads
// `items` and `error` once the worker has finished and moves the list out: copying it would touch
// the reference count of every item twice.
struct SectionBuild
{
    // Below this many elements a second thread costs more than it saves.
    static constexpr qsizetype kSplitElements = 20'000;

    SourceConfig config;
    MediaKind kind;
    QHash<QString, QString> names;
    // load fills either this or `bytes`. When it is empty, the worker decodes the bytes first.
    DocumentPtr answer;
    QByteArray bytes; // the only reference: a second one would make the decoder copy it to pad it

    QList<MediaItemPtr> items;
    std::optional<SourceException> error;

    // The shared pointer keeps the build alive while it runs, even if the load that started it has
    // ended.
    static void run(const std::shared_ptr<SectionBuild>& self)
    {
        lowerCurrentThreadPriority();
        try {
            // The exchange empties the member and passes its reference on, so the decoder receives
            // the only one.
            if (!self->answer)
                self->answer = Document::decode(std::exchange(self->bytes, QByteArray()));
            self->build();
        } catch (const SourceException& e) {
            // Kept as a value for load, which decides by section whether it ends the load or only
            // drops the section.
            self->error = e;
        }
        self->answer.reset(); // the decoded answer goes here, off the calling thread
    }

private:
    // Turns the answer into items, in two halves when the list is long. The list and its iterators
    // are views into `answer`, which run() releases only after this returns.
    void build()
    {
        const xtream::Array list = catalogList(*answer);
        const Section& section = sectionOf(kind);
        const qsizetype count = qsizetype(list.size());
        if (count < kSplitElements) {
            SectionContext ctx = sectionContext(config, section, names);
            appendItems(list.begin(), list.end(), ctx, items);
            return;
        }
        // The iterator can only step forward, so the middle is reached by counting. With 25,001
        // elements the first half takes 12,500 and the second 12,501.
        auto middle = list.begin();
        for (qsizetype i = 0; i < count / 2; ++i)
            ++middle;
        // Each half with its own context: its own copies of the shared texts.
        QList<MediaItemPtr> secondItems;
        // The halves only read the answer and write to separate lists, so they need no lock.
        inParallel(
            [&] {
                SectionContext ctx = sectionContext(config, section, names);
                appendItems(list.begin(), middle, ctx, items);
            },
            [&] {
                SectionContext ctx = sectionContext(config, section, names);
                appendItems(middle, list.end(), ctx, secondItems);
            },
            HalfPriority::lower);
        // Appending the second half behind the first restores the provider's order, whichever half
        // finished earlier.
        items.append(std::move(secondItems));
    }
};

} // namespace

bool XtreamClient::decodesDirectly(QByteArrayView utf8)
{
    // A UTF-8 byte gives at most one UTF-16 unit and three bytes at least one, so only answers in
    // between need counting.
    constexpr qsizetype units = kWorkerDecodeUnits;
    // With the threshold at 1,048,576 units, 2,000,000 bytes of ASCII are as many units and go to
    // a worker. The same size in three-byte characters is about 666,667 units and is decoded in
    // place.
    return utf8.size() < units || (utf8.size() < 3 * units && xtream::utf16Length(utf8) < units);
}

QCoro::Task<DocumentPtr> XtreamClient::decode(QByteArray bytes)
{
    if (decodesDirectly(bytes))
        co_return Document::decode(std::move(bytes));
    // The worker holds the only reference to the bytes (a second one would make the decoder copy
    // the whole answer to pad it) and hands back the decoded document or the failure.
    auto work = [input = std::move(bytes)]() mutable -> std::pair<DocumentPtr, std::optional<SourceException>> {
        // The failure is caught on the worker and returned beside the document, so that it can be
        // rethrown on the awaiting side with its type intact.
        try {
            return {Document::decode(std::move(input)), std::nullopt};
        } catch (const SourceException& e) {
            return {nullptr, e};
        }
    };
    auto future = QtConcurrent::run(std::move(work));
    auto result = co_await future;
    // Checked before the document is used, which is null when a failure is present.
    if (result.second)
        throw *result.second;
    co_return result.first;
}

// The parameters are taken by value because the coroutine goes on after the calling expression and
// its temporaries are gone.
QCoro::Task<DocumentPtr> XtreamClient::request(SourceConfig config, QString action, XtreamParams extra,
                                               FetchLimits limits)
{
    const QString url = requestUrl(config, action, extra);
    FetchedBytes fetched = co_await fetchBytes(m_client, url, limits);
    // The body is moved along, so decode receives the only reference and padding it needs no copy.
    co_return co_await decode(std::move(fetched.body));
}

// Category names are optional for a load: a failed request gives an empty map, and so does an
// answer that is not a list.
QCoro::Task<QHash<QString, QString>> XtreamClient::categories(SourceConfig config, QString section)
{
    DocumentPtr answer;
    try {
        answer = co_await request(config, QStringLiteral("get_%1_categories").arg(section), {}, FetchLimits{});
    } catch (const SourceException& e) {
        // Items without category names still load; they fall under "Other".
        qCInfo(lcXtream).noquote() << section << "categories not loaded:" << redactedWhat(e);
        co_return QHash<QString, QString>();
    }
    co_return readCategories(*answer);
}

// Maps category ids to names. Entries that are not objects or have no id are skipped, and an entry
// without a name is called "Other".
QHash<QString, QString> XtreamClient::readCategories(const Document& answer)
{
    QHash<QString, QString> names;
    xtream::Array list;
    if (answer.root().get_array().get(list) != simdjson::SUCCESS)
        return names;
    for (Element element : list) {
        if (!element.is_object())
            continue;
        const auto id = member(element, "category_id");
        if (!id || xtream::isNull(*id))
            continue;
        // If an id is repeated, insert replaces the earlier name, so the last one counts.
        names.insert(xtream::text(id), nullable(member(element, "category_name")).value_or(QStringLiteral("Other")));
    }
    return names;
}

// --- account -------------------------------------------------------------------------------------

XtreamClient::Account XtreamClient::readAccount(const Document& answer, Millis now)
{
    // The checks run from the general to the particular: shape of the answer, login, status,
    // expiry. The first that fails decides the message, so a refused login is not reported as an
    // inactive account.
    const auto info = member(answer.root(), "user_info");
    if (!info || !info->is_object())
        throw SourceException(xtream_messages::invalidAccount());

    const auto auth = member(*info, "auth");
    // Stays false when "auth" is absent. The boolean true, the number 1 and the text "1" are
    // accepted.
    bool authenticated = false;
    if (auth) {
        if (auth->is_bool())
            authenticated = auth->get_bool().value_unsafe();
        else if (auth->is_number())
            authenticated = auth->get_double().value_unsafe() == 1.0;
        else
            authenticated = xtream::text(auth) == QLatin1String("1");
    }
    if (!authenticated)
        throw SourceException(xtream_messages::authFailed());

    Account account;
    account.status = xtream::text(member(*info, "status"));
    // Case does not matter, but a missing or empty status is refused like any other that is not
    // "active".
    if (account.status.compare(QLatin1String("active"), Qt::CaseInsensitive) != 0)
        throw SourceException(xtream_messages::notActive());
    // 0 stands for no expiry date; a missing or unreadable one ends up there too.
    account.expiry = xtream::readInteger(xtream::text(member(*info, "exp_date"))).value_or(0);
    // Rounds down to whole seconds for negative times as well, where plain division would round
    // towards zero: -1 ms gives -1 and -1001 ms gives -2.
    const qint64 nowSeconds = now >= 0 ? now / 1000 : -((-now + 999) / 1000);
    // The account counts as expired from the very second of its expiry date.
    if (account.expiry > 0 && nowSeconds >= account.expiry)
        throw SourceException(xtream_messages::expired());
    // The server block is optional; without it the time zone stays unset.
    if (const auto server = member(answer.root(), "server_info"))
        account.timezone = nullable(member(*server, "timezone"));
    return account;
}

// --- catalog -------------------------------------------------------------------------------------

QList<MediaItemPtr> XtreamClient::readSection(const Document& answer, const SourceConfig& config, MediaKind kind,
                                              const QHash<QString, QString>& categoryNames)
{
    // A list holds at most kMaxCatalogItems elements, so its items never exceed the limit.
    const xtream::Array list = catalogList(answer);
    // Reads the list on the calling thread without splitting it, unlike SectionBuild. The context
    // ends with this call and so cannot outlive the caller's config and names.
    SectionContext ctx = sectionContext(config, sectionOf(kind), categoryNames);
    QList<MediaItemPtr> items;
    appendItems(list.begin(), list.end(), ctx, items);
    return items;
}

QCoro::Task<Catalog> XtreamClient::load(SourceConfig config)
{
    base(config); // an invalid address fails before any request
    qCDebug(lcXtream).noquote() << "loading account at" << redactAddress(config.url);
    // Taken while the client certainly exists; the guarded waits below use it to stop when the
    // client has gone in the meantime.
    const Lifetime::Token alive = m_lifetime.token();
    // The empty action asks for the account answer, which must be accepted before a list is
    // requested.
    const DocumentPtr accountAnswer = co_await guardedBy(alive, request(config, QString(), {}, FetchLimits{}));
    Account account;
    try {
        account = readAccount(*accountAnswer, m_clock());
    } catch (const SourceException& e) {
        qCWarning(lcXtream).noquote() << "account refused:" << redactedWhat(e);
        throw;
    }

    // The requests go out one after another in section order, but a section's items are built on
    // a worker while the next section downloads. Only a failing live list stops the load, and it
    // is known before the next request: its answer is decoded and checked here first.
    const FetchLimits large{kLargeFetchMaxBytes, kLargeFetchTimeout};
    // The worker's lambda holds its own reference to the build, so leaving this function by an
    // exception does not free one that is still running.
    std::vector<std::pair<std::shared_ptr<SectionBuild>, QFuture<void>>> builds;
    // Ordered by kind, which later decides the failure that is thrown when there are no items.
    std::map<MediaKind, SourceException> failures;

    for (const Section& section : kSections) {
        alive.check(); // the previous section's waits may have outlived this client
        const QString word = QString::fromLatin1(section.word);
        auto build = std::make_shared<SectionBuild>();
        build->config = config;
        build->kind = section.kind;
        // Stands outside the try block because categories() already turns source failures into an
        // empty map.
        build->names = co_await guardedBy(alive, categories(config, word));
        try {
            const QString url = requestUrl(config, QString::fromLatin1(section.listAction));
            FetchedBytes fetched = co_await guardedBy(alive, fetchBytes(m_client, url, large));
            // A live list is decoded before going on, whatever its size, so that a bad one stops
            // the load here. A large movie or series list stays as bytes for its build to decode
            // while the next download runs.
            if (section.kind == MediaKind::live || decodesDirectly(fetched.body)) {
                build->answer = co_await decode(std::move(fetched.body));
                // Called only for its checks; the build fetches the list again from the same
                // answer.
                catalogList(*build->answer);
            } else {
                build->bytes = std::move(fetched.body);
            }
        } catch (const SourceException& e) {
            qCWarning(lcXtream).noquote() << word << "list failed:" << redactedWhat(e);
            // Without live channels the load fails as a whole. A failed movie or series list is
            // noted, gets no build, and the next section follows.
            if (section.kind == MediaKind::live)
                throw;
            failures.emplace(section.kind, e);
            continue;
        }
        // The lambda copies the pointer before it is moved into the vector. From here on the build
        // belongs to the worker, and its fields may be read only once `done` has finished.
        QFuture<void> done = QtConcurrent::run(&sectionPool(), [build] { SectionBuild::run(build); });
        builds.emplace_back(std::move(build), std::move(done));
    }

    // Sections join in order, so the 250,000 limit counts the earlier sections' items first.
    QList<MediaItemPtr> items;
    // Waits in section order, whichever build finishes first, so the catalog's order does not
    // depend on timing.
    for (auto& [build, done] : builds) {
        co_await done;
        // A section fits completely or is dropped completely. With 200,000 live channels, 60,000
        // movies are dropped, but 40,000 series after them still fit.
        if (!build->error && items.size() + build->items.size() > kMaxCatalogItems)
            build->error = tooManyItemsError();
        if (build->error) {
            qCWarning(lcXtream).noquote() << mediaKindName(build->kind) << "list dropped:" << redactedWhat(*build->error);
            if (build->kind == MediaKind::live)
                throw *build->error;
            failures.emplace(build->kind, *build->error);
            continue;
        }
        // The first list is taken over whole. The exchange leaves the build's list empty, so the
        // items are moved rather than shared with it.
        if (items.isEmpty())
            items = std::exchange(build->items, {});
        else
            items.append(std::exchange(build->items, {}));
    }

    // An empty catalog is not a success. If a section failed, its failure says more than the
    // general text about missing items.
    if (items.isEmpty()) {
        if (failures.empty())
            throw SourceException(xtream_messages::noItems());
        throw failures.begin()->second; // movies before series
    }

    qCInfo(lcXtream) << "account loaded:" << items.size() << "items," << failures.size() << "sections failed";
    Catalog catalog;
    catalog.items = std::move(items);
    // A partly loaded catalog is returned as a success, with the failed sections listed here for
    // the caller.
    catalog.optionalFailures = std::move(failures);
    catalog.accountStatus = account.status;
    if (account.expiry > 0) {
        // An expiry beyond the range epoch() accepts leaves the date unset and does not fail the
        // load.
        if (auto at = epoch(account.expiry))
            catalog.accountExpires = formatIsoUtc(*at);
    }
    catalog.epgUrl = config.epgUrl;
    catalog.serverTimezone = account.timezone;
    co_return catalog;
}

// --- episodes ------------------------------------------------------------------------------------

QCoro::Task<QList<MediaItemPtr>> XtreamClient::episodes(SourceConfig config, MediaItemPtr series)
{
    // The series must come from this very source, since its provider id means nothing to another
    // provider.
    if (!series || !series->providerId || series->kind != MediaKind::series || series->sourceId != config.id)
        throw SourceException(xtream_messages::notASeries());
    const DocumentPtr answer = co_await request(config, QStringLiteral("get_series_info"),
                                                {{QStringLiteral("series_id"), *series->providerId}}, FetchLimits{});
    co_return readEpisodes(*answer, config, *series);
}

QList<MediaItemPtr> XtreamClient::readEpisodes(const Document& answer, const SourceConfig& config,
                                               const MediaItem& series)
{
    const auto episodes = member(answer.root(), "episodes");
    // Two shapes are accepted: an object with a list of episodes per season key, and a plain list
    // without season keys.
    if (!episodes || !(episodes->is_object() || episodes->is_array()))
        throw SourceException(xtream_messages::noEpisodes());

    // (season key, element) pairs; an object's members in its order, a repeated key at its first
    // position with its last value.
    std::vector<std::pair<QString, Element>> pairs;
    if (episodes->is_object()) {
        std::vector<std::pair<std::string_view, Element>> seasons;
        for (auto field : simdjson::dom::object((*episodes).get_object().value_unsafe())) {
            // simdjson keeps repeated keys, so they are merged here: {"1": A, "2": B, "1": C} is
            // read as season 1 with C, then season 2 with B.
            auto it = std::find_if(seasons.begin(), seasons.end(), [&](const auto& s) { return s.first == field.key; });
            if (it != seasons.end())
                it->second = field.value;
            else
                seasons.emplace_back(field.key, field.value);
        }
        for (const auto& [key, value] : seasons) {
            // A season whose value is not a list is skipped without failing the others.
            if (!value.is_array())
                continue;
            const QString season = QString::fromUtf8(key.data(), qsizetype(key.size()));
            for (Element e : simdjson::dom::array(value.get_array().value_unsafe()))
                pairs.emplace_back(season, e);
        }
    } else {
        // No season keys exist in this shape, so an empty text takes their place.
        for (Element e : simdjson::dom::array((*episodes).get_array().value_unsafe()))
            pairs.emplace_back(QString(), e);
    }

    const QUrl baseUrl = base(config);
    const QString prefix = streamPrefix(config, u"series");
    const QString mp4 = QStringLiteral("mp4");
    // Values outside the int range count as missing; a plain cast would turn them into a different
    // number.
    auto toInt = [](const std::optional<qint64>& v) -> std::optional<int> {
        if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(*v);
    };

    QList<MediaItemPtr> out;
    for (const auto& [seasonKey, element] : pairs) {
        if (!element.is_object())
            continue;
        QString id = xtream::text(member(element, "id"));
        // The id becomes part of the stream address and the item id, so an element whose id is
        // refused is left out.
        if (!xtream::isProviderId(id))
            continue;
        const auto infoValue = member(element, "info");
        // An "info" of another type is treated as absent, and infoMember then finds nothing.
        const std::optional<Element> info =
            infoValue && infoValue->is_object() ? infoValue : std::nullopt;
        auto infoMember = [&](std::string_view key) -> std::optional<Element> {
            return info ? member(*info, key) : std::nullopt;
        };
        const std::optional<int> number = toInt(xtream::readInteger(xtream::text(member(element, "episode_num"))));
        const QString ext = xtream::extension(member(element, "container_extension"), mp4);

        MediaItem item;
        item.id = config.id + QStringLiteral(":episode:") + id;
        item.sourceId = config.id;
        item.kind = MediaKind::episode;
        // Without a title the name is made from the episode number, or from the position among the
        // episodes kept so far: with two already kept, the next becomes "Episode 3".
        item.name = nullable(member(element, "title"))
                        .value_or(QStringLiteral("Episode %1").arg(number ? qint64(*number) : out.size() + 1));
        // Episodes take category and country from their series, not from the answer.
        item.category = series.category;
        item.categoryId = series.categoryId;
        item.countryCode = series.countryCode;
        // The episode's own picture comes first, then the series logo, which passes the same check
        // again.
        item.logoUrl = xtream::safeImage(infoMember("movie_image"), baseUrl);
        if (!item.logoUrl)
            item.logoUrl = xtream::safeImage(series.logoUrl, baseUrl);
        item.streamUrl = prefix + id + QLatin1Char('.') + ext;
        item.extras.edit().description = nullable(infoMember("plot"));
        const auto seasonValue = member(element, "season");
        // The season key stands in only for a missing "season"; a null one means no season.
        if (!seasonValue)
            item.extras.edit().season = toInt(xtream::readInteger(seasonKey));
        else if (!xtream::isNull(*seasonValue))
            item.extras.edit().season = toInt(xtream::readInteger(xtream::text(seasonValue)));
        item.extras.edit().episode = number;
        // The element's own dates have priority; those inside "info" are read only when the
        // element gives none.
        item.addedAt = xtream::providerDate(member(element, "added"));
        if (!item.addedAt)
            item.addedAt = xtream::providerDate(infoMember("added"));
        item.extras.edit().modifiedAt = xtream::providerDate(member(element, "last_modified"));
        if (!item.extras->modifiedAt)
            item.extras.edit().modifiedAt = xtream::providerDate(infoMember("last_modified"));
        // Moved only now, because the item id and the stream address above were built from it.
        item.providerId = std::move(id);
        item.extension = ext;
        out.append(makeItem(std::move(item)));
        // Checked after each append, so reaching kMaxEpisodes already fails and at most one fewer
        // is returned. The list is refused, not cut.
        if (out.size() >= kMaxEpisodes)
            throw SourceException(xtream_messages::tooManyEpisodes());
    }

    // Sorts by season, then by episode. A missing number counts as 0 and comes first, and episodes
    // with equal numbers keep the provider's order because the sort is stable.
    std::stable_sort(out.begin(), out.end(), [](const MediaItemPtr& a, const MediaItemPtr& b) {
        const int sa = a->extras->season.value_or(0), sb = b->extras->season.value_or(0);
        if (sa != sb)
            return sa < sb;
        return a->extras->episode.value_or(0) < b->extras->episode.value_or(0);
    });
    return out;
}

// --- short guide ---------------------------------------------------------------------------------

std::optional<Millis> XtreamClient::epoch(qint64 seconds)
{
    // The range is tested in seconds before the multiplication, so the product stays within
    // kMaxInstantMs and cannot overflow.
    constexpr qint64 limit = kMaxInstantMs / 1000;
    if (seconds > limit || seconds < -limit)
        return std::nullopt;
    return seconds * 1000;
}

// Tries the numeric timestamp first, then the text as an XMLTV time, then as a plain date and time
// without a zone.
std::optional<Millis> XtreamClient::guideTime(const JsonValue& timestamp, const JsonValue& text)
{
    const QString stamp = timestamp.isNull() ? QString() : jsonTextForm(timestamp);
    // A readable number settles the matter: if it is out of range the result is empty, and the
    // text is not tried.
    if (auto seconds = xtream::readInteger(stamp))
        return epoch(*seconds);
    const QString t = text.isNull() ? QString() : jsonTextForm(text);
    if (auto at = parseXmltvTime(QStringView(t)))
        return at;
    // ^\d{4}-\d\d-\d\d[ T]\d\d:\d\d:\d\d$
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}:[0-9]{2}")));
    // The pattern checks only the shape. A month of 13 passes it and is left to parseIsoDateTime.
    if (plain.match(t).hasMatch()) {
        QString iso = t;
        const qsizetype space = iso.indexOf(QLatin1Char(' '));
        // The space becomes "T" and a "Z" is appended, which makes the text an ISO date and time
        // in UTC.
        if (space >= 0)
            iso[space] = QLatin1Char('T');
        iso.append(QLatin1Char('Z'));
        return parseIsoDateTime(iso, ZonelessTime::utc);
    }
    return std::nullopt;
}

// Returns the decoded text only if the input is complete Base64 and its bytes are valid UTF-8.
// Everything else, an empty input included, gives nothing, so a caller can treat the input as
// plain text.
std::optional<QString> XtreamClient::decodeBase64Text(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // One alphabet's characters (standard and URL-safe accepted), then at most two "=" of padding
    // that complete a group of four; missing padding is tolerated.
    qsizetype end = text.size();
    int padding = 0;
    // Counting stops at three, which is enough to know that there is too much padding.
    while (end > 0 && text[end - 1] == QLatin1Char('=') && padding < 3) {
        --end;
        ++padding;
    }
    // One character left over from a group of four holds just 6 bits and cannot form a byte.
    // "TQ==" and "TQ" pass and both decode to "M", while "TQ=" fails because 2 + 1 is not a full
    // group.
    if (padding > 2 || end == 0 || end % 4 == 1 || (padding > 0 && (end + padding) % 4 != 0))
        return std::nullopt;
    QByteArray b64;
    b64.reserve(end);
    // Both alphabets are mapped to the URL-safe one, so a single decoder call serves them, mixed
    // use included. Any other character, white space too, refuses the whole text.
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            b64.append(char(c));
        else if (c == u'+' || c == u'-')
            b64.append('-');
        else if (c == u'/' || c == u'_')
            b64.append('_');
        else
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        b64, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& bytes = *decoded;
    // Strict UTF-8: every sequence complete and in shortest form, no surrogates.
    if (!simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

// Decides for one text alone and falls back to the text itself, whereas readGuide decides for the
// whole listing.
QString XtreamClient::decodeText(const JsonValue& value)
{
    const QString t = value.isNull() ? QString() : jsonTextForm(value);
    if (t.isEmpty())
        return t;
    return decodeBase64Text(t).value_or(t);
}

QList<EpgProgram> XtreamClient::readGuide(const Document& answer, const MediaItem& channel)
{
    QList<EpgProgram> out;
    const auto listings = member(answer.root(), "epg_listings");
    // An answer without listings is an empty guide, not a failure.
    if (!listings || !listings->is_array())
        return out;

    // Holds the texts as sent, because the first pass has to see them all before the second knows
    // whether to decode them.
    struct Entry
    {
        Element object;
        QString title, description;
    };
    std::vector<Entry> entries;
    // Texts are decoded for the whole listing or not at all: a plain word such as "Kids" is valid
    // Base64 too, but a plain listing rarely is throughout.
    bool allBase64 = true;
    for (Element element : simdjson::dom::array((*listings).get_array().value_unsafe())) {
        if (!element.is_object())
            continue;
        Entry entry{element, xtream::text(member(element, "title")), xtream::text(member(element, "description"))};
        for (QString* t : {&entry.title, &entry.description}) {
            // Empty texts say nothing about the encoding, and after the first plain text no
            // further decoding is tried. A title "News" is enough: it decodes to the bytes 35 EC
            // 2C, which are not valid UTF-8.
            if (allBase64 && !t->isEmpty()) {
                const auto decoded = decodeBase64Text(*t);
                allBase64 = decoded && !isGuideControl(*decoded);
            }
        }
        entries.push_back(std::move(entry));
    }

    // Programmes are filed under the channel's guide id where it has one, otherwise under its
    // provider id, and as a last resort under its item id.
    const QString channelId = channel.epgId && !channel.epgId->isEmpty() ? *channel.epgId
                                                                          : channel.providerId.value_or(channel.id);
    for (Entry& entry : entries) {
        const Element o = entry.object;
        const auto start = guideTime(jsonOf(member(o, "start_timestamp")), jsonOf(member(o, "start")));
        auto stopStamp = member(o, "stop_timestamp");
        // Two names for the stop timestamp are accepted; the second is read when the first is
        // absent or null.
        if (!stopStamp || xtream::isNull(*stopStamp))
            stopStamp = member(o, "end_timestamp");
        const auto stop = guideTime(jsonOf(stopStamp), jsonOf(member(o, "end")));
        // The dereference relies on the first pass: `allBase64` is still true only if every text
        // that is not empty could be decoded.
        QString title = allBase64 && !entry.title.isEmpty() ? *decodeBase64Text(entry.title) : entry.title;
        // A programme needs a title and both times, and must stop after it starts. Others are left
        // out without failing the guide.
        if (!start || !stop || *start >= *stop || title.isEmpty())
            continue;
        EpgProgram program;
        program.channelId = channelId;
        program.title = std::move(title);
        program.description = allBase64 && !entry.description.isEmpty() ? *decodeBase64Text(entry.description)
                                                                          : entry.description;
        program.start = *start;
        program.stop = *stop;
        out.append(std::move(program));
    }
    // Providers need not send the list in time order. Programmes with the same start keep the
    // order in which they came.
    std::stable_sort(out.begin(), out.end(), [](const EpgProgram& a, const EpgProgram& b) { return a.start < b.start; });
    return out;
}

QCoro::Task<QList<EpgProgram>> XtreamClient::guide(SourceConfig config, MediaItemPtr channel)
{
    // An unsuitable channel gives an empty guide without a request, unlike episodes(), which
    // throws for an unsuitable series.
    if (!channel || channel->kind != MediaKind::live || !channel->providerId || channel->sourceId != config.id)
        co_return QList<EpgProgram>();
    // Asks for at most 30 programmes. A failed request passes through to the caller as an
    // exception.
    const DocumentPtr answer = co_await request(
        config, QStringLiteral("get_short_epg"),
        {{QStringLiteral("stream_id"), *channel->providerId}, {QStringLiteral("limit"), QStringLiteral("30")}},
        FetchLimits{});
    co_return readGuide(*answer, *channel);
}

} // namespace lumora
