#pragma once

// What the program may learn about its own process and the machine it runs on: the task's
// threads with their recent CPU use, memory figures, the process start time, the processor
// count, the uptime clock, the hardware model and the operating-system version. Every figure may
// be missing on its own; nothing here throws.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace Platform {

// One thread as the sampler sees it.
struct ThreadBasicInfo
{
    // Recent CPU use of the thread, scaled so that 1000 is one fully busy processor.
    std::int64_t cpuUsage = 0;
    // An idle thread counts as read but adds nothing to the process's CPU use.
    bool idle = false;

    friend bool operator==(const ThreadBasicInfo&, const ThreadBasicInfo&) = default;
};

struct OperatingSystemVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};

class ProcessInfoSource
{
public:
    virtual ~ProcessInfoSource() = default;

    // The task's threads in listing order. nullopt when the list cannot be read at all; an
    // entry is nullopt when that one thread could not be read (it may have ended meanwhile).
    virtual std::optional<std::vector<std::optional<ThreadBasicInfo>>> taskThreads() = 0;
    virtual std::optional<std::int64_t> residentSizeBytes() = 0;
    // Memory charged to the process alone: private resident pages plus what is swapped out.
    virtual std::optional<std::int64_t> physicalFootprintBytes() = 0;
    // Seconds since 1970-01-01T00:00:00Z at which the process started.
    virtual std::optional<double> processStartTime() = 0;
    virtual int processorCount() = 0;
    // Seconds on a monotonic clock that stops while the system sleeps.
    virtual double systemUptimeSeconds() = 0;
    // The raw bytes of the machine's model name; empty when the system names none.
    virtual QByteArray hardwareModel() = 0;
    virtual OperatingSystemVersion operatingSystemVersion() = 0;
};

// The source of the running process on this machine (shared; safe from any thread).
ProcessInfoSource& systemProcessInfo();

} // namespace Platform
