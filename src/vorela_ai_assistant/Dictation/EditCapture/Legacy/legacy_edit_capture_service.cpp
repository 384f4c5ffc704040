#include "Dictation/EditCapture/Legacy/legacy_edit_capture_service.h"

#include "Dictation/EditCapture/Baseline/canonical_text.h"

#include "Foundation/clock.h"
#include "Foundation/errors.h"

#include <algorithm>
#include <chrono>

namespace vorela {

using AccessibilityKit::DictationAXFieldValue;
using AccessibilityKit::DictationAXFieldValueUnavailability;

std::shared_ptr<LegacyEditCaptureService> LegacyEditCaptureService::create(Dependencies dependencies)
{
    if (!dependencies.logger)
        dependencies.logger = std::shared_ptr<const fdn::Logger>(&legacyEditCaptureLog(), [](const fdn::Logger*) {});
    return std::shared_ptr<LegacyEditCaptureService>(new LegacyEditCaptureService(std::move(dependencies)));
}

LegacyEditCaptureService::LegacyEditCaptureService(Dependencies dependencies) : m_dependencies(std::move(dependencies))
{
}

LegacyEditCaptureService::~LegacyEditCaptureService()
{
    // No session outlives its service: the observers and their tree sessions end here.
    if (m_pendingArmTask)
        m_pendingArmTask->cancel();
    for (const auto& session : m_sessions)
        session->stop();
}

fdn::AsyncStream<LegacyEditCapture> LegacyEditCaptureService::captures()
{
    if (m_continuation)
        m_continuation->finish();
    auto [stream, continuation] = fdn::makeStream<EditCapture>();
    m_continuation = std::move(continuation);
    return std::move(stream);
}

fdn::AsyncStream<LegacyLiveEdit> LegacyEditCaptureService::liveEdits()
{
    if (m_liveContinuation)
        m_liveContinuation->finish();
    auto [stream, continuation] = fdn::makeStream<LiveEdit>();
    m_liveContinuation = std::move(continuation);
    return std::move(stream);
}

void LegacyEditCaptureService::record(DictationEditCaptureEventKind kind, const QUuid& cycle,
                                      TelemetryAttributes attributes)
{
    if (m_dependencies.observability)
        m_dependencies.observability->record(kind, cycle, std::move(attributes));
}

void LegacyEditCaptureService::recordAttempt(const QUuid& cycle, const char* outcome)
{
    record(DictationEditCaptureEventKind::armAttempt, cycle,
           {{TelemetryAttributeKey("attempt"), m_armAttemptCount}, {TelemetryAttributeKey("outcome"), outcome}});
}

void LegacyEditCaptureService::recordIdentityUnverified(const QUuid& cycle, const char* reason, bool processMatched)
{
    record(DictationEditCaptureEventKind::armIdentityUnverified, cycle,
           {{TelemetryAttributeKey("attempt"), m_armAttemptCount},
            {TelemetryAttributeKey("reason"), reason},
            {TelemetryAttributeKey("focused_process_matched"), processMatched}});
}

void LegacyEditCaptureService::recordCompleted(const QUuid& cycle, const char* outcome,
                                               std::optional<std::int64_t> elapsedMs)
{
    TelemetryAttributes attributes{{TelemetryAttributeKey("attempts"), m_armAttemptCount},
                                   {TelemetryAttributeKey("outcome"), outcome}};
    if (elapsedMs)
        attributes[TelemetryAttributeKey("elapsed_ms")] = *elapsedMs;
    record(DictationEditCaptureEventKind::armCompleted, cycle, std::move(attributes));
}

bool LegacyEditCaptureService::frontmostIsTarget() const
{
    const auto frontmost = m_dependencies.frontmostPidProvider ? m_dependencies.frontmostPidProvider()
                                                               : std::optional<std::int32_t>();
    return frontmost == m_armTargetPid;
}

void LegacyEditCaptureService::arm(QString baseline, std::optional<QString> serverSessionId,
                                   std::optional<std::int32_t> targetProcessIdentifier,
                                   std::optional<std::uint64_t> targetElementIdentifier, bool requiresExactElement)
{
    if (m_pendingArmTask) {
        if (m_armCycleID)
            recordCompleted(*m_armCycleID, "superseded");
        m_pendingArmTask->cancel();
    }
    m_pendingArmTask.reset();
    m_armCycleID.reset();
    m_armAttemptCount = 0;
    m_pinnedArmField.reset();
    m_armTargetPid = targetProcessIdentifier;
    m_requiredArmElementIdentifier = targetElementIdentifier;
    m_requiresExactArmElement = requiresExactElement;

    const QUuid cycle = QUuid::createUuid();
    record(DictationEditCaptureEventKind::armStarted, cycle,
           {{TelemetryAttributeKey("exact_target_required"), requiresExactElement},
            {TelemetryAttributeKey("exact_target_available"), targetElementIdentifier.has_value()},
            {TelemetryAttributeKey("target_process_available"), targetProcessIdentifier.has_value()},
            {TelemetryAttributeKey("supersession_scope"), "target_process"}});
    if (m_dependencies.frontmostIsOwnProcessProvider && m_dependencies.frontmostIsOwnProcessProvider()) {
        log().info("Arm skipped: Vorela is frontmost");
        recordCompleted(cycle, "vorela_frontmost");
        return;
    }
    if (!targetProcessIdentifier) {
        log().info("Arm skipped: no target application to observe");
        recordCompleted(cycle, "missing_target_process");
        return;
    }
    finalizeCaptures(*targetProcessIdentifier);
    if (requiresExactElement && !targetElementIdentifier) {
        log().info("Arm skipped: the insertion did not report an exact target field identity");
        recordIdentityUnverified(cycle, "insertion_reported_no_element", false);
        recordCompleted(cycle, "missing_target_identity");
        return;
    }
    m_armCycleID = cycle;
    m_pendingArmTask = fdn::spawn(
        [weak = weak_from_this(), baseline = std::move(baseline), serverSessionId = std::move(serverSessionId), cycle,
         delays = m_dependencies.armRetryDelaysMs, clock = m_dependencies.clock](std::stop_token token) mutable {
        return runArmCycle(std::move(weak), std::move(baseline), std::move(serverSessionId), cycle, std::move(delays),
                           *clock, std::move(token));
    });
}

QCoro::Task<void> LegacyEditCaptureService::runArmCycle(Weak weak, QString baseline,
                                                        std::optional<QString> serverSessionId, QUuid cycle,
                                                        std::vector<std::int64_t> delays, fdn::Clock& clock,
                                                        std::stop_token token)
{
    const fdn::ContinuousInstant started = clock.continuousNow();
    LegacyArmAttemptResult result = LegacyArmAttemptResult::stopped;
    if (auto self = weak.lock())
        result = co_await self->attemptArm(cycle, baseline, serverSessionId, token);
    else
        co_return;
    if (result != LegacyArmAttemptResult::retry) {
        if (auto self = weak.lock())
            self->clearPendingArm(cycle);
        co_return;
    }
    for (const std::int64_t delay : delays) {
        try {
            co_await clock.sleepContinuous(std::chrono::milliseconds(delay), token);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
        auto self = weak.lock();
        if (!self || token.stop_requested() || self->m_armCycleID != cycle)
            co_return;
        if (self->m_dependencies.frontmostIsOwnProcessProvider
            && self->m_dependencies.frontmostIsOwnProcessProvider()) {
            self->log().info("Arm abandoned: Vorela became frontmost during retry");
            self->recordCompleted(cycle, "vorela_frontmost");
            self->clearPendingArm(cycle);
            co_return;
        }
        if (!self->frontmostIsTarget()) {
            self->log().info("Arm abandoned: a different app became frontmost during retry");
            self->recordCompleted(cycle, "frontmost_app_changed");
            self->clearPendingArm(cycle);
            co_return;
        }
        result = co_await self->attemptArm(cycle, baseline, serverSessionId, token);
        if (result != LegacyArmAttemptResult::retry) {
            self->clearPendingArm(cycle);
            co_return;
        }
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    const std::int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.continuousNow() - started).count();
    self->log().info(QString::asprintf("Arm skipped: focused field stayed unavailable across %ld attempts over %ldms",
                                       long(delays.size() + 1), long(elapsed)));
    self->recordCompleted(cycle, "unavailable", elapsed);
    self->clearPendingArm(cycle);
}

void LegacyEditCaptureService::clearPendingArm(const QUuid& cycle)
{
    if (m_armCycleID == cycle)
        m_pendingArmTask.reset();
}

QCoro::Task<LegacyArmAttemptResult> LegacyEditCaptureService::attemptArm(QUuid cycle, QString baseline,
                                                                         std::optional<QString> serverSessionId,
                                                                         std::stop_token token)
{
    if (m_armCycleID != cycle || token.stop_requested())
        co_return LegacyArmAttemptResult::stopped;
    ++m_armAttemptCount;
    DictationAXFieldValue value;
    if (m_requiresExactArmElement) {
        const auto field = co_await resolvePinnedField(cycle);
        if (!field)
            co_return LegacyArmAttemptResult::retry;
        value = co_await field->readValue();
    } else {
        value = co_await m_dependencies.fieldValueReader();
    }
    if (m_armCycleID != cycle || token.stop_requested())
        co_return LegacyArmAttemptResult::stopped;
    if (!frontmostIsTarget()) {
        log().info("Arm attempt: frontmost application changed while reading the focused field");
        recordAttempt(cycle, "target_app_mismatch");
        co_return LegacyArmAttemptResult::stopped;
    }
    if (const auto reason = value.unavailability()) {
        log().info(QStringLiteral("Arm attempt: focused field value unavailable (%1)")
                       .arg(AccessibilityKit::rawValue(*reason)));
        recordAttempt(cycle, "field_value_unavailable");
        const bool transient = *reason == DictationAXFieldValueUnavailability::noFocusedField
            || *reason == DictationAXFieldValueUnavailability::readFailed;
        co_return transient ? LegacyArmAttemptResult::retry : LegacyArmAttemptResult::stopped;
    }
    co_return co_await startSession(value.text().value_or(QString()), std::move(baseline), std::move(serverSessionId),
                                    cycle, std::move(token));
}

QCoro::Task<std::optional<DictationEditCaptureResolvedField>> LegacyEditCaptureService::resolvePinnedField(QUuid cycle)
{
    if (m_pinnedArmField) {
        // A copy: returning the member itself would move from it.
        std::optional<DictationEditCaptureResolvedField> pinned = m_pinnedArmField;
        co_return pinned;
    }
    if (!m_requiredArmElementIdentifier) {
        log().info("Arm attempt: the exact target field identity is no longer known");
        recordIdentityUnverified(cycle, "insertion_reported_no_element", false);
        recordAttempt(cycle, "missing_target_identity");
        co_return std::nullopt;
    }
    std::optional<DictationEditCaptureResolvedField> resolved;
    if (m_dependencies.focusedFieldResolver)
        resolved = co_await m_dependencies.focusedFieldResolver();
    if (!resolved) {
        log().info("Arm attempt: the focused field identity could not be read");
        recordIdentityUnverified(cycle, "focused_field_unreadable", false);
        recordAttempt(cycle, "focused_field_identity_unavailable");
        co_return std::nullopt;
    }
    const bool processMatched = m_armTargetPid && *m_armTargetPid == resolved->identity.processIdentifier;
    // The identity may have been cleared by a disarm while the focus was read.
    if (processMatched && m_requiredArmElementIdentifier
        && resolved->identity.elementIdentifier == *m_requiredArmElementIdentifier) {
        m_pinnedArmField = resolved;
        co_return resolved;
    }
    log().info("Arm attempt: focus is not the field the dictation was written into");
    recordIdentityUnverified(cycle, "focused_field_mismatch", processMatched);
    recordAttempt(cycle, processMatched ? "target_field_mismatch" : "target_app_mismatch");
    co_return std::nullopt;
}

QCoro::Task<LegacyArmAttemptResult> LegacyEditCaptureService::startSession(QString value, QString baseline,
                                                                           std::optional<QString> serverSessionId,
                                                                           QUuid cycle, std::stop_token token)
{
    const auto hits = CanonicalText(value).occurrences(baseline, 1);
    if (hits.empty()) {
        log().debug("Arm attempt: dictated text not yet present in textbox contents");
        recordAttempt(cycle, "dictated_text_not_visible");
        co_return LegacyArmAttemptResult::retry;
    }
    if (!m_armTargetPid) {
        log().info("Arm skipped: target process identity was cleared before session start");
        recordCompleted(cycle, "missing_target_process");
        co_return LegacyArmAttemptResult::stopped;
    }
    std::shared_ptr<DictationFieldObserving> observer = m_dependencies.fieldObserverFactory
        ? m_dependencies.fieldObserverFactory(*m_armTargetPid)
        : nullptr;
    if (!observer) {
        log().info("Arm skipped: no target application to observe");
        recordCompleted(cycle, "observer_unavailable");
        co_return LegacyArmAttemptResult::stopped;
    }
    EditCaptureSession::Parts parts;
    parts.targetProcessIdentifier = *m_armTargetPid;
    if (m_requiresExactArmElement && m_requiredArmElementIdentifier)
        parts.armedFieldIdentity = DictationEditCaptureFieldIdentity{*m_armTargetPid, *m_requiredArmElementIdentifier};
    parts.baseline = baseline;
    parts.beforeContents = value.left(hits.front().lower);
    parts.afterContents = value.mid(hits.front().upper);
    parts.serverSessionId = std::move(serverSessionId);
    parts.observer = observer;
    parts.frontmostIsOwnProcessProvider = m_dependencies.frontmostIsOwnProcessProvider;
    parts.cycleID = cycle;
    parts.observability = m_dependencies.observability;
    parts.onLiveEdit = [weak = weak_from_this()](LiveEdit edit) {
        if (const auto self = weak.lock(); self && self->m_liveContinuation)
            self->m_liveContinuation->yield(std::move(edit));
    };
    parts.logger = m_dependencies.logger;
    parts.clock = m_dependencies.clock;
    log().info(QString::asprintf("Session bookends captured (dictated=%ld chars, before=%ld, after=%ld)",
                                 characterCount(baseline), characterCount(parts.beforeContents),
                                 characterCount(parts.afterContents)));
    const auto session = EditCaptureSession::create(std::move(parts));
    session->startObserving();
    session->startSafetyTimeout();
    // The service may go while the observer starts; this frame keeps it until the check below.
    const auto self = shared_from_this();
    co_await observer->startObserving();
    if (m_armCycleID != cycle || token.stop_requested()) {
        session->stop();
        co_return LegacyArmAttemptResult::stopped;
    }
    m_sessions.push_back(session);
    log().info(QString::asprintf("Session armed - active session count: %ld", long(m_sessions.size())));
    recordCompleted(cycle, "armed");
    forward(session);
    co_return LegacyArmAttemptResult::armed;
}

void LegacyEditCaptureService::forward(std::shared_ptr<EditCaptureSession> session)
{
    fdn::spawn([weak = weak_from_this(), session, stream = session->captures()]() mutable -> QCoro::Task<void> {
        while (auto capture = co_await stream.next()) {
            if (const auto self = weak.lock(); self && self->m_continuation)
                self->m_continuation->yield(std::move(*capture));
        }
        const auto self = weak.lock();
        if (self)
            std::erase(self->m_sessions, session);
        const long remaining = self ? long(self->m_sessions.size()) : 0;
        (self ? self->log() : legacyEditCaptureLog())
            .debug(QString::asprintf("Session removed; remaining: %ld", remaining));
    });
}

void LegacyEditCaptureService::finalizeCaptures(std::int32_t pid)
{
    if (m_sessions.empty())
        return;
    std::vector<std::shared_ptr<EditCaptureSession>> matching;
    for (const auto& session : m_sessions) {
        if (session->targetProcessIdentifier() == pid)
            matching.push_back(session);
    }
    log().info(QString::asprintf("Finalizing %ld capture(s) in the target process; preserving %ld in other processes",
                                 long(matching.size()), long(m_sessions.size() - matching.size())));
    for (const auto& session : matching)
        session->finish();
}

void LegacyEditCaptureService::dropArmInProgress()
{
    if (m_pendingArmTask)
        m_pendingArmTask->cancel();
    m_pendingArmTask.reset();
    m_armCycleID.reset();
    m_armTargetPid.reset();
    m_pinnedArmField.reset();
    m_requiredArmElementIdentifier.reset();
    m_requiresExactArmElement = false;
}

void LegacyEditCaptureService::disarmAllSilently()
{
    dropArmInProgress();
    if (m_sessions.empty())
        return;
    log().info(QString::asprintf("Disarming %ld active session(s) silently", long(m_sessions.size())));
    const auto sessions = std::exchange(m_sessions, {});
    for (const auto& session : sessions)
        session->stop();
}

void LegacyEditCaptureService::finalizeAll()
{
    dropArmInProgress();
    m_armAttemptCount = 0;
    const auto sessions = std::exchange(m_sessions, {});
    for (const auto& session : sessions)
        session->finish();
}

} // namespace vorela
