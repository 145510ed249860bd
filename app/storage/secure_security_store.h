#pragma once

// The security document ("lumora.security.v1") kept in the secure store.

#include "security/security_store.h"
#include "storage/secure_store.h"

#include <memory>

namespace lumora {

class SecureStoreSecurityStore final : public SecurityStore
{
public:
    explicit SecureStoreSecurityStore(std::shared_ptr<SecureStore> store) : m_store(std::move(store)) {}

    // None when no document is stored; SecurityStoreError for every other problem.
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString text) override;

private:
    std::shared_ptr<SecureStore> m_store;
};

} // namespace lumora
