#include "Startup/activation_integration.h"

#include "Activation/activation_tracker.h"
#include "Analytics/analytics_service.h"
#include "Settings/one_time_actions.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/notification_center.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

class RecordingActivationObservability final : public ActivationObservability
{
public:
    void activationCompleted(const std::optional<QString>& definition) override { completions.push_back(definition); }
    std::vector<std::optional<QString>> completions;
};

class ActivationIntegrationTest : public ::testing::Test
{
protected:
    ActivationIntegrationTest()
    {
        for (const QString& key : {activation_defaults::statusKey, QStringLiteral("didFinishWithOnboarding"),
                                   QStringLiteral("isOnboarded"), QStringLiteral("voiceDictationActivated")})
            defaults.remove(key);
    }

    ActivationIntegration integration(bool onboarded)
    {
        auto resolve = [this] {
            ++resolutions;
            return tracker;
        };
        return ActivationIntegration(resolve, defaults, {QStringLiteral("vorela")},
                                     [onboarded](const fdn::UserDefaults&) { return onboarded; });
    }
    QString stored() const
    {
        return defaults.string(activation_defaults::statusKey).value_or(QStringLiteral("<none>"));
    }

    fdn::UserDefaults defaults{QStringLiteral("activation-integration-test")};
    std::shared_ptr<RecordingActivationObservability> observability =
        std::make_shared<RecordingActivationObservability>();
    std::shared_ptr<ActivationTracker> tracker = std::make_shared<ActivationTracker>(
        defaults, std::make_shared<FirstDictationActivationRule>(),
        std::make_shared<AnalyticsService>([] { return AnalyticsDeviceValues{}; }), observability, [] { return true; },
        [] { return QDateTime::currentDateTimeUtc(); });
    int resolutions = 0;
};

} // namespace

TEST_F(ActivationIntegrationTest, AKnownStatusLeavesTheTrackerUnmade)
{
    for (const char* status : {"pending", "activated", "grandfathered"}) {
        defaults.set(activation_defaults::statusKey, QString::fromLatin1(status));
        EXPECT_EQ(integration(true).onInit().kind, AppIntegrationInitResult::Kind::proceed);
        EXPECT_EQ(stored(), QLatin1String(status));
    }
    EXPECT_EQ(resolutions, 0);
    EXPECT_TRUE(observability->completions.empty());
}

TEST_F(ActivationIntegrationTest, NoKnownStatusMakesTheLaunchDecision)
{
    struct Case
    {
        std::optional<const char*> before;
        bool onboarded;
        const char* after;
    };
    for (const Case& c : {Case{std::nullopt, false, "pending"}, Case{std::nullopt, true, "grandfathered"},
                          Case{"Activated", false, "pending"}, Case{"garbage", true, "grandfathered"}}) {
        defaults.remove(activation_defaults::statusKey);
        if (c.before)
            defaults.set(activation_defaults::statusKey, QString::fromLatin1(*c.before));
        EXPECT_EQ(integration(c.onboarded).onInit().kind, AppIntegrationInitResult::Kind::proceed);
        EXPECT_EQ(stored(), QLatin1String(c.after)) << c.before.value_or("<none>");
    }
    EXPECT_EQ(resolutions, 4);
    EXPECT_EQ(observability->completions.size(), 2u);
}

TEST_F(ActivationIntegrationTest, OnboardingCountsWhenDoneHereOrInTheOlderApplication)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, bool>> stored;
        bool expected;
    };
    const std::vector<Case> cases{
        {"nothing stored", {}, false},
        {"onboarded here", {{"didFinishWithOnboarding", true}}, true},
        {"not finished here", {{"didFinishWithOnboarding", false}}, false},
        {"onboarded in the older application", {{"isOnboarded", true}}, true},
        {"older application not onboarded", {{"isOnboarded", false}, {"voiceDictationActivated", true}}, false},
        {"older application without the flag", {{"voiceDictationActivated", true}}, false},
    };
    for (const Case& c : cases) {
        for (const char* key : {"didFinishWithOnboarding", "isOnboarded", "voiceDictationActivated"})
            defaults.remove(QString::fromLatin1(key));
        for (const auto& [key, value] : c.stored)
            defaults.set(QString::fromLatin1(key), value);
        EXPECT_EQ(ActivationIntegration::defaultOnboardingAlreadyCompleted(defaults), c.expected) << c.name;
    }
}
