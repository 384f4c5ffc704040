// The identity client's session against the loopback stand-in: sign-in kinds, the kept
// session across starts, background refresh with backoff, revocation, clock skew.

#include "OnlineServices/Identity/rest_identity_auth.h"

#include "OnlineServices/Identity/kept_tokens_p.h"

#include "Platform/Secrets/in_memory_secret_store.h"
#include "OnlineServiceStandIns/identity_service_fake.h"
#include "Platform/SocketOwners/socket_owner_source.h"
#include "Platform/SocketOwners/testing/fake_socket_owner_source.h"
#include "Foundation/loopback_peers.h"

#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QScopeGuard>
#include <QUuid>

#include <unistd.h>

#include <gtest/gtest.h>

namespace Platform {
namespace {

using namespace std::chrono_literals;
using ServiceFakes::IdentityServiceFake;

const QString kEmail = QStringLiteral("ada@example.com");
const QString kPassword = QStringLiteral("correct horse");

class RestIdentityAuthTest : public fdn::testing::FakeClockTest
{
protected:
    RestIdentityAuthTest()
    {
        service.setClock([this] { return clock.wallNow().addSecs(serviceSkewSeconds); });
        uid = service.addUser(kEmail, kPassword, QStringLiteral("Ada"));
    }

    std::shared_ptr<RestIdentityAuth> start(const QString& accessGroup = QString())
    {
        RestIdentityAuthEnvironment environment;
        environment.secrets = secrets;
        environment.defaults = defaults;
        environment.clock = &clock;
        auto auth = RestIdentityAuth::create(
            IdentityOptions{service.baseUrl(), service.baseUrl(), QStringLiteral("key"), QStringLiteral("vorela-test")},
            environment);
        if (!accessGroup.isEmpty())
            auth->useAccessGroup(accessGroup);
        return auth;
    }

    template<typename R>
    R run(QCoro::Task<R> task)
    {
        // The background refresh sleeps on the fake clock: time moves only when a test says so.
        return fdn::testing::runTask(std::move(task), fdn::testing::Guard{5000ms, false, &clock});
    }

    void waitUntil(const std::function<bool()>& done)
    {
        fdn::testing::detail::pumpUntil(done, fdn::testing::Guard{5000ms, false, &clock});
    }

    // Until the background refresh has finished what it was doing and sleeps again.
    void settle()
    {
        waitUntil([this] { return clock.sleeperCount() > 0; });
    }

    // Moves time on a minute at a time, letting every refresh that falls due finish.
    void live(std::chrono::minutes span)
    {
        for (auto passed = 0min; passed < span; passed += 1min) {
            clock.advance(1min);
            settle();
        }
    }

    int tokenRequests() const
    {
        int count = 0;
        for (const auto& request : service.requests())
            count += request.path == QLatin1String("/v1/token") ? 1 : 0;
        return count;
    }

    fdn::Duration nextWake() const { return clock.nextDeadline().value() - clock.uptimeNow(); }

