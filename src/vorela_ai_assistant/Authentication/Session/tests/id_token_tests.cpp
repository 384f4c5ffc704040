// ID tokens: the expiry rule, the user checks, and what each outcome reports.

#include "account_session_test_support.h"

#include "AuthenticationModule/firebase_auth_service.h"

#include "Foundation/errors.h"

namespace vorela::account_testing {
namespace {

using AuthenticationModule::FirebaseAuthServiceError;

const QString kAda = QStringLiteral("uid-ada");

class IdTokenTest : public AccountSessionTest
{
protected:
    IdTokenTest()
    {
        source->token = idToken(kNow + 3600, QStringLiteral("cached"));
        source->refreshedToken = idToken(kNow + 3600, QStringLiteral("refreshed"));
        interactor->signIn(ada);
        makeBridge();
        sentry->clear();
    }

    // The attributes every event of this service shares.
    static void expectAuthEvent(const TelemetryEvent& event, TelemetrySeverity severity,
                                TelemetryCardinality cardinality)
    {
        EXPECT_EQ(event.severity(), severity);
        EXPECT_EQ(event.cardinality(), cardinality);
        EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
        EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
        EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::auth);
        EXPECT_EQ(event.sessionId(), std::nullopt);
    }

    std::shared_ptr<ScriptedTokenSource> source = std::make_shared<ScriptedTokenSource>();
    UserPtr ada = makeUser(kAda, source);
};

TEST(IdTokenExpiryTest, ReadFromThePayloadOrNotAtAll)
{
    const struct
    {
        const char* name;
        QString token;
        std::optional<double> expiry;
    } cases[] = {
        {"integral exp", tokenWithPayload(R"({"exp":1700000000})"), 1700000000.0},
        {"fractional exp", tokenWithPayload(R"({"exp":1700000000.5,"sub":"x"})"), 1700000000.5},
        {"one padding character", tokenWithPayload(R"({"exp":123})"), 123.0},
        {"two padding characters", tokenWithPayload(R"({"exp":12})"), 12.0},
        {"URL-safe alphabet", tokenWithPayload(R"({"exp":7,"n":"~~~???"})"), 7.0},
        {"two parts are enough", tokenWithPayload(R"({"exp":9})").section(QLatin1Char('.'), 0, 1), 9.0},
        {"one part", QStringLiteral("opaque-token"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"empty payload", QStringLiteral("header..sig"), std::nullopt},
        {"not Base64", QStringLiteral("a.!!$$.c"), std::nullopt},
        {"truncated JSON", tokenWithPayload(R"({"exp":17000)"), std::nullopt},
        {"HTML error page", tokenWithPayload("<html><body>502 Bad Gateway</body></html>"), std::nullopt},
        {"JSON array", tokenWithPayload("[1700000000]"), std::nullopt},
        {"no exp", tokenWithPayload(R"({"iat":1700000000})"), std::nullopt},
        {"exp as text", tokenWithPayload(R"({"exp":"1700000000"})"), std::nullopt},
        {"exp as flag", tokenWithPayload(R"({"exp":true})"), std::nullopt},
        {"exp null", tokenWithPayload(R"({"exp":null})"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idTokenExpiry(c.token), c.expiry);
    }
}

TEST_F(IdTokenTest, TokenIsRenewedUnlessMoreThanThirtySecondsAreLeft)
{
    const QString renewedButStale = idToken(kNow + 10, QStringLiteral("renewed"));
    const struct
    {
        const char* name;
        QString token;
        bool renewed;
    } cases[] = {
        {"31 s left", idToken(kNow + 31), false},
        {"30.5 s left", idToken(kNow + 30.5), false},
        {"exactly 30 s left", idToken(kNow + 30), true},
        {"expired", idToken(kNow - 5), true},
        {"no readable expiry", QStringLiteral("opaque-token"), true},
    };
    source->refreshedToken = renewedButStale;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source->token = c.token;
        source->requests.clear();
        const QString token = run(bridge->fetchIdToken());
        // The renewed token is handed out without a second look at its expiry.
        EXPECT_EQ(token, c.renewed ? renewedButStale : c.token);
        EXPECT_EQ(source->requests, c.renewed ? (std::vector<bool>{false, true}) : std::vector<bool>{false});
    }
}

TEST_F(IdTokenTest, SuccessIsReportedOncePerUserUntilTheUserChanges)
{
    EXPECT_EQ(run(bridge->fetchIdToken()), source->token);
    run(bridge->fetchIdToken());
    run(bridge->fetchIdToken(kAda));

    auto succeeded = telemetry->named(QStringLiteral("auth.token_fetch.succeeded"));
    ASSERT_EQ(succeeded.size(), 1u);
    expectAuthEvent(succeeded[0], TelemetrySeverity::info, TelemetryCardinality::medium);
    EXPECT_EQ(succeeded[0].attributes(),
              (TelemetryAttributes{
                  {"auth.operation", "get_id_token"}, {"auth.is_anonymous", false}, {"auth.refreshed_stale", false}}));
    auto crumbs = sentry->breadcrumbs(QStringLiteral("auth.token_fetch.succeeded"));
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].category, QStringLiteral("auth.token"));
    EXPECT_EQ(crumbs[0].data,
              (SentryTags{{QStringLiteral("auth_stage"), QStringLiteral("token_fetch")},
                          {QStringLiteral("is_anonymous"), QStringLiteral("false")},
                          {QStringLiteral("refreshed_stale"), QStringLiteral("false")}}));

