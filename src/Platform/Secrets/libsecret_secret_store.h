#pragma once

// The desktop's Secret Service through libsecret. Its calls are blocking D-Bus round trips, so
// they run on a queue of their own and the caller awaits them.

#include "Platform/Secrets/secret_store.h"

#include <memory>

namespace fdn {
class SerialQueue;
}

namespace Platform {

class LibsecretSecretStore final : public SecretStore
{
public:
    // Items are stored under the schema `schemaName` with the attributes "service", "account"
    // and "access_group".
    explicit LibsecretSecretStore(QString schemaName);
    ~LibsecretSecretStore() override;

    QCoro::Task<std::optional<QByteArray>> read(SecretKey key) override;
    QCoro::Task<void> write(SecretKey key, QString label, QByteArray secret) override;
    QCoro::Task<void> remove(SecretKey key) override;

private:
    QByteArray m_schemaName;
    std::unique_ptr<fdn::SerialQueue> m_queue;
};

} // namespace Platform
