#pragma once

// Fakes for driving the security controller without waiting: a settable clock and a hasher that
// is fast, can be held mid-derivation and can fail.

#include "security/pin_hasher.h"
#include "security/security_document.h"

#include <QObject>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace lumora::test {

struct FakeClock
{
    Millis now = 1'700'000'000'000;
    std::function<Millis()> function()
    {
        return [this] { return now; };
    }
};

// One HMAC instead of the full count: records made or checked by it are only meaningful to it.
inline QByteArray fastVerifier(const QString& pin, const QByteArray& salt)
{
    return derivePinVerifier(pin, salt, 1);
}

inline PinRecord fastRecord(const QString& pin, char saltByte = 7)
{
    const QByteArray salt(kPinSaltBytes, saltByte);
    return PinRecord{salt, fastVerifier(pin, salt), kPinIterations};
}

class FastPinHasher : public QObject, public PinHasher
{
    Q_OBJECT

public:
    QCoro::Task<QByteArray> derive(QString pin, QByteArray salt, qint64 iterations) override
    {
        ++derivations;
        lastIterations = iterations;
        Q_EMIT started();
        if (hold)
            co_await qCoro(this, &FastPinHasher::released);
        else
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (failNext) {
            failNext = false;
            throw std::runtime_error("worker failed");
        }
        co_return fastVerifier(pin, salt);
    }

    void release()
    {
        hold = false;
        Q_EMIT released();
    }

    bool hold = false;
    bool failNext = false;
    int derivations = 0;
    qint64 lastIterations = 0;

Q_SIGNALS:
    void started();
    void released();
};

} // namespace lumora::test