    // Signing out and in again swaps the settings, which opens the gate once more.
    interactor->signIn(nullptr);
    waitUntil([&] { return bridge->hasActivatedSettingsAccessor() && !bridge->currentSettingsUserId(); });
    interactor->signIn(makeUser(kAda, source));
    waitUntil([&] { return bridge->currentSettingsUserId() == kAda; });
    run(bridge->fetchIdToken());
    EXPECT_EQ(telemetry->named(QStringLiteral("auth.token_fetch.succeeded")).size(), 2u);
    EXPECT_EQ(sentry->breadcrumbs(QStringLiteral("auth.token_fetch.succeeded")).size(), 2u);
    EXPECT_TRUE(telemetry->named(QStringLiteral("auth.token_fetch.failed")).empty());
}

TEST_F(IdTokenTest, StaleRenewalIsReportedEveryTimeAndSuccessOnce)
{
    source->token = idToken(kNow + 5);
    run(bridge->fetchIdToken());
    run(bridge->fetchIdToken());

    const auto stale = telemetry->named(QStringLiteral("auth.token_fetch.stale_refresh"));
    ASSERT_EQ(stale.size(), 2u);
    expectAuthEvent(stale[0], TelemetrySeverity::info, TelemetryCardinality::medium);
    EXPECT_EQ(stale[0].attributes(),
              (TelemetryAttributes{{"auth.operation", "get_id_token"}, {"auth.is_anonymous", false}}));
    EXPECT_EQ(sentry->breadcrumbs(QStringLiteral("auth.token_fetch.stale_refresh")).size(), 2u);

    const auto succeeded = telemetry->named(QStringLiteral("auth.token_fetch.succeeded"));
    ASSERT_EQ(succeeded.size(), 1u);
    EXPECT_EQ(*attribute(succeeded[0], "auth.refreshed_stale"), TelemetryValue(true));
    const auto crumbs = sentry->breadcrumbs(QStringLiteral("auth.token_fetch.succeeded"));
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0].data.at(QStringLiteral("refreshed_stale")), QStringLiteral("true"));
}

TEST_F(IdTokenTest, WithNobodySignedInTheTokenOperationsFailAndSaySo)
{
    interactor->signIn(nullptr);
    const struct
    {
        const char* name;
        std::function<QCoro::Task<QString>()> operation;
        const char* event;
        TelemetryCardinality cardinality;
        const char* stage;
        const char* operationName;
    } cases[] = {
        {"fetch", [this] { return bridge->fetchIdToken(); }, "auth.token_fetch.failed", TelemetryCardinality::medium,
         "token_fetch", "get_id_token"},
        {"forced refresh", [this] { return bridge->forceRefreshIdToken(); }, "auth.token_refresh.failed",
         TelemetryCardinality::low, "token_refresh", "force_refresh_id_token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sentry->clear();
        try {
            run(c.operation());
            ADD_FAILURE() << "no error";
        } catch (const AuthenticationModuleIntegrationError& error) {
            EXPECT_EQ(error,
                      AuthenticationModuleIntegrationError(AuthenticationModuleIntegrationError::Case::userNotFound));
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("auth.error.userNotFound"));
        }
        const auto failed = telemetry->named(QString::fromLatin1(c.event));
        ASSERT_EQ(failed.size(), 1u);
        expectAuthEvent(failed[0], TelemetrySeverity::error, c.cardinality);
        EXPECT_EQ(failed[0].attributes(),
                  (TelemetryAttributes{{"auth.operation", c.operationName},
                                       {"auth.failure_reason", "user_not_found"},
                                       {"auth.has_user", false}}));
        ASSERT_EQ(sentry->captures.size(), 1u);
        const auto& capture = sentry->captures[0];
        EXPECT_EQ(capture.domain, QStringLiteral("vorela.AuthenticationModuleIntegrationError"));
        EXPECT_TRUE(capture.message.isEmpty());
        EXPECT_EQ(capture.tags,
                  (SentryTags{{QStringLiteral("auth_stage"), QString::fromLatin1(c.stage)},
                              {QStringLiteral("auth_operation"), QString::fromLatin1(c.operationName)},
                              {QStringLiteral("auth_failure_reason"), QStringLiteral("user_not_found")}}));
        EXPECT_TRUE(capture.extras.empty());
    }
    EXPECT_TRUE(source->requests.empty());
}

