/*
 * Keeps preference texts by key, either in one file each or in a hash map. The file-backed calls
 * check the key first, then run the disk work on a one-thread pool; read and write turn a reported
 * error into StorageError once the result is back. The work closures carry their own copies of
 * path and text, so the worker thread touches no member. The in-memory calls yield to the event
 * loop before they touch the map.
 */
#include "preferences_store.h"

#include "core/durable_file.h"
#include "storage/secure_store.h"

#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace lumora {

namespace {

// Carries a read's result back from the worker thread: a non-empty error means failure, while no
// text and no error means nothing is stored.
struct TextOutcome
{
    std::optional<QString> text;
    QString error;
};

void requireKey(const QString& key, StorageError::Kind kind)
{
    if (!isValidPreferencesKey(key))
        throw StorageError(kind, QStringLiteral("Invalid preferences key."));
}

} // namespace

bool isValidPreferencesKey(const QString& key)
{
    return isValidSecureStoreKey(key);
}

FilePreferencesStore::FilePreferencesStore(QString folder) : m_folder(std::move(folder))
{
    m_io.setMaxThreadCount(1);
}

FilePreferencesStore::~FilePreferencesStore()
{
    // Blocks until queued work has run, so a write already handed to the pool is not dropped at
    // shutdown.
    m_io.waitForDone();
}

QString FilePreferencesStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences");
}

QString FilePreferencesStore::filePath(const QString& key) const
{
    return m_folder + u'/' + key + QStringLiteral(".json");
}

QCoro::Task<std::optional<QString>> FilePreferencesStore::read(QString key)
{
    requireKey(key, StorageError::Kind::unavailable);
    const QString path = filePath(key);
    auto work = [path]() {
        TextOutcome out;
        if (auto bytes = readWholeFile(path, &out.error))
            out.text = QString::fromUtf8(*bytes);
        return out;
    };
    auto future = QtConcurrent::run(&m_io, work);
    TextOutcome outcome = co_await future;
    if (!outcome.error.isEmpty())
        throw StorageError(StorageError::Kind::unavailable, outcome.error);
    co_return std::move(outcome.text);
}

QCoro::Task<void> FilePreferencesStore::write(QString key, QString text)
{
    requireKey(key, StorageError::Kind::notSaved);
    const QString path = filePath(key);
    const QString folder = m_folder;
    auto work = [path, folder, text]() -> QString {
        QString error;
        // The folder is made first because the file is written inside it. The generic message
        // covers a failure that left no error text, since an empty string would read as success
        // below.
        if (!makePrivateDirectory(folder, &error) || !writeFileDurably(path, text.toUtf8(), &error))
            return error.isEmpty() ? QStringLiteral("cannot write %1").arg(path) : error;
        return {};
    };
    auto future = QtConcurrent::run(&m_io, work);
    const QString error = co_await future;
    if (!error.isEmpty())
        throw StorageError(StorageError::Kind::notSaved, error);
}

QCoro::Task<std::optional<QString>> FilePreferencesStore::setAside(QString key)
{
    requireKey(key, StorageError::Kind::notSaved);
    const QString path = filePath(key);
    auto work = [path]() { return setFileAside(path); };
    auto future = QtConcurrent::run(&m_io, work);
    co_return co_await future;
}

QCoro::Task<std::optional<QString>> MemoryPreferencesStore::read(QString key)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (m_failReads)
        throw StorageError(StorageError::Kind::unavailable, QStringLiteral("The preferences could not be read."));
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemoryPreferencesStore::write(QString key, QString text)
{
    // Counted before the yield, so attempts that fail are included.
    ++m_writes;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (m_failWrites)
        throw StorageError(StorageError::Kind::notSaved, QStringLiteral("The preferences could not be stored."));
    m_values.insert(key, text);
}

QCoro::Task<std::optional<QString>> MemoryPreferencesStore::setAside(QString key)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        co_return std::nullopt;
    // Numbered across all keys: with one value already aside, key "a" becomes "a.unreadable-2".
    // Nothing here removes entries from m_aside, so numbers do not repeat.
    const QString name = key + QStringLiteral(".unreadable-") + QString::number(m_aside.size() + 1);
    // Copied before the removal, which invalidates the iterator.
    m_aside.insert(name, *it);
    m_values.remove(key);
    co_return name;
}

} // namespace lumora
