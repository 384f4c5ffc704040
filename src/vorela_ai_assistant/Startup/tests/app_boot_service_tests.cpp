#include "Startup/app_boot_service.h"
#include "Startup/app_integration_manager.h"
#include "Startup/application_di_container.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Composition/telemetry_registrations.h"
#include "Telemetry/Service/app_telemetry.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using AuthenticationModule::FakeCurrentUserInteractor;
using fdn::testing::runUntilIdle;

TEST(AppBootServiceTest, BecomesReadyOnTheFirstValueEvenWithNobodySignedIn)
{
    auto users = std::make_shared<FakeCurrentUserInteractor>();
    auto service = AppBootServiceIntegration::create([users] { return users; });
    EXPECT_EQ(service->bootState(), AppBootState::booting);

    int resumed = 0;
    for (int i = 0; i < 2; ++i) {
        auto task = service->appBootLoadTask();
        auto wait = [task, &resumed]() -> QCoro::Task<void> {
            co_await task.finished();
            ++resumed;
        };
        fdn::spawn(fdn::mainExecutor(), std::move(wait));
    }
    runUntilIdle();
    EXPECT_EQ(service->bootState(), AppBootState::ready);
    EXPECT_EQ(resumed, 2);
    EXPECT_TRUE(service->appBootLoadTask().isFinished()); // a later awaiter resumes at once
}

TEST(AppBootServiceTest, ReleasingTheServiceFinishesItsStateStream)
{
    auto users = std::make_shared<FakeCurrentUserInteractor>();
    auto service = AppBootServiceIntegration::create([users] { return users; });
    auto states = service->bootStates();
    runUntilIdle();
    service.reset();
    std::vector<AppBootState> seen;
    bool ended = false;
    auto read = [&]() -> QCoro::Task<void> {
        while (auto state = co_await states.next())
            seen.push_back(*state);
        ended = true;
    };
    fdn::testing::runTask(read());
    EXPECT_EQ(seen, std::vector<AppBootState>{AppBootState::ready});
    EXPECT_TRUE(ended);
}

namespace {

class SilentTelemetry final : public AppTelemetry
{
public:
    void track(const TelemetryEvent&) override {}
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart&) override { return nullptr; }
    QCoro::Task<void> trackAsync(TelemetryEvent, TelemetryFlushReason) override { co_return; }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
    void startPeriodicFlush() override {}
};

} // namespace

TEST(ApplicationDIContainerTest, ThePluginManagerIsMadeOnce)
{
    fdn::ServiceContainer::shared().replaceInstance<AppTelemetry>(appTelemetryKey, std::make_shared<SilentTelemetry>());
    fdn::ServiceContainer application(QStringLiteral("application"));
    auto first = application.resolve(appIntegrationManagerKey);
    auto second = application.resolve(appIntegrationManagerKey);
    EXPECT_EQ(first, second);
    application.reset();
    fdn::ServiceContainer::shared().reset();
}
