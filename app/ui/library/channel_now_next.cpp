/*
 * Keeps one live channel's now and next titles in step with the guide. A change of services, guide
 * store or item id ends in update(), as does each timer tick. It reads the store afresh, compares
 * the results with the held ones and signals once if one of them differs.
 */
#include "ui/library/channel_now_next.h"

#include "controller/app_controller.h"
#include "ui/common/app_services.h"


namespace lumora {

ChannelNowNext::ChannelNowNext(QObject* parent) : QObject(parent)
{
    m_minute.setInterval(60'000);
    connect(&m_minute, &QTimer::timeout, this, &ChannelNowNext::update);
    m_minute.start();
}

void ChannelNowNext::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    m_services.connect(&AppServices::controllerChanged, this, &ChannelNowNext::follow);
    Q_EMIT servicesChanged();
    follow();
}

void ChannelNowNext::setItemId(const QString& itemId)
{
    if (itemId == m_itemId)
        return;
    m_itemId = itemId;
    Q_EMIT itemIdChanged();
    update();
}

void ChannelNowNext::follow()
{
    // A new controller can bring another store; the old one must stop calling update().
    disconnect(m_guides);
    AppController* c = m_services.controller();
    if (c && c->guideStore())
        m_guides = connect(c->guideStore(), &GuideStore::changed, this, &ChannelNowNext::update);
    update();
}

void ChannelNowNext::update()
{
    // These defaults stand when there is no guide or no live item, so old titles are cleared
    // rather than kept.
    QString now;
    double progress = -1;
    QString next;
    const AppController* c = m_services.controller();
    const GuideStore* guides = c ? c->guideStore() : nullptr;
    const MediaItemPtr item = guides && !m_itemId.isEmpty() ? m_services->itemById(m_itemId) : nullptr;
    if (item && item->kind == MediaKind::live) {
        const Millis at = guides->now();
        const GuideStore::NowNext found = guides->nowNext(*item, at);
        if (found.now) {
            now = found.now->title;
            progress = found.now->progressAt(at);
        }
        if (found.next)
            next = found.next->title;
    }
    if (now == m_nowTitle && progress == m_nowProgress && next == m_nextTitle)
        return;
    m_nowTitle = now;
    m_nowProgress = progress;
    m_nextTitle = next;
    Q_EMIT changed();
}

} // namespace lumora
