#include "Dictation/Session/Loop/session_core_loop.h"

namespace vorela {

namespace {

// Runs the lane's effects in order; once the lane is closed, what it takes next is dropped. An
// effect that throws after all does not take the lane down with it: the effects behind it (a
// teardown among them) still run.
QCoro::Task<void> drainLane(std::shared_ptr<const EffectLaneDispatcher::Execute> execute,
                            fdn::AsyncStream<SessionEffect> stream, std::stop_token token)
{
    while (auto effect = co_await stream.next(token)) {
        if (token.stop_requested())
            break;
        SessionEffect next = std::move(*effect);
        try {
            auto work = (*execute)(std::move(next));
            co_await std::move(work);
        } catch (...) {
        }
    }
}

QCoro::Task<void> runThrough(std::weak_ptr<SessionEffectRunning> runner, SessionEffect effect)
{
    // Held for the whole effect: the runner may lose its last other owner while it waits.
    const std::shared_ptr<SessionEffectRunning> held = runner.lock();
    if (!held)
        co_return;
    co_await held->runEffect(std::move(effect));
}

QCoro::Task<void> runAlone(std::shared_ptr<const EffectLaneDispatcher::Execute> execute,
                           std::shared_ptr<const SessionEffect> effect)
{
    SessionEffect copy = *effect;
    auto work = (*execute)(std::move(copy));
    co_await std::move(work);
}

} // namespace

EffectLaneDispatcher::EffectLaneDispatcher(std::weak_ptr<SessionEffectRunning> runner)
    : EffectLaneDispatcher(
        Execute([runner = std::move(runner)](SessionEffect effect) { return runThrough(runner, std::move(effect)); }))
{
}

EffectLaneDispatcher::EffectLaneDispatcher(Execute execute)
    : m_execute(std::make_shared<const Execute>(std::move(execute)))
{
}

EffectLaneDispatcher::~EffectLaneDispatcher()
{
    for (auto& [lane, continuation] : m_laneContinuations)
        continuation.finish();
    for (auto& [lane, task] : m_laneTasks)
        task.cancel();
}

fdn::StreamContinuation<SessionEffect> EffectLaneDispatcher::continuation(const EffectLane& lane)
{
    if (auto open = m_laneContinuations.find(lane); open != m_laneContinuations.end())
        return open->second;
    auto [stream, writer] = fdn::makeStream<SessionEffect>(fdn::Buffering::unbounded());
    m_laneContinuations.emplace(lane, writer);
    // Spawned, never run inline: an effect must not start inside the `send` that emitted it.
    auto body = [execute = m_execute, reader = std::move(stream)](std::stop_token token) mutable {
        return drainLane(execute, std::move(reader), std::move(token));
    };
    m_laneTasks.emplace(lane, fdn::spawn(fdn::mainExecutor(), std::move(body)));
    return writer;
}

void EffectLaneDispatcher::closeLane(const EffectLane& lane)
{
    if (auto open = m_laneContinuations.find(lane); open != m_laneContinuations.end()) {
        open->second.finish();
        m_laneContinuations.erase(open);
    }
    if (auto task = m_laneTasks.find(lane); task != m_laneTasks.end()) {
        task->second.cancel();
        m_laneTasks.erase(task);
    }
}

void EffectLaneDispatcher::dispatch(SessionEffect effect)
{
    const EffectLane lane = effect.lane();
    if (!effect.isPreemptive()) {
        continuation(lane).yield(std::move(effect));
        return;
    }
    closeLane(lane);
    auto held = std::make_shared<const SessionEffect>(std::move(effect));
    auto body = [execute = m_execute, held] { return runAlone(execute, held); };
    fdn::spawn(fdn::mainExecutor(), std::move(body));
}

std::vector<EffectLane> EffectLaneDispatcher::openLanes() const
{
    std::vector<EffectLane> lanes;
    for (const auto& [lane, continuation] : m_laneContinuations)
        lanes.push_back(lane);
    return lanes;
}

std::shared_ptr<SessionCoreLoop> SessionCoreLoop::create(SessionPhase phase,
                                                         std::shared_ptr<EffectLaneDispatcher> dispatcher,
                                                         PhaseChange onPhaseChange)
{
    auto* loop = new SessionCoreLoop(std::move(phase), std::move(dispatcher), std::move(onPhaseChange));
    return std::shared_ptr<SessionCoreLoop>(loop, [](SessionCoreLoop* released) {
        fdn::Executor& main = fdn::mainExecutor();
        if (main.isCurrent()) {
            delete released;
            return;
        }
        main.post([released] { delete released; });
    });
}

std::shared_ptr<SessionCoreLoop> SessionCoreLoop::create(SessionPhase phase,
                                                         std::shared_ptr<EffectLaneDispatcher> dispatcher,
                                                         std::weak_ptr<SessionPhaseObserving> observer)
{
    return create(
        std::move(phase), std::move(dispatcher),
        [observer = std::move(observer)](const SessionPhase& next, const std::vector<SessionEffect>& effects) {
        if (const auto held = observer.lock())
            held->phaseChanged(next, effects);
        });
}

SessionCoreLoop::SessionCoreLoop(SessionPhase phase, std::shared_ptr<EffectLaneDispatcher> dispatcher,
                                 PhaseChange onPhaseChange)
    : m_phase(std::move(phase))
    , m_dispatcher(std::move(dispatcher))
    , m_onPhaseChange(std::move(onPhaseChange))
{
}

void SessionCoreLoop::send(SessionEvent event)
{
    if (m_eventObserver)
        m_eventObserver(event);
    m_pending.push_back(std::move(event));
    if (m_isProcessing)
        return;
    m_isProcessing = true;
    while (!m_pending.empty()) {
        SessionEvent next = std::move(m_pending.front());
        m_pending.pop_front();
        process(next);
    }
    m_isProcessing = false;
}

void SessionCoreLoop::process(const SessionEvent& event)
{
    ReducerResult result = SessionReducer::reduce(m_phase, event);
    if (result.ignoredReason)
        return;
    m_phase = result.phase;
    if (m_onPhaseChange)
        m_onPhaseChange(m_phase, result.effects);
    for (auto& effect : result.effects)
        m_dispatcher->dispatch(std::move(effect));
}

} // namespace vorela
