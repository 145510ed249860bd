/*
 * Holds one optional text in memory behind coroutine reads and writes that suspend before they
 * look at the failure flags, so a flag changed during the wait still takes effect.
 */
#include "security/security_store.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <chrono>

namespace lumora {

MemorySecurityStore::MemorySecurityStore(std::optional<QString> text, QObject* parent)
    : QObject(parent), m_text(std::move(text))
{
}

QCoro::Task<std::optional<QString>> MemorySecurityStore::read()
{
    ++m_reads;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (m_failReads)
        throw SecurityStoreError("The secure store could not be read");
    // A copy on purpose: QCoro's return_value moves from any non-const lvalue it is given.
    co_return std::optional<QString>(m_text);
}

QCoro::Task<void> MemorySecurityStore::write(QString text)
{
    ++m_writes;
    ++m_pending;
    Q_EMIT writeStarted();
    // The hold flag is sampled once, so setting it later does not stop a write already under way.
    if (m_holdWrites)
        co_await qCoro(this, &MemorySecurityStore::writesReleased);
    else
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    --m_pending;
    if (m_failWrites)
        throw SecurityStoreError("The secure store could not be written");
    m_text = std::move(text);
}

void MemorySecurityStore::releaseWrites()
{
    // Cleared before the signal, so a write started by a resumed caller does not wait for another
    // release.
    m_holdWrites = false;
    Q_EMIT writesReleased();
}

} // namespace lumora
