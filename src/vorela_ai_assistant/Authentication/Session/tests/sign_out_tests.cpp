// Sign-out and the account's analytics events.

#include "account_session_test_support.h"

#include "Authentication/Session/account_analytics_event.h"

#include "Analytics/analytics_service.h"

namespace vorela::account_testing {
namespace {

using SignOutTest = AccountSessionTest;

TEST_F(SignOutTest, RecordsWhoWasSignedInThenAsksTheModule)
{
    const struct
    {
        const char* name;
        UserPtr user;
        bool hadUser;
        bool wasAuthenticated;
        bool isAnonymous;
    } cases[] = {
        {"account", makeUser(QStringLiteral("uid-ada")), true, true, false},
        {"anonymous account", makeUser(QStringLiteral("uid-guest"), std::make_shared<ScriptedTokenSource>(), true),
         true, false, true},
        {"nobody", nullptr, false, false, false},
    };
    makeBridge();
    int signOuts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        interactor->signIn(c.user);
        fdn::testing::runUntilIdle(clock);
        telemetry->events.clear();
        sentry->clear();

        bridge->signOut();
        EXPECT_EQ(interactor->signOutCount(), ++signOuts);
        EXPECT_EQ(bridge->currentUser(), nullptr);

        const auto requested = telemetry->named(QStringLiteral("auth.sign_out.requested"));
        ASSERT_EQ(requested.size(), 1u);
        EXPECT_EQ(requested[0].severity(), TelemetrySeverity::info);
        EXPECT_EQ(requested[0].cardinality(), TelemetryCardinality::low);
        EXPECT_EQ(requested[0].routeHint(), TelemetryRoute::cloudSignal);
        EXPECT_EQ(requested[0].privacyClass(), TelemetryPrivacyClass::operational);
        EXPECT_EQ(requested[0].featureArea(), TelemetryFeatureArea::auth);
        EXPECT_EQ(requested[0].attributes(),
                  (TelemetryAttributes{{"auth.had_user", c.hadUser},
                                       {"auth.was_authenticated", c.wasAuthenticated},
                                       {"auth.is_anonymous", c.isAnonymous}}));
        const auto crumbs = sentry->breadcrumbs(QStringLiteral("auth.module.sign_out_invoked"));
        ASSERT_EQ(crumbs.size(), 1u);
        EXPECT_EQ(crumbs[0].category, QStringLiteral("auth.module"));
        const auto text = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
        EXPECT_EQ(crumbs[0].data,
                  (SentryTags{{QStringLiteral("had_user"), text(c.hadUser)},
                              {QStringLiteral("was_authenticated"), text(c.wasAuthenticated)},
                              {QStringLiteral("is_anonymous"), text(c.isAnonymous)}}));
    }
}

TEST_F(SignOutTest, WithoutCrashReportingTheRestStillHappens)
{
    interactor->signIn(makeUser(QStringLiteral("uid-ada")));
    makeBridge();
    sentry->clear();
    sentry->started = false;
    bridge->signOut();
    EXPECT_TRUE(sentry->breadcrumbs().empty());
    EXPECT_EQ(telemetry->named(QStringLiteral("auth.sign_out.requested")).size(), 1u);
    EXPECT_EQ(interactor->signOutCount(), 1);
}

TEST_F(SignOutTest, SettingsAreLeftAloneUntilTheStreamReportsNobody)
{
    interactor->signIn(makeUser(QStringLiteral("uid-ada")));
    makeBridge();
    const qint64 generation = bridge->settingsGeneration();
    bridge->signOut();
    // Nothing of the bridge's own changed in the call itself.
    EXPECT_EQ(bridge->settingsGeneration(), generation);
    EXPECT_EQ(bridge->currentSettingsUserId(), QStringLiteral("uid-ada"));
    waitUntil([&] { return bridge->hasActivatedSettingsAccessor() && !bridge->currentSettingsUserId(); });
    EXPECT_EQ(bridge->userDefaults().suiteName(), QStringLiteral("com.vorela.ai-assistant.user.anonymous"));
}

TEST(AccountAnalyticsEventTest, SentUnderTheRawValueInWordsWithCapitals)
{
    const struct
    {
        AccountAnalyticsEvent event;
        const char* rawValue;
        const char* name;
    } cases[] = {
        {AccountAnalyticsEvent::loginAttempted, "login_attempted", "Login Attempted"},
        {AccountAnalyticsEvent::loginSucceeded, "login_succeeded", "Login Succeeded"},
        {AccountAnalyticsEvent::loginFailed, "login_failed", "Login Failed"},
        {AccountAnalyticsEvent::loginCancelled, "login_cancelled", "Login Cancelled"},
        {AccountAnalyticsEvent::passwordResetRequested, "password_reset_requested", "Password Reset Requested"},
        {AccountAnalyticsEvent::logoutCompleted, "logout_completed", "Logout Completed"},
        {AccountAnalyticsEvent::accountDeletionRequested, "account_deletion_requested", "Account Deletion Requested"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fdn::rawValue(c.event), QString::fromLatin1(c.rawValue));
        EXPECT_EQ(analyticsEventName(c.event), QString::fromLatin1(c.name));
    }
}

// Keeps each event with the number of sign-outs made when it arrived.
class RecordingAnalyticsBackend final : public AnalyticsBackend
{
public:
    explicit RecordingAnalyticsBackend(std::function<int()> signOuts) : m_signOuts(std::move(signOuts)) {}
    QString anonymousId() const override { return QString(); }
    void track(const QString& name, const AnalyticsProperties& properties) override
    {
        tracked.push_back({name, properties, m_signOuts()});
    }
    void identify(const QString&, const AnalyticsTraits&) override {}
    void setTraits(const AnalyticsTraits&) override {}
    void reset() override {}
    QCoro::Task<void> flush() override { co_return; }

    struct Tracked
    {
        QString name;
        AnalyticsProperties properties;
        int signOutsBefore;
    };
    std::vector<Tracked> tracked;

private:
    std::function<int()> m_signOuts;
};

TEST_F(SignOutTest, StatusBarLogOutLogsTheEventBeforeSigningOut)
{
    interactor->signIn(makeUser(QStringLiteral("uid-ada")));
    makeBridge();
    AnalyticsService analytics([] { return AnalyticsDeviceValues{}; });
    auto backend = std::make_shared<RecordingAnalyticsBackend>([this] { return interactor->signOutCount(); });
    analytics.setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                         QStringLiteral("vendor"));

    logOutFromStatusBar(analytics, *bridge);
    ASSERT_EQ(backend->tracked.size(), 1u);
    EXPECT_EQ(backend->tracked[0].name, QStringLiteral("Logout Completed"));
    EXPECT_EQ(backend->tracked[0].signOutsBefore, 0);
    EXPECT_EQ(interactor->signOutCount(), 1);
    // Only the common device properties: the event adds none of its own.
    const std::map<QString, QString> common = analytics.cachedDeviceProperties();
    EXPECT_EQ(backend->tracked[0].properties.size(), common.size());
}

} // namespace
} // namespace vorela::account_testing