    // The defaults file as an editor's accident leaves it, read again as a new process would.
    void ruinDefaults()
    {
        {
            QFile file(defaults->filePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[1,2,3]");
        }
        fdn::UserDefaults::resetForTesting();
    }

    // Whether the kept user waits for the service to confirm their session.
    bool isUnconfirmed() const
    {
        const auto kept = defaults->dictionary(RestIdentityAuth::signedInUserKey);
        return kept && kept->value(QStringLiteral("unconfirmed")).toBool();
    }

    SecretKey keyFor(const QString& group = QString()) const
    {
        return SecretKey{QStringLiteral("com.vorela.ai-assistant.identity"), QStringLiteral("vorela-test"), group};
    }

    IdentityServiceFake service;
    QString uid;
    qint64 serviceSkewSeconds = 0;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::UserDefaults::suite(
        QStringLiteral("identity-") + QUuid::createUuid().toString(QUuid::Id128));
};

TEST_F(RestIdentityAuthTest, PasswordSignInKeepsTheSessionAndAnswersTokensFromIt)
{
    auto auth = start();
    EXPECT_EQ(auth->currentUser(), nullptr);

    const IdentitySignInResult result = run(auth->signIn(kEmail, kPassword));
    ASSERT_TRUE(result.user);
    EXPECT_EQ(result.user->uid(), uid);
    EXPECT_EQ(result.user->email(), kEmail);
    EXPECT_EQ(result.user->displayName(), QStringLiteral("Ada"));
    EXPECT_EQ(result.isNewUser, false);
    EXPECT_EQ(auth->currentUser(), result.user);

    // Public fields in the defaults, tokens in the secret store only.
    const QJsonObject kept = defaults->dictionary(RestIdentityAuth::signedInUserKey).value();
    EXPECT_EQ(kept.value(QStringLiteral("uid")).toString(), uid);
    EXPECT_EQ(kept.value(QStringLiteral("email")).toString(), kEmail);
    const QByteArray keptDefaults = QJsonDocument(defaults->dictionaryRepresentation()).toJson();
    EXPECT_FALSE(keptDefaults.contains(service.issuedRefreshTokens().last().toUtf8()));
    EXPECT_FALSE(keptDefaults.contains(service.issuedIdTokens().last().toUtf8()));
    const QByteArray secret = secrets->stored(keyFor()).value();
    EXPECT_TRUE(secret.contains(service.issuedRefreshTokens().last().toUtf8()));

    // The token in hand is used while it lasts; a forced refresh gets a new one.
    const int requestsBefore = static_cast<int>(service.requests().size());
    EXPECT_EQ(run(auth->idToken(result.user, false)), service.issuedIdTokens().last());
    EXPECT_EQ(static_cast<int>(service.requests().size()), requestsBefore);
    clock.advance(2s);
    const QString refreshed = run(auth->idToken(result.user, true));
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_EQ(refreshed, service.issuedIdTokens().last());
    EXPECT_EQ(service.verify(refreshed)->value(QStringLiteral("sub")).toString(), uid);
}

TEST_F(RestIdentityAuthTest, SignUpCustomTokenAndProviderCredentialSignIn)
{
    auto auth = start();
    const IdentitySignInResult signedUp = run(
        auth->createUser(QStringLiteral("new@example.com"), QStringLiteral("pw-123456")));
    EXPECT_EQ(signedUp.isNewUser, true);
    EXPECT_EQ(signedUp.user->email(), QStringLiteral("new@example.com"));

    const IdentitySignInResult custom = run(
        auth->signInWithCustomToken(service.createCustomToken(QStringLiteral("web-42"))));
    EXPECT_EQ(custom.user->uid(), QStringLiteral("web-42"));
    EXPECT_EQ(custom.isNewUser, true);
    EXPECT_EQ(auth->currentUser(), custom.user);
    // The new session replaced the old one: its user gets no tokens any more.
    try {
        run(auth->idToken(signedUp.user, false));
        ADD_FAILURE() << "token for a replaced session";
    } catch (const IdentityError& error) {
        EXPECT_EQ(error.code(), IdentityErrorCode::nullUser);
    }

    const QString providerToken = service.createProviderToken(QStringLiteral("google.com"), kEmail);
    const IdentitySignInResult google = run(
        auth->signIn(IdentityCredential{QStringLiteral("google.com"), providerToken, QString(), QString()}));
    EXPECT_EQ(google.user->uid(), uid);
    EXPECT_EQ(google.isNewUser, false);

    run(auth->sendPasswordReset(kEmail));
    EXPECT_EQ(service.passwordResetsSentTo(), QStringList{kEmail});
    // Password reset changes nobody's session.
    EXPECT_EQ(auth->currentUser(), google.user);
}

TEST_F(RestIdentityAuthTest, FailedSignInLeavesNobodySignedIn)
{
    auto auth = start();
    try {
        run(auth->signIn(kEmail, QStringLiteral("wrong")));
        ADD_FAILURE() << "signed in";
    } catch (const IdentityError& error) {
        EXPECT_EQ(error.code(), IdentityErrorCode::wrongPassword);
    }
    // A sign-in whose profile cannot be read is no sign-in either.
    service.answerNext(
        {200, "application/json", R"({"idToken":"a.b.c","refreshToken":"r","expiresIn":"3600","localId":"u1"})"});
    service.answerNext({200, "application/json", R"({"users":[]})"});
    EXPECT_THROW(run(auth->signIn(kEmail, kPassword)), IdentityError);
    EXPECT_EQ(auth->currentUser(), nullptr);
    EXPECT_EQ(secrets->size(), 0u);
    EXPECT_FALSE(defaults->contains(RestIdentityAuth::signedInUserKey));
}

TEST_F(RestIdentityAuthTest, SignInFailsWhenTheSessionCannotBeKept)
{
    auto auth = start();
    secrets->setFailure(SecretStoreError::Kind::unavailable);
    try {
        run(auth->signIn(kEmail, kPassword));
        ADD_FAILURE() << "signed in";
    } catch (const IdentityError& error) {
        EXPECT_EQ(error.code(), IdentityErrorCode::keychainError);
    }
    EXPECT_EQ(auth->currentUser(), nullptr);
    EXPECT_FALSE(defaults->contains(RestIdentityAuth::signedInUserKey));
}

TEST_F(RestIdentityAuthTest, SignOutForgetsTheKeptSession)
{
    auto auth = start();
    const IdentityUserPtr user = run(auth->signIn(kEmail, kPassword)).user;
    int ended = 0;
    auto subscription = auth->sessionEnded().subscribe([&](const IdentitySessionEnd&) { ++ended; });

    auth->signOut();
    EXPECT_EQ(auth->currentUser(), nullptr);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(secrets->stored(keyFor()).has_value());
    EXPECT_FALSE(defaults->contains(RestIdentityAuth::signedInUserKey));
    EXPECT_EQ(clock.sleeperCount(), 0u); // no background refresh for nobody
    EXPECT_EQ(ended, 0); // signing out is no revocation
    try {
        run(auth->idToken(user, false));
        ADD_FAILURE() << "token after sign-out";
    } catch (const IdentityError& error) {
        EXPECT_EQ(error.code(), IdentityErrorCode::nullUser);
    }
    // Signing out again, with nobody signed in, is fine.
    auth->signOut();
    fdn::testing::runUntilIdle(clock);
}

TEST_F(RestIdentityAuthTest, AStartWithoutNetworkHasItsUserAndTokenAtOnce)
{
    QString token;
    {
        auto first = start();
        const IdentityUserPtr user = run(first->signIn(kEmail, kPassword)).user;
        token = run(first->idToken(user, false));
    }
    service.setUnavailable(true);
    const int requestsBefore = static_cast<int>(service.requests().size());

    auto auth = start();
    // Before any event ran: the kept public fields.
    const IdentityUserPtr user = auth->currentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid(), uid);
    EXPECT_EQ(user->email(), kEmail);
    EXPECT_EQ(user->displayName(), QStringLiteral("Ada"));

