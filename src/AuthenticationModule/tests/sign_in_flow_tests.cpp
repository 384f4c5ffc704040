// The whole road against the loopback stand-in: configured from the build configuration,
// signed in through the assembly's parts, tokens fetched and refreshed, the session ended
// by the service; and not one token, password or API key in any log line or telemetry.

#include "AuthenticationModule/current_user_interactor.h"
#include "AuthenticationModule/module_assembly.h"
#include "AuthenticationModule/firebase_auth_service.h"
#include "identity_stand_in_test.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AuthenticationModule {
namespace {

using namespace std::chrono_literals;

const QString kApiKey = QStringLiteral("AIzaTestKey-9f8e7d6c5b4a");
const QString kEmail = QStringLiteral("ada@example.com");
const QString kPassword = QStringLiteral("pw-Correct-Horse-42");

class SignInFlowTest : public IdentityStandInTest
{
protected:
    SignInFlowTest() : IdentityStandInTest(kApiKey)
    {
        uid = identity.addUser(kEmail, kPassword, QStringLiteral("Ada"));
    }

    template<typename R>
    R run(QCoro::Task<R> task)
    {
        return fdn::testing::runTask(std::move(task), fdn::testing::Guard{5000ms, false, &clock});
    }
    void waitUntil(const std::function<bool()>& done, std::source_location where = std::source_location::current())
    {
        SCOPED_TRACE(where.line());
        fdn::testing::detail::pumpUntil(done, fdn::testing::Guard{5000ms, false, &clock});
        fdn::testing::runUntilIdle(clock);
    }

    QString uid;
};

TEST_F(SignInFlowTest, SignInTokensRefreshRevocationAndNoSecretInAnyReport)
{
    configure();
    const auto interactor = authentication->currentUserInteractor();
    const auto auth = authentication->firebaseAuthService();
    EXPECT_EQ(interactor->currentUser(), nullptr);

    // A wrong password, then the right one.
    EXPECT_THROW(run(auth->signIn(kEmail, QStringLiteral("pw-wrong-guess"))), FirebaseAuthServiceError);
    const FirebaseUserInfo info = run(auth->signIn(kEmail, kPassword));
    fdn::testing::runUntilIdle(clock);
    const UserPtr user = interactor->currentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), uid);
    EXPECT_EQ(user->displayName(), QStringLiteral("Ada"));

    // Tokens from the user: the one in hand, then a new one.
    const QString first = run(user->getIdToken());
    EXPECT_EQ(identity.verify(first)->value(QStringLiteral("sub")).toString(), uid);
    clock.advance(1s);
    const QString refreshed = run(user->refreshIdToken());
    EXPECT_NE(refreshed, first);
    EXPECT_EQ(refreshed, identity.issuedIdTokens().last());

    // The background refresh keeps the token fresh, and retries while the service is down.
    const int refreshesBefore = identity.refreshCount();
    clock.advance(56min);
    // Answered, and the background refresh asleep again.
    waitUntil([&] { return identity.refreshCount() == refreshesBefore + 1 && clock.sleeperCount() == 1; });
    identity.setUnavailable(true);
    clock.advance(56min);
    waitUntil([&] { return clock.nextDeadline().has_value() && *clock.nextDeadline() - clock.uptimeNow() == 5s; });
    EXPECT_EQ(interactor->currentUser()->uid(), uid);

    // The service revokes the session: the user is signed out everywhere.
    identity.setUnavailable(false);
    identity.revokeRefreshTokens(uid);
    clock.advance(5s);
    waitUntil([&] { return interactor->currentUser() == nullptr; });
    EXPECT_FALSE(secrets
                     ->stored(Platform::SecretKey{QStringLiteral("com.vorela.ai-assistant.identity"),
                                                  QStringLiteral("vorela-test"), QString()})
                     .has_value());

    // Another sign-in, with a custom token, and a sign-out.
    const QString customToken = identity.createCustomToken(QStringLiteral("web-7"));
    run(auth->signIn(CustomToken{customToken}));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(interactor->currentUser()->uid(), QStringLiteral("web-7"));
    run(interactor->currentUser()->getIdToken());
    interactor->signOut();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(interactor->currentUser(), nullptr);

    const QStringList reported = everythingReported();
    // Not an empty check: the logs and the telemetry said plenty.
    EXPECT_TRUE(reported.filter(QStringLiteral("Firebase configured successfully")).size() == 1);
    EXPECT_FALSE(reported.filter(QStringLiteral("next try in 5 s")).isEmpty());
    EXPECT_FALSE(reported.filter(QStringLiteral("ended the session (INVALID_REFRESH_TOKEN)")).isEmpty());
    EXPECT_GT(telemetry->breadcrumbs().size(), 10u);
    EXPECT_FALSE(telemetry->errors().empty());

    QStringList secretsSeen = identity.issuedIdTokens() + identity.issuedRefreshTokens();
    ASSERT_GE(secretsSeen.size(), 6);
    secretsSeen << kApiKey << kPassword << QStringLiteral("pw-wrong-guess") << customToken;
    for (const QString& secret : secretsSeen) {
        // Any long piece of a token gives it away as well as the whole.
        const QString piece = secret.right(std::min<qsizetype>(secret.size(), 24));
        for (const QString& text : reported)
            EXPECT_FALSE(text.contains(piece)) << "reported: " << text.toStdString();
    }
    for (const QString& text : reported) {
        EXPECT_FALSE(text.contains(QStringLiteral("eyJ"))) << "a token's header in: " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("key="))) << "a URL query in: " << text.toStdString();
        EXPECT_FALSE(text.contains(identity.baseUrl().toString())) << "the service's URL in: " << text.toStdString();
    }
}

} // namespace
} // namespace AuthenticationModule
