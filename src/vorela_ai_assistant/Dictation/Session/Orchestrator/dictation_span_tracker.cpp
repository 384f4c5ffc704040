#include "Dictation/Session/Orchestrator/dictation_span_tracker.h"

#include "Dictation/Session/Orchestrator/dictation_input_devices.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/raw_value.h"

#include <chrono>

namespace vorela {

namespace {

qint64 wholeMilliseconds(fdn::Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// Slow enough to be reported on its own.
constexpr qint64 slowEffectMs = 200;

QString laneText(const EffectLane& lane)
{
    QString kind;
    switch (lane.kind) {
    case EffectLane::Kind::session:
        kind = QStringLiteral("session");
        break;
    case EffectLane::Kind::recorder:
        kind = QStringLiteral("recorder");
        break;
    case EffectLane::Kind::telemetry:
        kind = QStringLiteral("telemetry");
        break;
    case EffectLane::Kind::projection:
        kind = QStringLiteral("projection");
        break;
    case EffectLane::Kind::watchdog:
        kind = QStringLiteral("watchdog");
        break;
    }
    if (lane.id)
        kind += QLatin1Char('(') + lane.id->shortForm() + QLatin1Char(')');
    return kind;
}

} // namespace

DictationSpanTracker::DictationSpanTracker(std::shared_ptr<AppTelemetry> appObservability, const fdn::Clock& clock)
    : m_appObservability(std::move(appObservability))
    , m_clock(clock)
{
}

QString DictationSpanTracker::phaseLabel(const SessionPhase& phase)
{
    static const char* const labels[] = {"idle",     "starting",  "recording", "holdStopPending",
                                         "stopping", "cancelled", "cleaningUp"};
    static_assert(std::size(labels) == std::variant_size_v<SessionPhase::Value>);
    return QLatin1String(labels[phase.value().index()]);
}

TelemetrySpanOutcome DictationSpanTracker::outcomeOf(const DictationIdleContext& terminal)
{
    switch (terminal.kind()) {
    case DictationIdleContext::Kind::error:
        return TelemetrySpanOutcome::failure;
    case DictationIdleContext::Kind::micDisconnected:
    case DictationIdleContext::Kind::secureInputBlocked:
        return TelemetrySpanOutcome::cancelled;
    case DictationIdleContext::Kind::clean:
    case DictationIdleContext::Kind::clipboardFallback:
    case DictationIdleContext::Kind::copyOffer:
    case DictationIdleContext::Kind::noSpeech:
    case DictationIdleContext::Kind::notKept:
    case DictationIdleContext::Kind::partialText:
        break;
    }
    return TelemetrySpanOutcome::success;
}

void DictationSpanTracker::recordPhaseTransition(const SessionPhase& from, const SessionPhase& to, fdn::Duration dwell)
{
    const qint64 ms = wholeMilliseconds(dwell);
    std::optional<SessionID> id = to.sessionID();
    if (!id)
        id = from.sessionID();
    if (!id)
        return;
    SessionMetrics& metrics = m_sessionMetrics[*id];
    ++metrics.phaseTransitionCount;
    if (metrics.slowestPhaseTransitionMs < ms) {
        metrics.slowestPhaseTransitionMs = ms;
        metrics.slowestPhaseTransition = phaseLabel(from) + QStringLiteral("_to_") + phaseLabel(to);
    }
}

void DictationSpanTracker::recordEffect(const SessionEffect& effect, fdn::Duration elapsed)
{
    const qint64 ms = wholeMilliseconds(elapsed);
    const QString name = effect.name();
    const std::optional<SessionID> id = effect.sessionID();
    if (id) {
        SessionMetrics& metrics = m_sessionMetrics[*id];
        ++metrics.effectCount;
        metrics.effectTotalMs += ms;
        if (metrics.slowestEffectMs < ms) {
            metrics.slowestEffectMs = ms;
            metrics.slowestEffectName = name;
        }
    }
    if (ms < slowEffectMs || !m_appObservability)
        return;

    const std::optional<QUuid> sessionId = id ? std::optional<QUuid>(id->rawValue) : std::nullopt;
    TelemetryAttributes attributes{
        {TelemetryAttributeKey("effect.name"), TelemetryValue(name)},
        {TelemetryAttributeKey("effect.lane"), TelemetryValue(laneText(effect.lane()))},
        {TelemetryAttributeKey("effect.preemptive"),
         TelemetryValue(effect.isPreemptive() ? QStringLiteral("true") : QStringLiteral("false"))},
        {TelemetryAttributeKey("effect.elapsedMs"), TelemetryValue(ms)}};
    if (id)
        attributes[TelemetryAttributeKey("session.id")] = TelemetryValue(id->shortForm());
    const ObservabilityScope scope(TelemetryFeatureArea::dictation, sessionId, {}, m_appObservability);
    m_appObservability->track(TelemetryEvent(TelemetryEventName("dictation.effect.executed"), TelemetrySeverity::info,
                                             TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                             TelemetryCardinality::medium, TelemetryFeatureArea::dictation, sessionId,
                                             scope.mergedAttributes(attributes)));
}

void DictationSpanTracker::finishSpan(const std::shared_ptr<ActiveDictationSession>& session,
                                      DictationIdleContext terminal, DictationActivationMode mode, QString engineName,
                                      std::optional<AudioRecordingKit::AudioInputDevice> device)
{
    if (!session)
        return;
    SessionMetrics metrics;
    if (const auto found = m_sessionMetrics.find(SessionID{session->id}); found != m_sessionMetrics.end()) {
        metrics = found->second;
        m_sessionMetrics.erase(found);
    }
    if (!session->span)
        return;

    const TelemetrySpanOutcome outcome = session->spanOutcomeOverride.value_or(outcomeOf(terminal));
    TelemetryAttributes attributes{
        {TelemetryAttributeKey("dictation.mode"), TelemetryValue(rawValue(mode))},
        {TelemetryAttributeKey("dictation.engine"), TelemetryValue(engineName)},
        {TelemetryAttributeKey("dictation.outcome"), TelemetryValue(fdn::rawValue(outcome))},
        {TelemetryAttributeKey("dictation.duration_ms"), TelemetryValue(session->startedAt.msecsTo(m_clock.wallNow()))},
        {TelemetryAttributeKey("dictation.effects.total_count"), TelemetryValue(metrics.effectCount)},
        {TelemetryAttributeKey("dictation.effects.total_ms"), TelemetryValue(metrics.effectTotalMs)},
        {TelemetryAttributeKey("dictation.effects.slowest.name"), TelemetryValue(metrics.slowestEffectName)},
        {TelemetryAttributeKey("dictation.effects.slowest.ms"), TelemetryValue(metrics.slowestEffectMs)},
        {TelemetryAttributeKey("dictation.phases.transitions_count"), TelemetryValue(metrics.phaseTransitionCount)},
        {TelemetryAttributeKey("dictation.phases.slowest.transition"), TelemetryValue(metrics.slowestPhaseTransition)},
        {TelemetryAttributeKey("dictation.phases.slowest.ms"), TelemetryValue(metrics.slowestPhaseTransitionMs)}};
    if (const std::optional<DictationError> error = terminal.dictationError())
        attributes[TelemetryAttributeKey("error.type")] = TelemetryValue(rawValue(*error));
    if (device) {
        for (const auto& [key, value] : inputDeviceTelemetryAttributes(*device))
            attributes[key] = value;
    }
    // Taken off the session first: whatever the end does, the span ends once.
    const std::shared_ptr<TelemetrySpanHandle> span = std::exchange(session->span, nullptr);
    session->spanOutcomeOverride.reset();
    span->end(outcome, attributes);
}

} // namespace vorela
