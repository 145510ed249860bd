/*
 * Tests the cheap file facts first, then reads the file once, feeding the hash and keeping the
 * first bytes, and judges everything at the end.
 */
#include "updates/package_check.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace lumora {

bool verifyPackage(const QString& path, qint64 sizeBytes, const QString& sha256Lower,
                   const std::shared_ptr<std::atomic_bool>& cancelled)
{
    const QFileInfo info(path);
    // isFile() follows links, so links are refused separately.
    if (info.isSymLink() || !info.isFile() || info.size() != sizeBytes)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    QByteArray head;
    qint64 total = 0;
    for (;;) {
        // Polled before each read, so cancelling takes effect within one 1 MiB piece.
        if (cancelled && cancelled->load())
            return false;
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        // Keeps filling across reads in case the first returns under four bytes.
        if (head.size() < 4)
            head.append(buffer.constData(), std::min<qint64>(n, 4 - head.size()));
        hash.addData(QByteArrayView(buffer.constData(), n));
        total += n;
    }
    // Counts the bytes really read, as the file may have changed since the size test. toHex()
    // yields lower case, so the expected digest must be lower case too.
    return total == sizeBytes && head == QByteArrayView("PK\x03\x04", 4)
        && hash.result().toHex() == sha256Lower.toLatin1();
}

} // namespace lumora