    EXPECT_EQ(run(auth->idToken(user, false)), token);
    settle();
    EXPECT_EQ(static_cast<int>(service.requests().size()), requestsBefore);
    // The next background refresh is due five minutes before the token runs out.
    EXPECT_EQ(nextWake(), fdn::Duration(55min));
}

TEST_F(RestIdentityAuthTest, OfflineStartRetriesWithBackoffAndRecovers)
{
    {
        auto first = start();
        run(first->signIn(kEmail, kPassword));
    }
    // Two hours later, offline: the kept token is stale.
    clock.setWallTime(clock.wallNow().addSecs(2 * 3600));
    service.setUnavailable(true);
    auto auth = start();
    const IdentityUserPtr user = auth->currentUser();
    ASSERT_TRUE(user);

    settle();
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_EQ(nextWake(), fdn::Duration(5s));
    // A caller meanwhile gets the failure; the user stays signed in.
    EXPECT_THROW(run(auth->idToken(user, false)), IdentityError);
    EXPECT_EQ(auth->currentUser(), user);

    const int before = tokenRequests();
    for (const auto delay : {5s, 10s, 20s, 40s}) {
        SCOPED_TRACE(delay.count());
        EXPECT_EQ(nextWake(), fdn::Duration(delay));
        clock.advance(delay);
        settle();
    }
    EXPECT_EQ(tokenRequests(), before + 4);
    EXPECT_EQ(nextWake(), fdn::Duration(80s));

    service.setUnavailable(false);
    clock.advance(80s);
    settle();
    EXPECT_EQ(auth->currentUser(), user);
    const int afterRecovery = tokenRequests();
    EXPECT_EQ(run(auth->idToken(user, false)), service.issuedIdTokens().last());
    EXPECT_EQ(tokenRequests(), afterRecovery);
    EXPECT_EQ(nextWake(), fdn::Duration(55min));
}

TEST_F(RestIdentityAuthTest, NoRefreshTokenGoesToAnotherUsersListenerOnTheServicePort)
{
    {
        auto first = start();
        run(first->signIn(kEmail, kPassword));
    }
    const int signedIn = tokenRequests();
    // Another local user holds the service's port; the socket table says so.
    SocketOwners::FakeSocketOwnerSource sockets;
    sockets.sockets = std::vector{SocketOwners::ListeningSocket{QHostAddress(QHostAddress::LocalHost),
                                                                quint16(service.baseUrl().port()), ::geteuid() + 1}};
    SocketOwners::LoopbackListenerGuard guard(sockets, ::geteuid());
    fdn::setLoopbackListenerCheck(
        [&guard](const std::vector<QHostAddress>& addresses, quint16 port) { return guard.isOwn(addresses, port); });
    const auto uninstall = qScopeGuard([] { fdn::setLoopbackListenerCheck({}); });

    clock.setWallTime(clock.wallNow().addSecs(2 * 3600));
    auto auth = start();
    const IdentityUserPtr user = auth->currentUser();
    ASSERT_TRUE(user);
    settle();
    for (const auto delay : {5s, 10s, 20s}) {
        clock.advance(delay);
        settle();
    }
    EXPECT_EQ(tokenRequests(), signedIn);
    EXPECT_GE(sockets.reads, 4);
    EXPECT_EQ(guard.loggedRefusals(), 1);
    EXPECT_EQ(auth->currentUser(), user) << "a refusal here is no sign-out";

    // Our own service back on its port: the next try goes out.
    sockets.sockets->front().owner = ::geteuid();
    clock.advance(40s);
    settle();
    EXPECT_EQ(tokenRequests(), signedIn + 1);
    EXPECT_EQ(run(auth->idToken(user, false)), service.issuedIdTokens().last());
}

TEST_F(RestIdentityAuthTest, BackoffStopsGrowingAtItsCap)
{
    {
        auto first = start();
        run(first->signIn(kEmail, kPassword));
    }
    clock.setWallTime(clock.wallNow().addSecs(2 * 3600));
    service.setUnavailable(true);
    auto auth = start();
    settle();
    for (int i = 0; i < 8; ++i) {
        clock.advance(nextWake());
        settle();
    }
    EXPECT_EQ(nextWake(), fdn::Duration(5min));
}

struct RevocationCase
{
    const char* name;
    std::function<void(IdentityServiceFake&, const QString& uid)> revoke;
    int code;
};

TEST_F(RestIdentityAuthTest, ARefreshRefusedForGoodSignsTheUserOut)
{
    const std::vector<RevocationCase> cases{
        {"refresh token revoked", [](IdentityServiceFake& s, const QString& u) { s.revokeRefreshTokens(u); },
         IdentityErrorCode::invalidUserToken},
        {"account disabled", [](IdentityServiceFake& s, const QString& u) { s.disableUser(u); },
         IdentityErrorCode::userDisabled},
        {"account deleted", [](IdentityServiceFake& s, const QString& u) { s.deleteUser(u); },
         IdentityErrorCode::userNotFound},
        {"token expired", [](IdentityServiceFake& s, const QString&) { s.failNext(QStringLiteral("TOKEN_EXPIRED")); },
         IdentityErrorCode::userTokenExpired},
    };
    for (const RevocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString email = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'))
            + QStringLiteral("@example.com");
        const QString accountUid = service.addUser(email, kPassword);
        auto auth = start();
        const IdentityUserPtr user = run(auth->signIn(email, kPassword)).user;
        std::vector<IdentitySessionEnd> ended;
        auto subscription = auth->sessionEnded().subscribe(
            [&](const IdentitySessionEnd& end) { ended.push_back(end); });

        c.revoke(service, accountUid);
        const int before = tokenRequests();
        clock.advance(56min);
        waitUntil([&] { return auth->currentUser() == nullptr; });
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(tokenRequests(), before + 1);
        EXPECT_EQ(auth->currentUser(), nullptr);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].uid, accountUid);
        EXPECT_EQ(ended[0].code, c.code);
        EXPECT_FALSE(secrets->stored(keyFor()).has_value());
        EXPECT_FALSE(defaults->contains(RestIdentityAuth::signedInUserKey));

