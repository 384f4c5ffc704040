#pragma once

// Test double of the Google sign-in client: each sign-in ends as told, or waits for a
// disconnect and then fails as the real client does.

#include "OnlineServices/OAuth/google_sign_in.h"

#include "Foundation/oneshot.h"

#include <optional>

namespace Platform {

class FakeGoogleSignIn final : public GoogleSignIn
{
public:
    // What a sign-in ends with: `error` when set, else `result`; with `waitForDisconnect` it
    // first waits for disconnect() and then fails with `errorOnDisconnect`.
    GoogleSignInResult result;
    std::optional<GoogleSignInError> error;
    bool waitForDisconnect = false;
    GoogleSignInError errorOnDisconnect{GoogleSignInErrorCode::disconnected, QStringLiteral("DISCONNECTED")};

    GoogleSignInConfiguration configuration;
    int signInCount = 0;
    int disconnectCount = 0;

    void setConfiguration(GoogleSignInConfiguration value) override { configuration = std::move(value); }

    QCoro::Task<GoogleSignInResult> signIn() override
    {
        ++signInCount;
        if (waitForDisconnect) {
            m_disconnected = fdn::OneShot<bool>();
            const fdn::OneShot<bool> disconnected = m_disconnected;
            co_await disconnected.wait();
            throw errorOnDisconnect;
        }
        if (error)
            throw *error;
        // A copy: g++ 12 moves a member named in co_return.
        GoogleSignInResult answer = result;
        co_return answer;
    }

    void disconnect() override
    {
        ++disconnectCount;
        m_disconnected.resolve(true);
    }

private:
    fdn::OneShot<bool> m_disconnected;
};

} // namespace Platform
