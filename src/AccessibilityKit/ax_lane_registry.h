// Per-application lanes: every call into another application is a job on that application's
// FIFO lane. Lanes run on one executor (the accessibility bus thread); a job holds its lane
// until its work ends, so calls into one application run one at a time and in order, while a
// hung application holds up only its own lane. A caller gets the job's result or, once its
// time-out passes, nothing.
#pragma once

#include "AccessibilityKit/ax_failure.h"
#include "AccessibilityKit/ax_result_gate.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace AccessibilityKit {

class AXLaneRegistry
{
public:
    template<typename R>
    using Work = std::function<QCoro::Task<R>()>;

    // Lane jobs run on `laneExecutor`, main-thread jobs on `mainExecutor`; deadlines on `clock`.
    AXLaneRegistry(fdn::Executor& laneExecutor, fdn::Executor& mainExecutor, fdn::Clock& clock);
    AXLaneRegistry(const AXLaneRegistry&) = delete;
    AXLaneRegistry& operator=(const AXLaneRegistry&) = delete;

    // The job's result, or nothing once `timeout` (from now) passes. A job whose caller gave up
    // still runs and its result is dropped.
    template<typename R>
    QCoro::Task<std::optional<R>> run(AXCallTarget::Placement placement, fdn::Duration timeout, Work<R> work)
    {
        return start<R>(std::move(placement), timeout, std::move(work), false);
    }

    // For work that changes something: work whose caller already gave up is never started; once
    // started, the caller waits for its real result.
    template<typename R>
    QCoro::Task<std::optional<R>> runMutating(AXCallTarget::Placement placement, fdn::Duration timeout, Work<R> work)
    {
        return start<R>(std::move(placement), timeout, std::move(work), true);
    }

    // A component that stops working with an application lets its lane go.
    void release(const QString& application);

    // Time-outs are clamped to [0, 1,000,000 s].
    static fdn::Duration clampedTimeout(fdn::Duration timeout);

    struct LaneState
    {
        qint64 inFlight = 0;
        bool isReleaseRequested = false;
    };
    std::optional<LaneState> laneState(const QString& application) const;
    // Whether any lane holds a job, waiting or running.
    bool hasJobsInFlight() const;

private:
    using JobStarter = std::function<QCoro::Task<void>()>;
    struct Queue
    {
        std::deque<JobStarter> jobs;
        bool isPumping = false;
    };
    struct Lane
    {
        LaneState state;
        std::shared_ptr<Queue> queue;
    };
    // The lane map with its lock, shared with the jobs in flight: they may outlive the registry.
    struct Shared
    {
        std::mutex mutex;
        QHash<QString, Lane> lanes;
        void leaveLane(const QString& application);
    };

    template<typename R>
    QCoro::Task<std::optional<R>> start(AXCallTarget::Placement placement, fdn::Duration timeout, Work<R> work,
                                        bool abandonsUnstartedWork)
    {
        auto gate = std::make_shared<AXResultGate<R>>();
        const fdn::Deadline deadline = fdn::Deadline::after(clampedTimeout(timeout), m_clock);
        auto expiryBody = [gate, deadline](std::stop_token token) { return expireAt<R>(gate, deadline, token); };
        fdn::TaskHandle<void> expiry = fdn::spawn(m_laneExecutor, std::move(expiryBody));
        JobStarter job = makeJob<R>(placement, gate, std::move(work), abandonsUnstartedWork);
        if (const auto* lane = std::get_if<AXCallTarget::Lane>(&placement))
            enterLane(lane->application, std::move(job));
        else
            fdn::spawn(m_mainExecutor, std::move(job));
        std::optional<R> result = co_await gate->value();
        expiry.cancel();
        co_return result;
    }

    template<typename R>
    static QCoro::Task<void> expireAt(std::shared_ptr<AXResultGate<R>> gate, fdn::Deadline deadline,
                                      std::stop_token token)
    {
        try {
            co_await deadline.clock().sleepUntil(deadline.instant(), token);
        } catch (...) {
            co_return;
        }
        gate->expire();
    }

    template<typename R>
    JobStarter makeJob(AXCallTarget::Placement placement, std::shared_ptr<AXResultGate<R>> gate, Work<R> work,
                       bool abandonsUnstartedWork)
    {
        QString application;
        if (const auto* lane = std::get_if<AXCallTarget::Lane>(&placement))
            application = lane->application;
        const bool onLane = std::holds_alternative<AXCallTarget::Lane>(placement);
        return [shared = m_shared, application, onLane, gate, work, abandonsUnstartedWork]() {
            return runJob<R>(shared, application, onLane, gate, work, abandonsUnstartedWork);
        };
    }

    template<typename R>
    static QCoro::Task<void> runJob(std::shared_ptr<Shared> registry, QString application, bool onLane,
                                    std::shared_ptr<AXResultGate<R>> gate, Work<R> work, bool abandonsUnstartedWork)
    {
        if (abandonsUnstartedWork && !gate->claim()) {
            if (onLane)
                registry->leaveLane(application);
            co_return;
        }
        // Work that fails by throwing answers nothing, as a time-out would; the lane goes on.
        std::optional<R> result;
        try {
            result = co_await work();
        } catch (...) {
            result.reset();
        }
        if (onLane)
            registry->leaveLane(application);
        gate->settle(std::move(result));
    }

    void enterLane(const QString& application, JobStarter job);
    static QCoro::Task<void> pump(std::shared_ptr<Queue> queue, std::shared_ptr<Shared> shared);

    fdn::Executor& m_laneExecutor;
    fdn::Executor& m_mainExecutor;
    fdn::Clock& m_clock;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace AccessibilityKit
