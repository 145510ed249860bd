#pragma once

// The view-model of the page on which the user adds a source: an Xtream Codes account, an M3U
// playlist address or an M3U playlist file. It holds the form, validates it, reads a chosen
// playlist file (at most 20 MB) and hands the built SourceConfig to AppController::addSource,
// which downloads and checks the source before storing it. QML draws the page and moves the
// focus; the order of the controls and the rules for moving live here.

#include "core/catalog_types.h"
#include "ui/common/services_link.h"

#include <QFutureWatcher>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumora {

class AppServices;
class SourceFilePicker;

namespace source_form {

inline constexpr qint64 kMaxFileBytes = 20971520; // 20 MB
inline constexpr qint64 kReadChunkBytes = 65536;
inline constexpr int kMaxNameLength = 80;

// The control keys, in focus order for each kind (see entryNodes).
inline constexpr char16_t kClose[] = u"source-close";
inline constexpr char16_t kType[] = u"source-type";
inline constexpr char16_t kName[] = u"source-name";
inline constexpr char16_t kUrl[] = u"source-url";
inline constexpr char16_t kFile[] = u"source-file";
inline constexpr char16_t kUser[] = u"source-user";
inline constexpr char16_t kPassword[] = u"source-password";
inline constexpr char16_t kPasswordToggle[] = u"source-password-toggle";
inline constexpr char16_t kEpg[] = u"source-epg";
inline constexpr char16_t kSubmit[] = u"source-submit";

// The kinds the page offers, in the order of the drop-down (the demo is not offered).
inline constexpr SourceKind kOfferedKinds[] = {SourceKind::xtream, SourceKind::m3uUrl, SourceKind::m3uFile};

// The trimmed text parses as an http/https address with a host and without user information.
// In optional mode an empty (after trimming) text passes too.
bool isValidAddress(const QString& text, bool optional = false);

// close, type, name, the address (the file button for files), then user name, password and its
// toggle for Xtream or the guide address otherwise, and the submit button.
QStringList entryNodes(SourceKind kind);

// The control `step` (+1/-1) places after `key`, held at the first and the last; empty when
// `key` is not on the page for this kind.
QString moveTarget(SourceKind kind, const QString& key, int step);

// The outcome of reading a chosen playlist file.
struct FileRead
{
    enum class Status { ok, knownTooLarge, readTooLarge, failed };
    Status status = Status::failed;
    QString text; // decoded as UTF-8, malformed sequences replaced
};

// Reads at most kMaxFileBytes from an open device, chunk by chunk, so a huge or endless input
// never costs more than the limit plus one chunk. `knownSize` is the size when the file system
// reports one.
FileRead readPlaylist(QIODevice& device, std::optional<qint64> knownSize);
// Opens and reads a local file (a regular file's size is known up front).
FileRead readPlaylistFile(const QString& path);

} // namespace source_form

class SourceDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/common/app_services.h")
    Q_MOC_INCLUDE("ui/platform/source_file_picker.h")
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(lumora::SourceFilePicker* filePicker READ filePicker WRITE setFilePicker NOTIFY filePickerChanged)
    // Index into the drop-down: 0 Xtream Codes, 1 M3U address, 2 M3U file.
    Q_PROPERTY(int kindIndex READ kindIndex WRITE setKindIndex NOTIFY kindChanged)
    Q_PROPERTY(bool showsAddress READ showsAddress NOTIFY kindChanged)
    Q_PROPERTY(bool showsFile READ showsFile NOTIFY kindChanged)
    Q_PROPERTY(bool showsCredentials READ showsCredentials NOTIFY kindChanged)
    Q_PROPERTY(bool showsGuide READ showsGuide NOTIFY kindChanged)
    Q_PROPERTY(QStringList entryNodes READ entryNodeList NOTIFY kindChanged)

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString epgUrl READ epgUrl WRITE setEpgUrl NOTIFY epgUrlChanged)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY obscurePasswordChanged)

    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool picking READ picking NOTIFY pickingChanged)
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY fileChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY fileChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

    // Field messages in the current language; empty when the field is fine.
    Q_PROPERTY(QString nameError READ nameError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString urlError READ urlError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString epgError READ epgError NOTIFY fieldErrorsChanged)
    // The line under the address field, following what is typed.
    Q_PROPERTY(QString urlHint READ urlHint NOTIFY urlHintChanged)

