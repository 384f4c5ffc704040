#include "Home/active_dictation_service_adapter.h"

#include "Foundation/clock.h"
#include "Foundation/errors.h"

#include <QLocale>
#include <QTime>

namespace vorela {

using HomeFlow::ActiveDictationMode;
using HomeFlow::ActiveDictationPhase;
using HomeFlow::ActiveDictationSnapshot;
using Case = DictationState::Case;
using IdleKind = DictationIdleContext::Kind;

namespace {

// The time of day only, in the user's locale ("9:41 AM").
QString sessionTime()
{
    return QLocale().toString(QTime::currentTime(), QLocale::ShortFormat);
}

} // namespace

ActiveDictationServiceAdapter::ActiveDictationServiceAdapter(std::shared_ptr<HomeDictationControls> coordinator,
                                                             fdn::Clock& clock)
    : m_coordinator(std::move(coordinator))
    , m_clock(clock)
{
    QObject::connect(&m_coordinator->observedState(), &DictationObservableState::audioLevelChanged, this,
                     &ActiveDictationServiceAdapter::audioLevelChanged);
    // Subscribed before the task starts, so no event after creation is missed.
    auto events = m_coordinator->stateEvents();
    const std::weak_ptr<bool> alive = m_alive;
    m_observationTask = fdn::spawn(
        fdn::mainExecutor(),
        [this, alive, events = std::move(events)](std::stop_token stop) mutable -> QCoro::Task<void> {
            while (auto event = co_await events.next(stop)) {
                if (stop.stop_requested() || alive.expired())
                    co_return;
                handle(*event);
            }
        });
}

ActiveDictationServiceAdapter::~ActiveDictationServiceAdapter()
{
    m_alive.reset();
    m_observationTask.cancel();
    m_dismissTask.cancel();
}

float ActiveDictationServiceAdapter::audioLevel() const
{
    return m_coordinator->observedState().audioLevel();
}

fdn::AsyncStream<std::optional<ActiveDictationSnapshot>> ActiveDictationServiceAdapter::snapshotUpdates()
{
    return m_broadcaster.subscribe();
}

QCoro::Task<void> ActiveDictationServiceAdapter::undoCancellation()
{
    co_await m_coordinator->undoCancellation();
}

QCoro::Task<void> ActiveDictationServiceAdapter::endDictation()
{
    switch (m_coordinator->observedState().state().stateCase()) {
    case Case::recording:
        co_await m_coordinator->stopTranscribeOnly();
        break;
    case Case::transcribing:
    case Case::inserting:
        m_coordinator->cancelDictation();
        break;
    default:
        break;
    }
}

void ActiveDictationServiceAdapter::clearSucceededCard()
{
    m_dismissTask.cancel();
    m_dismissTask = {};
    m_currentSnapshot.reset();
    m_broadcaster.send(std::nullopt);
}

void ActiveDictationServiceAdapter::handle(const DictationStateEvent& event)
{
    m_dismissTask.cancel();
    m_dismissTask = {};
    m_currentSnapshot = map(event);
    m_broadcaster.send(m_currentSnapshot);
    if (!m_currentSnapshot) {
        m_previousWasActive = false;
    } else if (m_currentSnapshot->phase.is(ActiveDictationPhase::Simple::failed)) {
        m_previousWasActive = false;
        startDismissTimer();
    } else {
        m_previousWasActive = !m_currentSnapshot->phase.transcription();
    }
}

std::optional<ActiveDictationSnapshot> ActiveDictationServiceAdapter::map(const DictationStateEvent& event)
{
    const Case state = event.state.stateCase();
    if (state == Case::recording && !m_previousWasActive)
        m_sessionFormattedTime = sessionTime();
    const std::optional<QString>& last = event.snapshot.lastTranscription;
    std::optional<ActiveDictationPhase> phase;
    std::optional<QString> partial;
    switch (state) {
    case Case::recording:
        phase = ActiveDictationPhase::dictating();
        partial = last;
        break;
    case Case::transcribing:
    case Case::inserting:
        phase = ActiveDictationPhase::processing();
        partial = last;
        break;
    case Case::cancelled:
        phase = ActiveDictationPhase::cancelled();
        partial = last;
        break;
    case Case::idle: {
        if (!m_previousWasActive)
            return std::nullopt;
        const IdleKind reason = event.state.idleContext().kind();
        if (reason == IdleKind::error || reason == IdleKind::micDisconnected || reason == IdleKind::secureInputBlocked)
            phase = ActiveDictationPhase::failed();
        else if (last)
            phase = ActiveDictationPhase::succeeded(*last);
        else if (reason == IdleKind::noSpeech)
            phase = ActiveDictationPhase::succeeded(QString());
        else
            return std::nullopt;
        break;
    }
    }
    return ActiveDictationSnapshot{*phase,
                                   event.snapshot.appName,
                                   event.snapshot.bundleId,
                                   partial,
                                   m_sessionFormattedTime,
                                   event.snapshot.activationMode == DictationActivationMode::handsFree
                                       ? ActiveDictationMode::handsFree
                                       : ActiveDictationMode::hold};
}

void ActiveDictationServiceAdapter::startDismissTimer()
{
    const std::weak_ptr<bool> alive = m_alive;
    m_dismissTask = fdn::spawn(fdn::mainExecutor(), [this, alive](std::stop_token stop) -> QCoro::Task<void> {
        bool woke = true;
        try {
            co_await m_clock.sleep(failedCardDuration, stop);
        } catch (const fdn::CancellationError&) {
            woke = false;
        }
        if (!woke || stop.stop_requested() || alive.expired())
            co_return;
        m_currentSnapshot.reset();
        m_broadcaster.send(std::nullopt);
    });
}

} // namespace vorela
