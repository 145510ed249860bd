#pragma once

// The durable preferences store: key -> text, each value written whole (temporary file, fsync,
// rename) into its own file under the app data folder. Plain text: it never holds credentials.

#include "storage/storage_error.h"

#include <QHash>
#include <QString>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lumora {

class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;
    // The text, or none when no value is stored. Fails with StorageError when the value exists
    // but cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Completes once the whole text is stored; fails with StorageError (notSaved) otherwise,
    // leaving the previous text in place.
    virtual QCoro::Task<void> write(QString key, QString text) = 0;
    // Moves an unreadable value out of the way under a backup name, so that no later write
    // destroys it. Completes with the backup's name, or none when nothing was there to move.
    virtual QCoro::Task<std::optional<QString>> setAside(QString key) = 0;
};

// Keys as for the secure store: 1 to 128 of A-Z a-z 0-9 . _ - and not "." or "..".
bool isValidPreferencesKey(const QString& key);

class FilePreferencesStore final : public PreferencesStore
{
public:
    // Values live in `folder` as "<key>.json" (folder 0700, files 0600).
    explicit FilePreferencesStore(QString folder = defaultFolder());
    ~FilePreferencesStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString text) override;
    QCoro::Task<std::optional<QString>> setAside(QString key) override;

    const QString& folder() const { return m_folder; }
    QString filePath(const QString& key) const;
    // AppDataLocation + "/preferences".
    static QString defaultFolder();

private:
    QString m_folder;
    QThreadPool m_io; // one thread: file work runs in call order
};

// In memory, for tests and tools; calls complete in a later event-loop turn.
class MemoryPreferencesStore final : public PreferencesStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString text) override;
    QCoro::Task<std::optional<QString>> setAside(QString key) override;

    QHash<QString, QString>& values() { return m_values; }
    // Values moved aside, under their backup names.
    const QHash<QString, QString>& setAsideValues() const { return m_aside; }
    void setFailReads(bool fail) { m_failReads = fail; }
    void setFailWrites(bool fail) { m_failWrites = fail; }
    int writeCount() const { return m_writes; }

private:
    QHash<QString, QString> m_values;
    QHash<QString, QString> m_aside;
    bool m_failReads = false;
    bool m_failWrites = false;
    int m_writes = 0;
};

} // namespace lumora