        // Nothing retries any more.
        EXPECT_EQ(clock.sleeperCount(), 0u);
        clock.advance(3h);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(tokenRequests(), before + 1);
        EXPECT_THROW(run(auth->idToken(user, true)), IdentityError);
    }
}

TEST_F(RestIdentityAuthTest, AForcedRefreshRefusedForGoodSignsTheUserOutToo)
{
    auto auth = start();
    const IdentityUserPtr user = run(auth->signIn(kEmail, kPassword)).user;
    service.revokeRefreshTokens(uid);
    try {
        run(auth->idToken(user, true));
        ADD_FAILURE() << "refreshed";
    } catch (const IdentityError& error) {
        EXPECT_EQ(error.code(), IdentityErrorCode::invalidUserToken);
    }
    EXPECT_EQ(auth->currentUser(), nullptr);
}

TEST_F(RestIdentityAuthTest, AClockFiveMinutesOffFromTheServiceDoesNotLoopRefreshes)
{
    // Ten-minute tokens: with the service's clock five minutes behind, the expiry written in a
    // new token is only five minutes ahead of ours, the refresh margin itself.
    service.setTokenLifetime(600);
    for (const qint64 skew : {-300, 300}) {
        SCOPED_TRACE(skew);
        serviceSkewSeconds = skew;
        auto auth = start();
        const IdentityUserPtr user = run(auth->signIn(kEmail, kPassword)).user;
        const int before = tokenRequests();
        // One refresh each five minutes (lifetime less margin), on both sides.
        live(60min);
        EXPECT_EQ(tokenRequests(), before + 12);
        // And a token just refreshed is handed out as it is.
        run(auth->idToken(user, false));
        EXPECT_EQ(tokenRequests(), before + 12);
        auth->signOut();
        fdn::testing::runUntilIdle(clock);
    }
}

