/*
 * Checks PIN derivation and its stored form against outside references. One group feeds the same
 * inputs to derivePinVerifier, the step-by-step loop, published PBKDF2 vectors and OpenSSL, and
 * compares bytes. A second group writes a PinRecord to JSON, reads it back, and probes both sides
 * of its limits with hand-built text. The last group runs Pbkdf2PinHasher as a coroutine and
 * checks that results and exceptions reach the awaiting side. The tests share no state, so they
 * can run in any order.
 */
#include "security/pin_hasher.h"
#include "task_wait.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/hmac.h>

using namespace lumora;

namespace lumora::detail {
// Declared by hand so the tests can call the loop directly. Namespace and parameter types must
// match the definition exactly, otherwise the test program does not link.
QByteArray pbkdf2Stepwise(const QByteArray& password, QByteArrayView salt, qint64 iterations);
}

namespace {

// fromHex skips characters that are not hex digits, so a mistyped vector shows up as a failed
// comparison, not as a parse error.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// qFatal ends the whole test program, so text meant to be refused by PinRecord::fromJson must
// still be well-formed JSON.
JsonValue parsed(const QByteArray& text)
{
    const auto v = parseJson(QByteArrayView(text));
    if (!v)
        qFatal("test fixture is not JSON");
    return *v;
}

// Concatenates the JSON by hand instead of going through PinRecord, so that sizes, counts and
// algorithm names outside the accepted range can be written too. The salt is a run of 's' and the
// hash a run of 'h', which makes their base64 text predictable: three 's' bytes give "c3Nz".
QByteArray recordText(qint64 iterations, qsizetype saltBytes, qsizetype hashBytes,
                      const char* algorithm = "pbkdf2-sha256")
{
    return QByteArray(R"({"algorithm":")") + algorithm + R"(","iterations":)" + QByteArray::number(iterations)
           + R"(,"salt":")" + QByteArray(saltBytes, 's').toBase64() + R"(","hash":")"
           + QByteArray(hashBytes, 'h').toBase64() + R"("})";
}

} // namespace

// Qt Test calls the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name then runs once per row.
class TstPinHasher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void publishedVectors_data();
    void publishedVectors();
    void agreesWithOpenSsl_data();
    void agreesWithOpenSsl();
    void oneIterationIsOneHmac();
    void stepwiseLoopAgreesWithLibrary();
    void rejectsIterationsBelowOne_data();
    void rejectsIterationsBelowOne();
    void constantTimeEquals_data();
    void constantTimeEquals();
    void recordRoundTrip();
    void recordAcceptsUpperBound();
    void recordRejects_data();
    void recordRejects();
    void hasherRunsDerivation();
    void hasherReportsWorkerFailure();
    void saltsAreRandom();
};

// Comparing only the first 32 bytes is valid because PBKDF2 builds its output from independent
// blocks, 32 bytes each with SHA-256. A longer published output therefore begins with exactly what
// a 32-byte request returns.
void TstPinHasher::publishedVectors_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<qint64>("iterations");
    QTest::addColumn<QByteArray>("expected"); // first 32 bytes of the published output

    // RFC 7914 section 11 (64-byte outputs, first half here).
    QTest::newRow("rfc7914 passwd/salt/1") << QByteArray("passwd") << QByteArray("salt") << qint64(1)
        << hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    QTest::newRow("rfc7914 Password/NaCl/80000") << QByteArray("Password") << QByteArray("NaCl") << qint64(80000)
        << hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
    // The widely published SHA-256 counterparts of the RFC 6070 inputs.
    QTest::newRow("password/salt/1") << QByteArray("password") << QByteArray("salt") << qint64(1)
        << hex("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    QTest::newRow("password/salt/2") << QByteArray("password") << QByteArray("salt") << qint64(2)
        << hex("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    QTest::newRow("password/salt/4096") << QByteArray("password") << QByteArray("salt") << qint64(4096)
        << hex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    QTest::newRow("long inputs/4096") << QByteArray("passwordPASSWORDpassword")
        << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << qint64(4096)
        << hex("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1");
}

void TstPinHasher::publishedVectors()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(qint64, iterations);
    QFETCH(QByteArray, expected);
    // Both sides are turned into hex so that a mismatch prints readable text.
    QCOMPARE(derivePinVerifier(QString::fromUtf8(password), salt, iterations).toHex(), expected.toHex());
}

