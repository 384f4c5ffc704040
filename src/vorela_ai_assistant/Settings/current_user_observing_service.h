#pragma once
// The signed-in user's side of the application, as every feature reaches it: who is signed in
// and each change of it, that user's ID tokens, sign-out, the one preferences interactor kept
// bound to that user's settings, and that user's defaults suite.

#include "AuthenticationModule/auth_telemetry.h"
#include "AuthenticationModule/user.h"

#include "Foundation/container.h"
#include "Foundation/l10n.h"
#include "Foundation/stream.h"
#include "Foundation/user_defaults.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorela {

class UserPreferencesInteractor;

// An operation that needs a signed-in user found none.
class AuthenticationModuleIntegrationError final : public AuthenticationModule::AuthError
{
public:
    enum class Case { userNotFound };

    explicit AuthenticationModuleIntegrationError(Case errorCase = Case::userNotFound)
        : AuthError("AuthenticationModuleIntegrationError.userNotFound")
        , m_case(errorCase)
    {
    }

    Case errorCase() const { return m_case; }
    // What the user is shown.
    QString localizedDescription() const
    {
        return fdn::l10n::string(QStringLiteral("vorela"), QStringLiteral("auth.error.userNotFound"));
    }

    QString typeName() const override { return QStringLiteral("AuthenticationModuleIntegrationError"); }
    QString domain() const override { return QStringLiteral("vorela.AuthenticationModuleIntegrationError"); }
    qint64 code() const override { return static_cast<qint64>(m_case); }
    QString telemetryCode() const override { return QStringLiteral("user_not_found"); }

    friend bool operator==(const AuthenticationModuleIntegrationError& a, const AuthenticationModuleIntegrationError& b)
    {
        return a.m_case == b.m_case;
    }
    friend size_t qHash(const AuthenticationModuleIntegrationError& error, size_t seed = 0)
    {
        return ::qHash(static_cast<int>(error.m_case), seed);
    }

private:
    Case m_case;
};

// Operations that are not synchronous move to the main thread first; none of them caches a
// token. A fired stop token counts as the caller's task being cancelled.
class CurrentUserObservingService
{
public:
    virtual ~CurrentUserObservingService() = default;

    // The defaults suite of the user whose settings are active ("anonymous" while nobody is).
    virtual fdn::UserDefaults& userDefaults() const = 0;
    // The signed-in user, or none; read afresh from the authentication module on every call.
    virtual AuthenticationModule::UserPtr currentUser() const = 0;
    // The same interactor for the life of the process, re-bound to each user's settings.
    virtual std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const = 0;
    // A new stream on every call (main thread): the present user (or none) first, then every
    // value the module publishes, repeats included. Unbounded; never ends on its own.
    virtual fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const = 0;

    // An ID token that stays valid for more than 30 seconds. Throws
    // AuthenticationModuleIntegrationError when nobody is signed in, else the identity
    // service's error unchanged.
    virtual QCoro::Task<QString> fetchIdToken() = 0;
    // The same for this user only: throws fdn::CancellationError when `stop` fired, when no id
    // is given, or when it is not (or no longer, once the token came) the signed-in user's.
    virtual QCoro::Task<QString> fetchIdToken(std::optional<QString> forUserId, std::stop_token stop = {}) = 0;
    // A newly issued ID token; failures as fetchIdToken().
    virtual QCoro::Task<QString> forceRefreshIdToken() = 0;
    // Returns once the signed-in user's settings are bound, or `stop` fired. Never throws.
    virtual QCoro::Task<void> awaitUserDefaultsReady(std::stop_token stop = {}) = 0;
    // Whether this user's settings are bound and were loaded: false when `stop` fired, when
    // the id is not the signed-in user's (also after any wait) or the settings could not be
    // read. Never throws.
    virtual QCoro::Task<bool> waitForUserSettings(std::optional<QString> userId, std::stop_token stop = {}) = 0;
    // Stores the dictation languages for this user: true only when that user's settings were
    // ready, the list was written, `stop` did not fire and the same user is still signed in.
    virtual QCoro::Task<bool> mutateUserPreferences(std::vector<QString> languageCodes, std::optional<QString> userId,
                                                    std::stop_token stop = {}) = 0;
    // Returns when no counted preference change is in progress.
    virtual QCoro::Task<void> awaitPreferenceMutationsFinished() = 0;

    // Asks the authentication module to sign out; the user stream then reports no user. Main
    // thread; never fails.
    virtual void signOut() = 0;
};

// Registered by the composition root; resolving it before that stops the process.
inline const fdn::Key<CurrentUserObservingService> currentUserObserverKey{
    QStringLiteral("currentUserObserver"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
