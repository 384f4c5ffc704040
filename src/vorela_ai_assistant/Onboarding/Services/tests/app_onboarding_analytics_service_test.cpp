#include "Onboarding/Services/app_onboarding_analytics_service.h"
#include "Onboarding/Services/tests/onboarding_services_test_support.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace onboarding_testing;
using OnboardingFlow::OnboardingAnalyticsEvent;

class AppOnboardingAnalyticsServiceTest : public OnboardingServicesTest
{
protected:
    void track(const QString& name, OnboardingFlow::AnalyticsProperties properties = {})
    {
        adapter.track(OnboardingAnalyticsEvent{name, std::move(properties)});
        fdn::testing::runUntilIdle(clock);
    }

    AppOnboardingAnalyticsService adapter{analytics, observability()};
};

TEST_F(AppOnboardingAnalyticsServiceTest, TagsTheFlowAndRecordsTheLifecycleWithoutTheTag)
{
    track(QStringLiteral("Onboarding Started"),
          {{QStringLiteral("node_id"), QStringLiteral("welcome")},
           {QStringLiteral("onboarding_flow"), QStringLiteral("other")}});

    ASSERT_EQ(backend->names(), QStringList{QStringLiteral("Onboarding Started")});
    EXPECT_EQ(backend->text(0, QStringLiteral("node_id")), QStringLiteral("welcome"));
    EXPECT_EQ(backend->text(0, QStringLiteral("onboarding_flow")), QStringLiteral("mac-onboarding"));
    const TelemetryEvent* started = telemetryEvent(QStringLiteral("onboarding.started"));
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(attribute(*started, QStringLiteral("onboarding.node_id")), QStringLiteral("welcome"));
    EXPECT_EQ(attribute(*started, QStringLiteral("onboarding.onboarding_flow")), QStringLiteral("other"));
    EXPECT_EQ(started->featureArea(), TelemetryFeatureArea::onboarding);
    EXPECT_EQ(started->routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(started->privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(started->cardinality(), TelemetryCardinality::low);
}

TEST_F(AppOnboardingAnalyticsServiceTest, SetsThePathUserPropertyOnlyWhenItChanges)
{
    const auto withPath = [](const char* path) {
        return OnboardingFlow::AnalyticsProperties{{QStringLiteral("onboarding_path"), QLatin1String(path)}};
    };
    track(QStringLiteral("Onboarding Screen Viewed"), withPath("dictation"));
    track(QStringLiteral("Onboarding Screen Viewed"), withPath("dictation"));
    track(QStringLiteral("Onboarding Screen Viewed"), withPath("read_out_loud"));

    ASSERT_EQ(backend->traitUpdates.size(), 2u);
    EXPECT_EQ(backend->traitUpdates[0].at(QStringLiteral("onboarding_path")), QStringLiteral("dictation"));
    EXPECT_EQ(backend->traitUpdates[1].at(QStringLiteral("onboarding_path")), QStringLiteral("read_out_loud"));
}

struct TelemetryCase
{
    const char* name;
    QString event;
    OnboardingFlow::AnalyticsProperties properties;
    QString telemetry; // empty: nothing recorded
    TelemetrySeverity severity;
    std::map<QString, QString> attributes;
};

class OnboardingTelemetryMappingTest : public AppOnboardingAnalyticsServiceTest,
                                       public ::testing::WithParamInterface<TelemetryCase>
{
};

TEST_P(OnboardingTelemetryMappingTest, RecordsAtMostTheMappedEvent)
{
    const TelemetryCase& c = GetParam();
    track(c.event, c.properties);
    EXPECT_EQ(backend->names(), QStringList{c.event}) << "every event goes to product analytics";
    if (c.telemetry.isEmpty()) {
        EXPECT_TRUE(telemetry->events.empty());
        return;
    }
    ASSERT_EQ(telemetryNames(), QStringList{c.telemetry});
    EXPECT_EQ(telemetry->events[0].severity(), c.severity);
    for (const auto& [key, value] : c.attributes)
        EXPECT_EQ(attribute(telemetry->events[0], key), value) << key.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Events, OnboardingTelemetryMappingTest,
    ::testing::Values(
        TelemetryCase{
            "raw_name_is_not_matched", QStringLiteral("onboarding_started"), {}, {}, TelemetrySeverity::info, {}},
        TelemetryCase{"ended_is_an_abandon",
                      QStringLiteral("Onboarding Ended"),
                      {{QStringLiteral("end_reason"), QStringLiteral("cancelled")}},
                      QStringLiteral("onboarding.abandoned"),
                      TelemetrySeverity::warning,
                      {{QStringLiteral("onboarding.end_reason"), QStringLiteral("cancelled")}}},
        TelemetryCase{"prompt_shown",
                      QStringLiteral("Allow Microphone Access Clicked"),
                      {{QStringLiteral("x"), QStringLiteral("y")}},
                      QStringLiteral("permission.prompt.shown"),
                      TelemetrySeverity::info,
                      {{QStringLiteral("permission.type"), QStringLiteral("microphone")},
                       {QStringLiteral("onboarding.source"), QStringLiteral("onboarding_button")},
                       {QStringLiteral("onboarding.x"), QStringLiteral("<missing>")}}},
        TelemetryCase{"microphone_denied",
                      QStringLiteral("Allow Microphone Access Result"),
                      {{QStringLiteral("permission_status"), QStringLiteral("denied")}},
                      QStringLiteral("onboarding.permission.denied"),
                      TelemetrySeverity::warning,
                      {{QStringLiteral("onboarding.permission_type"), QStringLiteral("microphone")},
                       {QStringLiteral("onboarding.permission_status"), QStringLiteral("denied")}}},
        TelemetryCase{"result_without_status",
                      QStringLiteral("Allow Accessibility Access Result"),
                      {},
                      {},
                      TelemetrySeverity::info,
                      {}},
        TelemetryCase{"screen_recording_true_in_capitals_is_denied",
                      QStringLiteral("Allow Screen Recording Access Result"),
                      {{QStringLiteral("granted"), QStringLiteral("True")}},
                      QStringLiteral("onboarding.permission.denied"),
                      TelemetrySeverity::warning,
                      {{QStringLiteral("onboarding.permission_type"), QStringLiteral("screen_recording")},
                       {QStringLiteral("onboarding.permission_status"), QStringLiteral("denied")}}},
        TelemetryCase{"screen_recording_granted",
                      QStringLiteral("Allow Screen Recording Access Result"),
                      {{QStringLiteral("granted"), QStringLiteral("true")}},
                      QStringLiteral("onboarding.permission.granted"),
                      TelemetrySeverity::info,
                      {{QStringLiteral("onboarding.permission_status"), QStringLiteral("granted")}}},
        TelemetryCase{"verification_without_properties",
                      QStringLiteral("Accessibility Verification Started"),
                      {},
                      QStringLiteral("onboarding.permission.verification"),
                      TelemetrySeverity::info,
                      {{QStringLiteral("permission.type"), QStringLiteral("accessibility")},
                       {QStringLiteral("verification.phase"), QStringLiteral("started")},
                       {QStringLiteral("verification.attempts"), QStringLiteral("undefined")},
                       {QStringLiteral("verification.after_relaunch"), QStringLiteral("undefined")},
                       {QStringLiteral("verification.recovered_after_offer"), QStringLiteral("undefined")},
                       {QStringLiteral("verification.bundle_location"), QStringLiteral("undefined")},
                       {QStringLiteral("verification.ax_read_ok"), QStringLiteral("undefined")}}},
        TelemetryCase{"analytics_only", QStringLiteral("Voice Sample Played"), {}, {}, TelemetrySeverity::info, {}}),
    [](const ::testing::TestParamInfo<TelemetryCase>& row) { return std::string(row.param.name); });

TEST(AppConditionProviderTest, AnswersFromTheLocaleAndTheMicrophoneAtEachCall)
{
    bool microphone = false;
    AppConditionProvider conditions([&] { return microphone; });
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(conditions.country(), QStringLiteral("BR"));
    EXPECT_EQ(conditions.localeIdentifier(), QStringLiteral("pt_BR"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(conditions.country(), QStringLiteral("US"));
    QLocale::setDefault(before);

    EXPECT_FALSE(conditions.isMicrophoneAuthorized());
    microphone = true;
    EXPECT_TRUE(conditions.isMicrophoneAuthorized());
    EXPECT_FALSE(conditions.isAuthenticated());
    EXPECT_TRUE(conditions.hasInternetConnection());
    EXPECT_EQ(fdn::testing::runTask(conditions.abTestVariant(QStringLiteral("any"))), std::nullopt);
}

} // namespace
} // namespace vorela
