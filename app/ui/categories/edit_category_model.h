#pragma once

// The edit-category dialog's state: the display name and the country choice of one category,
// turned into the category's new override on save.

#include "core/category_views.h"
#include "ui/common/services_link.h"
#include "ui/common/app_services.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace lumora {

class AppController;

class EditCategoryModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY targetChanged)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY targetChanged)
    Q_PROPERTY(QString categoryId READ categoryId WRITE setCategoryId NOTIFY targetChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString providerLabel READ providerLabel NOTIFY loadedChanged)
    // The category's current display label: the name field's hint.
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY loadedChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // "auto", "unknown" or a country code.
    Q_PROPERTY(QString countryChoice READ countryChoice WRITE setCountryChoice NOTIFY countryChoiceChanged)
    Q_PROPERTY(QString countryButtonText READ countryButtonText NOTIFY countryChoiceChanged)
    // The picker's choices: {key, label, leading}.
    Q_PROPERTY(QVariantList countryOptions READ countryOptions NOTIFY loadedChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(int maxNameLength READ maxNameLength CONSTANT)

public:
    static constexpr int kMaxNameLength = 80;
    static inline const QString kAutomatic = QStringLiteral("auto");

    explicit EditCategoryModel(QObject* parent = nullptr);

    // The override the dialog stores: the trimmed name (none when blank), the category's own
    // hidden flag unchanged, automatic for "auto", else manual with the code ("unknown": none).
    static CategoryOverride buildOverride(const QString& name, const QString& countryChoice, bool hidden);
    // The choice that shows an override: "auto", its code, or "unknown" when manual without one.
    static QString choiceFor(const CategoryOverride& override);

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    int kind() const { return m_kind; }
    void setKind(int kind);
    QString sourceId() const { return m_sourceId; }
    void setSourceId(const QString& sourceId);
    QString categoryId() const { return m_categoryId; }
    void setCategoryId(const QString& categoryId);

    bool loaded() const { return m_view.has_value(); }
    QString providerLabel() const { return m_view ? m_view->providerLabel : QString(); }
    QString currentLabel() const;
    QString name() const { return m_name; }
    void setName(const QString& name);
    QString countryChoice() const { return m_countryChoice; }
    void setCountryChoice(const QString& choice);
    QString countryButtonText() const;
    QVariantList countryOptions() const;
    int maxNameLength() const { return kMaxNameLength; }
    bool saving() const { return m_saving; }
    QString error() const { return m_error; }

    // Reads the category from the controller and resets the fields; false when it is unknown.
    Q_INVOKABLE bool load();
    // The dialog closed: a save completing later changes nothing on screen.
    Q_INVOKABLE void close();
    // Ignored while saving or when nothing is loaded.
    Q_INVOKABLE bool save();

    static QString failureText(const QString& language);

Q_SIGNALS:
    void servicesChanged();
    void targetChanged();
    void loadedChanged();
    void nameChanged();
    void countryChoiceChanged();
    void savingChanged();
    void errorChanged();
    // The save succeeded: the dialog closes.
    void saved();
    void saveFailed();

private:
    void setSaving(bool saving);
    void setError(const QString& error);
    QCoro::Task<void> runSave(QCoro::Task<void> change, quint64 session);

    ServicesLink m_services;
    int m_kind = 0;
    QString m_sourceId;
    QString m_categoryId;
    std::optional<CategoryView> m_view;
    QString m_name;
    QString m_countryChoice = kAutomatic;
    bool m_saving = false;
    QString m_error;
    bool m_shown = false;
    quint64 m_session = 0;
};

} // namespace lumora
