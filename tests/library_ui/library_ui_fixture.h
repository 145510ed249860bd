/*
 * The helpers turn short lists of entries into M3U text, serve it through the base fixture's
 * provider and add it to the controller as a source. Construction finishes the controller's
 * initialisation first, so a test can add sources straight away. Each adding or hiding helper
 * awaits the controller's task before it returns, and the lookup helpers then read the
 * controller's current catalogue.
 */
#pragma once

// The service graph with helpers for library screens: playlists of (name, group) entries, an
// Xtream account on the same loopback provider, and a started controller.

#include "common/services_fixture.h"
#include "task_wait.h"

#include "routes_xtream.h"

#include <QStringList>

#include <utility>

namespace lumora::test {

struct Entry
{
    QString name;
    QString group;
    // The default lets tests write {name, group} and leave the guide id out.
    QString tvgId = {};
};

struct LibraryFixture : ServicesFixture
{
    LibraryFixture() { lumora::test::await(controller->initialize()); }

    // Each entry becomes an #EXTINF line and an address numbered by position. For id "a", the
    // entry {"BBC One", "[UK] News", "bbc"} gives tvg-id="bbc" group-title="[UK] News",BBC One and
    // a path ending in /a/0.ts. The running number keeps addresses distinct even when names
    // repeat.
    static QByteArray playlist(const QString& id, const QList<Entry>& entries)
    {
        QByteArray text = "#EXTM3U\n";
        int n = 0;
        for (const auto& e : entries) {
            text += "#EXTINF:-1";
            if (!e.tvgId.isEmpty())
                text += " tvg-id=\"" + e.tvgId.toUtf8() + "\"";
            text += " group-title=\"" + e.group.toUtf8() + "\"," + e.name.toUtf8() + "\nhttp://media.example/" +
                    id.toUtf8() + "/" + QByteArray::number(n++) + ".ts\n";
        }
        return text;
    }

    // Adds (and so selects) an M3U source serving these entries.
    void addM3u(const QString& id, const QList<Entry>& entries, std::optional<QString> epgUrl = std::nullopt)
    {
        // The text is in place before the source that points to it is added.
        playlists.insert(path(id), playlist(id, entries));
        SourceConfig config = source(id);
        config.epgUrl = std::move(epgUrl);
        lumora::test::await(controller->addSource(config));
    }

    // Adds an Xtream account served by the same provider.
    std::shared_ptr<fake::XtreamFakeConfig> addXtream(fake::XtreamFakeConfig config = {},
                                                      const QString& id = QStringLiteral("x"))
    {
        auto live = fake::installXtream(provider, std::move(config), QStringLiteral("/xt/"));
        SourceConfig source;
        source.id = id;
        source.name = id;
        source.kind = SourceKind::xtream;
        source.url = provider.url(QStringLiteral("/xt"));
        source.username = source.password = QStringLiteral("demo");
        lumora::test::await(controller->addSource(source));
        return live;
    }

    // Compares the whole name, case included, and returns the first match in catalogue order. Null
    // means no catalogue or no such item, so callers that dereference it must have added the
    // entry.
    MediaItemPtr itemNamed(const QString& name) const
    {
        if (controller->catalog()) {
            for (const auto& item : controller->catalog()->items) {
                if (item->name == name)
                    return item;
            }
        }
        return nullptr;
    }

    MediaItemPtr firstOfKind(MediaKind kind) const
    {
        if (controller->catalog()) {
            for (const auto& item : controller->catalog()->items) {
                if (item->kind == kind)
                    return item;
            }
        }
        return nullptr;
    }

    // The country must match too: nullopt finds only a category without a country, not one from
    // any country.
    std::optional<CategoryView> categoryLabelled(MediaKind kind, const QString& label,
                                                 const std::optional<QString>& country) const
    {
        for (const auto& view : controller->categoriesFor(kind, true)) {
            if (view.label == label && view.countryCode == country)
                return view;
        }
        return std::nullopt;
    }

    void hideCategory(const CategoryView& view, bool hidden = true)
    {
        // Starts from the category's current override so that its other settings survive the
        // change.
        CategoryOverride o = view.override;
        o.hidden = hidden;
        lumora::test::await(controller->updateCategory(view.ref, o));
    }
};

} // namespace lumora::test
