#pragma once

// The signed-in user as every feature sees it. A new object is made for each published state,
// even for the same account: compare users by uid.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace AuthenticationModule {

// The identity-service side of one signed-in account: answers its ID token requests.
class UserTokenSource
{
public:
    virtual ~UserTokenSource() = default;
    // Errors of the identity service pass through unchanged.
    virtual QCoro::Task<QString> idToken(bool forceRefresh) = 0;
};

class User
{
public:
    User(QString uid, std::optional<QString> email, std::optional<QString> displayName, std::optional<QUrl> photoURL,
         bool isAnonymous, bool isNewUser, std::shared_ptr<UserTokenSource> tokenSource);

    const QString& uid() const { return m_uid; }
    const std::optional<QString>& email() const { return m_email; }
    const std::optional<QString>& displayName() const { return m_displayName; }
    const std::optional<QUrl>& photoURL() const { return m_photoURL; }
    bool isAnonymous() const { return m_isAnonymous; }
    bool isNewUser() const { return m_isNewUser; }

    // The current ID token, without forcing a refresh.
    QCoro::Task<QString> getIdToken() const;
    // A freshly issued ID token.
    QCoro::Task<QString> refreshIdToken() const;

private:
    QString m_uid;
    std::optional<QString> m_email;
    std::optional<QString> m_displayName;
    std::optional<QUrl> m_photoURL;
    bool m_isAnonymous;
    bool m_isNewUser;
    std::shared_ptr<UserTokenSource> m_tokenSource;
};

using UserPtr = std::shared_ptr<const User>;

} // namespace AuthenticationModule