TEST_F(IdTokenTest, IdentityServiceFailuresPassThroughUnchangedAndAreReportedEachTime)
{
    const auto networkError = std::make_exception_ptr(
        FirebaseAuthServiceError(FirebaseAuthServiceError::Case::networkError));
    const struct
    {
        const char* name;
        QString token;
        std::exception_ptr tokenError;
        std::exception_ptr refreshError;
        bool forced;
        const char* event;
        const char* stage;
        const char* operation;
    } cases[] = {
        {"token request", source->token, networkError, nullptr, false, "auth.token_fetch.failed", "token_fetch",
         "get_id_token"},
        {"stale renewal", idToken(kNow), nullptr, networkError, false, "auth.token_fetch.failed", "token_fetch",
         "get_id_token"},
        {"forced refresh", source->token, nullptr, networkError, true, "auth.token_refresh.failed", "token_refresh",
         "force_refresh_id_token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        telemetry->events.clear();
        sentry->clear();
        source->token = c.token;
        source->tokenError = c.tokenError;
        source->refreshError = c.refreshError;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                run(c.forced ? bridge->forceRefreshIdToken() : bridge->fetchIdToken());
                ADD_FAILURE() << "no error";
            } catch (const FirebaseAuthServiceError& error) {
                EXPECT_EQ(error.errorCase(), FirebaseAuthServiceError::Case::networkError);
            }
        }
        const auto failed = telemetry->named(QString::fromLatin1(c.event));
        ASSERT_EQ(failed.size(), 2u);
        expectAuthEvent(failed[0], TelemetrySeverity::error,
                        c.forced ? TelemetryCardinality::low : TelemetryCardinality::medium);
        EXPECT_EQ(failed[0].attributes(),
                  (TelemetryAttributes{{"auth.operation", c.operation},
                                       {"auth.is_anonymous", false},
                                       {"error.type", "FirebaseAuthServiceError"},
                                       {"error.domain", "AuthenticationModule.FirebaseAuthServiceError"},
                                       {"error.code", 16}}));
        ASSERT_EQ(sentry->captures.size(), 2u);
        const auto& capture = sentry->captures[0];
        EXPECT_EQ(capture.domain, QStringLiteral("AuthenticationModule.FirebaseAuthServiceError"));
        EXPECT_TRUE(capture.message.isEmpty());
        EXPECT_EQ(capture.tags,
                  (SentryTags{{QStringLiteral("auth_stage"), QString::fromLatin1(c.stage)},
                              {QStringLiteral("auth_operation"), QString::fromLatin1(c.operation)},
                              {QStringLiteral("auth_error_type"), QStringLiteral("FirebaseAuthServiceError")},
                              {QStringLiteral("is_anonymous"), QStringLiteral("false")}}));
        EXPECT_EQ(capture.extras,
                  (SentryTags{{QStringLiteral("ns_error_domain"),
                               QStringLiteral("AuthenticationModule.FirebaseAuthServiceError")},
                              {QStringLiteral("ns_error_code"), QStringLiteral("16")}}));
        EXPECT_TRUE(telemetry->named(QStringLiteral("auth.token_fetch.succeeded")).empty());
        EXPECT_TRUE(telemetry->named(QStringLiteral("auth.token_refresh.succeeded")).empty());
    }
}

TEST_F(IdTokenTest, UserBoundFetchGivesTokensOfThatUserOnly)
{
    EXPECT_EQ(run(bridge->fetchIdToken(kAda)), source->token);
    source->requests.clear();
    telemetry->events.clear();

    std::stop_source cancelled;
    cancelled.request_stop();
    const struct
    {
        const char* name;
        std::optional<QString> userId;
        std::stop_token stop;
    } refused[] = {
        {"another user", QStringLiteral("uid-bob"), {}},
        {"no user id", std::nullopt, {}},
        {"cancelled caller", kAda, cancelled.get_token()},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(run(bridge->fetchIdToken(c.userId, c.stop)), fdn::CancellationError);
    }
    interactor->signIn(nullptr);
    EXPECT_THROW(run(bridge->fetchIdToken(kAda)), fdn::CancellationError);
    // Refused before asking the identity service, and without a report.
    EXPECT_TRUE(source->requests.empty());
    EXPECT_TRUE(telemetry->events.empty());
    EXPECT_TRUE(sentry->captures.empty());
}

