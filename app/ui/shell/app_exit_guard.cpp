/*
 * Turns Back requests into a two-step exit. The first back() arms the guard, shows a notice and
 * schedules one timer to disarm and another to hide the notice. A second back() while still armed
 * disarms at once and emits closeRequested(), leaving the close itself to the listener.
 */
#include "ui/shell/app_exit_guard.h"

#include "core/bilingual.h"

#include <utility>

namespace lumora {

AppExitGuard::AppExitGuard(QObject* parent) : AppExitGuard(PlaybackClock::system(), parent) {}

AppExitGuard::AppExitGuard(PlaybackClock& clock, QObject* parent) : QObject(parent), m_clock(&clock) {}

AppExitGuard::~AppExitGuard()
{
    // Both callbacks capture this, so they are cancelled before the object goes; the clock must
    // outlive the guard.
    m_clock->cancel(m_exitTimer);
    m_clock->cancel(m_noticeTimer);
}

void AppExitGuard::setClock(PlaybackClock& clock)
{
    // Cancel on the old clock before the pointer moves, since the ids belong to it. The dropped
    // callbacks can no longer reset the state, so it is reset below.
    m_clock->cancel(std::exchange(m_exitTimer, 0));
    m_clock->cancel(std::exchange(m_noticeTimer, 0));
    m_clock = &clock;
    setArmed(false);
    setNotice({});
}

void AppExitGuard::disarmLater()
{
    m_clock->cancel(m_exitTimer);
    m_exitTimer = m_clock->schedule(kExitWindowMs, [this] {
        m_exitTimer = 0;
        setArmed(false);
    });
}

void AppExitGuard::hideNoticeLater()
{
    m_clock->cancel(m_noticeTimer);
    m_noticeTimer = m_clock->schedule(kNoticeMs, [this] {
        m_noticeTimer = 0;
        setNotice({});
    });
}

void AppExitGuard::setLanguage(const QString& language)
{
    if (language == m_language)
        return;
    m_language = language;
    Q_EMIT languageChanged();
}

QString AppExitGuard::exitNotice(const QString& language)
{
    return t(language, QStringLiteral("Çıkmak için Geri tuşuna tekrar basın."),
             QStringLiteral("Press Back again to exit."));
}

bool AppExitGuard::back()
{
    if (m_exitArmed) {
        m_clock->cancel(std::exchange(m_exitTimer, 0));
        setArmed(false);
        Q_EMIT closeRequested();
        return true;
    }
    setArmed(true);
    disarmLater();
    // Hide whatever notice is up, then show this one for its own 2 s.
    setNotice({});
    setNotice(exitNotice(m_language));
    hideNoticeLater();
    return false;
}

void AppExitGuard::setArmed(bool armed)
{
    // The new value is stored before the signal, so listeners read it, and an unchanged value
    // stays silent.
    if (std::exchange(m_exitArmed, armed) != armed)
        Q_EMIT exitArmedChanged();
}

void AppExitGuard::setNotice(const QString& text)
{
    if (std::exchange(m_notice, text) != text)
        Q_EMIT noticeChanged();
}

} // namespace lumora
