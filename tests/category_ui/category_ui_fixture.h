#pragma once

// A source whose live section has four categories over three country keys, loaded through the
// real controller: "Alpha" (DE, 2 items), "Beta" (TR, 1), "Delta" (DE, 1), "Gamma" (none, 1).
// Default order: categories alphabetically, countries DE, TR, unknown.

#include "common/services_fixture.h"
#include "task_wait.h"

#include <QStringList>

namespace lumora::test {

struct CategoryUiFixture : ServicesFixture
{
    struct Entry
    {
        const char* name;
        const char* group;
        const char* country; // "" for none
    };

    void setEntries(const QString& sourceId, const QList<Entry>& entries)
    {
        QByteArray text = "#EXTM3U\n";
        for (const Entry& entry : entries) {
            text += "#EXTINF:-1";
            if (*entry.country)
                text += QByteArray(" tvg-country=\"") + entry.country + "\"";
            text += QByteArray(" group-title=\"") + entry.group + "\"," + entry.name + "\nhttp://media.example/" +
                    sourceId.toUtf8() + "/" + QByteArray(entry.name).toPercentEncoding() + ".ts\n";
        }
        playlists.insert(path(sourceId), text);
    }

    void loadStandard()
    {
        setEntries(QStringLiteral("a"), {{"One", "Alpha", "DE"},
                                         {"Two", "Alpha", "DE"},
                                         {"Three", "Beta", "TR"},
                                         {"Four", "Delta", "DE"},
                                         {"Five", "Gamma", ""}});
        lumora::test::await(controller->initialize());
        lumora::test::await(controller->addSource(source(QStringLiteral("a"))));
    }

    // Category id by display label, from the controller's full list.
    QString idOf(const QString& label, MediaKind kind = MediaKind::live) const
    {
        for (const CategoryView& view : controller->categoriesFor(kind, true)) {
            if (view.label == label)
                return view.ref.id;
        }
        return {};
    }

    QStringList categoryLabels(MediaKind kind = MediaKind::live) const
    {
        QStringList labels;
        for (const CategoryView& view : controller->categoriesFor(kind, true))
            labels << view.label;
        return labels;
    }

    QStringList countryKeys(MediaKind kind = MediaKind::live) const
    {
        QStringList keys;
        for (const CountryView& view : controller->countriesFor(kind, true))
            keys << view.code;
        return keys;
    }
};

} // namespace lumora::test
