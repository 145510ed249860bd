#include "ui/shell/app_exit_guard.h"

#include "core/bilingual.h"

namespace lumora {

AppExitGuard::AppExitGuard(QObject* parent) : QObject(parent)
{
    m_exitTimer.setSingleShot(true);
    m_exitTimer.setInterval(kExitWindowMs);
    connect(&m_exitTimer, &QTimer::timeout, this, [this] { setArmed(false); });
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(kNoticeMs);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] { setNotice({}); });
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
        m_exitTimer.stop();
        setArmed(false);
        Q_EMIT closeRequested();
        return true;
    }
    setArmed(true);
    m_exitTimer.start();
    // Hide whatever notice is up, then show this one for its own 2 s.
    setNotice({});
    setNotice(exitNotice(m_language));
    m_noticeTimer.start();
    return false;
}

void AppExitGuard::setArmed(bool armed)
{
    if (std::exchange(m_exitArmed, armed) != armed)
        Q_EMIT exitArmedChanged();
}

void AppExitGuard::setNotice(const QString& text)
{
    if (std::exchange(m_notice, text) != text)
        Q_EMIT noticeChanged();
}

} // namespace lumora
