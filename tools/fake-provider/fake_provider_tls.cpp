// Test keys for the TLS listener, made fresh with the openssl command so no key is committed.

#include "fake_provider.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace lumora::fake {

namespace {

// Runs inside `dir`, so the bare file names in `args` refer to files there. Merged channels put
// openssl's error output into the text that readAll() returns for the message.
bool runOpenssl(const QString& dir, const QStringList& args, QString* error)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), args);
    // The wait comes first because the exit status and code mean something only once the process
    // has ended. It also returns false when openssl cannot be started or takes longer than 30
    // seconds.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl %1 failed: %2")
                         .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// A file that cannot be opened gives empty data, which parses to a null certificate or key; the
// isNull() checks in the callers catch it there.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // Comparing with the full size makes a short write count as a failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

std::optional<TlsIdentity> loadIdentity(const QString& dir, const QString& name)
{
    TlsIdentity identity;
    identity.certificate = QSslCertificate(readFile(dir + QLatin1Char('/') + name + QStringLiteral(".pem")));
    // QSslKey has to be told the algorithm, so QSsl::Ec must stay in step with the key type in
    // `kEcKey`.
    identity.key = QSslKey(readFile(dir + QLatin1Char('/') + name + QStringLiteral(".key")), QSsl::Ec);
    if (identity.certificate.isNull() || identity.key.isNull())
        return std::nullopt;
    return identity;
}

// Spliced in after "req" for each generated key. "-nodes" leaves the private key unencrypted, so
// loadIdentity() can read it without a passphrase.
const QStringList kEcKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

// A leaf key and certificate signed by the CA in `dir`, valid for `altNames`.
bool signedLeaf(const QString& dir, const QString& name, const QString& altNames, QString* error)
{
    // The names go through an extension file because "x509 -req" takes them from -extfile; the
    // signing request made below carries none.
    if (!writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".ext"),
                   "basicConstraints=CA:FALSE\nsubjectAltName=" + altNames.toUtf8() + '\n'))
        return false;
    // The first command makes the key and the signing request, the second signs that request with
    // ca.pem and ca.key, which must already be in `dir`. The common name is just the file name,
    // such as "good"; host matching relies on the alternative names.
    return runOpenssl(dir,
                      QStringList{QStringLiteral("req")} + kEcKey +
                          QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                      QStringLiteral("-out"), name + QStringLiteral(".csr"),
                                      QStringLiteral("-subj"), QStringLiteral("/CN=") + name},
                      error) &&
           runOpenssl(dir,
                      {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                       name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                       QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                       name + QStringLiteral(".ext"), QStringLiteral("-out"), name + QStringLiteral(".pem")},
                      error);
}

} // namespace

std::optional<TestPki> makeTestPki(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir))
        return std::nullopt;
    const QString local = QStringLiteral("IP:127.0.0.1,DNS:localhost");
    // The CA comes first because both signed leaves need its files, and && stops at the first
    // failure. Each bad identity differs from `good` in one respect: "wronghost" has the same
    // issuer but another name, while "selfsigned" has the same names but no CA behind it. The
    // certificates last two days, so a folder kept longer has to be generated again.
    const bool made =
        runOpenssl(dir,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kEcKey +
                       QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                   QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=Lumora Test CA"),
                                   QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                   QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   error) &&
        signedLeaf(dir, QStringLiteral("good"), local, error) &&
        signedLeaf(dir, QStringLiteral("wronghost"), QStringLiteral("DNS:wrong.example"), error) &&
        runOpenssl(dir,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kEcKey +
                       QStringList{QStringLiteral("-keyout"), QStringLiteral("selfsigned.key"),
                                   QStringLiteral("-out"), QStringLiteral("selfsigned.pem"),
                                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                                   QStringLiteral("subjectAltName=") + local},
                   error);
    if (!made)
        return std::nullopt;
    TestPki pki;
    pki.ca = QSslCertificate(readFile(dir + QStringLiteral("/ca.pem")));
    const auto good = loadIdentity(dir, QStringLiteral("good"));
    const auto wrongHost = loadIdentity(dir, QStringLiteral("wronghost"));
    const auto selfSigned = loadIdentity(dir, QStringLiteral("selfsigned"));
    // All four results must load, so a caller never gets a partly filled TestPki. A null
    // certificate or key here means that openssl succeeded but its output could not be read or
    // parsed.
    if (pki.ca.isNull() || !good || !wrongHost || !selfSigned) {
        if (error)
            *error = QStringLiteral("the generated keys could not be read");
        return std::nullopt;
    }
    pki.good = *good;
    pki.wrongHost = *wrongHost;
    pki.selfSigned = *selfSigned;
    return pki;
}

} // namespace lumora::fake
