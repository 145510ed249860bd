#include "ui/platform/single_instance.h"

#include "core/log_categories.h"
#include "ui/platform/instance_message.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace lumora {

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder))
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

void SingleInstance::serve(QLocalSocket* socket)
{
    socket->setParent(this);
    // Qt reads no more from the kernel than this before we take it.
    socket->setReadBufferSize(64 * 1024);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (findChildren<QLocalSocket*>(QString(), Qt::FindDirectChildrenOnly).size() > kMaxConnections) {
        qCWarning(lcUi, "single instance: too many connections; one dropped");
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The reader lives as long as the connection; reads are bounded by the chunk size and the
    // reader's own limits, so a peer that never stops sending costs nothing more.
    auto reader = std::make_shared<InstanceMessageReader>();
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] {
        qCWarning(lcUi, "single instance: a connection sent no complete request in time; dropped");
        socket->abort();
    });
    timer->start(kConnectionTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader, timer] {
        if (!timer->isActive()) {
            // Answered or refused already: whatever else arrives is dropped unread.
            socket->skip(socket->bytesAvailable());
            return;
        }
        char chunk[16384];
        while (reader->state() == InstanceMessageReader::State::more && socket->bytesAvailable() > 0) {
            const qint64 n = socket->read(chunk, sizeof chunk);
            if (n <= 0)
                break;
            reader->feed(QByteArrayView(chunk, n));
        }
        switch (reader->state()) {
        case InstanceMessageReader::State::more:
            return;
        case InstanceMessageReader::State::rejected:
            timer->stop();
            qCWarning(lcUi, "single instance: request refused: %s", qPrintable(reader->error()));
            socket->write("error\n");
            socket->flush();
            socket->disconnectFromServer();
            return;
        case InstanceMessageReader::State::complete:
            timer->stop();
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            if (!reader->targets().isEmpty())
                Q_EMIT openRequested(reader->targets());
            Q_EMIT activationRequested();
            return;
        }
    });
}

SingleInstance::~SingleInstance()
{
    m_server.close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString SingleInstance::lockPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(kLockName));
}

QString SingleInstance::serverName() const
{
    // Socket paths are short; the folder's hash keeps instances of different users/homes apart.
    const QByteArray hash = QCryptographicHash::hash(QDir(m_folder).absolutePath().toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("lumora-iptv-") + QString::fromLatin1(hash.toHex().left(24));
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_lock && m_lock->isLocked())
        return Claim::acquired;
    if (!QDir().mkpath(m_folder))
        return Claim::unavailable;
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A running instance may hold the lock for days; only a dead owner makes it stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Claim::acquired;
    }
    return m_lock->error() == QLockFile::LockFailedError ? Claim::heldByOther : Claim::unavailable;
}

void SingleInstance::listen()
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server.listen(serverName()))
        return;
    // We hold the lock, so a socket of that name is a leftover of a crashed instance.
    QLocalServer::removeServer(serverName());
    m_server.listen(serverName());
}

bool SingleInstance::activateRunning(const QStringList& targets, int timeoutMs) const
{
    QStringList carried;
    for (const QString& target : targets) {
        if (InstanceMessageReader::acceptableTarget(target) && carried.size() < InstanceMessageReader::kMaxTargets)
            carried.append(target);
        else
            qCWarning(lcUi, "single instance: an argument cannot be handed over (too long, too many or with control characters)");
    }
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(InstanceMessageReader::encode(carried));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
}

} // namespace lumora
