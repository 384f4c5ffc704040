#include "Platform/Secrets/in_memory_secret_store.h"

#include <algorithm>

namespace Platform {

void InMemorySecretStore::failIfAsked() const
{
    if (m_failure)
        throw SecretStoreError(*m_failure, QStringLiteral("secret store failure requested by the test"));
    if (m_locked)
        throw SecretStoreError(SecretStoreError::Kind::locked, QStringLiteral("the test's keyring is locked"));
}

QCoro::Task<SecretRead> InMemorySecretStore::read(SecretKey key)
{
    std::lock_guard lock(m_mutex);
    ++m_reads;
    if (m_failure == SecretStoreError::Kind::unavailable)
        co_return SecretRead::cannotReadNow(SecretRead::Hindrance::noKeyring);
    if (m_locked && m_failure != SecretStoreError::Kind::failed)
        co_return SecretRead::cannotReadNow(SecretRead::Hindrance::locked);
    failIfAsked();
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Item& item) { return item.key == key; });
    if (it == m_items.end())
        co_return SecretRead::notFound();
    // Copied first: g++ 12 moves from `co_return it->secret;`, emptying the kept item.
    const QByteArray secret = it->secret;
    co_return SecretRead::found(secret);
}

QCoro::Task<void> InMemorySecretStore::write(SecretKey key, QString label, QByteArray secret)
{
    std::lock_guard lock(m_mutex);
    failIfAsked();
    std::erase_if(m_items, [&](const Item& item) { return item.key == key; });
    m_items.push_back({std::move(key), std::move(label), std::move(secret)});
    co_return;
}

QCoro::Task<void> InMemorySecretStore::remove(SecretKey key)
{
    std::lock_guard lock(m_mutex);
    failIfAsked();
    std::erase_if(m_items, [&](const Item& item) { return item.key == key; });
    co_return;
}

void InMemorySecretStore::requestUnlock()
{
    std::lock_guard lock(m_mutex);
    ++m_unlockRequests;
}

void InMemorySecretStore::setFailure(std::optional<SecretStoreError::Kind> kind)
{
    std::lock_guard lock(m_mutex);
    m_failure = kind;
}

void InMemorySecretStore::setLocked(bool locked)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_locked == locked)
            return;
        m_locked = locked;
    }
    m_keyringChanged.send(KeyringChange{});
}

void InMemorySecretStore::announceKeyring()
{
    m_keyringChanged.send(KeyringChange{});
}

std::optional<QByteArray> InMemorySecretStore::stored(const SecretKey& key) const
{
    std::lock_guard lock(m_mutex);
    for (const Item& item : m_items) {
        if (item.key == key)
            return item.secret;
    }
    return std::nullopt;
}

std::optional<QString> InMemorySecretStore::label(const SecretKey& key) const
{
    std::lock_guard lock(m_mutex);
    for (const Item& item : m_items) {
        if (item.key == key)
            return item.label;
    }
    return std::nullopt;
}

void InMemorySecretStore::put(const SecretKey& key, QByteArray secret)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_items, [&](const Item& item) { return item.key == key; });
    m_items.push_back({key, QStringLiteral("test"), std::move(secret)});
}

std::size_t InMemorySecretStore::size() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

int InMemorySecretStore::readCount() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

int InMemorySecretStore::unlockRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_unlockRequests;
}

} // namespace Platform