// An expiry no instant can hold is unknown, so the kept token is refreshed rather than trusted.
TEST(KeptTokensTest, AnExpiryBeyondAnyInstantIsUnknown)
{
    const struct
    {
        const char* expiresAt;
        std::optional<qint64> msecs;
    } cases[]{{"1765000000000", 1765000000000},
              {"1.765e112", std::nullopt},
              {"-1e300", std::nullopt},
              {"\"soon\"", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiresAt);
        const QByteArray secret = QByteArray(R"({"uid":"u1","refreshToken":"r","idToken":"a.b.c","idTokenExpiresAt":)")
            + c.expiresAt + "}";
        const std::optional<KeptTokens> tokens = decodeKeptTokens(secret, QStringLiteral("u1"));
        ASSERT_TRUE(tokens);
        EXPECT_EQ(tokens->refreshToken, QStringLiteral("r"));
        EXPECT_EQ(tokens->expiresAt.isValid(), c.msecs.has_value());
        if (c.msecs) {
            EXPECT_EQ(tokens->expiresAt.toMSecsSinceEpoch(), *c.msecs);
        }
    }
}

TEST_F(RestIdentityAuthTest, AKeptUserWithoutItsSecretIsSignedOut)
{
    {
        auto first = start();
        run(first->signIn(kEmail, kPassword));
    }
    // The keyring lost the item (reset by the user, say).
    run(secrets->remove(keyFor()));
    auto auth = start();
    ASSERT_TRUE(auth->currentUser());
    std::vector<IdentitySessionEnd> ended;
    auto subscription = auth->sessionEnded().subscribe([&](const IdentitySessionEnd& end) { ended.push_back(end); });
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(auth->currentUser(), nullptr);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].code, IdentityErrorCode::keychainError);
    EXPECT_EQ(ended[0].errorName, IdentityErrorName::sessionSecretMissing);
}

