#pragma once

// What the identity service's client hands out: signed-in users, sign-in results, provider
// credentials.

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace Platform {

// The public fields of an account; nothing in here is a secret.
struct IdentityProfile
{
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QUrl> photoURL;
    bool isAnonymous = false;

    bool operator==(const IdentityProfile&) const = default;
};

// One signed-in account. Immutable; its token requests are answered only while the session it
// belongs to is still the client's current one.
class IdentityUser
{
public:
    IdentityUser(IdentityProfile profile, quint64 sessionId) : m_profile(std::move(profile)), m_sessionId(sessionId) {}

    const IdentityProfile& profile() const { return m_profile; }
    const QString& uid() const { return m_profile.uid; }
    const std::optional<QString>& email() const { return m_profile.email; }
    const std::optional<QString>& displayName() const { return m_profile.displayName; }
    const std::optional<QUrl>& photoURL() const { return m_profile.photoURL; }
    bool isAnonymous() const { return m_profile.isAnonymous; }
    // Tells sessions apart, also two sessions of the same account.
    quint64 sessionId() const { return m_sessionId; }

private:
    IdentityProfile m_profile;
    quint64 m_sessionId;
};

using IdentityUserPtr = std::shared_ptr<const IdentityUser>;

// What an outside sign-in provider (Google, Apple) returned, to be exchanged at the identity
// service. Holds tokens: never log it.
struct IdentityCredential
{
    QString providerId; // "google.com", "apple.com"
    QString idToken;
    QString accessToken; // empty when the provider gave none
    QString rawNonce; // the value whose digest the provider's token carries; empty when none
};

struct IdentitySignInResult
{
    IdentityUserPtr user;
    // Whether this sign-in created the account; nullopt when the answer did not say.
    std::optional<bool> isNewUser;
};

// Whether the keyring that keeps the session can be read now.
enum class KeyringAccess {
    readable,
    locked, // the desktop unlocks it (its own prompt)
    noKeyring, // no secret service answers on the bus
};

// Why a session ended without a sign-out.
struct IdentitySessionEnd
{
    QString uid;
    int code = 0;
    QString errorName;
};

} // namespace Platform