TEST_F(IdTokenTest, UserBoundFetchDropsATokenThatArrivesAfterTheUserLeft)
{
    for (const bool switchUser : {false, true}) {
        SCOPED_TRACE(switchUser);
        interactor->signIn(ada);
        source->requests.clear();
        source->hold.emplace();
        auto pending = bridge->fetchIdToken(kAda);
        fdn::testing::runUntilIdle(clock);
        ASSERT_FALSE(source->requests.empty());
        interactor->signIn(switchUser ? makeUser(QStringLiteral("uid-bob")) : nullptr);
        const fdn::OneShot<bool> gate = *source->hold;
        source->hold.reset();
        gate.resolve(true);
        EXPECT_THROW(run(std::move(pending)), fdn::CancellationError);
    }
}

TEST_F(IdTokenTest, ForcedRefreshAsksForANewTokenEveryTimeAndReportsSuccessOnce)
{
    source->refreshedToken = idToken(kNow - 100); // no expiry check on a forced refresh
    source->hold.emplace();
    auto pending = bridge->forceRefreshIdToken();
    fdn::testing::runUntilIdle(clock);
    // The start is recorded before the request completes.
    EXPECT_EQ(sentry->breadcrumbs(QStringLiteral("auth.token_refresh.started")).size(), 1u);
    EXPECT_TRUE(sentry->breadcrumbs(QStringLiteral("auth.token_refresh.succeeded")).empty());
    const fdn::OneShot<bool> gate = *source->hold;
    source->hold.reset();
    gate.resolve(true);
    EXPECT_EQ(run(std::move(pending)), source->refreshedToken);
    EXPECT_EQ(run(bridge->forceRefreshIdToken()), source->refreshedToken);

    EXPECT_EQ(source->requests, (std::vector<bool>{true, true}));
    const auto succeeded = telemetry->named(QStringLiteral("auth.token_refresh.succeeded"));
    ASSERT_EQ(succeeded.size(), 1u);
    expectAuthEvent(succeeded[0], TelemetrySeverity::info, TelemetryCardinality::low);
    EXPECT_EQ(succeeded[0].attributes(),
              (TelemetryAttributes{{"auth.operation", "force_refresh_id_token"}, {"auth.is_anonymous", false}}));
    const auto crumbs = sentry->breadcrumbs(QStringLiteral("auth.token_refresh.succeeded"));
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[0].category, QStringLiteral("auth.token"));
    EXPECT_EQ(crumbs[0].data,
              (SentryTags{{QStringLiteral("auth_stage"), QStringLiteral("token_refresh")},
                          {QStringLiteral("is_anonymous"), QStringLiteral("false")}}));
    EXPECT_EQ(sentry->breadcrumbs(QStringLiteral("auth.token_refresh.started")).size(), 2u);
    // A fetch is a key of its own.
    run(bridge->fetchIdToken());
    EXPECT_EQ(telemetry->named(QStringLiteral("auth.token_fetch.succeeded")).size(), 1u);
}

TEST_F(IdTokenTest, ReadinessWaitReturnsAtOnceWhenBoundAndOnCancellation)
{
    run(bridge->awaitUserDefaultsReady());
    EXPECT_EQ(bridge->userDefaultsReadyWaiterCount(), 0u);

    // Bob's settings cannot load yet: his swap stays open.
    rows->holdLoadsFor.emplace(QStringLiteral("uid-bob"), fdn::OneShot<bool>());
    interactor->signIn(makeUser(QStringLiteral("uid-bob")));
    waitUntil([&] { return rows->loads[QStringLiteral("uid-bob")] == 1; });
    std::stop_source stop;
    bool returned = false;
    auto wait = [&]() -> QCoro::Task<void> {
        co_await bridge->awaitUserDefaultsReady(stop.get_token());
        returned = true;
    };
    auto task = wait();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(returned);
    EXPECT_EQ(bridge->userDefaultsReadyWaiterCount(), 1u);
    stop.request_stop();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(returned);
    EXPECT_EQ(bridge->userDefaultsReadyWaiterCount(), 0u);
    rows->holdLoadsFor.at(QStringLiteral("uid-bob")).resolve(true);
    waitUntil([&] { return bridge->currentSettingsUserId() == QStringLiteral("uid-bob"); });
}

} // namespace
} // namespace vorela::account_testing
