#include "Composition/telemetry_registrations.h"

#include "OnlineServices/CrashReporting/crashlytics_client.h"
#include "ProblemReports/local_diagnostics_store.h"
#include "Telemetry/CrashReporting/crashlytics_service.h"
#include "Telemetry/Service/app_health_configuration.h"
#include "Telemetry/Service/app_health_monitor.h"
#include "Telemetry/Service/process_resource_sampling.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/oneshot.h"
#include "Foundation/shutdown.h"
#include "Foundation/testing/threads.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace vorela {
namespace {

TEST(TelemetryRegistrationsTest, CrashReportingIsOneServiceOverALocalClientWithCollectionOn)
{
    fdn::ServiceContainer container(QStringLiteral("test"));
    const qsizetype stepsBefore = fdn::ShutdownSequence::process().pendingSteps().count(
        QStringLiteral("CrashlyticsService"));
    std::vector<std::future<std::shared_ptr<CrashlyticsService>>> firstUses;
    for (int i = 0; i < 4; ++i)
        firstUses.push_back(
            std::async(std::launch::async, [&container] { return container.resolve(crashlyticsServiceKey); }));
    const std::shared_ptr<CrashlyticsService> service = container.resolve(crashlyticsServiceKey);
    for (auto& use : firstUses)
        EXPECT_EQ(use.get(), service);

    Platform::CrashlyticsClient& crashlytics = service->crashlytics();
    const auto* local = dynamic_cast<const Platform::LocalCrashlyticsClient*>(&crashlytics);
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->isCrashlyticsCollectionEnabled());
    EXPECT_EQ(fdn::ShutdownSequence::process().pendingSteps().count(QStringLiteral("CrashlyticsService")),
              stepsBefore + 1);
}

class FixedHealthConfiguration final : public AppHealthConfigurationSourcing
{
public:
    AppHealthConfiguration initialConfiguration() const override { return {true, 17, true, 900}; }
    double cacheRereadIntervalSeconds() const override { return 3600; }
    fdn::AsyncStream<AppHealthConfiguration> configurationUpdates() override { return {}; }
};

TEST(TelemetryRegistrationsTest, TheHealthMonitorIsMadeOverTheContainersConfigurationSourceAndSampler)
{
    fdn::ServiceContainer container(QStringLiteral("test"));
    container.replaceInstance<AppTelemetry>(appTelemetryKey, std::make_shared<testing::RecordingTelemetry>());
    container.replaceInstance<AppHealthConfigurationSourcing>(appHealthConfigurationSourceKey,
                                                              std::make_shared<FixedHealthConfiguration>());

    const int threadsBefore = fdn::testing::threadsNamed(QStringLiteral("com.vorela.AppH"));
    const std::shared_ptr<AppHealthMonitor> monitor = container.resolve(appHealthMonitorKey);
    EXPECT_EQ(monitor->currentConfiguration(), (AppHealthConfiguration{true, 17, true, 900}));
    EXPECT_EQ(fdn::testing::threadsNamed(QStringLiteral("com.vorela.AppH")), threadsBefore)
        << "not started: no thread of its own yet";

    // One sampler for the process, which any thread may ask for.
    const std::shared_ptr<ProcessResourceSampling> sampler = container.resolve(processResourceSamplerKey);
    EXPECT_NE(dynamic_cast<DefaultProcessResourceSampler*>(sampler.get()), nullptr);
    EXPECT_EQ(
        std::async(std::launch::async, [&container] { return container.resolve(processResourceSamplerKey); }).get(),
        sampler);
}

TEST(TelemetryRegistrationsTest, TheDiagnosticsStoreAndTelemetryShareTheShortJobsThreadInsteadOfOneEach)
{
    fdn::ServiceContainer container(QStringLiteral("test"));
    const std::shared_ptr<fdn::EventLoopThread> thread = container.resolve(shortJobsThreadKey);
    const int storeThreadsBefore = fdn::testing::threadsNamed(QStringLiteral("com.vorela.Loca"));

    const std::shared_ptr<LocalDiagnosticsStore> store = container.resolve(localDiagnosticsStoreKey);
    EXPECT_TRUE(store->executor().isStrand());
    EXPECT_EQ(store->executor().thread(), thread->thread());
    fdn::OneShot<bool> onItsStrand;
    store->executor().post([&] { onItsStrand.resolve(store->executor().isCurrent()); });
    EXPECT_EQ(onItsStrand.waitBlocking(std::chrono::seconds(10)), std::optional<bool>(true));
    EXPECT_EQ(fdn::testing::threadsNamed(QStringLiteral("com.vorela.Loca")), storeThreadsBefore);
}

} // namespace
} // namespace vorela
