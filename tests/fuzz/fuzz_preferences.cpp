// The restore paths of the stored documents: the sources document, the preferences document and
// the category preferences inside it. Any input must be read without crashing, and what is
// written back must read back to the same text.

#include "core/category_library.h"
#include "storage/app_store.h"
#include "storage/preferences_document.h"

#include <cstdlib>

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        decodeSourcesDocument(bytes);
    } catch (const StorageError&) {
    }
    const auto value = parseJson(bytes);
    if (!value || !value->isObject())
        return 0;

    const std::vector<SourceIdentity> sources = {{"s1", "fp1"}, {"s2", "fp2"}};
    const PreferencesDocument document = PreferencesDocument::restore(value->object(), sources);
    const QByteArray written = toJsonText(JsonValue(document.toJson(sources)));
    const auto reread = parseJson(QByteArrayView(written));
    if (!reread || toJsonText(JsonValue(PreferencesDocument::restore(reread->object(), sources).toJson(sources))) != written)
        std::abort();

    CategoryLibrary library;
    library.restore(document.categoryPreferences, {"s1", "s2"});
    const QByteArray stored = toJsonText(library.toJson());
    Catalog catalog;
    MediaItem item;
    item.id = QStringLiteral("s1:1");
    item.sourceId = QStringLiteral("s1");
    item.name = QStringLiteral("One");
    item.categoryId = QStringLiteral("1");
    catalog.items.append(makeItem(item));
    library.rebuild(makeCatalog(std::move(catalog)), QStringLiteral("s1"));
    library.visibleItemsFor(MediaKind::live, std::nullopt, QStringLiteral("unknown"), u"one");
    CategoryLibrary second;
    second.restore(*parseJson(QByteArrayView(stored)), {"s1", "s2"});
    if (toJsonText(second.toJson()) != stored)
        std::abort();
    return 0;
}
