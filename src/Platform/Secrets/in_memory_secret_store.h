#pragma once

// Test double of the secret service: secrets in memory, a keyring that can be locked, failures on
// demand.

#include "Platform/Secrets/secret_store.h"

#include <QHash>

#include <mutex>
#include <vector>

namespace Platform {

class InMemorySecretStore final : public SecretStore
{
public:
    QCoro::Task<SecretRead> read(SecretKey key) override;
    QCoro::Task<void> write(SecretKey key, QString label, QByteArray secret) override;
    QCoro::Task<void> remove(SecretKey key) override;
    void requestUnlock() override;

    // Every later operation fails with this kind until cleared with nullopt: a read answers
    // "cannot read now, no keyring" for unavailable and throws for failed.
    void setFailure(std::optional<SecretStoreError::Kind> kind);
    // While locked, reads cannot read now and writes and removals fail as locked. Unlocking
    // sends keyringChanged(), as the desktop's keyring does.
    void setLocked(bool locked);
    // Sends keyringChanged(), as a secret service coming onto the bus does.
    void announceKeyring();

    std::optional<QByteArray> stored(const SecretKey& key) const;
    std::optional<QString> label(const SecretKey& key) const;
    void put(const SecretKey& key, QByteArray secret);
    std::size_t size() const;
    int readCount() const;
    int unlockRequests() const;

private:
    void failIfAsked() const;

    struct Item
    {
        SecretKey key;
        QString label;
        QByteArray secret;
    };
    mutable std::mutex m_mutex;
    std::vector<Item> m_items;
    std::optional<SecretStoreError::Kind> m_failure;
    bool m_locked = false;
    int m_reads = 0;
    int m_unlockRequests = 0;
};

} // namespace Platform
