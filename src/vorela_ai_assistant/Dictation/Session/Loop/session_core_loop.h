#pragma once
// The single owner of the dictation session phase: every event goes through `send`, is reduced
// against the current phase, reported to the phase observer, and its effects are handed to serial
// lanes that run them through the effect runner. The observer and the runner sit in higher
// folders (the orchestrator, the executors) and are reached only through the two contracts
// below. Main thread only.

#include "Dictation/Session/Loop/session_reducer.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

namespace vorela {

// What carries out the loop's effects: the executors implement it.
class SessionEffectRunning
{
public:
    virtual ~SessionEffectRunning() = default;
    // One effect on the main thread; never fails (trouble comes back as events).
    virtual QCoro::Task<void> runEffect(SessionEffect effect) = 0;
};

// Told of each accepted event's new phase with its effects, before the effects are handed out:
// the orchestrator implements it.
class SessionPhaseObserving
{
public:
    virtual ~SessionPhaseObserving() = default;
    virtual void phaseChanged(const SessionPhase& phase, const std::vector<SessionEffect>& effects) = 0;
};

// Runs effects one at a time per lane, in the order they were handed in; lanes interleave.
class EffectLaneDispatcher
{
public:
    // Carries out one effect on the main thread; never fails (trouble comes back as events).
    using Execute = std::function<QCoro::Task<void>(SessionEffect)>;

    // Each effect goes to the runner while it lives; once it is gone, effects are dropped.
    explicit EffectLaneDispatcher(std::weak_ptr<SessionEffectRunning> runner);
    explicit EffectLaneDispatcher(Execute execute);
    // Finishes every lane and cancels its task: effects still buffered never run.
    ~EffectLaneDispatcher();
    EffectLaneDispatcher(const EffectLaneDispatcher&) = delete;
    EffectLaneDispatcher& operator=(const EffectLaneDispatcher&) = delete;

    // The writing end of the lane, opening it first when it is not open.
    fdn::StreamContinuation<SessionEffect> continuation(const EffectLane& lane);
    // Drops the effects still queued on the lane and asks its task to stop; the effect running
    // there goes on to its end. Nothing happens for a lane that is not open.
    void closeLane(const EffectLane& lane);
    // A preemptive effect closes its lane and runs at once in a task of its own; any other
    // effect is queued on its lane.
    void dispatch(SessionEffect effect);

    bool isOpen(const EffectLane& lane) const { return m_laneContinuations.contains(lane); }
    std::vector<EffectLane> openLanes() const;

private:
    std::shared_ptr<const Execute> m_execute;
    std::unordered_map<EffectLane, fdn::StreamContinuation<SessionEffect>, EffectLaneHash> m_laneContinuations;
    std::unordered_map<EffectLane, fdn::TaskHandle<void>, EffectLaneHash> m_laneTasks;
};

class SessionCoreLoop
{
public:
    using PhaseChange = std::function<void(const SessionPhase&, const std::vector<SessionEffect>&)>;
    // Sees every event handed to `send`, whether it is then reduced or ignored.
    using EventObserver = std::function<void(const SessionEvent&)>;

    // The loop is always destroyed on the main thread, wherever its last reference goes.
    static std::shared_ptr<SessionCoreLoop> create(SessionPhase phase, std::shared_ptr<EffectLaneDispatcher> dispatcher,
                                                   PhaseChange onPhaseChange);
    // The observer is told while it lives.
    static std::shared_ptr<SessionCoreLoop> create(SessionPhase phase, std::shared_ptr<EffectLaneDispatcher> dispatcher,
                                                   std::weak_ptr<SessionPhaseObserving> observer);

    // Never fails. Re-entrant calls (from the phase-change handler) only queue: the queued event
    // is reduced once every effect of the current one has been handed out.
    void send(SessionEvent event);
    // For diagnostics and tests; called inside `send`, before the event is queued.
    void setEventObserver(EventObserver observer) { m_eventObserver = std::move(observer); }

    const SessionPhase& phase() const { return m_phase; }
    bool isProcessing() const { return m_isProcessing; }
    const std::shared_ptr<EffectLaneDispatcher>& dispatcher() const { return m_dispatcher; }

private:
    SessionCoreLoop(SessionPhase phase, std::shared_ptr<EffectLaneDispatcher> dispatcher, PhaseChange onPhaseChange);
    void process(const SessionEvent& event);

    SessionPhase m_phase;
    std::shared_ptr<EffectLaneDispatcher> m_dispatcher;
    PhaseChange m_onPhaseChange;
    EventObserver m_eventObserver;
    bool m_isProcessing = false;
    std::deque<SessionEvent> m_pending;
};

} // namespace vorela
