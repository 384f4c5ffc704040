#pragma once

// The desktop's Secret Service through libsecret. Its calls are blocking D-Bus round trips, so
// they run on a queue of their own and the caller awaits them. None of them unlocks anything:
// a locked keyring is answered as such, and only requestUnlock() has the desktop prompt.

#include "Platform/Secrets/secret_store.h"

#include <memory>

namespace fdn {
class SerialQueue;
}

namespace Platform {

class SecretServiceWatch;
struct LibsecretServiceCache;

class LibsecretSecretStore final : public SecretStore
{
public:
    // Items are stored under the schema `schemaName` with the attributes "service", "account"
    // and "access_group". The keyring is watched from the thread that makes the store, which
    // runs an event loop.
    explicit LibsecretSecretStore(QString schemaName);
    ~LibsecretSecretStore() override;

    QCoro::Task<SecretRead> read(SecretKey key) override;
    QCoro::Task<void> write(SecretKey key, QString label, QByteArray secret) override;
    QCoro::Task<void> remove(SecretKey key) override;
    void requestUnlock() override;

private:
    QByteArray m_schemaName;
    std::unique_ptr<fdn::SerialQueue> m_queue;
    std::shared_ptr<LibsecretServiceCache> m_service;
    std::unique_ptr<SecretServiceWatch> m_watch;
};

} // namespace Platform
