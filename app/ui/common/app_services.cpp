/*
 * Hands the application's shared objects to QML and answers which of two languages is in use.
 * attach() stores the instance on the engine, and create() finds it there when QML first needs the
 * singleton, so attaching has to come first. Controller changes are passed on, with a separate
 * signal when the language really differs.
 */
#include "ui/common/app_services.h"

#include "core/bilingual.h"
#include "controller/app_controller.h"
#include "security/security_controller.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace lumora {

namespace {
constexpr const char* kEngineProperty = "lumoraAppServices";
}

AppServices::AppServices(Parts parts, QObject* parent) : QObject(parent), m_parts(parts)
{
    // Remembered so that the handler below can tell a language change from other controller
    // changes.
    m_language = language();
    if (m_parts.controller) {
        connect(m_parts.controller, &AppController::changed, this, [this] {
            Q_EMIT controllerChanged();
            const QString now = language();
            if (now != m_language) {
                m_language = now;
                Q_EMIT languageChanged();
            }
        });
    }
}

void AppServices::attach(QQmlEngine* engine, AppServices* services)
{
    // Stored as a plain QObject pointer because create() reads the property back as that type; the
    // two must stay in step.
    engine->setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject*>(services)));
}

AppServices* AppServices::create(QQmlEngine* qmlEngine, QJSEngine*)
{
    auto* attached = qobject_cast<AppServices*>(qmlEngine->property(kEngineProperty).value<QObject*>());
    if (attached) {
        // Without this the engine would take ownership of the singleton and delete an object that
        // belongs to its creator.
        QJSEngine::setObjectOwnership(attached, QJSEngine::CppOwnership);
        return attached;
    }
    // No composition root (a component previewed on its own): everything absent, owned by QML.
    return new AppServices(Parts{});
}

QString AppServices::language() const
{
    if (m_parts.controller && isEnglish(m_parts.controller->language()))
        return QStringLiteral("en");
    return QStringLiteral("tr");
}

QString AppServices::t(const QString& turkishText, const QString& englishText) const
{
    return english() ? englishText : turkishText;
}

QJSValue AppServices::textPicker() const
{
    // Made afresh on each read (a language change re-reads it once per text): a kept QJSValue would
    // outlive a test's engine and be freed after it.
    QJSEngine* engine = qjsEngine(this);
    // An object not tied to an engine has none to evaluate with, so the result is undefined.
    if (!engine)
        return {};
    return engine->evaluate(english() ? QStringLiteral("(function (turkish, english) { return english })")
                                      : QStringLiteral("(function (turkish, english) { return turkish })"));
}

MediaItemPtr AppServices::itemById(const QString& id) const
{
    return m_parts.controller ? m_parts.controller->knownItem(id) : nullptr;
}

QObject* AppServices::controllerObject() const
{
    return m_parts.controller;
}

} // namespace lumora
