#pragma once
// Edit capture and dictionary learning in the service container: the shared capture-row outbox and
// its telemetry, the capture engine's driver, the engine pipeline's sequence telemetry, the
// transcript-diff analysis client, the per-account edit-analysis outbox and its telemetry, the
// learning service, the edit-capture front service and the auto-learn service, each made on
// first resolve and kept for the process.
#include "Dictation/EditCapture/Engine/capture_v2_sequence_observation.h"
#include "Dictation/EditCapture/Engine/capture_v2_witness_factory.h"
#include "Dictation/EditCapture/Engine/oracle_capture_seam.h"
#include "Dictation/EditCapture/Journal/capture_row_outbox.h"
#include "Foundation/container.h"

#include <memory>

namespace vorela {

class AnalyzeTranscriptDiffClient;
class DictationEditCaptureService;
class DictionaryAutoLearnService;
class DictionaryLearningService;
class DurableEditAnalysisOutbox;
class EditAnalysisOutboxObservability;

std::shared_ptr<CaptureOutboxObservability> makeCaptureOutboxObservability(fdn::ServiceContainer& container);
// Over "captureOutboxObservability" and "currentUserObserver"; the report base is
// "VORELA_CAPTURE_REPORT_BASE_URL" when set, else the voice-typing HTTP base. Its drains and
// deliveries are started on the main thread, where its HTTP client lives.
std::shared_ptr<CaptureRowOutbox> makeCaptureRowOutbox(fdn::ServiceContainer& container);
// Installs the engine over the process's accessibility access and the workspace's frontmost
// application first (once for the process), so that its arms watch the field.
std::shared_ptr<OracleCaptureDriving> makeOracleCaptureDriver(fdn::ServiceContainer& container);
std::shared_ptr<CaptureV2SequenceObservability> makeCaptureV2SequenceObservability(fdn::ServiceContainer& container);
// The engine pipeline's witness factory: this build's version text, the signed-in user's uid, the
// frontmost application's identifier, the target's own text source and the shared outbox.
CaptureV2WitnessFactory makeCaptureV2WitnessFactory(fdn::ServiceContainer& container);
std::shared_ptr<AnalyzeTranscriptDiffClient> makeAnalyzeTranscriptDiffClient(fdn::ServiceContainer& container);
std::shared_ptr<EditAnalysisOutboxObservability> makeEditAnalysisOutboxObservability(fdn::ServiceContainer& container);
// Per account under the capture folder; posts through "analyzeTranscriptDiffClient" with the
// signed-in user's ID token. Made without touching a file.
std::shared_ptr<DurableEditAnalysisOutbox> makeEditAnalysisOutbox(fdn::ServiceContainer& container);
// Over the edit-analysis outbox, whose delivered answers it applies from then on.
std::shared_ptr<DictionaryLearningService> makeDictionaryLearningService(fdn::ServiceContainer& container);

inline const fdn::Key<CaptureOutboxObservability> captureOutboxObservabilityKey{
    QStringLiteral("captureOutboxObservability"), fdn::Lifetime::shared, fdn::ThreadRule::any,
    makeCaptureOutboxObservability};
inline const fdn::Key<CaptureRowOutbox> captureRowOutboxKey{QStringLiteral("captureRowOutbox"), fdn::Lifetime::shared,
                                                            fdn::ThreadRule::main, makeCaptureRowOutbox};
inline const fdn::Key<OracleCaptureDriving> oracleCaptureDriverKey{
    QStringLiteral("oracleCaptureDriver"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeOracleCaptureDriver};
inline const fdn::Key<CaptureV2SequenceObservability> captureV2SequenceObservabilityKey{
    QStringLiteral("captureV2SequenceObservability"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeCaptureV2SequenceObservability};
inline const fdn::Key<AnalyzeTranscriptDiffClient> analyzeTranscriptDiffClientKey{
    QStringLiteral("analyzeTranscriptDiffClient"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeAnalyzeTranscriptDiffClient};
inline const fdn::Key<EditAnalysisOutboxObservability> editAnalysisOutboxObservabilityKey{
    QStringLiteral("editAnalysisOutboxObservability"), fdn::Lifetime::shared, fdn::ThreadRule::any,
    makeEditAnalysisOutboxObservability};
inline const fdn::Key<DurableEditAnalysisOutbox> editAnalysisOutboxKey{
    QStringLiteral("editAnalysisOutbox"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeEditAnalysisOutbox};
inline const fdn::Key<DictionaryLearningService> dictionaryLearningServiceKey{
    QStringLiteral("dictionaryLearningService"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeDictionaryLearningService};

// The one front service of edit capture, over the legacy pipeline with its reads of the
// accessibility composition and the v2 pipeline of makeDictationEditCaptureV2Service.
std::shared_ptr<DictationEditCaptureService> makeDictationEditCaptureService(fdn::ServiceContainer& container);
// Over the front service's captures, the learning service and the edit-analysis outbox, whose
// deferred words it is handed from then on. No toast panel yet: words are learned, not shown.
std::shared_ptr<DictionaryAutoLearnService> makeDictionaryAutoLearnService(fdn::ServiceContainer& container);

inline const fdn::Key<DictationEditCaptureService> dictationEditCaptureServiceKey{
    QStringLiteral("dictationEditCaptureService"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeDictationEditCaptureService};
inline const fdn::Key<DictionaryAutoLearnService> dictionaryAutoLearnServiceKey{
    QStringLiteral("dictionaryAutoLearnService"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeDictionaryAutoLearnService};

class AppIntegration;

// The start-up plug-in that learns dictionary words while the sign-in and onboarding gate is open.
std::shared_ptr<AppIntegration> makeDictionaryAutoLearnIntegration(fdn::ServiceContainer& services);

} // namespace vorela
