#include "SpeechEngines/Cloud/audio_server_token_provider.h"
#include "SpeechEngines/Cloud/user_id_token_provider.h"

#include "cloud_test_support.h"

#include "Settings/current_user_observing_service.h"
#include "OnlineServiceStandIns/speech_service_fake.h"

#include "Foundation/json.h"
#include "Foundation/testing/desktop.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using Fake = Platform::ServiceFakes::SpeechServiceFake;
using testing::failsWith;
using testing::failureOf;
using testing::FakeTokenProvider;

const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

QString tokenWithPayload(const QByteArray& payload)
{
    return Fake::makeToken(payload);
}

TEST(AudioServerTokenValidity, NeedsThreePartsAndANumericExpiryMoreThan30SecondsAhead)
{
    const qint64 t = now.toSecsSinceEpoch();
    const QString valid = tokenWithPayload(QByteArray(R"({"exp":)") + QByteArray::number(t + 31) + "}");
    const QStringList parts = valid.split(QLatin1Char('.'));
    struct Case
    {
        const char* name;
        QString token;
        bool valid;
    };
    const QList<Case> cases{
        {"31 s ahead", valid, true},
        {"exactly 30 s ahead", tokenWithPayload(QByteArray(R"({"exp":)") + QByteArray::number(t + 30) + "}"), false},
        {"fractional, just over 30 s", tokenWithPayload(QByteArray(R"({"exp":)") + QByteArray::number(t + 30) + ".5}"),
         true},
        {"expired", tokenWithPayload(QByteArray(R"({"exp":)") + QByteArray::number(t - 1) + "}"), false},
        {"two parts", parts[0] + QLatin1Char('.') + parts[1], false},
        {"four parts", valid + QStringLiteral(".x"), false},
        {"payload not base64", parts[0] + QStringLiteral(".!!!.") + parts[2], false},
        {"payload base64 of no JSON", tokenWithPayload("not json"), false},
        {"payload a JSON array", tokenWithPayload(R"([1800000100])"), false},
        {"exp as text", tokenWithPayload(QByteArray(R"({"exp":")") + QByteArray::number(t + 100) + "\"}"), false},
        {"exp NaN", tokenWithPayload(R"({"exp":NaN})"), false},
        {"no exp", tokenWithPayload(R"({"sub":"u"})"), false},
        {"payload length 1 mod 4", parts[0] + QStringLiteral(".") + parts[1] + QStringLiteral("AAAAA.") + parts[2],
         false},
        {"empty", QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioServerTokenProvider::isTokenValid(c.token, now), c.valid) << c.name;
}

class AudioServerTokenProviderTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        clock.setWallTime(now);
        fake.setClock([this] { return clock.wallNow(); });
    }

    std::shared_ptr<AudioServerTokenProvider> makeProvider()
    {
        return std::make_shared<AudioServerTokenProvider>(fake.baseUrl(), &network, idTokens, clock);
    }

    QString fetch(const std::shared_ptr<AudioServerTokenProvider>& provider)
    {
        return fdn::testing::runTask(provider->fetchToken(), testing::realTimeGuard());
    }

    QNetworkAccessManager network;
    Fake fake;
    std::shared_ptr<FakeTokenProvider> idTokens = std::make_shared<FakeTokenProvider>(QStringLiteral("user-id-token"));
};

TEST_F(AudioServerTokenProviderTest, ExchangesTheIdTokenAndReturnsBearerAndTheTokenAsGiven)
{
    auto provider = makeProvider();
    const QString value = fetch(provider);
    ASSERT_EQ(fake.issuedTokens().size(), 1);
    EXPECT_EQ(value, QStringLiteral("Bearer ") + fake.issuedTokens()[0]);
    EXPECT_EQ(fake.receivedIdTokens(), QStringList{QStringLiteral("user-id-token")});
    // Once for the query and once for the header of the same exchange.
    EXPECT_EQ(idTokens->calls, 2);
}

TEST_F(AudioServerTokenProviderTest, ReusesATokenValidForMoreThan30SecondsOnly)
{
    fake.setTokenLifetime(31);
    auto provider = makeProvider();
    const QString first = fetch(provider);
    EXPECT_EQ(fetch(provider), first);
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::sign), 1);

    clock.setWallTime(now.addSecs(1)); // now exactly 30 s left
    const QString second = fetch(provider);
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::sign), 2);
    EXPECT_TRUE(second.startsWith(QStringLiteral("Bearer ")));
}

TEST_F(AudioServerTokenProviderTest, AnUnreadableCachedTokenIsExchangedOnEveryCall)
{
    auto provider = makeProvider();
    for (const QByteArray& token : {QByteArray("a.b"), QByteArray("a.b.c.d"), QByteArray("opaque")}) {
        fake.answerNext(Fake::Endpoint::sign, {200, "application/json", R"({"token":")" + token + "\"}"});
        EXPECT_EQ(fetch(provider), QStringLiteral("Bearer ") + QString::fromLatin1(token));
    }
    fetch(provider);
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::sign), 4);
}

