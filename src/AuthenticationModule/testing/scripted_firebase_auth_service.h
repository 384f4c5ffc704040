#pragma once

// Test double of the identity-service adapter: each operation answers what the test scripted,
// in order, and every call is kept. An operation left unscripted fails with internalError.

#include "AuthenticationModule/firebase_auth_service.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace AuthenticationModule {

class ScriptedFirebaseAuthService final : public FirebaseAuthService
{
public:
    using Answer = std::function<FirebaseUserInfo()>; // returns or throws

    struct Call
    {
        QString method; // "signInWithEmail", "signUp", "signInWithCredential", "signInWithCustomToken"
        QString detail; // the e-mail, the provider id or the custom token
    };

    static FirebaseUserInfo user(const QString& uid, bool isNewUser = false,
                                 std::optional<QString> email = std::nullopt)
    {
        Platform::IdentityProfile profile;
        profile.uid = uid;
        profile.email = std::move(email);
        return {std::make_shared<Platform::IdentityUser>(profile, 1), isNewUser};
    }
    void answer(const QString& method, Answer answer) { m_answers[method].push_back(std::move(answer)); }
    void succeed(const QString& method, FirebaseUserInfo info)
    {
        answer(method, [info] { return info; });
    }
    void fail(const QString& method, FirebaseAuthServiceError::Case errorCase)
    {
        answer(method, [errorCase]() -> FirebaseUserInfo { throw FirebaseAuthServiceError(errorCase); });
    }
    // The operation waits until the caller's stop token fires, then ends with a cancellation.
    void hangUntilStopped(const QString& method) { m_hanging.push_back(method); }

    std::vector<Call> calls;
    std::vector<QString> methods() const
    {
        std::vector<QString> out;
        for (const Call& call : calls)
            out.push_back(call.method);
        return out;
    }

    Subject& currentUserSubject() override { return m_subject; }
    QCoro::Task<FirebaseUserInfo> signIn(Platform::IdentityCredential credential, std::stop_token stop = {}) override
    {
        return run(QStringLiteral("signInWithCredential"), credential.providerId, stop);
    }
    QCoro::Task<FirebaseUserInfo> signIn(CustomToken customToken, std::stop_token stop = {}) override
    {
        return run(QStringLiteral("signInWithCustomToken"), customToken.token, stop);
    }
    QCoro::Task<FirebaseUserInfo> signIn(QString email, QString, std::stop_token stop = {}) override
    {
        return run(QStringLiteral("signInWithEmail"), email, stop);
    }
    QCoro::Task<FirebaseUserInfo> signUp(QString email, QString, std::stop_token stop = {}) override
    {
        return run(QStringLiteral("signUp"), email, stop);
    }
    void signOut() override { m_subject.send(std::nullopt); }
    QCoro::Task<void> resetPassword(QString, std::stop_token = {}) override { co_return; }
    QCoro::Task<QString> getIdToken(Platform::IdentityUserPtr, std::stop_token = {}) override { co_return QString(); }
    QCoro::Task<QString> refreshIdToken(Platform::IdentityUserPtr, std::stop_token = {}) override
    {
        co_return QString();
    }

private:
    // Outside the coroutine: brace lists miscompile inside some coroutine bodies.
    void record(const QString& method, const QString& detail) { calls.push_back(Call{method, detail}); }

    QCoro::Task<FirebaseUserInfo> run(QString method, QString detail, std::stop_token stop)
    {
        record(method, detail);
        if (std::erase(m_hanging, method) > 0) {
            const fdn::OneShot<bool> never;
            co_await never.wait(stop);
            throw fdn::CancellationError();
        }
        auto& queue = m_answers[method];
        if (queue.empty())
            throw FirebaseAuthServiceError(FirebaseAuthServiceError::Case::internalError);
        Answer next = std::move(queue.front());
        queue.pop_front();
        co_return next();
    }

    Subject m_subject{std::nullopt};
    std::map<QString, std::deque<Answer>> m_answers;
    std::vector<QString> m_hanging;
};

} // namespace AuthenticationModule
