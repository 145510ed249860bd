#pragma once

// Where the security document lives. The application supplies the keyring-backed store; tests
// and tools use the in-memory one.

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace lumora {

// Secure-store key of the security document.
inline constexpr char16_t kSecurityDocumentKey[] = u"lumora.security.v1";

// A read or write the store could not carry out (locked or unreachable keyring, I/O error).
class SecurityStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One text entry. `read` completes with the text, or none when no entry exists; any other
// problem fails the task with SecurityStoreError, so "absent" never hides a failure.
// `write` completes once the whole text is stored, or fails and leaves the old text in place.
class SecurityStore
{
public:
    virtual ~SecurityStore() = default;
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<void> write(QString text) = 0;
};

// In-memory store with switchable failures and a way to hold writes open, so that tests can
// act while a write is pending. Every call completes in a later event-loop turn, as a real
// store's would.
class MemorySecurityStore : public QObject, public SecurityStore
{
    Q_OBJECT

public:
    explicit MemorySecurityStore(std::optional<QString> text = std::nullopt, QObject* parent = nullptr);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString text) override;

    const std::optional<QString>& text() const { return m_text; }
    void setText(std::optional<QString> text) { m_text = std::move(text); }

    void setFailReads(bool fail) { m_failReads = fail; }
    void setFailWrites(bool fail) { m_failWrites = fail; }
    // While held, writes wait (after being counted) until releaseWrites().
    void setHoldWrites(bool hold) { m_holdWrites = hold; }
    void releaseWrites();

    int readCount() const { return m_reads; }
    int writeCount() const { return m_writes; }     // attempted writes, failed ones included
    int pendingWrites() const { return m_pending; }

Q_SIGNALS:
    void writesReleased();
    void writeStarted();

private:
    std::optional<QString> m_text;
    bool m_failReads = false;
    bool m_failWrites = false;
    bool m_holdWrites = false;
    int m_reads = 0;
    int m_writes = 0;
    int m_pending = 0;
};

} // namespace lumora
