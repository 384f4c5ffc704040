#pragma once

// Test double of the current-user interactor: tests sign users in and out directly.

#include "AuthenticationModule/current_user_interactor.h"
#include "AuthenticationModule/module_assembly.h"

#include <memory>

namespace AuthenticationModule {

class FakeCurrentUserInteractor final : public CurrentUserInteractor
{
public:
    explicit FakeCurrentUserInteractor(UserPtr initial = nullptr) : m_subject(std::move(initial)) {}

    void signIn(UserPtr user) { m_subject.send(std::move(user)); }
    int signOutCount() const { return m_signOutCount; }

    fdn::CurrentValueSubject<UserPtr>& currentUserSubject() override { return m_subject; }
    UserPtr currentUser() const override { return m_subject.value(); }
    void signOut() override
    {
        ++m_signOutCount;
        m_subject.send(nullptr);
    }

private:
    fdn::CurrentValueSubject<UserPtr> m_subject;
    int m_signOutCount = 0;
};

// A token source answering fixed tokens, counting forced refreshes.
class FakeUserTokenSource final : public UserTokenSource
{
public:
    QString token = QStringLiteral("token");
    QString refreshedToken = QStringLiteral("refreshed-token");
    int refreshCount = 0;

    QCoro::Task<QString> idToken(bool forceRefresh) override
    {
        if (forceRefresh)
            ++refreshCount;
        co_return forceRefresh ? refreshedToken : token;
    }
};

// A module assembly whose current user is the one `users` tells of.
inline std::shared_ptr<Assembly> assemblyWith(std::shared_ptr<CurrentUserInteractor> users)
{
    Assembly::Dependencies dependencies;
    dependencies.currentUserInteractor = std::move(users);
    return std::make_shared<Assembly>(std::move(dependencies));
}

} // namespace AuthenticationModule
