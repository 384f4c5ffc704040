#pragma once

// Secrets of the signed-in account (refresh tokens and the like) kept by the desktop's secret
// service. Never in a plain file, never in a log line.

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace Platform {

// Names one stored secret, the way a generic password item is named: the service and the
// account it belongs to, and the group of applications that share it (empty: our own).
struct SecretKey
{
    QString service;
    QString account;
    QString accessGroup;

    bool operator==(const SecretKey&) const = default;
};

class SecretStoreError : public std::runtime_error
{
public:
    enum class Kind {
        unavailable, // no secret service answers, or it refused to unlock
        failed, // it answered with an error
    };
    SecretStoreError(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Every operation may wait on another process: none blocks the calling thread, each continues
// on the caller's executor. Throws SecretStoreError.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The stored secret, or nullopt when there is none.
    virtual QCoro::Task<std::optional<QByteArray>> read(SecretKey key) = 0;
    // Replaces what was stored under the key. `label` is what the user sees in the keyring.
    virtual QCoro::Task<void> write(SecretKey key, QString label, QByteArray secret) = 0;
    // Nothing stored under the key is not an error.
    virtual QCoro::Task<void> remove(SecretKey key) = 0;
};

} // namespace Platform
