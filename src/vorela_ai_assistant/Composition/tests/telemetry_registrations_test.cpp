#include "Composition/telemetry_registrations.h"

#include "OnlineServices/CrashReporting/crashlytics_client.h"
#include "Telemetry/CrashReporting/crashlytics_service.h"

#include "Foundation/shutdown.h"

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

} // namespace
} // namespace vorela
