#pragma once

// Secrets of the signed-in account (refresh tokens and the like) kept by the desktop's secret
// service. Never in a plain file, never in a log line.

#include "Foundation/value.h"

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
        unavailable, // no secret service answers
        locked, // its keyring is locked: nothing is written or removed until it is unlocked
        failed, // it answered with an error
    };
    SecretStoreError(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// What the keyring answered about one key. Only `notFound` says the secret is not there: a
// locked keyring, or none answering, tells nothing about it.
struct SecretRead
{
    enum class Answer {
        found,
        notFound,
        // Locked, or no secret service on the bus: try again once it changes.
        cannotReadNow,
    };
    enum class Hindrance { none, locked, noKeyring };

    Answer answer = Answer::notFound;
    QByteArray secret; // when found
    Hindrance hindrance = Hindrance::none; // when it cannot be read now

    static SecretRead found(QByteArray secret) { return {Answer::found, std::move(secret), Hindrance::none}; }
    static SecretRead notFound() { return {Answer::notFound, {}, Hindrance::none}; }
    static SecretRead cannotReadNow(Hindrance why) { return {Answer::cannotReadNow, {}, why}; }

    bool isFound() const { return answer == Answer::found; }
    // The secret when found, nothing otherwise.
    std::optional<QByteArray> value() const { return isFound() ? std::optional<QByteArray>(secret) : std::nullopt; }

    bool operator==(const SecretRead&) const = default;
};

// Sent when secrets that could not be read may be readable now.
struct KeyringChange
{
    bool operator==(const KeyringChange&) const = default;
};

// Every operation may wait on another process: none blocks the calling thread, each continues
// on the caller's executor. None asks the user anything.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // Throws SecretStoreError (failed) only when the keyring answered with an error.
    virtual QCoro::Task<SecretRead> read(SecretKey key) = 0;
    // Replaces what was stored under the key. `label` is what the user sees in the keyring.
    // Throws SecretStoreError: locked while the keyring is, unavailable while none answers.
    virtual QCoro::Task<void> write(SecretKey key, QString label, QByteArray secret) = 0;
    // Nothing stored under the key is not an error. Throws SecretStoreError as write does.
    virtual QCoro::Task<void> remove(SecretKey key) = 0;

    // Asks the desktop to unlock the keyring the secrets are kept in: it shows its own prompt.
    // Returns at once; the answer comes as a keyringChanged(). Nothing happens when nothing is
    // locked.
    virtual void requestUnlock() {}
    // Sent, from any thread, when the keyring's collections change (one unlocked) or a secret
    // service comes onto the bus.
    fdn::Subject<KeyringChange>& keyringChanged() { return m_keyringChanged; }

protected:
    fdn::Subject<KeyringChange> m_keyringChanged;
};

} // namespace Platform