TEST_F(AudioServerTokenProviderTest, ConcurrentCallsAndTheWarmUpShareOneExchange)
{
    auto provider = makeProvider();
    provider->prewarm();
    auto one = provider->fetchToken();
    auto two = provider->fetchToken();
    const QString a = fdn::testing::runTask(std::move(one), testing::realTimeGuard());
    const QString b = fdn::testing::runTask(std::move(two), testing::realTimeGuard());
    fdn::testing::runUntilIdle();
    EXPECT_EQ(a, b);
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::sign), 1);
}

TEST_F(AudioServerTokenProviderTest, AFailedExchangeFailsEveryWaiterAndTheNextCallStartsAnew)
{
    auto provider = makeProvider();
    fake.answerNext(Fake::Endpoint::sign, {503, "text/plain", "down"});
    auto one = provider->fetchToken();
    auto two = provider->fetchToken();
    for (auto* task : {&one, &two}) {
        const auto error = failureOf(std::move(*task), testing::realTimeGuard());
        EXPECT_TRUE(failsWith<HTTPService::RequestError>(
            error, [](const HTTPService::RequestError& e) { EXPECT_EQ(e.statusCode(), 503); }));
    }
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::sign), 1);
    EXPECT_FALSE(provider->cachedToken().has_value());
    fetch(provider);
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::sign), 2);
}

TEST_F(AudioServerTokenProviderTest, HostileSignAnswersGiveADecodingErrorAndKeepTheCache)
{
    auto provider = makeProvider();
    fake.setTokenLifetime(10); // cached but never valid: every call exchanges again
    fetch(provider);
    const auto cached = provider->cachedToken();
    ASSERT_TRUE(cached.has_value());
    for (const QByteArray& body : {QByteArray(), QByteArray("not json"), QByteArray(R"({"token":5})"),
                                   QByteArray(R"({"tok":"x"})"), QByteArray("[\"token\"]"), QByteArray("\xff\xfe")}) {
        fake.answerNext(Fake::Endpoint::sign, {200, "application/json", body});
        const auto error = failureOf(provider->fetchToken(), testing::realTimeGuard());
        EXPECT_TRUE(failsWith<fdn::DecodingError>(error)) << body.constData();
        EXPECT_EQ(provider->cachedToken(), cached);
    }
}

TEST_F(AudioServerTokenProviderTest, TheIdTokenProvidersErrorPassesUnchanged)
{
    idTokens->fail = true;
    auto provider = makeProvider();
    EXPECT_TRUE(failsWith<testing::TokenFailure>(failureOf(provider->fetchToken(), testing::realTimeGuard())));
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::sign), 0);
}

TEST_F(AudioServerTokenProviderTest, AnExchangeThatNeverEndsFailsAfter60SecondsForEveryCaller)
{
    idTokens->hold = true;
    auto provider = makeProvider();
    auto one = provider->fetchToken();
    auto two = provider->fetchToken();
    fdn::testing::runUntilIdle();
    clock.advance(std::chrono::seconds(59));
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(one.isReady());
    clock.advance(std::chrono::seconds(1));
    for (auto* task : {&one, &two}) {
        const auto error = failureOf(std::move(*task), testing::realTimeGuard());
        EXPECT_TRUE(failsWith<fdn::HttpError>(
            error, [](const fdn::HttpError& e) { EXPECT_EQ(e.kind(), fdn::HttpError::Kind::timedOut); }));
    }
    idTokens->hold = false;
    fetch(provider);
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::sign), 1);
    idTokens->release.resolve(true);
    fdn::testing::runUntilIdle();
    // The late exchange leaves nothing behind.
    EXPECT_EQ(provider->cachedToken(), fake.issuedTokens().value(0));
}

// Every request the provider makes, counted before it goes out.
class CountingNetwork final : public QNetworkAccessManager
{
public:
    int requests = 0;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        ++requests;
        return QNetworkAccessManager::createRequest(operation, request, data);
    }
};

// A loopback port nothing listens on.
QUrl refusedAddress()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
}

// Until the exchange in the background has met its refusal.
void settleExchange(AudioServerTokenProvider& provider)
{
    EXPECT_TRUE(fdn::testing::eventually([&] { return !provider.hasExchangeInProgress(); }));
}

bool isRefusal(const std::exception_ptr& error)
{
    return failsWith<fdn::HttpError>(
        error, [](const fdn::HttpError& e) { EXPECT_EQ(e.networkError(), QNetworkReply::ConnectionRefusedError); });
}

