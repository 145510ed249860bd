/*
 * Loads the programme guide of one channel and keeps it as ready-made text rows. Setting the
 * services or the item, or asking again, ends in request(), which drops the old rows and starts
 * the coroutine load() under a new generation number. load() waits for the controller, then
 * publishes rows and state only if that number is still the newest. State, rows, texts and the cut
 * note share the one `changed` signal.
 */
#include "ui/library/guide_model.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include "controller/app_controller.h"
#include "ui/common/app_services.h"
#include "ui/library/library_text_table.h"

#include <QDateTime>
#include <QLocale>

namespace lumora {

QString guideClockText(Millis at)
{
    return QDateTime::fromMSecsSinceEpoch(at, Qt::LocalTime).toString(QStringLiteral("HH:mm"));
}

// Clock times only, no date: a programme running over midnight reads "23:30 – 00:30".
QString guideTimeLine(const EpgProgram& program, Millis now, bool english)
{
    QString line = guideClockText(program.start) + QStringLiteral(" – ") + guideClockText(program.stop);
    if (program.isCurrent(now))
        line += english ? QStringLiteral("  ·  NOW") : QStringLiteral("  ·  ŞİMDİ");
    return line;
}

GuideModel::GuideModel(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

GuideModel::~GuideModel() = default;

constexpr FixedText kGuideTexts[] = {
    {u"title", u"Yayın akışı", u"Program guide"},
    {u"close", u"Kapat", u"Close"},
    {u"retry", u"Tekrar dene", u"Retry"},
    {u"empty",
     u"Bu kanal için yayın akışı bulunamadı. M3U kaynağını eklerken XMLTV adresi belirterek rehber alabilirsiniz.",
     u"No guide is available for this channel. For M3U sources, supply an XMLTV URL when adding the source."},
    {u"failed", u"Yayın akışı alınamadı. Kaynağınız rehber sağlamıyor veya bağlantı kesildi.",
     u"Could not load the guide. Your source may not provide a guide, or the connection was interrupted."},
    {u"cut", u"Rehber çok büyük: yalnızca ilk %1 program okundu, bu kanalın programları eksik olabilir.",
     u"The guide is too large: only its first %1 programmes were read, so this channel's programmes may be incomplete."},
};

QString GuideModel::text(const QString& name) const
{
    return fixedText(kGuideTexts, name, m_services.english());
}

QVariantMap GuideModel::texts() const
{
    return fixedTexts(kGuideTexts, m_services.english());
}

void GuideModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    m_services.connect(&AppServices::languageChanged, this, &GuideModel::changed);
    Q_EMIT servicesChanged();
    // Services and item may be set in either order: the first finds the other missing and stays
    // Idle, the second can start the load.
    request();
}

void GuideModel::setItemId(const QString& itemId)
{
    if (itemId == m_itemId)
        return;
    m_itemId = itemId;
    Q_EMIT itemIdChanged();
    request();
}

QString GuideModel::cutNote() const
{
    if (m_cutAt <= 0)
        return QString();
    // The locale groups the digits: 200000 becomes "200,000" in English and "200.000" in Turkish.
    const QLocale locale(m_services.english() ? QLocale::English : QLocale::Turkish);
    return text(QStringLiteral("cut")).arg(locale.toString(qint64(m_cutAt)));
}

QString GuideModel::channelName() const
{
    const MediaItemPtr item = m_services ? m_services->itemById(m_itemId) : nullptr;
    return item ? item->name : QString();
}

void GuideModel::request()
{
    // Raised before the early return too, so clearing the item also makes a load that is still
    // waiting stale.
    ++m_generation;
    m_programs.clear();
    m_cutAt = 0;
    m_entries.clear();
    if (!m_services || !m_services->controller() || m_itemId.isEmpty()) {
        m_state = Idle;
        Q_EMIT changed();
        return;
    }
    m_state = Loading;
    Q_EMIT changed();
    load(m_generation);
}

QCoro::Task<void> GuideModel::load(quint64 generation)
{
    QPointer<GuideModel> self(this);
    AppController* c = m_services->controller();
    const MediaItemPtr channel = m_services->itemById(m_itemId);
    EpgGuide guide;
    bool failed = false;
    try {
        guide = co_await c->guide(channel);
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "guide not loaded:" << redactedWhat(e);
        failed = true;
    }
    // `self` is tested first, since the model may have been destroyed during the wait and its
    // members can't be read then. Choose channel A (generation 1), then B (2): A's late answer
    // finds 1 != 2 and is dropped.
    if (!self || generation != m_generation)
        co_return;
    m_programs = guide.programs;
    m_cutAt = guide.cutAt;
    m_entries.clear();
    // Read once, after the wait, so that all rows are marked against the same moment.
    const Millis now = m_clock();
    const bool en = m_services.english();
    for (const auto& program : m_programs) {
        m_entries.append(QVariantMap{{QStringLiteral("time"), guideTimeLine(program, now, en)},
                                     {QStringLiteral("title"), program.title},
                                     {QStringLiteral("description"), program.description},
                                     {QStringLiteral("current"), program.isCurrent(now)}});
    }
    // Failure is tested first because its list is empty too and would otherwise show as Empty.
    m_state = failed ? Failed : m_programs.isEmpty() ? Empty : Ready;
    Q_EMIT changed();
}

void GuideModel::retry()
{
    request();
}

} // namespace lumora
