#pragma once

// LibraryDetailModel: the detail dialog of one library item — summary, the Watch target, the
// guide entry for channels and the season/episode browser for series. Every action re-checks
// the access rule (the item belongs to the active source and the controller shows it).
//
// QML: LibraryDetailModel { services: AppServices; itemId: "…" }

#include "core/catalog_types.h"
#include "ui/common/services_link.h"

#include <QObject>
#include <QVariantMap>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lumora {

class AppController;
class AppServices;

class LibraryDetailModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The fixed texts by name in the current language (`texts.name` in QML).
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY itemIdChanged)
    Q_PROPERTY(bool allowed READ allowed NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool hasDescription READ hasDescription NOTIFY changed)
    Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY changed)
    Q_PROPERTY(QString kind READ kindName NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
    Q_PROPERTY(bool series READ series NOTIFY changed)
    Q_PROPERTY(EpisodesState episodesState READ episodesState NOTIFY changed)
    Q_PROPERTY(QVariantList seasons READ seasons NOTIFY changed)
    Q_PROPERTY(int season READ season NOTIFY changed)
    Q_PROPERTY(QVariantList episodes READ episodes NOTIFY changed)
    Q_PROPERTY(QString episode READ episode NOTIFY changed)
    Q_PROPERTY(bool watchVisible READ watchVisible NOTIFY changed)
    Q_PROPERTY(QString watchTargetId READ watchTargetId NOTIFY changed)
    Q_PROPERTY(QString watchTargetName READ watchTargetName NOTIFY changed)

public:
    enum EpisodesState { NoEpisodes, Loading, Failed, Ready };
    Q_ENUM(EpisodesState)

    explicit LibraryDetailModel(QObject* parent = nullptr);
    ~LibraryDetailModel() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    QString itemId() const { return m_itemId; }
    void setItemId(const QString& itemId);

    bool allowed() const;
    QString name() const;
    QString description() const;
    bool hasDescription() const;
    QString logoUrl() const;
    QString kindName() const;
    bool live() const;
    bool favorite() const;
    bool series() const;
    EpisodesState episodesState() const { return m_state; }
    QVariantList seasons() const;
    int season() const { return m_season.value_or(-1); }
    QVariantList episodes() const;
    QString episode() const { return m_episode; }
    bool watchVisible() const;
    QString watchTargetId() const;
    QString watchTargetName() const;

    // Fixed texts by name (see the table in the .cpp); `seasonLabel` for a season number.
    Q_INVOKABLE QString text(const QString& name) const;
    QVariantMap texts() const;
    Q_INVOKABLE QString seasonLabel(int number) const;

    Q_INVOKABLE void retry();
    Q_INVOKABLE void chooseSeason(int number);
    // True when the episode became the selection (the view then moves the focus to Watch).
    Q_INVOKABLE bool chooseEpisode(const QString& episodeId);
    // Emit watchRequested / guideRequested when allowed.
    Q_INVOKABLE void watch();
    Q_INVOKABLE void openGuide();

    // Layout rules of the summary and the season browser.
    Q_INVOKABLE bool artworkBeside(double width, bool compact) const;
    Q_INVOKABLE double artworkWidth(double width, bool compact) const;
    Q_INVOKABLE static double seasonBrowserHeight(double screenHeight);
    Q_INVOKABLE static double seasonColumnWidth(double areaWidth);

    // The seasons present, ascending, and the episodes of one (tests).
    QList<int> seasonNumbers() const;
    QList<MediaItemPtr> episodesOf(int season) const;

Q_SIGNALS:
    void servicesChanged();
    void itemIdChanged();
    void changed();
    void watchRequested(const QString& itemId);
    void guideRequested(const QString& itemId);

private:
    MediaItemPtr item() const;
    bool isAllowed(const MediaItem& item) const;
    MediaItemPtr selectedEpisode() const;
    void request();
    QCoro::Task<void> load(quint64 generation, MediaItemPtr series);

    ServicesLink m_services;
    QString m_itemId;
    EpisodesState m_state = NoEpisodes;
    QList<MediaItemPtr> m_loaded; // as returned
    std::optional<int> m_season;
    QString m_episode;
    quint64 m_generation = 0;
};

} // namespace lumora