TEST_F(AudioServerTokenProviderTest, ARefusedAddressAnswersTheNextCallsAtOnceAndIsAskedAgainBehindThem)
{
    CountingNetwork counting;
    auto provider = std::make_shared<AudioServerTokenProvider>(refusedAddress(), &counting, idTokens, clock);
    EXPECT_TRUE(isRefusal(failureOf(provider->fetchToken(), testing::realTimeGuard())));
    EXPECT_EQ(counting.requests, 1);
    fdn::testing::runUntilIdle();

    // The look behind the caller waits at the ID token: the caller's failure came without a request.
    idTokens->hold = true;
    EXPECT_TRUE(isRefusal(failureOf(provider->fetchToken(), testing::realTimeGuard())));
    EXPECT_EQ(counting.requests, 1);
    idTokens->release.resolve(true);
    ASSERT_TRUE(fdn::testing::eventually([&] { return counting.requests == 2; }));
    settleExchange(*provider);
    idTokens->hold = false;

    // Refused again behind it, so still answered at once; after five minutes it is asked anew.
    EXPECT_TRUE(isRefusal(failureOf(provider->fetchToken(), testing::realTimeGuard())));
    ASSERT_TRUE(fdn::testing::eventually([&] { return counting.requests == 3; }));
    settleExchange(*provider);
    clock.advance(std::chrono::minutes(5));
    fdn::testing::runUntilIdle();
    const int before = counting.requests;
    EXPECT_TRUE(isRefusal(failureOf(provider->fetchToken(), testing::realTimeGuard())));
    EXPECT_EQ(counting.requests, before + 1);
    fdn::testing::runUntilIdle();
}

TEST_F(AudioServerTokenProviderTest, NoTokenReachesTheLogs)
{
    auto logs = std::make_unique<testing::LogCapture>();
    auto provider = makeProvider();
    fetch(provider);
    fake.answerNext(Fake::Endpoint::sign, {500, "text/plain", "x"});
    fake.setTokenLifetime(1);
    clock.setWallTime(now.addSecs(3600));
    failureOf(provider->fetchToken(), testing::realTimeGuard());
    const QStringList lines = logs->lines();
    logs.reset();

    const QString all = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("[TTS.HTTP +"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("ms] acquiring auth token...")));
    EXPECT_TRUE(all.contains(QStringLiteral("ms] sending GET v1/auth/sign (0 bytes)")));
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("user-id-token"))) << line.toStdString();
        EXPECT_FALSE(line.contains(fake.issuedTokens().value(0))) << line.toStdString();
    }
}

// The identity side as the token provider sees it.
class IdentityObserver final : public CurrentUserObservingService
{
public:
    fdn::UserDefaults& userDefaults() const override { return *suite; }
    AuthenticationModule::UserPtr currentUser() const override { return nullptr; }
    std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const override { return nullptr; }
    fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const override { return {}; }
    QCoro::Task<QString> fetchIdToken() override
    {
        ++calls;
        if (!signedIn)
            throw AuthenticationModuleIntegrationError();
        const QString value = token;
        co_return value;
    }
    QCoro::Task<QString> fetchIdToken(std::optional<QString>, std::stop_token) override { return fetchIdToken(); }
    QCoro::Task<QString> forceRefreshIdToken() override { return fetchIdToken(); }
    QCoro::Task<void> awaitUserDefaultsReady(std::stop_token) override { co_return; }
    QCoro::Task<bool> waitForUserSettings(std::optional<QString>, std::stop_token) override { co_return true; }
    QCoro::Task<bool> mutateUserPreferences(std::vector<QString>, std::optional<QString>, std::stop_token) override
    {
        co_return false;
    }
    QCoro::Task<void> awaitPreferenceMutationsFinished() override { co_return; }
    void signOut() override {}

    bool signedIn = true;
    QString token = QStringLiteral("id.token.text");
    int calls = 0;
    std::shared_ptr<fdn::UserDefaults> suite = fdn::UserDefaults::suite(
        QStringLiteral("com.vorela.cloud-speech-tests"));
};

TEST(UserIDTokenProvider, GivesTheIdTokenUnchangedOrTheIdentitySidesError)
{
    auto observer = std::make_shared<IdentityObserver>();
    auto provider = std::make_shared<UserIDTokenProvider>(
        [observer]() -> std::shared_ptr<CurrentUserObservingService> { return observer; });

    EXPECT_EQ(fdn::testing::runTask(provider->fetchToken()), QStringLiteral("id.token.text"));
    // Through the catalogue client's contract as well, asking afresh each time.
    std::shared_ptr<VMSNetworking::TokenProviding> catalogue = provider;
    EXPECT_EQ(fdn::testing::runTask(catalogue->fetchToken()), QStringLiteral("id.token.text"));
    EXPECT_EQ(observer->calls, 2);

    observer->signedIn = false;
    EXPECT_TRUE(failsWith<AuthenticationModuleIntegrationError>(failureOf(provider->fetchToken())));
}

} // namespace
} // namespace vorela::speech