// The rows sit on the edges of HMAC-SHA256, whose block is 64 bytes: keys up to that size are used
// as they are, longer ones are hashed first.
void TstPinHasher::agreesWithOpenSsl_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<qint64>("iterations");
    QTest::newRow("pin, 16-byte salt") << QStringLiteral("1234") << QByteArray(16, '\x11') << qint64(1000);
    QTest::newRow("empty pin and salt") << QString() << QByteArray() << qint64(3);
    QTest::newRow("64-byte key") << QString(64, u'k') << QByteArray("s") << qint64(2);
    QTest::newRow("65-byte key is hashed first") << QString(65, u'k') << QByteArray("s") << qint64(2);
    // U+015F takes two bytes in UTF-8, so the key is 400 bytes long, not 200. An implementation
    // that passed the character count as the key length would fail here.
    QTest::newRow("long key, long salt") << QString(200, u'\u015f') << QByteArray(300, '\xfe') << qint64(5);
    // PBKDF2 appends a 4-byte block index to the salt, so 60 bytes of salt make a 64-byte message,
    // exactly one SHA-256 block.
    QTest::newRow("salt of one block") << QStringLiteral("0000") << QByteArray(60, '\0') << qint64(1);
}

void TstPinHasher::agreesWithOpenSsl()
{
    QFETCH(QString, pin);
    QFETCH(QByteArray, salt);
    QFETCH(qint64, iterations);
    const QByteArray password = pin.toUtf8();
    // Must have its full size before the call, since OpenSSL writes 32 bytes straight into this
    // buffer.
    QByteArray expected(32, '\0');
    QVERIFY(PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                              reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                              int(iterations), EVP_sha256(), 32, reinterpret_cast<unsigned char*>(expected.data())));
    // Both implementations are held against the same OpenSSL result, so a mistake common to the
    // two would still be noticed.
    QCOMPARE(derivePinVerifier(pin, salt, iterations).toHex(), expected.toHex());
    QCOMPARE(detail::pbkdf2Stepwise(password, salt, iterations).toHex(), expected.toHex());
}

// With one iteration PBKDF2 has nothing to XOR, and its first block is plain HMAC(pin, salt +
// block index). This pins down the message layout without relying on any PBKDF2 code.
void TstPinHasher::oneIterationIsOneHmac()
{
    const QString pin = QStringLiteral("0427");
    const QByteArray salt = hex("000102030405060708090a0b0c0d0e0f");
    // The block index 1 as four big-endian bytes. The explicit length is required: without it the
    // literal would end at its first NUL and add nothing to the salt.
    QByteArray message = salt + QByteArray("\0\0\0\1", 4);
    unsigned char mac[32];
    unsigned int len = 0;
    QVERIFY(HMAC(EVP_sha256(), "0427", 4, reinterpret_cast<const unsigned char*>(message.constData()),
                 size_t(message.size()), mac, &len));
    QCOMPARE(len, 32u);
    QCOMPARE(derivePinVerifier(pin, salt, 1).toHex(), QByteArray(reinterpret_cast<char*>(mac), 32).toHex());
    // Non-ASCII text is keyed by its UTF-8 bytes.
    QCOMPARE(derivePinVerifier(QStringLiteral("ş1"), salt, 3),
             detail::pbkdf2Stepwise(QByteArray("\xc5\x9f" "1"), salt, 3));
}

void TstPinHasher::stepwiseLoopAgreesWithLibrary()
{
    const QByteArray salt = hex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    // 1 leaves out the repeated rounds, 2 runs the first of them, 3 chains one round onto another,
    // and 1000 covers a longer run.
    for (qint64 iterations : {1, 2, 3, 1000}) {
        QCOMPARE(detail::pbkdf2Stepwise("9876", salt, iterations), derivePinVerifier(QStringLiteral("9876"), salt, iterations));
    }
}

