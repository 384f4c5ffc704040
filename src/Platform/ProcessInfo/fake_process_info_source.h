#pragma once

// A process whose figures the test sets; every read returns what was set.

#include "Platform/ProcessInfo/process_info_source.h"

#include <mutex>

namespace Platform {

class FakeProcessInfoSource final : public ProcessInfoSource
{
public:
    std::optional<std::vector<std::optional<ThreadBasicInfo>>> threads = std::vector<std::optional<ThreadBasicInfo>>{};
    std::optional<std::int64_t> residentSize;
    std::optional<std::int64_t> physicalFootprint;
    std::optional<double> startTime;
    int processors = 4;
    double uptime = 1000.0;
    QByteArray model;
    OperatingSystemVersion osVersion{12, 0, 0};

    std::optional<std::vector<std::optional<ThreadBasicInfo>>> taskThreads() override { return threads; }
    std::optional<std::int64_t> residentSizeBytes() override { return residentSize; }
    std::optional<std::int64_t> physicalFootprintBytes() override { return physicalFootprint; }
    std::optional<double> processStartTime() override { return startTime; }
    int processorCount() override { return processors; }
    double systemUptimeSeconds() override { return uptime; }
    QByteArray hardwareModel() override { return model; }
    OperatingSystemVersion operatingSystemVersion() override { return osVersion; }
};

} // namespace Platform
