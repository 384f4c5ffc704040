#include "Startup/app_boot_service.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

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
    // The drain returns only once the stream has ended.
    EXPECT_EQ(fdn::testing::runTask(fdn::testing::drain(states)), std::vector<AppBootState>{AppBootState::ready});
}
