#pragma once

// One measurement of the process (memory and CPU), taken from the platform's process
// information; each figure may be missing on its own and a sample never fails as a whole.

#include "Telemetry/telemetry_event.h"

#include <QDateTime>

#include <cstdint>
#include <optional>

namespace Platform {
class ProcessInfoSource;
}

namespace vorela {

// Instantaneous and unnormalised: the sum over the busy threads, in percent of one processor.
struct ProcessCPUReading
{
    double usagePercent = 0;
    int coreCount = 0;

    friend bool operator==(const ProcessCPUReading&, const ProcessCPUReading&) = default;
};

// How every report of `ProcessCPUReading::usagePercent` labels it.
inline constexpr const char* kProcessCPUSemantics = "process_total_percent_unnormalized_instantaneous";

struct ProcessResourceSample
{
    QDateTime capturedAt;
    std::optional<std::int64_t> residentSizeBytes;
    std::optional<std::int64_t> physicalFootprintBytes;
    std::optional<ProcessCPUReading> cpu;

    bool hasMeasurement() const { return residentSizeBytes || physicalFootprintBytes || cpu; }
    // The memory figures only: "resource.resident_size_bytes", "resource.physical_footprint_bytes".
    TelemetryAttributes telemetryAttributes() const;

    friend bool operator==(const ProcessResourceSample&, const ProcessResourceSample&) = default;
};

class ProcessResourceSampling
{
public:
    virtual ~ProcessResourceSampling() = default;
    virtual ProcessResourceSample sample(const QDateTime& capturedAt) = 0;
};

class DefaultProcessResourceSampler final : public ProcessResourceSampling
{
public:
    explicit DefaultProcessResourceSampler(Platform::ProcessInfoSource& process);
    // Over this machine's process information.
    DefaultProcessResourceSampler();

    ProcessResourceSample sample(const QDateTime& capturedAt) override;

private:
    Platform::ProcessInfoSource& m_process;
};

// When the current process started; nothing when the system does not say.
std::optional<QDateTime> readProcessStartTime(Platform::ProcessInfoSource& process);
std::optional<QDateTime> readProcessStartTime();

} // namespace vorela
