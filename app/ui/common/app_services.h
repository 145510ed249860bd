#pragma once

// The application's long-lived objects as QML sees them: the singleton `AppServices`.
//
// The composition root (the module entry, or a test) builds the controller, the security
// controller and the media bridge, wraps them in one AppServices and attaches it to the QML
// engine before loading any component. View-models receive it through their `services`
// property (`services: AppServices` in QML, or set directly in C++ tests); nothing reaches it
// through a process-wide global.

#include "core/bilingual.h"
#include "core/catalog_types.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace lumora {

class AppController;
class SecurityController;
class LumoraMediaBridge;
class MediaSession;

class AppServices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("security/security_controller.h")
    Q_PROPERTY(QObject* controller READ controllerObject CONSTANT)
    Q_PROPERTY(lumora::SecurityController* security READ security CONSTANT)
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(bool english READ english NOTIFY languageChanged)
    // `AppServices.t("Türkçe", "English")` in QML. A property holding the function rather than an
    // invokable: a binding records the property it reads, so every text made through it follows a
    // language change at once (a call to an invokable records nothing and kept the old language).
    Q_PROPERTY(QJSValue t READ textPicker NOTIFY languageChanged)

public:
    struct Parts
    {
        AppController* controller = nullptr;
        SecurityController* security = nullptr;
        LumoraMediaBridge* media = nullptr; // channel "lumora/media"
    };

    // Not default-constructible on purpose: QML must obtain the instance through create().
    explicit AppServices(Parts parts, QObject* parent = nullptr);

    // The instance QML's `AppServices` resolves to on this engine; set before loading QML.
    static void attach(QQmlEngine* engine, AppServices* services);
    static AppServices* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    AppController* controller() const { return m_parts.controller; }
    SecurityController* security() const { return m_parts.security; }
    LumoraMediaBridge* media() const { return m_parts.media; }
    // The desktop's media controls (MPRIS), fed by the player page; null in most tests.
    MediaSession* mediaSession() const { return m_mediaSession; }
    void setMediaSession(MediaSession* session) { m_mediaSession = session; }

    // "tr" unless the controller's language is "en".
    QString language() const;
    bool english() const { return isEnglish(language()); }
    // Selects the text of the current language.
    QString t(const QString& turkishText, const QString& englishText) const;

    // Any item the controller knows: the active catalog, favourites, history and episodes seen.
    MediaItemPtr itemById(const QString& id) const;

Q_SIGNALS:
    void languageChanged();
    // Forwarded from the controller: emitted once per controller operation step.
    void controllerChanged();

private:
    QObject* controllerObject() const;
    QJSValue textPicker() const;

    Parts m_parts;
    MediaSession* m_mediaSession = nullptr; // outlives this object (the composition root owns both)
    QString m_language;
};

} // namespace lumora