public:
    explicit SourceDialogModel(QObject* parent = nullptr);
    ~SourceDialogModel() override;

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    SourceFilePicker* filePicker() const { return m_picker; }
    void setFilePicker(SourceFilePicker* picker);

    SourceKind kind() const { return m_kind; }
    void setKind(SourceKind kind);
    int kindIndex() const;
    void setKindIndex(int index);
    bool showsAddress() const { return m_kind != SourceKind::m3uFile; }
    bool showsFile() const { return m_kind == SourceKind::m3uFile; }
    bool showsCredentials() const { return m_kind == SourceKind::xtream; }
    bool showsGuide() const { return m_kind != SourceKind::xtream; }
    QStringList entryNodeList() const { return source_form::entryNodes(m_kind); }

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    const QString& url() const { return m_url; }
    void setUrl(const QString& url);
    const QString& username() const { return m_username; }
    void setUsername(const QString& username);
    const QString& password() const { return m_password; }
    void setPassword(const QString& password);
    const QString& epgUrl() const { return m_epgUrl; }
    void setEpgUrl(const QString& epgUrl);
    bool obscurePassword() const { return m_obscurePassword; }
    void setObscurePassword(bool obscure);
    Q_INVOKABLE void togglePasswordVisibility() { setObscurePassword(!m_obscurePassword); }

    bool busy() const { return m_busy; }
    bool picking() const { return m_picking; }
    bool hasFile() const { return m_fileContent.has_value(); }
    QString fileName() const { return m_fileName.value_or(QString()); }
    const std::optional<QString>& fileContent() const { return m_fileContent; }
    const QString& error() const { return m_error; }

    QString nameError() const { return fieldText(m_nameError); }
    QString urlError() const { return fieldText(m_urlError); }
    QString usernameError() const { return fieldText(m_usernameError); }
    QString passwordError() const { return fieldText(m_passwordError); }
    QString epgError() const { return fieldText(m_epgError); }
    QString urlHint() const;

    // The control to focus when `key` moves by `step`; empty while busy or when `key` is not
    // on the page.
    Q_INVOKABLE QString moveTarget(const QString& key, int step) const;

    // Validates and, when the form is complete, starts adding the source. Returns whether the
    // addition started; `added` follows on success, `error` on failure.
    Q_INVOKABLE bool submit();
    // Asks the picker for a playlist file and reads it.
    Q_INVOKABLE void pick();
    // "Open with" a playlist: {name, location, file} — the file is read as if it had been
    // picked, an address goes into the address field; the name is prefilled either way.
    Q_INVOKABLE void prefill(const QVariantMap& request);

    // Selects the text of the current language.
    Q_INVOKABLE QString t(const QString& turkish, const QString& english) const { return m_services.t(turkish, english); }

    // The configuration submit() hands over; exposed for tests of the id, trimming and fields.
    SourceConfig buildConfig() const;

Q_SIGNALS:
    void servicesChanged();
    void filePickerChanged();
    void kindChanged();
    void nameChanged();
    void urlChanged();
    void usernameChanged();
    void passwordChanged();
    void epgUrlChanged();
    void obscurePasswordChanged();
    void busyChanged();
    void pickingChanged();
    void fileChanged();
    void errorChanged();
    void fieldErrorsChanged();
    void urlHintChanged();
    // The source was stored and is the active one: the page closes.
    void added();

private:
    enum class FieldError { none, name, address, username, password };

    QString fieldText(FieldError error) const;
    bool validate();
    void setError(const QString& error);
    void setBusy(bool busy);
    void setPicking(bool picking);
    void fileChosen(const QUrl& file);
    void fileRead(const source_form::FileRead& read, const QString& fileName);
    void finishAdding(const std::exception_ptr& failure);
    QString pickerFailedText() const;

    ServicesLink m_services;
    QPointer<SourceFilePicker> m_picker;
    SourceKind m_kind = SourceKind::xtream;
    QString m_name;
    QString m_url;
    QString m_username;
    QString m_password;
    QString m_epgUrl;
    bool m_obscurePassword = true;
    bool m_busy = false;
    bool m_picking = false;
    std::optional<QString> m_fileContent;
    std::optional<QString> m_fileName;
    QString m_error;
    FieldError m_nameError = FieldError::none;
    FieldError m_urlError = FieldError::none;
    FieldError m_usernameError = FieldError::none;
    FieldError m_passwordError = FieldError::none;
    FieldError m_epgError = FieldError::none;
    QFutureWatcher<source_form::FileRead>* m_reader = nullptr;
    quint64 m_pickGeneration = 0;
};

} // namespace lumora
