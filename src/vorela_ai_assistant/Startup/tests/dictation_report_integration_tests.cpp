#include "Startup/dictation_report_integration.h"

#include "Dictation/Contracts/Results/dictation_failure_reporting.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

class CallOrderService final : public DictationFailureReportServiceProtocol
{
public:
    QCoro::Task<void> reportFailure(QUuid, QString, std::exception_ptr, std::optional<QByteArray>, QStringList,
                                    DictationFailureReport::ReportMetadata) override
    {
        calls << QStringLiteral("reportFailure");
        co_return;
    }
    QCoro::Task<void> retryPendingUploads() override
    {
        calls << QStringLiteral("retry");
        co_return;
    }
    QCoro::Task<void> startPeriodicRetry() override
    {
        calls << QStringLiteral("start");
        co_return;
    }
    QCoro::Task<void> stopPeriodicRetry() override
    {
        calls << QStringLiteral("stop");
        co_return;
    }
    QCoro::Task<void> cleanupOldReports() override
    {
        calls << QStringLiteral("cleanup");
        co_return;
    }

    QStringList calls;
};

TEST(DictationReportIntegration, DelayedStartRetriesStartsTheLoopAndCleansUpThenTerminationStopsTheLoop)
{
    auto service = std::make_shared<CallOrderService>();
    int resolved = 0;
    DictationReportIntegration integration([&] {
        ++resolved;
        return service;
    });
    // Nothing is resolved before the delayed start: the user signed in by then owns the reports.
    EXPECT_EQ(resolved, 0);

    runTask(integration.onDelayedInit());
    runUntilIdle();
    EXPECT_EQ(resolved, 1);
    EXPECT_TRUE(integration.startWork().isFinished());
    EXPECT_EQ(service->calls, (QStringList{"retry", "start", "cleanup"}));

    integration.willTerminate();
    runUntilIdle();
    EXPECT_EQ(service->calls, (QStringList{"retry", "start", "cleanup", "stop"}));
}

TEST(DictationReportIntegration, TerminationBeforeTheDelayedStartDoesNothing)
{
    auto service = std::make_shared<CallOrderService>();
    DictationReportIntegration integration([&] { return service; });
    integration.willTerminate();
    runUntilIdle();
    EXPECT_TRUE(service->calls.isEmpty());
}

} // namespace
} // namespace vorela
