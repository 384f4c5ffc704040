#pragma once

// Test double of the identity client: answers and failures scripted by the test, every call
// recorded.

#include "OnlineServices/Identity/identity_auth.h"

#include <deque>
#include <exception>
#include <mutex>
#include <variant>
#include <vector>

namespace Platform {

class FakeIdentityAuth final : public IdentityAuth
{
public:
    struct Call
    {
        QString operation; // "signInWithCredential", "signInWithCustomToken", "signIn", "createUser",
                           // "signOut", "sendPasswordReset", "idToken"
        QString argument; // the provider id, token, e-mail; for idToken "<uid> forced|cached"
    };
    // Waits until the caller's stop token fires, then throws the cancellation error.
    struct Hang
    {
    };
    using Outcome = std::variant<IdentitySignInResult, std::exception_ptr, Hang>;

    // A user of a session of its own.
    static IdentityUserPtr makeUser(const QString& uid, std::optional<QString> email = std::nullopt,
                                    bool isAnonymous = false);

    void setCurrentUser(IdentityUserPtr user);
    // The next sign-in, sign-up or password reset answers this (a sign-in without a scripted
    // outcome signs in a new user "uid-<n>" with isNewUser false).
    void answerNext(Outcome outcome);
    // Takes the error by its own type: an exception_ptr of a std::exception& would slice it.
    template<typename Error>
    void failNext(const Error& error)
    {
        answerNext(std::make_exception_ptr(error));
    }
    void setSignOutError(std::exception_ptr error);
    // ID tokens: "<uid>-token" and "<uid>-token-refreshed", or this failure.
    void setIdTokenError(std::exception_ptr error);
    void hangIdToken(bool hang);

    std::vector<Call> calls() const;
    int signOutCount() const;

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

    QString accessGroup() const;

private:
    QCoro::Task<IdentitySignInResult> answer(QString operation, QString argument, std::stop_token stop);
    void record(QString operation, QString argument);

    mutable std::mutex m_mutex;
    IdentityUserPtr m_current;
    std::deque<Outcome> m_outcomes;
    std::exception_ptr m_signOutError;
    std::exception_ptr m_idTokenError;
    bool m_hangIdToken = false;
    std::vector<Call> m_calls;
    int m_signedIn = 0;
    QString m_accessGroup;
    fdn::Subject<IdentitySessionEnd> m_sessionEnded;
};

} // namespace Platform
