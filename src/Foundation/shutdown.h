#pragma once
// The ordered end of the process's long-lived work: each service or process-wide object with
// work in flight adds one step (its async shutdown, which cancels that work and awaits it), and
// the application awaits the whole sequence once at termination, like the plug-ins' stops.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace fdn {

// Earlier stages stop first: what produces records stops before what carries them away.
enum class ShutdownStage {
    features, // feature services and their periodic work
    telemetry, // the telemetry service's flushes
    logForwarding, // log records on their way to the crash-reporting service
    crashReporting, // crash-reporting clients and their transports
    platform, // platform objects the others used (keyboard layout, ...)
};

class ShutdownSequence
{
public:
    using Step = std::function<QCoro::Task<void>()>;

    ShutdownSequence() = default;
    ShutdownSequence(const ShutdownSequence&) = delete;
    ShutdownSequence& operator=(const ShutdownSequence&) = delete;

    // The process's sequence; never destroyed. Process-wide objects add themselves when made,
    // the composition root adds the services it made.
    static ShutdownSequence& process();

    // Thread-safe. A step runs once; `name` appears in the log when it fails.
    void add(ShutdownStage stage, QString name, Step step);

    // Awaits the steps one at a time: by stage, and within a stage the one added last first
    // (as objects are destroyed). A step added while the sequence runs still runs. A step that
    // throws is logged and the next one runs. Continues on the caller's executor.
    QCoro::Task<void> run();

    // The names of the steps not run yet, in the order run() would take them.
    QStringList pendingSteps() const;

private:
    struct Entry
    {
        ShutdownStage stage = ShutdownStage::features;
        std::uint64_t order = 0;
        QString name;
        Step step;
    };
    // Removes and returns the next step; false when none is left.
    bool takeNext(Entry& next);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::uint64_t m_added = 0;
};

} // namespace fdn
