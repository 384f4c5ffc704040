#include "Dictation/Results/Processor/dictation_result_processor.h"

#include "Activation/activation_tracker.h"
#include "Dictation/Contracts/Results/dictation_stats_tracking.h"
#include "Dictation/Contracts/Results/empty_transcription_classifying.h"
#include "Dictation/Contracts/Results/running_application_name_resolving.h"
#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "DictationSession/dictation_startup_trace.h"
#include "Dictation/Contracts/Session/dictation_stop_tracking.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "PerceivedLatency/latency_tracker.h"

#include "AccessibilityKit/ax_app_family.h"

#include <cmath>

namespace vorela {

using screenshot::SecureInputCause;

namespace {

const QString persistSpan = QStringLiteral("resultProcessor.persist");

QString engineLabel(const std::optional<DictationFlow::DictationEngine>& engine)
{
    return DictationFlow::displayName(engine == DictationFlow::DictationEngine::parakeetMultilingual
                                          ? DictationFlow::DictationEngine::parakeetMultilingual
                                          : DictationFlow::DictationEngine::vorelaCloud);
}

double secondsSince(const std::optional<QDateTime>& start, const fdn::Clock& clock)
{
    if (!start || !start->isValid())
        return 0;
    return double(start->msecsTo(clock.wallNow())) / 1000.0;
}

} // namespace

SecureInputCause secureInputCause(const std::optional<QString>& assessment,
                                  const std::optional<QString>& targetBundleId)
{
    if (!assessment)
        return SecureInputCause::ambiguous;
    if (*assessment == QLatin1String("secureField") || *assessment == QLatin1String("heuristicSecure"))
        return SecureInputCause::focusedFieldIsSecure;
    if (*assessment != QLatin1String("normalField") || !targetBundleId)
        return SecureInputCause::ambiguous;
    using AccessibilityKit::AXAppFamily;
    switch (AccessibilityKit::AXAppFamilyRegistry::family(targetBundleId)) {
    case AXAppFamily::safariWebKit:
    case AXAppFamily::chromiumBrowser:
    case AXAppFamily::firefox:
    case AXAppFamily::electron:
        // A browser or web view may hold a password field the reader cannot see.
        return SecureInputCause::ambiguous;
    default:
        return SecureInputCause::elsewhereOnSystem;
    }
}

std::optional<QString> fallbackSourceLabel(const std::optional<QString>& startMode)
{
    if (startMode == QStringLiteral("online"))
        return QStringLiteral("Vorela Cloud");
    if (startMode == QStringLiteral("offline"))
        return QStringLiteral("offline");
    return std::nullopt;
}

std::int64_t spaceSeparatedWordCount(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

DictationResultProcessor::DictationResultProcessor(DictationResultProcessorServices services)
    : m_services(std::move(services))
{
    if (!m_services.clock)
        m_services.clock = &fdn::defaultClock();
}

void DictationResultProcessor::warnFailedInsertion(const InsertionReport& report) const
{
    const std::optional<QString> wake = m_services.wakeSummary ? m_services.wakeSummary(report.targetBundleId)
                                                               : std::nullopt;
    const QString suspicion = report.analyticsMetadata.value(QStringLiteral("write_suspicion_signals"),
                                                             QStringLiteral("none"));
    m_services.logger.warning([&]() -> QString {
        return QStringLiteral("Dictation insertion failed: outcome=") + displayName(report.outcome)
            + QStringLiteral(" reason=") + report.abortReason.value_or(QStringLiteral("none"))
            + QStringLiteral(" target=") + report.targetBundleId.value_or(QStringLiteral("unknown"))
            + QStringLiteral(" tier=") + report.verificationTier.value_or(QStringLiteral("none"))
            + QStringLiteral(" suspicion=") + suspicion + QStringLiteral(" wake=")
            + wake.value_or(QStringLiteral("n/a"));
    });
}

QCoro::Task<DictationOutcome> DictationResultProcessor::processSuccessfulTranscription(SuccessfulTranscription input)
{
    // Everything after a suspension reads these copies, never state another task may change.
    const std::shared_ptr<const StopRecordingResult> result = input.result ? input.result
                                                                           : std::make_shared<StopRecordingResult>();
    const std::shared_ptr<DictationSessionManaging> manager = input.manager;
    const std::optional<InsertionReport>& report = result->insertionReport;
    const QString captureMode = captureModeText(input.activationMode);

    DictationIdleContext idleContext = input.stopContext;
    bool fallbackCopied = false;
    bool copiedToClipboard = false;
    bool textWithheld = false;
    std::optional<readaloud::LatencyResult> latency;
    QString delivery;
    std::optional<SecureInputCause> blockedCause;

    if (report && report->outcome == InsertionOutcome::secureInputBlocked) {
        blockedCause = secureInputCause(report->secureInputFieldAssessment, report->targetBundleId);
        if (m_services.onSecureInputCause)
            m_services.onSecureInputCause(*blockedCause);
        if (manager)
            co_await manager->purgePersistedSession();
        if (input.stopContext == DictationIdleContext::clean())
            idleContext = DictationIdleContext::secureInputBlocked();
        textWithheld = true;
        delivery = QStringLiteral("secure_blocked");
    } else {
        const bool clean = input.stopContext == DictationIdleContext::clean();
        if (result->didInsertText) {
            idleContext = input.stopContext == DictationIdleContext::micDisconnected()
                ? DictationIdleContext::micDisconnected()
                : DictationIdleContext::clean();
        } else if (report && report->textLeftOnClipboard) {
            // The writer's fallback already left it there: said so, not offered again.
            fallbackCopied = true;
            if (clean)
                idleContext = DictationIdleContext::clipboardFallback();
        } else {
            // Said to be copied only where the clipboard holds it: otherwise it is offered to copy.
            if (m_services.clipboard)
                fallbackCopied = co_await m_services.clipboard->copyIfEnabledAndHeld(input.finalText,
                                                                                     input.autoCopyEnabled);
            if (clean)
                idleContext = fallbackCopied ? DictationIdleContext::clipboardFallback()
                                             : DictationIdleContext::copyOffer();
        }
        if (m_services.secureInputOverlappedSession && m_services.secureInputOverlappedSession() && manager)
            co_await manager->purgePersistedSession();
        if (result->didInsertText)
            delivery = QStringLiteral("inserted");
        else if (clean)
            delivery = fallbackCopied ? QStringLiteral("clipboard_fallback") : QStringLiteral("copy_offer");
        else
            delivery = QStringLiteral("none");
        if (delivery != QLatin1String("none") && m_services.latencyTracker)
            latency = m_services.latencyTracker->complete();
        if (result->didInsertText && m_services.clipboard)
            copiedToClipboard = co_await m_services.clipboard->copyIfEnabledAndHeld(input.finalText,
                                                                                    input.autoCopyEnabled);
        else if (!result->didInsertText)
            copiedToClipboard = fallbackCopied;
    }

    const std::int64_t wordCount = spaceSeparatedWordCount(input.finalText);
    const double duration = secondsSince(input.sessionStartTime, *m_services.clock);
    const QString resolvedEngine = result->usedSTTEngine ? *result->usedSTTEngine : engineLabel(input.cachedEngine);
    const DictationResultReportSession session{input.sessionId, result->cloudSessionId, input.observabilitySessionId,
                                               input.activationMode, resolvedEngine};
    DictationEventTracking* tracker = m_services.eventTracker.get();

    if (tracker && result->firstTranscriptLatencyMs)
        tracker->trackFirstTranscript(session, *result->firstTranscriptLatencyMs, result->sttStartMode);
    if (tracker) {
        DictationInsertionReportValues values;
        values.report = report ? &*report : nullptr;
        values.didInsertText = result->didInsertText;
        values.textInsertionDuration = result->textInsertionDuration;
        values.copiedToClipboard = copiedToClipboard;
        values.fallbackCopied = fallbackCopied;
        values.autoCopyEnabled = input.autoCopyEnabled;
        if (blockedCause)
            values.secureInputCause = caseName(*blockedCause);
        tracker->trackInsertion(session, values);
    }
    if (report && !report->analyticsSuccess)
        warnFailedInsertion(*report);

    if (const auto trace = DictationStartupTrace::current())
        trace->beginSpan(persistSpan);
    if (!blockedCause && report && report->targetBundleId && manager) {
        const QString bundleId = *report->targetBundleId;
        const std::optional<QString> name = m_services.applicationNames
            ? m_services.applicationNames->localizedName(bundleId, QStringLiteral("resultProcessor.finalize"))
            : std::nullopt;
        co_await manager->recordInsertionApp(bundleId, name);
    }
    if (tracker && result->didSTTFallback)
        tracker->trackFallback(session, result->sttFallbackReason, fallbackSourceLabel(result->sttStartMode));
    if (m_services.statsTracker) {
        const std::optional<QUuid> statsSessionId = manager && manager->persistsSession()
            ? std::optional<QUuid>(manager->sessionId())
            : std::nullopt;
        co_await m_services.statsTracker->recordSession(statsSessionId, wordCount, duration);
    }
    if (const auto trace = DictationStartupTrace::current())
        trace->endSpan(persistSpan);

    if (wordCount > 0 && !textWithheld) {
        if (tracker)
            tracker->trackTextInserted(session,
                                       {input.finalText, wordCount, input.contentLanguage, copiedToClipboard,
                                        fallbackCopied, input.autoCopyEnabled, input.onboardingContext});
        if (m_services.activationTracker)
            m_services.activationTracker->record(activation_signal::DictationCompleted{
                wordCount, input.onboardingContext.has_value(), input.sessionId, captureMode});
    }
    if (tracker) {
        DictationSessionEndValues ended{duration, wordCount, fallbackCopied, delivery, input.autoCopyEnabled};
        if (latency) {
            ended.perceivedLatencyMs = latency->milliseconds;
            ended.perceivedLatencyTimedOut = latency->timedOut;
        }
        tracker->trackSessionEnded(session, ended);
    }

    DictationOutcome::Success success;
    success.text = textWithheld ? QString() : input.finalText;
    success.wordCount = textWithheld ? 0 : wordCount;
    success.idleContext = idleContext;
    success.usedClipboardFallback = fallbackCopied;
    success.duration = duration;
    success.resolvedEngine = resolvedEngine;
    success.sttDuration = result->sttDuration;
    success.textInsertionDuration = result->textInsertionDuration;
    success.screenContextCaptureDuration = result->screenContextCaptureDuration;
    co_return success;
}

} // namespace vorela
