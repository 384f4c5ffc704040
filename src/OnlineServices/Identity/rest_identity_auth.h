#pragma once

// The identity client over the service's REST protocol. It keeps the session so that a start
// without network still has its user at once:
// - the public fields of the signed-in user in the user defaults (read synchronously at start);
// - the refresh token, the last ID token and the public fields again in the secret service (read
//   in the background, when a token is first needed, or at start when the defaults were lost).
// A background task refreshes the ID token before it runs out, retrying with backoff while the
// service cannot be reached; a refresh the service refuses for good (revoked or expired
// refresh token, disabled or deleted account) ends the session instead of retrying.
//
// A keyring that cannot be read now (locked, or none on the bus) is no sign-out: the user stays
// signed in, the keyring is asked to unlock (the desktop's prompt), and the session is read
// again once the keyring changes, or at the next use. Tokens that could not be written then are
// held in memory until it can be, never anywhere else; a sign-out's removal is done then too.
//
// Token lifetimes are measured on this machine's clock from the moment an answer arrives (the
// answer's "expires in"), never from the times written in the token, so a clock that is off
// from the service's does not make fresh tokens look stale.

#include "OnlineServices/Identity/identity_auth.h"
#include "OnlineServices/Identity/identity_options.h"
#include "OnlineServices/Identity/identity_toolkit_client.h"

#include "Platform/Secrets/secret_store.h"

#include "Foundation/actor.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace fdn {
class UserDefaults;
}

namespace Platform {

struct KeptTokens;

struct RestIdentityAuthLimits
{
    // A kept ID token is handed out while it has more than this left.
    fdn::Duration refreshMargin = std::chrono::minutes(5);
    // Background refresh retries: the first delay, doubled after each failure up to the cap.
    fdn::Duration firstRetryDelay = std::chrono::seconds(5);
    fdn::Duration maxRetryDelay = std::chrono::minutes(5);
    // Background refreshes never come closer together than this, whatever the token's
    // lifetime or the clock says.
    fdn::Duration minimumRefreshInterval = std::chrono::minutes(1);
    // A sign-in whose session cannot be kept because the keyring is locked waits this long for
    // the person to answer the desktop's unlock prompt.
    fdn::Duration signInUnlockWait = std::chrono::minutes(2);
};

struct RestIdentityAuthEnvironment
{
    std::shared_ptr<SecretStore> secrets;
    // Where the public fields of the signed-in user are kept.
    std::shared_ptr<fdn::UserDefaults> defaults;
    // The default clock when null.
    fdn::Clock* clock = nullptr;
    IdentityClientLimits clientLimits;
    RestIdentityAuthLimits limits;
};

class RestIdentityAuth final : public IdentityAuth, public std::enable_shared_from_this<RestIdentityAuth>
{
public:
    // The user-defaults key of the kept public fields.
    static const QString signedInUserKey;

    // Made on the thread whose executor it then lives on (the main thread in the program).
    static std::shared_ptr<RestIdentityAuth> create(IdentityOptions options, RestIdentityAuthEnvironment environment);
    ~RestIdentityAuth() override;

    IdentityUserPtr currentUser() const override;
    QCoro::Task<IdentitySignInResult> signIn(IdentityCredential credential, std::stop_token stop = {}) override;
    QCoro::Task<IdentitySignInResult> signInWithCustomToken(QString token, std::stop_token stop = {}) override;
    QCoro::Task<IdentitySignInResult> signIn(QString email, QString password, std::stop_token stop = {}) override;
    QCoro::Task<IdentitySignInResult> createUser(QString email, QString password, std::stop_token stop = {}) override;
    void signOut() override;
    QCoro::Task<void> sendPasswordReset(QString email, std::stop_token stop = {}) override;
    QCoro::Task<QString> idToken(IdentityUserPtr user, bool forceRefresh, std::stop_token stop = {}) override;
    void useAccessGroup(const QString& group) override;
    fdn::Subject<IdentitySessionEnd>& sessionEnded() override { return m_sessionEnded; }
    fdn::Subject<IdentityUserPtr>* sessionRestored() override { return &m_sessionRestored; }
    bool isRestoringSession() const override { return m_restoring; }
    fdn::CurrentValue<KeyringAccess>* keyringAccess() override { return &m_keyringAccess; }
    void requestKeyringUnlock() override;

private:
    struct Session;

    RestIdentityAuth(IdentityOptions options, RestIdentityAuthEnvironment environment);

