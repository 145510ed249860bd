#pragma once

#include "security/security_store.h"
#include "storage/secure_store.h"

#include <memory>

namespace lumora {

// The security document on the application's secure key-value store under
// "lumora.security.v1". Store failures propagate, so a locked keyring is never read as "absent".
class SecureSecurityStore final : public SecurityStore
{
public:
    explicit SecureSecurityStore(std::shared_ptr<SecureStore> store) : m_store(std::move(store)) {}

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString text) override;

private:
    std::shared_ptr<SecureStore> m_store;
};

} // namespace lumora