void TstPinHasher::rejectsIterationsBelowOne_data()
{
    QTest::addColumn<qint64>("iterations");
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-5);
    // This value has no positive counterpart in qint64, so a range check that negated it would
    // overflow.
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min();
}

void TstPinHasher::rejectsIterationsBelowOne()
{
    QFETCH(qint64, iterations);
    // Only std::invalid_argument counts as a pass; another exception type would leave the slot
    // uncaught. QFAIL returns from the function and does not throw, so the handler cannot swallow
    // it.
    try {
        derivePinVerifier(QStringLiteral("1234"), QByteArray(16, 0), iterations);
        QFAIL("no error");
    } catch (const std::invalid_argument& e) {
        const QString what = QString::fromUtf8(e.what());
        QVERIFY2(what.contains(u"iterations"), qPrintable(what));
        // The refused number has to appear in the message in decimal, for example "-5".
        QVERIFY2(what.contains(QString::number(iterations)), qPrintable(what));
    }
}

void TstPinHasher::constantTimeEquals_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    QTest::newRow("equal") << QByteArray("\x01\x02\x03") << QByteArray("\x01\x02\x03") << true;
    QTest::newRow("proper prefix") << QByteArray("abc") << QByteArray("ab") << false;
    QTest::newRow("prefix first") << QByteArray("ab") << QByteArray("abc") << false;
    QTest::newRow("empty vs one") << QByteArray() << QByteArray(1, '\0') << false;
    // The explicit length 3 keeps the trailing NUL in the second array. A comparison that padded
    // the shorter input with zeros would wrongly report a match.
    QTest::newRow("zero padding is not equality") << QByteArray("ab") << QByteArray("ab\0", 3) << false;
    // + binds tighter than <<, so the 32-byte value ending in 'y' is complete before it is
    // streamed into the row.
    QTest::newRow("last byte differs") << QByteArray(32, 'x') << QByteArray(31, 'x') + 'y' << false;
    QTest::newRow("first byte differs") << QByteArray("xbc") << QByteArray("abc") << false;
}

void TstPinHasher::constantTimeEquals()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    // The namespace is spelled out because the test slot has the same name and would be found
    // first. Both argument orders are tried, as a length check could be right in one direction
    // only.
    QCOMPARE(lumora::constantTimeEquals(a, b), equal);
    QCOMPARE(lumora::constantTimeEquals(b, a), equal);
}

void TstPinHasher::recordRoundTrip()
{
    const PinRecord record{hex("00ff00ff00ff00ff00ff00ff00ff00ff"), QByteArray(32, '\x5a'), kPinIterations};
    JsonWriter w;
    record.writeJson(w);
    // Writing directly and going through toJson() must give identical bytes, member order
    // included.
    QCOMPARE(w.data(), toJsonText(record.toJson()));
    const JsonValue json = parsed(w.data());
    QCOMPARE(json[u"algorithm"].toString(), QStringLiteral("pbkdf2-sha256"));
    QCOMPARE(json[u"iterations"].toInt(), 600000);
    // Base64 turns each started group of 3 bytes into 4 characters: 16 bytes need 6 groups, so 24
    // characters, and 32 bytes need 11 groups, so 44.
    QCOMPARE(json[u"salt"].toString().size(), 24);
    QCOMPARE(json[u"hash"].toString().size(), 44);
    QCOMPARE(json.object().front().first, QStringLiteral("algorithm"));
    QCOMPARE(json.object().back().first, QStringLiteral("hash"));
    QCOMPARE(PinRecord::fromJson(json), record);
}

// Both ends of the iteration range, 600000 and 2000000, are inclusive; recordRejects tries the
// values one step outside.
void TstPinHasher::recordAcceptsUpperBound()
{
    const PinRecord record = PinRecord::fromJson(parsed(recordText(2000000, 16, 32)));
    QCOMPARE(record.iterations, 2000000);
    QCOMPARE(record.salt, QByteArray(16, 's'));
    const PinRecord lower = PinRecord::fromJson(parsed(recordText(600000, 16, 32)));
    QCOMPARE(lower.iterations, 600000);
}

