#pragma once

// One running instance per data folder: a lock file in the folder keeps a second start from
// opening the stores, and a local socket (user-only) lets the second start hand over the files
// and addresses it was asked to open and ask the first to bring its window forward before it
// exits. What arrives on the socket is read by InstanceMessageReader: bounded and validated.

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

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
    // From a second instance: hands `targets` (absolute paths or addresses) to the running one
    // and asks it to come forward. True when it accepted the request.
    bool activateRunning(const QStringList& targets = {}, int timeoutMs = 2000) const;

    // Connections served at once; more are closed at once. An idle connection is dropped after
    // kConnectionTimeoutMs.
    static constexpr int kMaxConnections = 8;
    static constexpr int kConnectionTimeoutMs = 5000;

    QString lockPath() const;
    QString serverName() const;

    // The application data folder (where the stores live).
    static QString defaultFolder();
    static constexpr const char* kLockName = "instance.lock";

Q_SIGNALS:
    // Another start of the program asked this one to open these targets (never empty)...
    void openRequested(const QStringList& targets);
    // ...and to show its window (after openRequested, when there were targets).
    void activationRequested();

private:
    void listen();
    void serve(QLocalSocket* socket);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace lumora
