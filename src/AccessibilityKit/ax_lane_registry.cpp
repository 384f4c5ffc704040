#include "AccessibilityKit/ax_lane_registry.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace AccessibilityKit {

AXLaneRegistry::AXLaneRegistry(fdn::Executor& laneExecutor, fdn::Executor& mainExecutor, fdn::Clock& clock)
    : m_laneExecutor(laneExecutor)
    , m_mainExecutor(mainExecutor)
    , m_clock(clock)
{
}

fdn::Duration AXLaneRegistry::clampedTimeout(fdn::Duration timeout)
{
    constexpr fdn::Duration longest = std::chrono::seconds(1'000'000);
    return std::clamp(timeout, fdn::Duration::zero(), longest);
}

void AXLaneRegistry::enterLane(const QString& application, JobStarter job)
{
    std::shared_ptr<Queue> toPump;
    {
        std::lock_guard lock(m_shared->mutex);
        Lane& lane = m_shared->lanes[application];
        if (!lane.queue)
            lane.queue = std::make_shared<Queue>();
        if (lane.state.inFlight == std::numeric_limits<qint64>::max())
            qFatal("accessibility lane count overflow");
        ++lane.state.inFlight;
        lane.state.isReleaseRequested = false;
        lane.queue->jobs.push_back(std::move(job));
        if (!lane.queue->isPumping) {
            lane.queue->isPumping = true;
            toPump = lane.queue;
        }
    }
    if (toPump) {
        auto body = [toPump, shared = m_shared]() { return pump(toPump, shared); };
        fdn::spawn(m_laneExecutor, std::move(body));
    }
}

void AXLaneRegistry::Shared::leaveLane(const QString& application)
{
    std::lock_guard lock(mutex);
    const auto it = lanes.find(application);
    if (it == lanes.end())
        return;
    if (it->state.inFlight == std::numeric_limits<qint64>::min())
        qFatal("accessibility lane count underflow");
    --it->state.inFlight;
    if (it->state.inFlight <= 0 && it->state.isReleaseRequested)
        lanes.erase(it);
}

void AXLaneRegistry::release(const QString& application)
{
    std::lock_guard lock(m_shared->mutex);
    const auto it = m_shared->lanes.find(application);
    if (it == m_shared->lanes.end())
        return;
    if (it->state.inFlight <= 0)
        m_shared->lanes.erase(it);
    else
        it->state.isReleaseRequested = true;
}

std::optional<AXLaneRegistry::LaneState> AXLaneRegistry::laneState(const QString& application) const
{
    std::lock_guard lock(m_shared->mutex);
    const auto it = m_shared->lanes.constFind(application);
    if (it == m_shared->lanes.constEnd())
        return std::nullopt;
    return it->state;
}

bool AXLaneRegistry::hasJobsInFlight() const
{
    std::lock_guard lock(m_shared->mutex);
    return std::any_of(m_shared->lanes.cbegin(), m_shared->lanes.cend(),
                       [](const Lane& lane) { return lane.state.inFlight > 0; });
}

// Runs a lane's jobs one after the other; a dropped lane's queue still runs what it holds.
QCoro::Task<void> AXLaneRegistry::pump(std::shared_ptr<Queue> queue, std::shared_ptr<Shared> shared)
{
    while (true) {
        JobStarter job;
        {
            std::lock_guard lock(shared->mutex);
            if (queue->jobs.empty()) {
                queue->isPumping = false;
                break;
            }
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        co_await job();
    }
}

} // namespace AccessibilityKit
