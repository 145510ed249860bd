/*
 * Backs the form for adding a source. Setters store what is typed; submit validates the visible
 * fields, builds a configuration and starts a coroutine that ends in finishAdding. A playlist file
 * takes its own path: pick or prefill leads to fileChosen, a worker reads the file, and fileRead
 * stores the text for a later submit. While m_busy is set the form is frozen, and m_picking covers
 * the time from opening the picker to the end of the read.
 */
#include "ui/sources/source_dialog_model.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include "controller/app_controller.h"
#include "core/bilingual.h"
#include "core/m3u_parser.h"
#include "network/http_fetch.h"
#include "ui/common/app_services.h"
#include "ui/platform/source_file_picker.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>

namespace lumora {

namespace source_form {

bool isValidAddress(const QString& text, bool optional)
{
    if (optional && isBlank(text))
        return true;
    try {
        // The check reports a bad address by throwing SourceException, which becomes false here;
        // its message is dropped because the form shows its own.
        checkedHttpUri(text);
        return true;
    } catch (const SourceException&) {
        return false;
    }
}

QStringList entryNodes(SourceKind kind)
{
    // Focus order is list order, since moveTarget steps through these indexes. Xtream gives eight
    // nodes, the other kinds six.
    QStringList nodes{QString::fromUtf16(kClose), QString::fromUtf16(kType), QString::fromUtf16(kName)};
    nodes << QString::fromUtf16(kind == SourceKind::m3uFile ? kFile : kUrl);
    if (kind == SourceKind::xtream)
        nodes << QString::fromUtf16(kUser) << QString::fromUtf16(kPassword) << QString::fromUtf16(kPasswordToggle);
    else
        nodes << QString::fromUtf16(kEpg);
    nodes << QString::fromUtf16(kSubmit);
    return nodes;
}

QString moveTarget(SourceKind kind, const QString& key, int step)
{
    const QStringList nodes = entryNodes(kind);
    const qsizetype at = nodes.indexOf(key);
    // Without this test an unknown key would count as index -1, and a step of +1 would land on the
    // close button.
    if (at < 0)
        return {};
    // On the Xtream page, +1 from the submit button asks for index 8 and is held at 7; -1 from the
    // close button stays at 0.
    return nodes.at(std::clamp<qsizetype>(at + step, 0, nodes.size() - 1));
}

FileRead readPlaylist(QIODevice& device, std::optional<qint64> knownSize)
{
    // Spares reading a file that cannot fit. A size of exactly kMaxFileBytes still passes.
    if (knownSize && *knownSize > kMaxFileBytes)
        return {FileRead::Status::knownTooLarge, {}};
    QByteArray bytes;
    QByteArray chunk(kReadChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(chunk.data(), chunk.size());
        // An error in the middle drops what was read so far, so a truncated playlist is not taken
        // for a whole one.
        if (got < 0)
            return {FileRead::Status::failed, {}};
        if (got == 0)
            break;
        // Tested before appending, so the buffer stays within the limit even when the size was
        // unknown or the file grew. The limit is 320 full chunks; one more byte in the next read
        // gives readTooLarge.
        if (bytes.size() + got > kMaxFileBytes)
            return {FileRead::Status::readTooLarge, {}};
        bytes.append(chunk.constData(), got);
    }
    // Old playlists in a legacy encoding read as the parser reads fetched ones.
    if (std::optional<QString> legacy = M3uParser::legacyText(bytes))
        return {FileRead::Status::ok, std::move(*legacy)};
    return {FileRead::Status::ok, decodeUtf8Lossy(bytes)};
}

FileRead readPlaylistFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {FileRead::Status::failed, {}};
    const QFileInfo info(path);
    std::optional<qint64> size;
    // Pipes and devices have no dependable size, so they go in without one and the limit is
    // enforced during the read.
    if (info.isFile() && !file.isSequential())
        size = info.size();
    return readPlaylist(file, size);
}

} // namespace source_form

namespace {

// Microseconds since the Unix epoch, as a decimal text (QDateTime has milliseconds only).
QString newSourceId()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return QString::number(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

} // namespace

SourceDialogModel::SourceDialogModel(QObject* parent) : QObject(parent) {}

SourceDialogModel::~SourceDialogModel() = default;

void SourceDialogModel::setServices(AppServices* services)
{
    if (!m_services.reset(services))
        return;
    // Texts derived on read follow the language.
    m_services.connect(&AppServices::languageChanged, this, [this] {
        Q_EMIT fieldErrorsChanged();
        Q_EMIT urlHintChanged();
    });
    Q_EMIT servicesChanged();
    Q_EMIT fieldErrorsChanged();
    Q_EMIT urlHintChanged();
}

void SourceDialogModel::setFilePicker(SourceFilePicker* picker)
{
    if (m_picker == picker)
        return;
    // Held weakly: once the picker is destroyed this reads as null, and pick reports that it could
    // not be opened.
    m_picker = picker;
    Q_EMIT filePickerChanged();
}

int SourceDialogModel::kindIndex() const
{
    const auto* begin = std::begin(source_form::kOfferedKinds);
    // The position in kOfferedKinds is the drop-down index. setKind refuses the demo kind, so the
    // search finds a match.
    return int(std::find(begin, std::end(source_form::kOfferedKinds), m_kind) - begin);
}

void SourceDialogModel::setKindIndex(int index)
{
    if (index < 0 || index >= int(std::size(source_form::kOfferedKinds)))
        return;
    setKind(source_form::kOfferedKinds[index]);
}

void SourceDialogModel::setKind(SourceKind kind)
{
    // Refusing the demo keeps m_kind among the offered kinds, which kindIndex relies on.
    if (m_busy || kind == m_kind || kind == SourceKind::demo)
        return;
    m_kind = kind;
    // Values stay for switching back; messages of fields that are no longer shown go, as their
    // fields do.
    if (!showsAddress())
        m_urlError = FieldError::none;
    if (!showsCredentials())
        m_usernameError = m_passwordError = FieldError::none;
    if (!showsGuide())
        m_epgError = FieldError::none;
    Q_EMIT kindChanged();
    Q_EMIT fieldErrorsChanged();
    // The message under the form referred to the previous kind, such as a missing file, so it goes
    // as well.
    setError({});
}

void SourceDialogModel::setName(const QString& name)
{
    // Cut before the comparison, so typing past the 80th character changes nothing and sends no
    // signal.
    const QString limited = name.left(source_form::kMaxNameLength);
    if (m_busy || limited == m_name)
        return;
    m_name = limited;
    Q_EMIT nameChanged();
}

void SourceDialogModel::setUrl(const QString& url)
{
    if (m_busy || url == m_url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
    Q_EMIT urlHintChanged();
    // The address is checked while it is typed.
    const FieldError now = source_form::isValidAddress(m_url) ? FieldError::none : FieldError::address;
    // Signals only when the verdict flips, not on each keystroke. The check is not in optional
    // mode, so emptying the field shows the message at once.
    if (now != m_urlError) {
        m_urlError = now;
        Q_EMIT fieldErrorsChanged();
    }
}

// Typing does not recheck this field: its message stays until the next validate or until a kind
// without credentials is chosen.
void SourceDialogModel::setUsername(const QString& username)
{
    if (m_busy || username == m_username)
        return;
    m_username = username;
    Q_EMIT usernameChanged();
}

void SourceDialogModel::setPassword(const QString& password)
{
    if (m_busy || password == m_password)
        return;
    m_password = password;
    Q_EMIT passwordChanged();
}

// Not checked while typed, unlike the main address; validate checks it in optional mode.
void SourceDialogModel::setEpgUrl(const QString& epgUrl)
{
    if (m_busy || epgUrl == m_epgUrl)
        return;
    m_epgUrl = epgUrl;
    Q_EMIT epgUrlChanged();
}

void SourceDialogModel::setObscurePassword(bool obscure)
{
    if (m_busy || obscure == m_obscurePassword)
        return;
    m_obscurePassword = obscure;
    Q_EMIT obscurePasswordChanged();
}

QString SourceDialogModel::fieldText(FieldError error) const
{
    // The model stores only the error code and picks the text on each read, which lets the message
    // follow the language.
    switch (error) {
    case FieldError::none:
        return {};
    case FieldError::name:
        return t(QStringLiteral("Kaynağınıza bir ad verin."), QStringLiteral("Give your source a name."));
    case FieldError::address:
        return t(QStringLiteral("Geçerli bir HTTP veya HTTPS adresi girin."),
                 QStringLiteral("Enter a valid HTTP or HTTPS address."));
    case FieldError::username:
        return t(QStringLiteral("Kullanıcı adınızı girin."), QStringLiteral("Enter your username."));
    case FieldError::password:
        return t(QStringLiteral("Parolanızı girin."), QStringLiteral("Enter your password."));
    }
    return {};
}

QString SourceDialogModel::urlHint() const
{
    if (trimmed(m_url).toLower().startsWith(QLatin1String("http:")))
        return t(QStringLiteral("HTTP bağlantısı şifrelenmez. Sağlayıcının verdiği HTTP/HTTPS adresini ve portunu "
                                "değiştirmeyin."),
                 QStringLiteral("HTTP is unencrypted. Keep the provider’s original HTTP/HTTPS scheme and port."));
    return t(QStringLiteral("Sağlayıcının verdiği URL’yi HTTP/HTTPS ve portuyla aynen girin."),
             QStringLiteral("Enter the provider’s original URL, including its HTTP/HTTPS scheme and port."));
}

QString SourceDialogModel::moveTarget(const QString& key, int step) const
{
    if (m_busy)
        return {};
    return source_form::moveTarget(m_kind, key, step);
}

// Goes through all five fields without stopping at the first fault, so that the user sees every
// message together. Fields the kind does not show are set to none and cannot block the form.
bool SourceDialogModel::validate()
{
    // Only the fields on the page are checked, as only they are shown.
    m_nameError = isBlank(m_name) ? FieldError::name : FieldError::none;
    m_urlError = showsAddress() && !source_form::isValidAddress(m_url) ? FieldError::address : FieldError::none;
    m_usernameError = showsCredentials() && isBlank(m_username) ? FieldError::username : FieldError::none;
    // A password is taken exactly as typed: spaces alone are a password.
    m_passwordError = showsCredentials() && m_password.isEmpty() ? FieldError::password : FieldError::none;
    m_epgError = showsGuide() && !source_form::isValidAddress(m_epgUrl, true) ? FieldError::address : FieldError::none;
    Q_EMIT fieldErrorsChanged();
    return m_nameError == FieldError::none && m_urlError == FieldError::none &&
           m_usernameError == FieldError::none && m_passwordError == FieldError::none &&
           m_epgError == FieldError::none;
}

SourceConfig SourceDialogModel::buildConfig() const
{
    SourceConfig config;
    // Taken from the clock at the time of the call, so the id belongs to this configuration and
    // not to the form.
    config.id = newSourceId();
    config.name = trimmed(m_name);
    config.kind = m_kind;
    // Values of hidden fields survive a change of kind, so each group is copied only when it is
    // shown. A password typed for Xtream does not travel with an M3U source.
    if (showsAddress())
        config.url = trimmed(m_url);
    if (showsCredentials()) {
        config.username = trimmed(m_username);
        // Left untrimmed, in line with validate, where spaces count as part of the password.
        config.password = m_password;
    }
    if (showsFile())
        config.fileContent = m_fileContent;
    // Only a guide address the page showed (and so checked) is kept.
    if (showsGuide() && !isBlank(m_epgUrl))
        config.epgUrl = trimmed(m_epgUrl);
    return config;
}

bool SourceDialogModel::submit()
{
    if (m_busy)
        return false;
    if (!validate())
        return false;
    // A missing file has no field message of its own, so it is reported through the general error.
    if (showsFile() && !m_fileContent) {
        setError(t(QStringLiteral("Önce bir M3U dosyası seçin."), QStringLiteral("Choose an M3U file first.")));
        return false;
    }
    AppController* controller = m_services ? m_services->controller() : nullptr;
    if (!controller) {
        setError(t(QStringLiteral("Kaynak eklenemedi. Bilgileri kontrol edip tekrar deneyin."),
                   QStringLiteral("Could not add the source. Check your details and try again.")));
        return false;
    }
    // Set before the coroutine starts. It runs at once up to its first suspension, so finishAdding
    // may already have cleared the flag by the time run returns; setting it afterwards would leave
    // the form frozen.
    setBusy(true);
    setError({});

    // The page may go away while the source downloads; the outcome then changes nothing here.
    auto run = [](QPointer<SourceDialogModel> self, AppController* controller, SourceConfig config) -> QCoro::Task<void> {
        // Kept past the handler so that success and failure share one exit, where the model is
        // tested for being alive before it is touched.
        std::exception_ptr failure;
        try {
            co_await controller->addSource(std::move(config));
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        if (self)
            self->finishAdding(failure);
    };
    // Everything is passed as parameters, which are copied into the coroutine's frame. Captures
    // would live in the lambda object, which is gone when submit returns while the download still
    // runs.
    run(QPointer<SourceDialogModel>(this), controller, buildConfig());
    return true;
}

void SourceDialogModel::finishAdding(const std::exception_ptr& failure)
{
    if (!failure) {
        // The form is released before added goes out, so listeners find it idle.
        setBusy(false);
        Q_EMIT added();
        return;
    }
    QString message;
    try {
        // Thrown again to sort it by type. SourceException comes first because it carries a text
        // for the user; any other exception is logged in redacted form and shown as a general
        // message.
        std::rethrow_exception(failure);
    } catch (const SourceException& e) {
        message = e.messageFor(m_services.language());
    } catch (const std::exception& e) {
        qCWarning(lcSources).noquote() << "source not added:" << redactedWhat(e);
        message = t(QStringLiteral("Kaynak eklenemedi. Bilgileri kontrol edip tekrar deneyin."),
                    QStringLiteral("Could not add the source. Check your details and try again."));
    }
    setBusy(false);
    setError(message);
}

QString SourceDialogModel::pickerFailedText() const
{
    return t(QStringLiteral("Dosya seçici açılamadı. Tekrar deneyin."),
             QStringLiteral("Could not open the file picker. Please try again."));
}

void SourceDialogModel::prefill(const QVariantMap& request)
{
    if (m_busy || m_picking)
        return;
    const QString location = request.value(QStringLiteral("location")).toString();
    // Without a location the request is dropped whole, and the name already in the form stays.
    if (location.isEmpty())
        return;
    setName(request.value(QStringLiteral("name")).toString());
    if (request.value(QStringLiteral("file")).toBool()) {
        setKind(SourceKind::m3uFile);
        ++m_pickGeneration; // a picker still open no longer counts
        // Raised here because this path skips pick; fileChosen and fileRead expect it set and
        // lower it at the end.
        setPicking(true);
        fileChosen(QUrl::fromLocalFile(location));
    } else {
        setKind(SourceKind::m3uUrl);
        setUrl(location);
    }
}

void SourceDialogModel::pick()
{
    if (m_busy || m_picking)
        return;
    if (!m_picker) {
        setError(pickerFailedText());
        return;
    }
    setPicking(true);
    // The callback carries this number and acts only while it is still the latest. The weak
    // pointer covers an answer that comes after the page is gone.
    const quint64 generation = ++m_pickGeneration;
    QPointer<SourceDialogModel> self(this);
    m_picker->pickPlaylistFile([self, generation](PickedFile picked) {
        if (!self || generation != self->m_pickGeneration)
            return;
        switch (picked.status) {
        case PickedFile::Status::nothingChosen:
            // Cancelling keeps a file chosen earlier and the message on show.
            self->setPicking(false);
            return;
        case PickedFile::Status::failed:
            self->setPicking(false);
            self->setError(self->pickerFailedText());
            return;
        case PickedFile::Status::chosen:
            // Picking stays set here, so the page counts as occupied until the read has ended.
            self->fileChosen(picked.file);
            return;
        }
    });
}

void SourceDialogModel::fileChosen(const QUrl& file)
{
    // The reader opens a path on disk, so any other kind of URL ends as a picker failure.
    if (!file.isLocalFile()) {
        setPicking(false);
        setError(pickerFailedText());
        return;
    }
    const QString path = file.toLocalFile();
    const QString fileName = QFileInfo(path).fileName();
    // Reading and decoding up to 20 MB runs on a worker; the watcher goes with the page.
    delete m_reader;
    m_reader = new QFutureWatcher<source_form::FileRead>(this);
    // Connected before setFuture, so that a read which ends quickly is not missed. The file name
    // is captured because the result holds only status and text.
    connect(m_reader, &QFutureWatcherBase::finished, this, [this, watcher = m_reader, fileName] {
        if (watcher != m_reader)
            return;
        const source_form::FileRead read = watcher->result();
        // Cleared first, so the next fileChosen does not delete this watcher again. The deletion
        // itself is deferred because the watcher is still emitting the signal being handled.
        m_reader = nullptr;
        watcher->deleteLater();
        fileRead(read, fileName);
    });
    // The worker gets only a copy of the path and does not touch the model. Deleting the watcher
    // does not stop a running read; its result is simply not delivered.
    m_reader->setFuture(QtConcurrent::run(&source_form::readPlaylistFile, path));
}

void SourceDialogModel::fileRead(const source_form::FileRead& read, const QString& fileName)
{
    // Lowered for every outcome, so that a failed read lets the user pick again.
    setPicking(false);
    using Status = source_form::FileRead::Status;
    switch (read.status) {
    case Status::knownTooLarge:
        setError(t(QStringLiteral("Dosya okunamadı veya 20 MB sınırını aşıyor."),
                   QStringLiteral("The file could not be read or exceeds 20 MB.")));
        return;
    case Status::readTooLarge:
        setError(t(QStringLiteral("Dosya 20 MB sınırını aşıyor."), QStringLiteral("The file exceeds 20 MB.")));
        return;
    case Status::failed:
        setError(pickerFailedText());
        return;
    case Status::ok:
        // Only a successful read replaces the stored text and name. After a failed one the earlier
        // file stays and can still be submitted.
        m_fileContent = read.text;
        m_fileName = fileName;
        Q_EMIT fileChanged();
        setError({});
        return;
    }
}

// An empty text means no message, which is how callers clear it.
void SourceDialogModel::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void SourceDialogModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    // The setters, pick, prefill and submit test this flag, so raising it also keeps the form from
    // changing during the addition.
    m_busy = busy;
    Q_EMIT busyChanged();
}

void SourceDialogModel::setPicking(bool picking)
{
    if (picking == m_picking)
        return;
    m_picking = picking;
    Q_EMIT pickingChanged();
}

} // namespace lumora