    // Executor side.
    QCoro::Task<IdentitySignInResult> passwordSignIn(QString email, QString password, std::stop_token stop);
    QCoro::Task<IdentitySignInResult> passwordSignUp(QString email, QString password, std::stop_token stop);
    QCoro::Task<IdentitySignInResult> customTokenSignIn(QString token, std::stop_token stop);
    QCoro::Task<IdentitySignInResult> credentialSignIn(IdentityCredential credential, std::stop_token stop);
    QCoro::Task<void> passwordReset(QString email, std::stop_token stop);
    QCoro::Task<QString> tokenFor(IdentityUserPtr user, bool forceRefresh, std::stop_token stop);
    QCoro::Task<IdentitySignInResult> completeSignIn(IdentitySignInAnswer answer, std::stop_token stop);
    QCoro::Task<void> load(std::shared_ptr<Session> session);
    QCoro::Task<QString> refresh(std::shared_ptr<Session> session, std::stop_token stop);
    // Writes the session's tokens and public fields to the secret service; a failure is logged,
    // and one the keyring may get over leaves them to be written once it changes.
    QCoro::Task<void> keepInSecret(std::shared_ptr<Session> session);
    // The keyring's answer for the session's secret; throws IdentityError (secretStoreUnavailable)
    // when it cannot be read now, after noting so.
    QCoro::Task<SecretRead> readKeptSecret();
    void noteKeyring(KeyringAccess access);
    void keyringChanged();
    // Whether the keyring changed within `bound`.
    QCoro::Task<bool> keyringChange(fdn::Duration bound, std::stop_token stop);
    QCoro::Task<void> writeSignInSecret(QByteArray secret, std::stop_token stop);
    static QCoro::Task<void> keepFresh(std::weak_ptr<RestIdentityAuth> weak, std::weak_ptr<Session> weakSession,
                                       fdn::Clock* clock, std::stop_token stop);

    void restore();
    static QCoro::Task<void> recoverFromKeptSecret(std::weak_ptr<RestIdentityAuth> weak, std::stop_token stop);
    static QCoro::Task<IdentityUserPtr> takeUpKeptSecret(std::weak_ptr<RestIdentityAuth> weak, std::stop_token stop);
    void settleRestore(IdentityUserPtr restored);
    IdentityUserPtr adoptUnconfirmed(const KeptTokens& tokens);
    QCoro::Task<void> confirm(std::shared_ptr<Session> session, std::stop_token stop);
    void checkAnswerFor(const std::shared_ptr<Session>& session, const QString& uid);
    void adopt(std::shared_ptr<Session> session);
    enum class KeptSecret { keep, remove };
    void endSession(const std::shared_ptr<Session>& session, const IdentityError& reason, KeptSecret keptSecret);
    void dropCurrent();
    void signOutHere();
    void forgetKept();
    void removeKeptSecret();
    void setUser(IdentityUserPtr user);
    void startRefreshLoop(const std::shared_ptr<Session>& session);
    bool isFresh(const Session& session) const;
    fdn::Duration nextRefreshDelay(const Session& session) const;
    fdn::Duration retryDelay(int failures) const;
    SecretKey secretKey() const;

    IdentityOptions m_options;
    std::shared_ptr<SecretStore> m_secrets;
    std::shared_ptr<fdn::UserDefaults> m_defaults;
    fdn::Clock* m_clock;
    RestIdentityAuthLimits m_limits;
    fdn::Actor m_actor;
    fdn::Logger m_logger;
    // Shared with operations in flight, which may outlive a sign-out.
    std::shared_ptr<IdentityToolkitClient> m_client;
    fdn::Subject<IdentitySessionEnd> m_sessionEnded;
    fdn::Subject<IdentityUserPtr> m_sessionRestored;
    fdn::CurrentValue<KeyringAccess> m_keyringAccess{KeyringAccess::readable};
    fdn::Subscription m_keyringChanges;

    // On the executor only.
    std::shared_ptr<Session> m_session;
    QString m_accessGroup;
    quint64 m_lastSessionId = 0;
    fdn::TaskSlot m_refreshLoop;
    fdn::TaskSlot m_recovery;
    std::atomic<bool> m_restoring = false;
    // A signed-out session's secret the keyring kept because it was locked.
    bool m_removalPending = false;

    mutable std::mutex m_userMutex;
    IdentityUserPtr m_user;
};

} // namespace Platform
