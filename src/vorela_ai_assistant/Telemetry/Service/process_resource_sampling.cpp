#include "Telemetry/Service/process_resource_sampling.h"

#include "Platform/ProcessInfo/process_info_source.h"

#include <cmath>

namespace vorela {

TelemetryAttributes ProcessResourceSample::telemetryAttributes() const
{
    TelemetryAttributes attributes;
    if (residentSizeBytes)
        attributes.emplace(TelemetryAttributeKey("resource.resident_size_bytes"), TelemetryValue(*residentSizeBytes));
    if (physicalFootprintBytes)
        attributes.emplace(TelemetryAttributeKey("resource.physical_footprint_bytes"),
                           TelemetryValue(*physicalFootprintBytes));
    return attributes;
}

DefaultProcessResourceSampler::DefaultProcessResourceSampler(Platform::ProcessInfoSource& process) : m_process(process)
{
}

DefaultProcessResourceSampler::DefaultProcessResourceSampler()
    : DefaultProcessResourceSampler(Platform::systemProcessInfo())
{
}

ProcessResourceSample DefaultProcessResourceSampler::sample(const QDateTime& capturedAt)
{
    ProcessResourceSample sample;
    sample.capturedAt = capturedAt;

    if (const auto threads = m_process.taskThreads(); threads && !threads->empty()) {
        double total = 0;
        int read = 0;
        for (const auto& thread : *threads) {
            if (!thread)
                continue;
            ++read;
            if (!thread->idle)
                total += double(thread->cpuUsage) / 1000.0 * 100.0;
        }
        if (read > 0)
            sample.cpu = ProcessCPUReading{total, m_process.processorCount()};
    }
    sample.residentSizeBytes = m_process.residentSizeBytes();
    sample.physicalFootprintBytes = m_process.physicalFootprintBytes();
    return sample;
}

std::optional<QDateTime> readProcessStartTime(Platform::ProcessInfoSource& process)
{
    const auto seconds = process.processStartTime();
    if (!seconds || !(*seconds > 0))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000.0)), Qt::UTC);
}

std::optional<QDateTime> readProcessStartTime()
{
    return readProcessStartTime(Platform::systemProcessInfo());
}

} // namespace vorela