void TstPinHasher::recordRejects_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("599999 iterations") << recordText(599999, 16, 32);
    QTest::newRow("2000001 iterations") << recordText(2000001, 16, 32);
    QTest::newRow("15-byte salt") << recordText(600000, 15, 32);
    QTest::newRow("17-byte salt") << recordText(600000, 17, 32);
    QTest::newRow("31-byte hash") << recordText(600000, 16, 31);
    QTest::newRow("33-byte hash") << recordText(600000, 16, 33);
    QTest::newRow("other algorithm") << recordText(600000, 16, 32, "pbkdf2-sha512");
    QTest::newRow("algorithm case") << recordText(600000, 16, 32, "PBKDF2-SHA256");
    // The digits 600000 occur once in the text, so only the iteration count changes. The value
    // stays equal, but a number written as a real is refused.
    QTest::newRow("iterations as real") << recordText(600000, 16, 32).replace("600000", "600000.0");
    QTest::newRow("iterations as text") << recordText(600000, 16, 32).replace("600000", "\"600000\"");
    // Each "c3Nz" group of the salt is replaced, and '*' is not in the base64 alphabet. A decoder
    // that skipped unknown characters would not report this by itself.
    QTest::newRow("salt not base64") << recordText(600000, 16, 32).replace("c3Nz", "c3N*");
    QTest::newRow("salt not a string") << QByteArray(R"({"algorithm":"pbkdf2-sha256","iterations":600000,"salt":[1],"hash":")")
                                              + QByteArray(32, 'h').toBase64() + "\"}";
    QTest::newRow("hash missing") << QByteArray(R"({"algorithm":"pbkdf2-sha256","iterations":600000,"salt":")")
                                         + QByteArray(16, 's').toBase64() + "\"}";
    QTest::newRow("not an object") << QByteArray("[]");
    QTest::newRow("null") << QByteArray("null");
}

void TstPinHasher::recordRejects()
{
    QFETCH(QByteArray, text);
    try {
        PinRecord::fromJson(parsed(text));
        QFAIL("accepted");
    } catch (const SecurityFormatError& e) {
        // All malformed records give this same message, so it does not tell which member was
        // wrong.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Invalid PIN verifier"));
    }
}

void TstPinHasher::hasherRunsDerivation()
{
    Pbkdf2PinHasher hasher;
    const QByteArray salt = hex("0f0e0d0c0b0a09080706050403020100");
    // await drives the task to its end, and the result must equal a direct call with the same
    // inputs.
    const QByteArray verifier = lumora::test::await(hasher.derive(QStringLiteral("2468"), salt, 1000));
    QCOMPARE(verifier, derivePinVerifier(QStringLiteral("2468"), salt, 1000));
}

void TstPinHasher::hasherReportsWorkerFailure()
{
    Pbkdf2PinHasher hasher;
    bool failed = false;
    // Zero iterations make the derivation throw. The check after the coroutine uses a flag because
    // QVERIFY contains a plain return, which a coroutine may not have. The lambda is a temporary
    // that lives until the whole expression ends, so its captured references stay valid while
    // await runs.
    lumora::test::await([&]() -> QCoro::Task<void> {
        try {
            co_await hasher.derive(QStringLiteral("2468"), QByteArray(16, 0), 0);
        } catch (const std::exception&) {
            failed = true;
        }
    }());
    QVERIFY(failed);
}

void TstPinHasher::saltsAreRandom()
{
    const QByteArray a = randomPinSalt();
    const QByteArray b = randomPinSalt();
    QCOMPARE(a.size(), 16);
    // Two 16-byte random values coincide with a chance of 1 in 2^128, so equality here means the
    // source is not random.
    QVERIFY(a != b);
    QVERIFY(derivePinVerifier(QStringLiteral("1111"), a, 10) != derivePinVerifier(QStringLiteral("1111"), b, 10));
}

// Runs under QCoreApplication, which gives the coroutine tests an event loop without a display.
// The moc include is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TstPinHasher)
#include "tst_pin_hasher.moc"
