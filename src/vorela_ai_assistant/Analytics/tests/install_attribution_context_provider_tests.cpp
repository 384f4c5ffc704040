#include "Analytics/install_attribution_context_provider.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Foundation/user_defaults.h"
#include "Analytics/testing/analytics_service_recording_backend.h"

#include <gtest/gtest.h>

using namespace vorela;
using AuthenticationModule::FakeCurrentUserInteractor;

namespace {

AuthenticationModule::UserPtr user(const QString& uid)
{
    return std::make_shared<const AuthenticationModule::User>(uid, QStringLiteral("a@example.org"), std::nullopt,
                                                              std::nullopt, false, false, nullptr);
}

void setOnboarded(const QString& suite, bool done)
{
    fdn::UserDefaults::suite(suite)->set(QStringLiteral("onboarding.fullFlowCompleted"), done);
}

class LaunchContextProviderTest : public ::testing::Test
{
protected:
    LaunchContextProviderTest()
    {
        setOnboarded(QStringLiteral("com.vorela.ai-assistant.user.anonymous"), false);
        AppInstallAttributionLaunchContextProvider::Sources sources;
        sources.analyticsService = [this] { return analytics; };
        sources.currentUser = [this] { return users.currentUser(); };
        sources.vendorIdentity = [] { return VendorIdentity{QStringLiteral("VENDOR-1"), true}; };
        sources.screenSize = [] { return std::optional<QSizeF>(QSizeF(1920, 1080)); };
        sources.operatingSystemVersion = [] { return Platform::OperatingSystemVersion{12, 5, 0}; };
        sources.cpuCores = [] { return 16; };
        sources.timeZoneIdentifier = [] { return QStringLiteral("Europe/Berlin"); };
        sources.localeIdentifier = [] { return QStringLiteral("de_DE"); };
        sources.bundle = [] {
            return AppBundleInfo{QVariantMap{{"CFBundleShortVersionString", "1.4.0"}}, QStringLiteral("id")};
        };
        provider = std::make_unique<AppInstallAttributionLaunchContextProvider>(sources);
    }

    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>(
        [] { return AnalyticsDeviceValues{}; });
    FakeCurrentUserInteractor users;
    std::unique_ptr<AppInstallAttributionLaunchContextProvider> provider;
};

TEST_F(LaunchContextProviderTest, SignalsComeFromTheUserAndTheOnboardingFlags)
{
    EXPECT_EQ(provider->makeLaunchContext().signals, (InstallAttributionGrandfatherSignals{false, false}));

    users.signIn(user(QStringLiteral("a/b:c")));
    setOnboarded(QStringLiteral("com.vorela.ai-assistant.user.a-b-c"), true);
    EXPECT_EQ(provider->makeLaunchContext().signals, (InstallAttributionGrandfatherSignals{true, true}));

    setOnboarded(QStringLiteral("com.vorela.ai-assistant.user.a-b-c"), false);
    EXPECT_EQ(provider->makeLaunchContext().signals, (InstallAttributionGrandfatherSignals{true, false}));
    // The signed-out flow's flag counts for a signed-in user too.
    setOnboarded(QStringLiteral("com.vorela.ai-assistant.user.anonymous"), true);
    EXPECT_EQ(provider->makeLaunchContext().signals, (InstallAttributionGrandfatherSignals{true, true}));

    users.signOut();
    EXPECT_EQ(provider->makeLaunchContext().signals, (InstallAttributionGrandfatherSignals{false, true}));
}

TEST_F(LaunchContextProviderTest, InputsComeFromTheirSources)
{
    InstallAttributionInputs in = provider->makeLaunchContext().inputs;
    EXPECT_EQ(in.operatingSystemVersion.major, 12);
    EXPECT_EQ(in.screenSize, QSizeF(1920, 1080));
    EXPECT_EQ(in.cpuCores, 16);
    EXPECT_EQ(in.timeZoneIdentifier, QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(in.locale, QStringLiteral("de_DE"));
    EXPECT_EQ(in.appVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(in.vendorId, QStringLiteral("VENDOR-1"));
    EXPECT_EQ(in.segmentAnonymousId, QString());
    EXPECT_EQ(in.userId, std::nullopt);

    auto backend = std::make_shared<vorela::testing::RecordingAnalyticsBackend>();
    backend->anonymous = QStringLiteral("SEG-ANON");
    analytics->setBackend(backend, {}, {}, {});
    users.signIn(user(QStringLiteral("uid-9")));
    in = provider->makeLaunchContext().inputs;
    EXPECT_EQ(in.segmentAnonymousId, QStringLiteral("SEG-ANON"));
    EXPECT_EQ(in.userId, QStringLiteral("uid-9"));
}

TEST(LaunchContextProviderSuiteTest, AnIdWithoutASuiteOfItsOwnCountsAsNotOnboarded)
{
    EXPECT_FALSE(AppInstallAttributionLaunchContextProvider::onboardingCompleted(QStringLiteral("..")));
    EXPECT_FALSE(AppInstallAttributionLaunchContextProvider::onboardingCompleted(QString()));
}

} // namespace