// The user-defaults file is only the session's public half: losing it (garbage on disk, moved
// aside when read) is no sign-out, and the keyring's refresh token is kept for when a profile
// comes back.
// The defaults file held the user's public fields; when it cannot be read it is moved aside and
// the user is gone from it, but the keyring's secret still names them: the session is taken up
// again from the service with the kept refresh token, and the user is signed in as before.
TEST_F(RestIdentityAuthTest, AnUnreadableDefaultsFileGetsItsSignInBackFromTheKeyring)
{
    {
        auto first = start();
        run(first->signIn(kEmail, kPassword));
    }
    ASSERT_TRUE(secrets->stored(keyFor()));
    {
        QFile file(defaults->filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("\x01\x02 not json {{{");
    }
    fdn::UserDefaults::resetForTesting();
    ASSERT_FALSE(defaults->contains(RestIdentityAuth::signedInUserKey));

    auto auth = start();
    EXPECT_EQ(auth->currentUser(), nullptr);
    EXPECT_TRUE(auth->isRestoringSession());
    ASSERT_TRUE(auth->sessionRestored());
    IdentityUserPtr restored;
    const fdn::Subscription subscription = auth->sessionRestored()->subscribe(
        [&restored](const IdentityUserPtr& user) { restored = user; });
    waitUntil([&] { return restored != nullptr; });
    EXPECT_FALSE(auth->isRestoringSession());
    waitUntil([&] { return !isUnconfirmed(); });
    EXPECT_EQ(restored->uid(), uid);
    EXPECT_EQ(restored->email(), kEmail);
    EXPECT_EQ(auth->currentUser(), restored);
    EXPECT_EQ(defaults->dictionary(RestIdentityAuth::signedInUserKey).value().value(QStringLiteral("uid")).toString(),
              uid);
    EXPECT_TRUE(secrets->stored(keyFor()).value().contains(service.issuedRefreshTokens().last().toUtf8()));
    EXPECT_EQ(run(auth->idToken(restored, false)), service.issuedIdTokens().last());
}

// The defaults file lost while the service cannot be reached, or refuses the kept session for
// good: the user is signed in at once from the keyring all the same, and the service's first
// answer settles it, confirmed and refreshed, or ended as any refused session is.
TEST_F(RestIdentityAuthTest, AKeptSessionIsTakenUpWithoutTheServiceAndSettledByItsFirstAnswer)
{
    const struct
    {
        const char* why;
        bool unreachable;
    } cases[] = {{"the service cannot be reached", true}, {"the service refuses the refresh token", false}};
    for (const auto& failing : cases) {
        SCOPED_TRACE(failing.why);
        service.setUnavailable(false);
        {
            auto first = start();
            run(first->signIn(kEmail, kPassword));
        }
        ruinDefaults();
        service.setUnavailable(true);

        auto auth = start();
        EXPECT_TRUE(auth->isRestoringSession());
        std::vector<IdentityUserPtr> told;
        const fdn::Subscription subscription = auth->sessionRestored()->subscribe(
            [&told](const IdentityUserPtr& user) { told.push_back(user); });
        std::vector<IdentitySessionEnd> ended;
        const fdn::Subscription endings = auth->sessionEnded().subscribe(
            [&ended](const IdentitySessionEnd& end) { ended.push_back(end); });
        waitUntil([&] { return !auth->isRestoringSession(); });
        settle();
        ASSERT_EQ(told.size(), 1u);
        ASSERT_TRUE(told.front());
        EXPECT_EQ(told.front()->uid(), uid);
        EXPECT_EQ(told.front()->email(), kEmail);
        EXPECT_EQ(auth->currentUser(), told.front());
        EXPECT_TRUE(secrets->stored(keyFor()));
        EXPECT_TRUE(isUnconfirmed());

        service.setUnavailable(false);
        if (!failing.unreachable)
            service.revokeRefreshTokens(uid);
        const int before = tokenRequests();
        clock.advance(5s);
        waitUntil([&] { return !isUnconfirmed() || auth->currentUser() == nullptr; });
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(tokenRequests(), before + 1);
        if (failing.unreachable) {
            EXPECT_EQ(auth->currentUser(), told.front());
            EXPECT_TRUE(ended.empty());
            EXPECT_EQ(run(auth->idToken(told.front(), false)), service.issuedIdTokens().last());
            EXPECT_TRUE(secrets->stored(keyFor()).value().contains(service.issuedRefreshTokens().last().toUtf8()));
        } else {
            EXPECT_EQ(auth->currentUser(), nullptr);
            ASSERT_EQ(ended.size(), 1u);
            EXPECT_EQ(ended.front().uid, uid);
            EXPECT_FALSE(secrets->stored(keyFor()));
        }
        EXPECT_EQ(told.size(), 1u);
    }
}

// A secret kept before it held the public fields, the defaults lost and the service away: the
// user is signed in with the account alone, so across a restart too, and gets their fields back
// (told again, kept in both places) once the service answers.
TEST_F(RestIdentityAuthTest, AnOlderSecretTakenUpOfflineGetsItsPublicFieldsWhenTheServiceAnswers)
{
    {
        auto first = start();
        run(first->signIn(kEmail, kPassword));
    }
    QJsonObject older = QJsonDocument::fromJson(secrets->stored(keyFor()).value()).object();
    ASSERT_TRUE(older.contains(QStringLiteral("profile")));
    older.remove(QStringLiteral("profile"));
    secrets->put(keyFor(), QJsonDocument(older).toJson(QJsonDocument::Compact));
    ruinDefaults();
    service.setUnavailable(true);

    {
        auto offline = start();
        IdentityUserPtr restored;
        const fdn::Subscription subscription = offline->sessionRestored()->subscribe(
            [&restored](const IdentityUserPtr& user) { restored = user; });
        waitUntil([&] { return !offline->isRestoringSession(); });
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->uid(), uid);
        EXPECT_EQ(restored->email(), std::nullopt);
        EXPECT_EQ(offline->currentUser(), restored);
        settle();
    }
    // The next start has the user from the defaults, still to be confirmed.
    auto auth = start();
    const IdentityUserPtr first = auth->currentUser();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->uid(), uid);
    std::vector<IdentityUserPtr> told;
    const fdn::Subscription subscription = auth->sessionRestored()->subscribe(
        [&told](const IdentityUserPtr& user) { told.push_back(user); });
    settle();
    EXPECT_TRUE(isUnconfirmed());

    service.setUnavailable(false);
    clock.advance(5s);
    waitUntil([&] { return !isUnconfirmed(); });
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front()->email(), kEmail);
    EXPECT_EQ(told.front()->displayName(), QStringLiteral("Ada"));
    EXPECT_EQ(told.front()->sessionId(), first->sessionId());
    EXPECT_EQ(auth->currentUser(), told.front());
    // The user handed out before still gets tokens: the session is the same.
    EXPECT_EQ(run(auth->idToken(first, false)), service.issuedIdTokens().last());
    EXPECT_EQ(defaults->dictionary(RestIdentityAuth::signedInUserKey)->value(QStringLiteral("email")).toString(),
              kEmail);
    const std::optional<KeptTokens> kept = decodeKeptTokens(secrets->stored(keyFor()), uid);
    ASSERT_TRUE(kept && kept->profile);
    EXPECT_EQ(kept->profile->email, kEmail);
}

// Without that loss (a profile of another group, a sign-out) nothing is taken up behind the
// person's back.
TEST_F(RestIdentityAuthTest, AMissingProfileWithSoundDefaultsTakesNothingUpAgain)
{
    {
        auto first = start();
        run(first->signIn(kEmail, kPassword));
    }
    defaults->remove(RestIdentityAuth::signedInUserKey);
    const int before = tokenRequests();
    auto auth = start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(auth->currentUser(), nullptr);
    EXPECT_EQ(tokenRequests(), before);
    EXPECT_TRUE(secrets->stored(keyFor()));
}

