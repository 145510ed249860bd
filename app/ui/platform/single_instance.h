#pragma once

// One running instance per data folder: a lock file in the folder keeps a second start from
// opening the stores, and a local socket lets the second start ask the first to bring its
// window forward before it exits.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace lumora {

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim { acquired, heldByOther, unavailable };

    // `folder` is created (0700) when missing.
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock. `unavailable` when the lock file cannot be written at all (the stores
    // could not be written either); a lock left by a process that no longer runs is taken over.
    Claim claim();
    // From a second instance: asks the running one to come forward. True when it answered.
    bool activateRunning(int timeoutMs = 2000) const;

    QString lockPath() const;
    QString serverName() const;

    // The application data folder (where the stores live).
    static QString defaultFolder();
    static constexpr const char* kLockName = "instance.lock";

Q_SIGNALS:
    // Another start of the program asked this one to show its window.
    void activationRequested();

private:
    void listen();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace lumora
