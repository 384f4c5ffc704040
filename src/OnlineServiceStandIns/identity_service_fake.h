#pragma once

// Loopback stand-in of the identity service: the identity toolkit's "v1/accounts:…" methods
// and the secure token service's "v1/token" refresh grant, on one port (point both base URLs
// of the client at baseUrl()).
//
// ID tokens are JWT-shaped (iss, aud, sub, user_id, email, iat, exp) and signed with HMAC-SHA256
// under a key of this stand-in, so it can tell its own tokens from forged ones; the client
// never verifies them, as the service's own clients do not. Refresh tokens are opaque random
// texts. Times come from the stand-in's own clock, which a test may set apart from the client's.
//
// Passwords are kept only as salted PBKDF2-SHA256 digests (600,000 iterations; an older digest of
// fewer is redone at its next sign-in), worked out away from the serving thread: sign-ups on two
// threads, sign-ins on two others, so a burst of sign-ups keeps neither other requests nor a
// sign-in waiting. Wrong passwords make the next try of that e-mail wait, longer each time (a try
// still being checked counts as wrong until it is found right); each account keeps its ten
// newest refresh tokens. In memory unless told to keep its
// accounts, refresh tokens and signing key in a folder, where a later stand-in finds them.
//
// Failures on demand: the service's error answers by name, server errors, malformed bodies,
// throttling, revoked refresh tokens, disabled accounts.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace Platform::ServiceFakes {

class IdentityServiceFake final : public LoopbackService
{
public:
    struct RawAnswer
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
    };

    // `apiKey` empty: any key (or none) is accepted.
    explicit IdentityServiceFake(QString projectId = QStringLiteral("vorela-test"), QString apiKey = QString(),
                                 const LoopbackPorts& ports = {});
    ~IdentityServiceFake() override;

    // Loads what `folder` holds (nothing when it is new) and from then on keeps every change
    // there: the folder made 0700, its files 0600, each replaced whole. False, with the reason
    // in `error` and nothing changed, when the folder cannot be made or a file there is not
    // one this stand-in wrote.
    bool keepIn(const QString& folder, QString* error = nullptr);

    // The stand-in's clock (the system clock unless set).
    void setClock(std::function<QDateTime()> now);
    void setTokenLifetime(qint64 seconds);

    // Accounts.
    QString addUser(const QString& email, const QString& password, const QString& displayName = QString());
    void disableUser(const QString& uid);
    void deleteUser(const QString& uid);
    void revokeRefreshTokens(const QString& uid);
    // A custom token signing in `uid` (an account is made on first use).
    QString createCustomToken(const QString& uid);
    // A provider's ID token that signs in (or signs up) the account with this e-mail.
    QString createProviderToken(const QString& providerId, const QString& email);

    // The next request, whatever it asks, gets this answer.
    void answerNext(RawAnswer answer);
    // The next request gets the service's error answer with this reason name.
    void failNext(const QString& errorName, int status = 400);
    // Every request gets a 503 until switched back.
    void setUnavailable(bool unavailable);

    // What was issued and sent, for tests to look for.
    QStringList issuedIdTokens() const;
    QStringList issuedRefreshTokens() const;
    QStringList passwordResetsSentTo() const;
    int refreshCount() const;
    // Refresh tokens that still work, every account's.
    int keptRefreshTokenCount() const;

    // The claims of one of its own ID tokens; nullopt for a forged or malformed one. Safe from any
    // thread once keepIn() has returned: it reads only the signing key.
    std::optional<QJsonObject> verify(const QString& idToken) const;

private:
    struct Account
    {
        QString uid;
        QString email;
        QByteArray passwordSalt;
        // Empty: the account has no password (made by a custom or a provider's token).
        QByteArray passwordDigest;
        int passwordIterations = 0;
        QString displayName;
        bool disabled = false;
    };

    // Writes the answer into the request's connection, now or later.
    using Reply = std::function<void(const RawAnswer&)>;

    void handle(const QString& method, const QHttpServerRequest& request, const Reply& reply);
    void signInWithPassword(const QJsonObject& body, const Reply& reply);
    void signUp(const QJsonObject& body, const Reply& reply);
    RawAnswer signInWithCustomToken(const QJsonObject& body);
    RawAnswer signInWithIdp(const QJsonObject& body);
    RawAnswer lookup(const QJsonObject& body);
    RawAnswer sendOobCode(const QJsonObject& body);
    RawAnswer refresh(const QByteArray& formBody);
    RawAnswer signedIn(const Account& account, bool isNewUser, bool withLocalId);
    QString issueIdToken(const Account& account);
    QString issueRefreshToken(const Account& account);
    Account* findByEmail(const QString& email);
    Account* findByUid(const QString& uid);
    Account& makeAccount(const QString& uid, const QString& email);
    static RawAnswer error(const QString& name, int status = 400);
    void setPassword(Account& account, const QString& password);
    // Runs `work` on `pool`, then `done` with its result on the serving thread.
    template<typename Work, typename Done>
    void offServingThread(QThreadPool& pool, Work work, Done done);
    void noteFailure(const QString& key, qint64 now);
    void pruneTokensOf(const QString& uid);
    bool load(const QString& folder, QString* error);
    // Writes what the folder keeps; a no-op for a stand-in in memory.
    void save();
    static RawAnswer json(const QJsonObject& object);

    QString m_folder;
    QString m_projectId;
    QString m_apiKey;
    QByteArray m_signingKey;
    std::function<QDateTime()> m_now;
    qint64 m_lifetime = 3600;
    int m_nextUid = 1;
    std::vector<Account> m_accounts;
    QHash<QString, QString> m_refreshTokens; // token → uid
    // Each account's refresh tokens, oldest first.
    std::map<QString, std::deque<QString>> m_tokensOfUid;
    struct Failures
    {
        int count = 0;
        // Seconds since 1970 before which no password is tried.
        qint64 notBefore = 0;
    };
    // Failed sign-ins by lower-case e-mail.
    QHash<QString, Failures> m_failures;
    QHash<QString, QString> m_customTokens; // token → uid
    QHash<QString, QString> m_providerTokens; // token → e-mail
    std::deque<RawAnswer> m_scripted;
    bool m_unavailable = false;
    QStringList m_idTokens;
    QStringList m_issuedRefreshTokens;
    QStringList m_passwordResets;
    int m_refreshes = 0;
    // Lower-case e-mails of sign-ups whose digest is being worked out.
    QSet<QString> m_signingUp;
    // Last, so they have finished before anything they report back to goes.
    std::unique_ptr<QThreadPool> m_signUpDigests;
    std::unique_ptr<QThreadPool> m_signInDigests;
};

} // namespace Platform::ServiceFakes
