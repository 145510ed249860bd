#pragma once

// The service graph with a security document ready to use: helpers to set PINs, load a small
// catalog with news, kids and adult categories, and wait for asynchronous steps.

#include "common/services_fixture.h"
#include "task_wait.h"

#include <QTest>

namespace lumora::test {

struct SecurityUiFixture : ServicesFixture
{
    static QString pin() { return QStringLiteral("1234"); }
    static QString wrongPin() { return QStringLiteral("9999"); }

    void initializeSecurity() { lumora::test::await(security->initialize()); }

    void setParentalPin()
    {
        const SecurityResult result = lumora::test::await(security->setupParentalPin(pin(), pin()));
        QVERIFY(result.ok());
    }

    void setAppPin()
    {
        const SecurityResult result = lumora::test::await(security->setupAppPin(pin(), pin()));
        QVERIFY(result.ok());
    }

    // Wrong parental PINs until the first lock-out (30 s) starts.
    void runIntoParentalLockout()
    {
        for (int i = 0; i < 5; ++i)
            lumora::test::await(security->unlockParent(wrongPin()));
        QVERIFY(security->cooldownRemaining(SecurityPinKind::parent) > 0);
    }

    // Source "tv" (named "Home TV"): two news channels, one kids channel, one adult channel.
    void loadCatalog()
    {
        QByteArray text = "#EXTM3U\n";
        const std::pair<const char*, const char*> entries[] = {
            {"News", "News One"}, {"News", "News Two"}, {"Kids", "Cartoons"}, {"Adult Movies", "Late"}};
        for (const auto& [group, name] : entries)
            text += QByteArray("#EXTINF:-1 group-title=\"") + group + "\"," + name + "\nhttp://media.example/tv/" +
                    QByteArray(name).replace(' ', '_') + ".ts\n";
        playlists.insert(path(QStringLiteral("tv")), text);
        SourceConfig config = source(QStringLiteral("tv"));
        config.name = QStringLiteral("Home TV");
        lumora::test::await(controller->initialize());
        lumora::test::await(controller->addSource(config));
        QVERIFY(controller->catalog());
        QCOMPARE(controller->catalog()->items.size(), 4);
    }

    // The id of the first catalog item whose name is `name`.
    QString itemNamed(const QString& name) const
    {
        for (const MediaItemPtr& item : controller->catalog()->items) {
            if (item->name == name)
                return item->id;
        }
        return {};
    }

    MediaItemPtr item(const QString& name) const { return services->itemById(itemNamed(name)); }
};

} // namespace lumora::test
