#pragma once

// Test double of the secret service: secrets in memory, failures on demand.

#include "Platform/Secrets/secret_store.h"

#include <QHash>

#include <mutex>
#include <vector>

namespace Platform {

class InMemorySecretStore final : public SecretStore
{
public:
    QCoro::Task<std::optional<QByteArray>> read(SecretKey key) override;
    QCoro::Task<void> write(SecretKey key, QString label, QByteArray secret) override;
    QCoro::Task<void> remove(SecretKey key) override;

    // Every later operation fails with this kind until cleared with nullopt.
    void setFailure(std::optional<SecretStoreError::Kind> kind);

    std::optional<QByteArray> stored(const SecretKey& key) const;
    std::optional<QString> label(const SecretKey& key) const;
    void put(const SecretKey& key, QByteArray secret);
    std::size_t size() const;
    int readCount() const;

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
    int m_reads = 0;
};

} // namespace Platform
