#include "AuthenticationModule/user.h"

namespace AuthenticationModule {

User::User(QString uid, std::optional<QString> email, std::optional<QString> displayName, std::optional<QUrl> photoURL,
           bool isAnonymous, bool isNewUser, std::shared_ptr<UserTokenSource> tokenSource)
    : m_uid(std::move(uid))
    , m_email(std::move(email))
    , m_displayName(std::move(displayName))
    , m_photoURL(std::move(photoURL))
    , m_isAnonymous(isAnonymous)
    , m_isNewUser(isNewUser)
    , m_tokenSource(std::move(tokenSource))
{
}

QCoro::Task<QString> User::getIdToken() const
{
    // Keep the source alive for the whole request, whatever happens to this user object.
    const auto source = m_tokenSource;
    co_return co_await source->idToken(false);
}

QCoro::Task<QString> User::refreshIdToken() const
{
    const auto source = m_tokenSource;
    co_return co_await source->idToken(true);
}

} // namespace AuthenticationModule
