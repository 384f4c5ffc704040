#include "Education/education_coordinator.h"

#include "Dictation/Pill/dictation_pill_service.h"

#include "Foundation/executor.h"

namespace vorela {

using Event = EducationCoordinator::EducationEvent;

QString educationEventName(Event event)
{
    switch (event) {
    case Event::xTapped:
        return QStringLiteral("xTapped");
    case Event::escPressed:
        return QStringLiteral("escPressed");
    case Event::timeoutFired:
        return QStringLiteral("timeoutFired");
    case Event::dictationStarted:
        return QStringLiteral("dictationStarted");
    case Event::dictationFinished:
        return QStringLiteral("dictationFinished");
    }
    return {};
}

std::optional<std::chrono::seconds> EducationCoordinator::timeout(EducationStep step)
{
    switch (step) {
    case EducationStep::pillHighlight:
    case EducationStep::suggestDictation:
    case EducationStep::ready:
        return std::chrono::seconds(15);
    case EducationStep::suggestApp:
        return std::chrono::seconds(5);
    case EducationStep::dictationWait:
    case EducationStep::finished:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<EducationStep> EducationCoordinator::transition(EducationStep step, Event event)
{
    using S = EducationStep;
    if (step == S::finished)
        return std::nullopt;
    if (event == Event::escPressed)
        return S::finished;
    switch (step) {
    case S::pillHighlight:
    case S::suggestApp:
        if (event == Event::xTapped || event == Event::timeoutFired)
            return step == S::pillHighlight ? S::suggestApp : S::suggestDictation;
        if (event == Event::dictationStarted)
            return S::finished;
        return std::nullopt;
    case S::suggestDictation:
        if (event == Event::xTapped)
            return S::ready;
        // The closing card says the user is ready: without a dictation, waiting ends the guide quietly.
        if (event == Event::timeoutFired)
            return S::finished;
        if (event == Event::dictationStarted)
            return S::dictationWait;
        return std::nullopt;
    case S::dictationWait:
        return event == Event::dictationFinished ? std::optional(S::ready) : std::nullopt;
    case S::ready:
        return event == Event::xTapped || event == Event::timeoutFired ? std::optional(S::finished) : std::nullopt;
    case S::finished:
        return std::nullopt;
    }
    return std::nullopt;
}

EducationCoordinator::EducationCoordinator(std::shared_ptr<PillEducationControlProtocol> pill,
                                           std::shared_ptr<EducationDictationMonitorProtocol> dictationMonitor,
                                           std::shared_ptr<EducationAnalyticsTracking> tracker, fdn::Clock* clock)
    : m_pill(std::move(pill))
    , m_dictationMonitor(std::move(dictationMonitor))
    , m_tracker(std::move(tracker))
    , m_clock(clock ? *clock : fdn::defaultClock())
{
}

EducationCoordinator::~EducationCoordinator()
{
    m_runTask.cancel();
    m_timer.cancel();
    m_forwarder.cancel();
}

fdn::AsyncStream<EducationStep> EducationCoordinator::start()
{
    auto [stream, continuation] = fdn::makeStream<EducationStep>(fdn::Buffering::unbounded());
    if (m_runTask.isValid()) {
        continuation.finish();
        return std::move(stream);
    }
    m_stepContinuation = continuation;
    const std::weak_ptr<EducationCoordinator> weak = weak_from_this();
    auto body = [weak](std::stop_token token) -> QCoro::Task<void> {
        // Not held while it runs: the run holds its coordinator weakly.
        std::optional<QCoro::Task<void>> running;
        if (const auto self = weak.lock())
            running.emplace(self->run(token));
        if (running)
            co_await std::move(*running);
    };
    m_runTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
    return std::move(stream);
}

QCoro::Task<void> EducationCoordinator::run(std::stop_token token)
{
    // Held only by the task that started it: the coordinator's owner may drop it meanwhile.
    const std::weak_ptr<EducationCoordinator> weak = weak_from_this();
    m_pill->setPillModeOverride(DictationFlow::DictationPillMode::showAlways);
    m_pill->setEducationMode(true);
    m_logger.info("Education flow starting");
    m_tracker->trackStarted(EducationStep::pillHighlight);

    auto [events, continuation] = fdn::makeStream<Event>(fdn::Buffering::unbounded());
    m_eventContinuation = continuation;
    auto forward = [monitorEvents = m_dictationMonitor->events(),
                    continuation](std::stop_token forwardToken) mutable -> QCoro::Task<void> {
        while (auto event = co_await monitorEvents.next(forwardToken)) {
            continuation.yield(*event == EducationDictationEvent::started ? Event::dictationStarted
                                                                          : Event::dictationFinished);
        }
    };
    m_forwarder = fdn::spawn(fdn::mainExecutor(), std::move(forward));

    enter(EducationStep::pillHighlight);
    m_tracker->trackTooltipShown(EducationStep::pillHighlight);
    startTimer(EducationStep::pillHighlight);

    while (!token.stop_requested()) {
        std::optional<Event> event = co_await events.next(token);
        const auto self = weak.lock();
        if (!self || !event || token.stop_requested())
            break;
        const EducationStep from = m_currentStep;
        const std::optional<EducationStep> to = transition(from, *event);
        if (!to)
            continue;
        m_logger.info(QStringLiteral("Transition: %1 + %2 → %3")
                          .arg(educationStepName(from), educationEventName(*event), educationStepName(*to)));
        reportTransition(from, *event, *to);
        m_timer.cancel();
        m_timer = {};
        enter(*to);
        if (*to == EducationStep::suggestApp || *to == EducationStep::suggestDictation || *to == EducationStep::ready)
            m_tracker->trackTooltipShown(*to);
        if (*to == EducationStep::finished)
            break;
        startTimer(*to);
    }
    if (weak.lock())
        cleanUp(token.stop_requested());
}

void EducationCoordinator::enter(EducationStep step)
{
    m_currentStep = step;
    if (m_stepContinuation)
        m_stepContinuation->yield(step);
}

void EducationCoordinator::startTimer(EducationStep step)
{
    const std::optional<std::chrono::seconds> limit = timeout(step);
    if (!limit)
        return;
    const std::weak_ptr<EducationCoordinator> weak = weak_from_this();
    fdn::Clock* clock = &m_clock;
    auto body = [weak, clock, limit = *limit](std::stop_token token) -> QCoro::Task<void> {
        try {
            co_await clock->sleepContinuous(limit, token);
        } catch (const fdn::CancellationError&) {
        }
        if (token.stop_requested())
            co_return;
        const auto self = weak.lock();
        if (self && self->m_eventContinuation)
            self->m_eventContinuation->yield(Event::timeoutFired);
    };
    m_timer = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

void EducationCoordinator::reportTransition(EducationStep from, Event event, EducationStep to)
{
    if (event == Event::escPressed) {
        m_tracker->trackCancelled(from);
        return;
    }
    if (event == Event::xTapped && from == EducationStep::pillHighlight) {
        m_tracker->trackClosePressed(from);
        return;
    }
    if (event == Event::dictationStarted && from == EducationStep::suggestDictation) {
        m_tracker->trackHotkeyPressed();
        return;
    }
    if (event == Event::dictationStarted) {
        m_tracker->trackHotkeyPressed();
        m_tracker->trackCompleted();
        return;
    }
    if (event == Event::dictationFinished) {
        m_tracker->trackDictationFinished();
        return;
    }
    if (from == EducationStep::ready && to == EducationStep::finished)
        m_tracker->trackCompleted();
}

void EducationCoordinator::send(Event event)
{
    if (m_eventContinuation)
        m_eventContinuation->yield(event);
}

void EducationCoordinator::leaveEducationMode()
{
    m_pill->setEducationMode(false);
    m_pill->setPillModeOverride(std::nullopt);
}

void EducationCoordinator::cleanUp(bool cancelled)
{
    if (std::exchange(m_cleanedUp, true))
        return;
    m_timer.cancel();
    m_forwarder.cancel();
    if (m_eventContinuation)
        m_eventContinuation->finish();
    m_eventContinuation.reset();
    if (!cancelled)
        leaveEducationMode();
    if (m_stepContinuation)
        m_stepContinuation->finish();
    m_stepContinuation.reset();
    if (!cancelled) {
        if (const std::function<void()> finished = onFinished)
            finished();
    }
    m_logger.info("Education flow finished");
}

void EducationCoordinator::stop()
{
    if (m_currentStep != EducationStep::finished)
        m_tracker->trackCancelled(m_currentStep);
    m_runTask.cancel();
    leaveEducationMode();
    if (m_eventContinuation)
        m_eventContinuation->finish();
    m_eventContinuation.reset();
    if (m_stepContinuation)
        m_stepContinuation->finish();
    m_stepContinuation.reset();
    m_timer.cancel();
    m_forwarder.cancel();
}

} // namespace vorela
