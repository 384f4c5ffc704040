#include "Telemetry/Service/process_resource_sampling.h"

#include "Platform/ProcessInfo/fake_process_info_source.h"

#include <gtest/gtest.h>

using namespace vorela;
using Platform::ThreadBasicInfo;

namespace {

const QDateTime kAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

TEST(ProcessResourceSampler, SumsBusyThreadsInPercentOfOneProcessor)
{
    Platform::FakeProcessInfoSource process;
    process.threads = std::vector<std::optional<ThreadBasicInfo>>{
        ThreadBasicInfo{600, false}, ThreadBasicInfo{600, false}, ThreadBasicInfo{900, true}};
    process.processors = 8;
    process.residentSize = 300'000'000;
    process.physicalFootprint = 120'000'000;

    const auto sample = DefaultProcessResourceSampler(process).sample(kAt);
    EXPECT_EQ(sample.capturedAt, kAt);
    ASSERT_TRUE(sample.cpu.has_value());
    EXPECT_DOUBLE_EQ(sample.cpu->usagePercent, 120.0);
    EXPECT_EQ(sample.cpu->coreCount, 8);
    EXPECT_EQ(sample.residentSizeBytes, 300'000'000);
    EXPECT_EQ(sample.physicalFootprintBytes, 120'000'000);
}

TEST(ProcessResourceSampler, CpuReadingDependsOnlyOnReadableThreads)
{
    struct Case
    {
        const char* name;
        std::optional<std::vector<std::optional<ThreadBasicInfo>>> threads;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"all idle gives zero, not absent", std::vector<std::optional<ThreadBasicInfo>>{ThreadBasicInfo{500, true}},
         0.0},
        {"no thread readable", std::vector<std::optional<ThreadBasicInfo>>{std::nullopt, std::nullopt}, std::nullopt},
        {"empty list", std::vector<std::optional<ThreadBasicInfo>>{}, std::nullopt},
        {"list unreadable", std::nullopt, std::nullopt},
        {"unreadable thread skipped",
         std::vector<std::optional<ThreadBasicInfo>>{std::nullopt, ThreadBasicInfo{250, false}}, 25.0},
    };
    for (const Case& c : cases) {
        Platform::FakeProcessInfoSource process;
        process.threads = c.threads;
        process.residentSize = 1;
        const auto sample = DefaultProcessResourceSampler(process).sample(kAt);
        ASSERT_EQ(sample.cpu.has_value(), c.expected.has_value()) << c.name;
        if (c.expected) {
            EXPECT_DOUBLE_EQ(sample.cpu->usagePercent, *c.expected) << c.name;
        }
        EXPECT_EQ(sample.residentSizeBytes, 1) << c.name;
    }
}

TEST(ProcessResourceSample, TelemetryAttributesCarryMemoryOnly)
{
    ProcessResourceSample cpuOnly{kAt, std::nullopt, std::nullopt, ProcessCPUReading{12.0, 4}};
    EXPECT_TRUE(cpuOnly.telemetryAttributes().empty());
    EXPECT_TRUE(cpuOnly.hasMeasurement());

    ProcessResourceSample memory{kAt, 10, 20, ProcessCPUReading{12.0, 4}};
    const TelemetryAttributes expected{
        {TelemetryAttributeKey("resource.resident_size_bytes"), TelemetryValue(10)},
        {TelemetryAttributeKey("resource.physical_footprint_bytes"), TelemetryValue(20)}};
    EXPECT_EQ(memory.telemetryAttributes(), expected);
}

TEST(ProcessStartTime, AbsentUnlessPositive)
{
    Platform::FakeProcessInfoSource process;
    EXPECT_FALSE(readProcessStartTime(process).has_value());
    process.startTime = 0;
    EXPECT_FALSE(readProcessStartTime(process).has_value());
    process.startTime = 1700000000.25;
    ASSERT_TRUE(readProcessStartTime(process).has_value());
    EXPECT_EQ(readProcessStartTime(process)->toMSecsSinceEpoch(), 1700000000250);
}

} // namespace