TEST_F(RestIdentityAuthTest, ALockedKeyringIsWaitedForNotASignOut)
{
    {
        auto first = start();
        run(first->signIn(kEmail, kPassword));
    }
    secrets->setFailure(SecretStoreError::Kind::unavailable);
    auto auth = start();
    const IdentityUserPtr user = auth->currentUser();
    settle();
    try {
        run(auth->idToken(user, false));
        ADD_FAILURE() << "token without the keyring";
    } catch (const IdentityError& error) {
        EXPECT_EQ(error.name(), IdentityErrorName::secretStoreUnavailable);
    }
    EXPECT_EQ(auth->currentUser(), user);
    EXPECT_EQ(nextWake(), fdn::Duration(5s));

    secrets->setFailure(std::nullopt);
    clock.advance(5s);
    settle();
    EXPECT_EQ(run(auth->idToken(user, false)), service.issuedIdTokens().last());
    EXPECT_EQ(tokenRequests(), 0);
}

// What stands between the kept session and the start: a locked keyring (an automatic login
// leaves it so until it is unlocked, or after a dismissed prompt) or none answering (its daemon
// gone). Neither is an answer that the secret is gone: the user stays signed in with their record,
// the keyring is asked to unlock when it can be, and the session goes on the moment the keyring
// says it changed, with no restart and no wait for the next retry.
TEST_F(RestIdentityAuthTest, AKeyringThatCannotBeReadAtTheStartKeepsTheUserUntilItCan)
{
    enum class Hindrance { locked, noKeyring };
    struct Case
    {
        const char* name;
        Hindrance hindrance;
        KeyringAccess access;
        int unlockRequests;
    };
    const Case cases[] = {
        {"locked", Hindrance::locked, KeyringAccess::locked, 1},
        {"no keyring", Hindrance::noKeyring, KeyringAccess::noKeyring, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString token;
        {
            auto first = start();
            const IdentityUserPtr signedIn = run(first->signIn(kEmail, kPassword)).user;
            token = run(first->idToken(signedIn, false));
        }
        const int unlocksBefore = secrets->unlockRequests();
        if (c.hindrance == Hindrance::locked)
            secrets->setLocked(true);
        else
            secrets->setFailure(SecretStoreError::Kind::unavailable);
        auto auth = start();
        std::vector<IdentitySessionEnd> ended;
        auto subscription = auth->sessionEnded().subscribe(
            [&](const IdentitySessionEnd& end) { ended.push_back(end); });
        const IdentityUserPtr user = auth->currentUser();
        ASSERT_TRUE(user);
        settle();

        EXPECT_EQ(auth->currentUser(), user);
        EXPECT_TRUE(ended.empty());
        EXPECT_TRUE(defaults->contains(RestIdentityAuth::signedInUserKey)) << "the user's record was dropped";
        EXPECT_EQ(auth->keyringAccess()->get(), c.access);
        EXPECT_EQ(secrets->unlockRequests() - unlocksBefore, c.unlockRequests);
        try {
            run(auth->idToken(user, false));
            ADD_FAILURE() << "a token without the keyring";
        } catch (const IdentityError& error) {
            EXPECT_EQ(error.name(), IdentityErrorName::secretStoreUnavailable);
        }
        // Asking again at the next use asks the desktop no second time.
        EXPECT_EQ(secrets->unlockRequests() - unlocksBefore, c.unlockRequests);

        if (c.hindrance == Hindrance::locked) {
            secrets->setLocked(false);
        } else {
            secrets->setFailure(std::nullopt);
            secrets->announceKeyring();
        }
        // No time passes: the keyring's word alone takes the session up again.
        waitUntil([&] { return auth->keyringAccess()->get() == KeyringAccess::readable; });
        settle();
        EXPECT_GT(nextWake(), fdn::Duration(5min)) << "the session waits for a retry, not on the keyring";
        EXPECT_EQ(run(auth->idToken(user, false)), token);
        EXPECT_EQ(auth->currentUser(), user);
        EXPECT_TRUE(ended.empty());
    }
}

// Tokens the service hands out while the keyring is locked are held in memory, nowhere else, and
// written to the keyring once it is unlocked; a sign-out then takes the secret out once it can.
TEST_F(RestIdentityAuthTest, WhatCannotBeWrittenWhileTheKeyringIsLockedIsWrittenOnceItUnlocks)
{
    auto auth = start();
    const IdentityUserPtr user = run(auth->signIn(kEmail, kPassword)).user;
    const QByteArray before = secrets->stored(keyFor()).value();
    secrets->setLocked(true);
    clock.advance(2s);
    const QString refreshed = run(auth->idToken(user, true));
    EXPECT_EQ(auth->currentUser(), user);
    EXPECT_EQ(auth->keyringAccess()->get(), KeyringAccess::locked);
    EXPECT_EQ(secrets->unlockRequests(), 1);
    EXPECT_EQ(secrets->stored(keyFor()), before);
    EXPECT_FALSE(QJsonDocument(defaults->dictionaryRepresentation()).toJson().contains(refreshed.toUtf8()))
        << "a token in the clear";

    secrets->setLocked(false);
    waitUntil([&] { return secrets->stored(keyFor()).value_or(QByteArray()).contains(refreshed.toUtf8()); });
    EXPECT_EQ(auth->keyringAccess()->get(), KeyringAccess::readable);

    // Signed out while locked: the secret stays until the keyring lets it be taken out.
    secrets->setLocked(true);
    auth->signOut();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(auth->currentUser(), nullptr);
    EXPECT_FALSE(defaults->contains(RestIdentityAuth::signedInUserKey));
    EXPECT_TRUE(secrets->stored(keyFor()).has_value());
    secrets->setLocked(false);
    waitUntil([&] { return !secrets->stored(keyFor()).has_value(); });
}

// A sign-in whose session cannot be kept because the keyring is locked says so at once, asks
// the desktop to unlock it and goes on once the person does; it fails only when they do not, in
// time.
TEST_F(RestIdentityAuthTest, ASignInIntoALockedKeyringWaitsForItsUnlock)
{
    auto auth = start();
    secrets->setLocked(true);
    auto signIn = fdn::spawn([auth]() { return auth->signIn(kEmail, kPassword); });
    waitUntil([&] { return secrets->unlockRequests() == 1; });
    EXPECT_FALSE(signIn.isFinished());
    EXPECT_EQ(auth->keyringAccess()->get(), KeyringAccess::locked) << "the wait is not told";
    secrets->setLocked(false);
    waitUntil([&] { return signIn.isFinished(); });
    EXPECT_EQ(auth->keyringAccess()->get(), KeyringAccess::readable);
    ASSERT_TRUE(auth->currentUser());
    EXPECT_EQ(auth->currentUser()->uid(), uid);
    EXPECT_TRUE(secrets->stored(keyFor()).has_value());

    auth->signOut();
    fdn::testing::runUntilIdle(clock);
    secrets->setLocked(true);
    auto unanswered = fdn::spawn([auth]() { return auth->signIn(kEmail, kPassword); });
    waitUntil([&] { return secrets->unlockRequests() == 2; });
    // Nobody answers the prompt: time runs out.
    const fdn::UptimeInstant asked = clock.uptimeNow();
    waitUntil([&] {
        clock.advance(10s);
        return unanswered.isFinished();
    });
    EXPECT_GE(clock.uptimeNow() - asked, RestIdentityAuthLimits().signInUnlockWait);
    EXPECT_EQ(auth->currentUser(), nullptr);
    EXPECT_FALSE(defaults->contains(RestIdentityAuth::signedInUserKey));
}

TEST_F(RestIdentityAuthTest, ATokenAskedForOnAnotherThreadComesBackThere)
{
    auto auth = start();
    const IdentityUserPtr user = run(auth->signIn(kEmail, kPassword)).user;
    fdn::EventLoopThread worker(QStringLiteral("identity-test-worker"));
    QString token;
    QThread* resumedOn = nullptr;
    auto ask = [auth, user, &token, &resumedOn]() -> QCoro::Task<void> {
        token = co_await auth->idToken(user, false);
        resumedOn = QThread::currentThread();
    };
    const auto handle = fdn::spawn(worker.executor(), std::move(ask));
    // The client's own thread (this one) does the work; the asker continues on its own.
    waitUntil([&] { return handle.isFinished(); });
    EXPECT_EQ(resumedOn, worker.thread());
    EXPECT_EQ(token, service.issuedIdTokens().last());
}

TEST_F(RestIdentityAuthTest, AccessGroupsKeepSessionsApart)
{
    auto auth = start();
    try {
        auth->useAccessGroup(QStringLiteral("bad group/with spaces"));
        ADD_FAILURE() << "took the group";
    } catch (const IdentityError& error) {
        EXPECT_EQ(error.code(), IdentityErrorCode::keychainError);
    }
    const QString group = QStringLiteral("TEAM123456.com.vorela.shared");
    auth->useAccessGroup(group);
    run(auth->signIn(kEmail, kPassword));
    EXPECT_TRUE(secrets->stored(keyFor(group)));
    EXPECT_FALSE(secrets->stored(keyFor()).has_value());
    auth.reset();

    EXPECT_EQ(start()->currentUser(), nullptr);
    EXPECT_EQ(start(group)->currentUser()->uid(), uid);
}

} // namespace
} // namespace Platform
