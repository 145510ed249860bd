// Both SHA-256 implementations against published vectors and against OpenSSL for every length
// around the one- and two-block padding boundaries, from aligned and unaligned addresses.

#include "core/sha256.h"

#include <QTest>

#include <openssl/evp.h>

#include <cstdint>

using namespace lumora;

namespace {

using Hasher = Sha256Digest (*)(QByteArrayView);

QByteArray hex(const Sha256Digest& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size()))
        .toHex();
}

QByteArray openSslHex(QByteArrayView bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), std::size_t(bytes.size()), out, &length, EVP_sha256(), nullptr))
        return "openssl failed";
    return QByteArray(reinterpret_cast<const char*>(out), int(length)).toHex();
}

QByteArray pseudoRandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x >> 56);
    }
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Hasher)

class TstSha256 : public QObject
{
    Q_OBJECT

private:
    void addPaths()
    {
        QTest::addColumn<Hasher>("hasher");
        QTest::addColumn<bool>("accelerated");
        QTest::newRow("portable") << Hasher(&sha256Portable) << false;
        QTest::newRow("accelerated") << Hasher(&sha256Accelerated) << true;
        QTest::newRow("chosen at run time") << Hasher(&sha256) << false;
    }

    void skipWithoutInstructions()
    {
        QFETCH(bool, accelerated);
        if (accelerated && !sha256HasAccelerated())
            QSKIP("this CPU has no SHA instructions");
    }

private Q_SLOTS:
    void publishedVectors_data() { addPaths(); }
    void publishedVectors()
    {
        skipWithoutInstructions();
        QFETCH(Hasher, hasher);
        const struct
        {
            QByteArray message;
            QByteArray digest;
        } vectors[] = {
            {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
            {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
            {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
             "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
            {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmno"
             "pqrlmn"
             "opqrsmnopqrstnopqrstu",
             "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
            {QByteArray(1000000, 'a'),
             "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        };
        for (const auto& v : vectors)
            QCOMPARE(hex(hasher(v.message)), v.digest);
    }

    // Every length from 0 to 300 covers the padding cases: 55 (length fits the block), 56 and 63
    // (a second block), 64, 119/120 and beyond. The offset makes the loads unaligned.
    void matchesOpenSsl_data() { addPaths(); }
    void matchesOpenSsl()
    {
        skipWithoutInstructions();
        QFETCH(Hasher, hasher);
        const QByteArray bytes = pseudoRandomBytes(300 + 16);
        for (qsizetype length = 0; length <= 300; ++length) {
            const QByteArrayView message(bytes.constData() + length % 16, length);
            const QByteArray expected = openSslHex(message);
            QVERIFY2(hex(hasher(message)) == expected,
                     qPrintable(QStringLiteral("length %1").arg(length)));
        }
        const QByteArray large = pseudoRandomBytes(100003);
        QCOMPARE(hex(hasher(large)), openSslHex(large));
    }
};

QTEST_GUILESS_MAIN(TstSha256)
#include "tst_sha256.moc"
