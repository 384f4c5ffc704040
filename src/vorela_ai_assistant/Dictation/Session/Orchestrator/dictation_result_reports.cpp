// The result reports of a finished dictation. Transcripts never leave here, only their counts.

#include "Dictation/Session/Orchestrator/dictation_event_tracker.h"

#include "Dictation/Contracts/Results/insertion_report.h"
#include "Dictation/Contracts/Session/dictation_analytic_event.h"
#include "Dictation/Contracts/Session/dictation_stop_tracking.h"
#include "Foundation/user_perceived_characters.h"
#include "VoiceStore/source_app_family.h"

#include <cmath>

namespace vorela {

namespace {

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::map<QString, QString> resultSessionProperties(const DictationResultReportSession& session)
{
    return {
        {QStringLiteral("capture_mode"), captureModeText(session.mode)},
        {QStringLiteral("dictation_session_id"), session.sessionId},
        {QStringLiteral("dictation_server_session_id"), session.serverSessionId.value_or(QStringLiteral("undefined"))}};
}

std::int64_t graphemeCount(const QString& text)
{
    return fdn::userPerceivedCharacterCount(text);
}

// What the insertion report says, with or without the writer's report.
struct InsertionFacts
{
    bool success = false;
    bool verified = false;
    QString outcome;
    std::optional<QString> abortReason;
    std::optional<qint64> durationMs;
};

InsertionFacts insertionFacts(const DictationInsertionReportValues& values)
{
    InsertionFacts facts;
    if (const InsertionReport* report = values.report) {
        facts.success = report->analyticsSuccess;
        facts.verified = report->verified;
        facts.outcome = displayName(report->outcome);
        facts.abortReason = report->abortReason;
        facts.durationMs = wholeMilliseconds(report->duration);
        return facts;
    }
    facts.success = values.didInsertText;
    facts.outcome = values.didInsertText ? QStringLiteral("RealtimeType") : QStringLiteral("NoInsertionReport");
    if (!values.didInsertText)
        facts.abortReason = QStringLiteral("missing_insertion_report");
    if (values.textInsertionDuration && std::isfinite(*values.textInsertionDuration))
        facts.durationMs = static_cast<qint64>(std::trunc(*values.textInsertionDuration * 1000.0));
    return facts;
}

} // namespace

void DictationEventTracker::trackFirstTranscript(const DictationResultReportSession& session, std::int64_t latencyMs,
                                                 const std::optional<QString>& source)
{
    std::map<QString, QString> properties = resultSessionProperties(session);
    properties[QStringLiteral("latency_ms")] = QString::number(latencyMs);
    properties[QStringLiteral("engine")] = session.engine;
    if (source)
        properties[QStringLiteral("source")] = *source;
    send(eventName(DictationAnalyticEvent::first_transcript_ready), properties, true);

    TelemetryAttributes attributes{{TelemetryAttributeKey("dictation.mode"), captureModeText(session.mode)},
                                   {TelemetryAttributeKey("dictation.engine"), session.engine},
                                   {TelemetryAttributeKey("dictation.ttft_ms"), qint64(latencyMs)}};
    if (source)
        attributes[TelemetryAttributeKey("dictation.source")] = TelemetryValue(*source);
    record(QStringLiteral("dictation.first_transcript"), TelemetrySeverity::info, TelemetryCardinality::medium,
           session.observabilitySessionId, withDeviceAttributes(std::move(attributes)),
           QStringLiteral("first_transcript"));
}

void DictationEventTracker::trackInsertion(const DictationResultReportSession& session,
                                           const DictationInsertionReportValues& values)
{
    const InsertionFacts facts = insertionFacts(values);
    const InsertionReport* report = values.report;
    const std::optional<QString> bundleId = report ? report->targetBundleId : std::nullopt;
    const std::optional<QString> method = report && report->pasteAttempt ? std::optional(report->pasteAttempt->name)
                                                                         : std::nullopt;
    const std::optional<QString> tier = report ? report->verificationTier : std::nullopt;

    std::map<QString, QString> properties = resultSessionProperties(session);
    properties[QStringLiteral("success")] = flagText(facts.success);
    properties[QStringLiteral("verified")] = flagText(facts.verified);
    properties[QStringLiteral("outcome")] = facts.outcome;
    properties[QStringLiteral("copied_to_clipboard")] = flagText(values.copiedToClipboard);
    properties[QStringLiteral("verification_tier")] = tier.value_or(QStringLiteral("undefined"));
    properties[QStringLiteral("secure_input_cause")] = values.secureInputCause.value_or(QStringLiteral("undefined"));
    if (bundleId)
        properties[QStringLiteral("target_bundle_id")] = *bundleId;
    if (method)
        properties[QStringLiteral("paste_attempt")] = *method;
    if (facts.abortReason)
        properties[QStringLiteral("abort_reason")] = *facts.abortReason;
    if (facts.durationMs)
        properties[QStringLiteral("duration_ms")] = QString::number(*facts.durationMs);
    send(eventName(facts.success ? DictationAnalyticEvent::text_insertion_completed
                                 : DictationAnalyticEvent::text_insertion_failed),
         properties, false);

    TelemetryAttributes attributes{{TelemetryAttributeKey("dictation.mode"), captureModeText(session.mode)},
                                   {TelemetryAttributeKey("dictation.outcome"), facts.success ? "success" : "failure"},
                                   {TelemetryAttributeKey("insertion.outcome"), facts.outcome},
                                   {TelemetryAttributeKey("insertion.verified"), facts.verified},
                                   {TelemetryAttributeKey("used_clipboard_fallback"), values.fallbackCopied},
                                   {TelemetryAttributeKey("auto_copy_enabled"), values.autoCopyEnabled}};
    const auto addText = [&attributes](const char* key, const std::optional<QString>& value) {
        if (value)
            attributes[TelemetryAttributeKey(key)] = TelemetryValue(*value);
    };
    addText("insertion.target", bundleId);
    if (bundleId)
        attributes[TelemetryAttributeKey("insertion.target_family")] = TelemetryValue(
            voices::sourceAppFamily(bundleId));
    addText("insertion.method", method);
    addText("insertion.abort_reason", facts.abortReason);
    if (facts.durationMs)
        attributes[TelemetryAttributeKey("insertion.duration_ms")] = TelemetryValue(*facts.durationMs);
    addText("insertion.verification_tier", tier);
    if (report && report->preSelectionLength)
        attributes[TelemetryAttributeKey("insertion.pre_selection_length")] = TelemetryValue(
            qint64(*report->preSelectionLength));
    addText("insertion.secure_input_cause", values.secureInputCause);
    const QString name = facts.success ? QStringLiteral("text_insertion.completed")
        : values.fallbackCopied        ? QStringLiteral("text_insertion.fallback")
                                       : QStringLiteral("text_insertion.failed");
    record(name, facts.success ? TelemetrySeverity::info : TelemetrySeverity::warning, TelemetryCardinality::medium,
           session.observabilitySessionId, attributes, std::nullopt);
}

void DictationEventTracker::trackFallback(const DictationResultReportSession& session,
                                          const std::optional<QString>& reason,
                                          const std::optional<QString>& fallbackFrom)
{
    const QString reasonText = reason.value_or(QStringLiteral("stt_fallback"));
    std::map<QString, QString> properties = resultSessionProperties(session);
    properties[QStringLiteral("fallback_to")] = session.engine;
    properties[QStringLiteral("reason")] = reasonText;
    if (fallbackFrom)
        properties[QStringLiteral("fallback_from")] = *fallbackFrom;
    send(eventName(DictationAnalyticEvent::dictation_fallback), properties, true);

    TelemetryAttributes attributes{{TelemetryAttributeKey("dictation.mode"), captureModeText(session.mode)},
                                   {TelemetryAttributeKey("dictation.fallback_reason"), reasonText},
                                   {TelemetryAttributeKey("dictation.fallback_to"), session.engine}};
    if (fallbackFrom)
        attributes[TelemetryAttributeKey("dictation.fallback_from")] = TelemetryValue(*fallbackFrom);
    record(QStringLiteral("dictation.fallback"), TelemetrySeverity::warning, TelemetryCardinality::medium,
           session.observabilitySessionId, withDeviceAttributes(std::move(attributes)), QStringLiteral("fallback"));
}

void DictationEventTracker::trackTextInserted(const DictationResultReportSession& session,
                                              const DictationTextInsertedValues& values)
{
    const std::int64_t characters = graphemeCount(values.text);
    std::map<QString, QString> properties = resultSessionProperties(session);
    properties[QStringLiteral("chars_inserted")] = QString::number(characters);
    properties[QStringLiteral("words_inserted")] = QString::number(values.wordCount);
    properties[QStringLiteral("content_language")] = values.contentLanguage;
    properties[QStringLiteral("copied_to_clipboard")] = flagText(values.copiedToClipboard);
    if (values.onboarding) {
        for (const auto& [key, value] : values.onboarding->analyticsProperties())
            properties[key] = value;
    }
    send(eventName(DictationAnalyticEvent::text_inserted), properties, false);

    log(QStringLiteral("Dictation text inserted"), TelemetrySeverity::info, session.observabilitySessionId,
        {{TelemetryAttributeKey("dictation.mode"), captureModeText(session.mode)},
         {TelemetryAttributeKey("character_count"), qint64(characters)},
         {TelemetryAttributeKey("word_count"), qint64(values.wordCount)},
         {TelemetryAttributeKey("used_clipboard_fallback"), values.fallbackCopied},
         {TelemetryAttributeKey("auto_copy_enabled"), values.autoCopyEnabled},
         {TelemetryAttributeKey("content_language"), values.contentLanguage}});
}

void DictationEventTracker::trackSessionEnded(const DictationResultReportSession& session,
                                              const DictationSessionEndValues& values)
{
    const double durationMs = values.durationSeconds * 1000.0;
    TelemetryAttributes attributes{
        {TelemetryAttributeKey("dictation.mode"), captureModeText(session.mode)},
        {TelemetryAttributeKey("dictation.engine"), session.engine},
        {TelemetryAttributeKey("dictation.outcome"), "success"},
        {TelemetryAttributeKey("dictation.duration_ms"),
         qint64(std::isfinite(durationMs) ? static_cast<qint64>(std::trunc(durationMs)) : 0)},
        {TelemetryAttributeKey("word_count"), qint64(values.wordCount)},
        {TelemetryAttributeKey("used_clipboard_fallback"), values.fallbackCopied},
        {TelemetryAttributeKey("dictation.delivery"), values.delivery},
        {TelemetryAttributeKey("auto_copy_enabled"), values.autoCopyEnabled}};
    if (values.perceivedLatencyMs) {
        attributes[TelemetryAttributeKey("dictation.perceived_latency_ms")] = TelemetryValue(
            qint64(*values.perceivedLatencyMs));
        attributes[TelemetryAttributeKey("dictation.perceived_latency_timed_out")] = TelemetryValue(
            values.perceivedLatencyTimedOut);
    }
    record(QStringLiteral("dictation.ended"), TelemetrySeverity::info, TelemetryCardinality::low,
           session.observabilitySessionId, attributes, QStringLiteral("completed"));
}

} // namespace vorela
