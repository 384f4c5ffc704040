#pragma once
// The ordered end of the process's long-lived work: each service or process-wide object with
// work in flight adds one step (its async shutdown, which cancels that work and awaits it), and
// the application awaits the whole sequence once at termination, like the plug-ins' stops.
#include "Foundation/clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
    databases, // the files every stage before may have written: copied whole into their main files, closed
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
    // throws is logged and the next one runs. A step still running after stepBound is logged and
    // left to end on its own. Continues on the caller's executor.
    QCoro::Task<void> run(Clock& clock = defaultClock());

    static constexpr std::chrono::seconds stepBound{2};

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

// Work a quit waits for, counted: each piece holds a Mark while under way, and ended() returns
// once none is left. Thread-safe.
class WorkUnderWay
{
public:
    class Mark
    {
    public:
        ~Mark();
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        friend class WorkUnderWay;
        struct State;
        explicit Mark(std::shared_ptr<State> state);
        std::shared_ptr<State> m_state;
    };

    WorkUnderWay();
    Mark mark() { return Mark(m_state); }
    // Continues on the caller's executor.
    QCoro::Task<void> ended();

private:
    std::shared_ptr<Mark::State> m_state;
};

namespace detail {
template<typename T>
QCoro::Task<void> runWhileAlive(std::weak_ptr<T> object, QCoro::Task<void> (T::*step)())
{
    if (const std::shared_ptr<T> live = object.lock())
        co_await (live.get()->*step)();
}
} // namespace detail

// A step that runs `step` on `object` if it still lives: the sequence, never destroyed, holds it
// only weakly.
template<typename T>
ShutdownSequence::Step stepWhileAlive(const std::shared_ptr<T>& object, QCoro::Task<void> (T::*step)())
{
    return [object = std::weak_ptr<T>(object), step]() { return detail::runWhileAlive(object, step); };
}

} // namespace fdn
