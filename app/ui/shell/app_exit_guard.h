#pragma once

#include "playback/playback_clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// Back on the home page closes the application only when pressed twice within 2 s; the first
// press arms the guard and shows a notice. Time comes from a clock (the system's in QML), so
// tests move it by hand.
class AppExitGuard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool exitArmed READ exitArmed NOTIFY exitArmedChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool noticeVisible READ noticeVisible NOTIFY noticeChanged)

public:
    static constexpr int kExitWindowMs = 2000;
    static constexpr int kNoticeMs = 2000;

    explicit AppExitGuard(QObject* parent = nullptr);
    explicit AppExitGuard(PlaybackClock& clock, QObject* parent = nullptr);
    ~AppExitGuard() override;
    // Another time source (a test's, for the guard QML made); pending timers are dropped.
    void setClock(PlaybackClock& clock);

    QString language() const { return m_language; }
    void setLanguage(const QString& language);
    bool exitArmed() const { return m_exitArmed; }
    QString notice() const { return m_notice; }
    bool noticeVisible() const { return !m_notice.isEmpty(); }

    static QString exitNotice(const QString& language);

    // A Back request nothing else handled. True when it asked the application to close.
    Q_INVOKABLE bool back();

Q_SIGNALS:
    void languageChanged();
    void exitArmedChanged();
    void noticeChanged();
    void closeRequested();

private:
    void setArmed(bool armed);
    void setNotice(const QString& text);

    QString m_language = QStringLiteral("tr");
    bool m_exitArmed = false;
    QString m_notice;
    void disarmLater();
    void hideNoticeLater();

    PlaybackClock* m_clock;
    PlaybackClock::TimerId m_exitTimer = 0;
    PlaybackClock::TimerId m_noticeTimer = 0;
};

} // namespace lumora
