// The empty-transcription road: idle contexts, purge decisions, the secure-input and tap rules
// and the failure reports, over doubles of the processor's neighbours.

#include "processor_test_support.h"

#include "ShortcutsKit/key_combo.h"

#include <QUuid>

namespace vorela {

namespace {

// A WAV header and `seconds` of 16 kHz mono samples.
QByteArray recording(double seconds)
{
    return QByteArray(44 + qsizetype(seconds * 16000) * 2, '\0');
}

struct EmptyFixture : ProcessorFixture
{
    std::shared_ptr<StopRecordingResult> result = [] {
        auto made = std::make_shared<StopRecordingResult>();
        made->audioData = recording(1.5);
        made->duration = 1.5;
        made->sampleRate = 16000;
        made->channels = 1;
        return made;
    }();
    QUuid observabilityId = QUuid::createUuid();
    EmptyTranscriptionInput input = [this] {
        EmptyTranscriptionInput made;
        made.result = result;
        made.manager = manager;
        made.observabilitySessionIdText = QStringLiteral("OBS-1");
        made.observabilitySessionId = observabilityId;
        made.activeAppName = QStringLiteral("Text Editor");
        made.activeAppBundleId = QStringLiteral("org.gnome.TextEditor");
        made.secondsSinceSessionStart = 2.0;
        return made;
    }();

    DictationIdleContext process()
    {
        DictationResultProcessor processor = makeProcessor();
        const DictationOutcome outcome = fdn::testing::runTask(processor.processEmptyTranscription(input), clock);
        EXPECT_FALSE(outcome.isSuccess());
        return outcome.idleContext();
    }
    bool reportedNothing() const
    {
        return tracker->reports.empty() && tracker->resultReports.empty() && failures->reports.empty();
    }
};

struct VerdictCase
{
    EmptyTranscriptionVerdict verdict;
    DictationIdleContext stopContext;
    DictationIdleContext idleContext;
    int purges;
    bool transcriptionUnfinished = false;
};

TEST_F(EmptyFixture, TheVerdictAndTheStopDecideTheIdleContextThePurgeAndTheProblemReport)
{
    const auto clean = DictationIdleContext::clean();
    const auto micGone = DictationIdleContext::micDisconnected();
    const auto failed = DictationIdleContext::error(DictationError::transcriptionFailed);
    const std::vector<VerdictCase> cases{
        {EmptyTranscriptionVerdict::silentAudio, clean, DictationIdleContext::error(DictationError::noMicSignal), 1},
        {EmptyTranscriptionVerdict::noAudio, clean, DictationIdleContext::error(DictationError::noMicSignal), 1},
        {EmptyTranscriptionVerdict::silentAudio, micGone, micGone, 0},
        {EmptyTranscriptionVerdict::noAudio, failed, failed, 1},
        // Sound the detector heard no speech in (a room's noise) goes too, without the no-signal
        // notice: the microphone works.
        {EmptyTranscriptionVerdict::noSpeech, clean, clean, 1},
        {EmptyTranscriptionVerdict::noSpeech, failed, failed, 1},
        {EmptyTranscriptionVerdict::noSpeech, micGone, micGone, 0},
        // Speech, or audio that cannot be judged, is kept for a retry.
        {EmptyTranscriptionVerdict::speechPresent, clean, clean, 0},
        {EmptyTranscriptionVerdict::unsupportedFormat, micGone, micGone, 0},
        {EmptyTranscriptionVerdict::speechPresent, failed, failed, 0},
        // Speech the live detector heard but the recogniser never finished is kept whatever the
        // verdict over the whole recording.
        {EmptyTranscriptionVerdict::noSpeech, failed, failed, 0, true},
        {EmptyTranscriptionVerdict::silentAudio, failed, failed, 0, true},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(reason(c.verdict).toStdString());
        manager = FakeSessionManager::create(nullptr);
        input.manager = manager;
        tracker = std::make_shared<RecordingEventTracker>();
        failures = std::make_shared<RecordingFailureReporter>();
        classifier->verdict = c.verdict;
        input.stopContext = c.stopContext;
        result->transcriptionUnfinished = c.transcriptionUnfinished;

        EXPECT_EQ(process(), c.idleContext);
        EXPECT_EQ(purges(), c.purges);
        ASSERT_EQ(tracker->reportKinds(),
                  (std::vector<QString>{QStringLiteral("pipeline_error"), QStringLiteral("dictation_failed")}));
        EXPECT_EQ(tracker->reports[0].value(QStringLiteral("code")), reason(c.verdict));
        // A problem report holds the session's log and audio: only a session kept files one.
        EXPECT_EQ(failures->reports.size(), c.purges == 0 ? 1u : 0u);
    }
    ASSERT_EQ(classifier->calls.size(), cases.size());
    EXPECT_EQ(classifier->calls.front().audioData, result->audioData);
    EXPECT_EQ(classifier->calls.front().sampleRate, 16000);
    EXPECT_EQ(classifier->calls.front().channels, 1);
}

TEST_F(EmptyFixture, TheFailureIsReportedWithTheSessionTheEngineAndTheTruncatedDuration)
{
    result->duration = 1.9996;
    input.cachedEngine = DictationFlow::DictationEngine::parakeetMultilingual;
    input.activationMode = DictationActivationMode::handsFree;
    classifier->verdict = EmptyTranscriptionVerdict::speechPresent;
    process();

    ASSERT_EQ(failures->reports.size(), 1u);
    const RecordingFailureReporter::Report& filed = failures->reports.front();
    EXPECT_EQ(filed.sessionId, std::nullopt) << "the reporter takes the manager's";
    EXPECT_EQ(filed.manager, manager);
    EXPECT_EQ(filed.appName, QStringLiteral("Text Editor"));
    EXPECT_EQ(filed.bundleId, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(filed.engineName, QStringLiteral("Vorela On Device"));
    try {
        std::rethrow_exception(filed.error);
    } catch (const EmptyTranscriptionError& error) {
        EXPECT_STREQ(error.what(), "Empty transcription");
        EXPECT_EQ(EmptyTranscriptionError::domain(), QStringLiteral("DictationOrchestrator"));
        EXPECT_EQ(EmptyTranscriptionError::code(), -1);
    } catch (...) {
        ADD_FAILURE() << "another error was filed";
    }
    ASSERT_EQ(tracker->reports.size(), 2u);
    const auto& pipeline = tracker->reports[0];
    EXPECT_EQ(pipeline.sessionId, observabilityId);
    EXPECT_EQ(pipeline.value(QStringLiteral("stage")), QStringLiteral("commit"));
    EXPECT_EQ(pipeline.value(QStringLiteral("code")), QStringLiteral("empty_transcription"));
    EXPECT_EQ(pipeline.value(QStringLiteral("message")), QStringLiteral("Empty transcription"));
    EXPECT_EQ(pipeline.value(QStringLiteral("sessionIdText")), QStringLiteral("OBS-1"));
    EXPECT_EQ(pipeline.value(QStringLiteral("mode")), QStringLiteral("handsFree"));
    EXPECT_EQ(pipeline.value(QStringLiteral("durationSeconds")), QStringLiteral("1.9996"));
    EXPECT_EQ(pipeline.value(QStringLiteral("serverSessionId")), QStringLiteral("<absent>"));
    EXPECT_EQ(pipeline.value(QStringLiteral("engine")), QStringLiteral("Vorela On Device"));
    const auto& failedReport = tracker->reports[1];
    EXPECT_EQ(failedReport.sessionId, observabilityId);
    EXPECT_EQ(failedReport.value(QStringLiteral("errorType")), QStringLiteral("empty_transcription"));
    EXPECT_EQ(failedReport.value(QStringLiteral("durationMs")), QStringLiteral("1999"));
    EXPECT_EQ(failedReport.value(QStringLiteral("engine")), QStringLiteral("Vorela On Device"));
    EXPECT_FALSE(failedReport.error);
}

TEST_F(EmptyFixture, AFallbackIsReportedFirstWithTheEngineItReached)
{
    result->didSTTFallback = true;
    result->sttStartMode = QStringLiteral("online");
    result->cloudSessionId = QStringLiteral("srv-3");
    process();
    ASSERT_EQ(tracker->fallbacks.size(), 1u);
    const RecordingEventTracker::Fallback& fallback = tracker->fallbacks.front();
    EXPECT_EQ(fallback.reason, std::nullopt) << "the tracker names it stt_fallback";
    EXPECT_EQ(fallback.fallbackFrom, QStringLiteral("Vorela Cloud"));
    EXPECT_EQ(fallback.session.engine, QStringLiteral("Vorela Cloud"));
    EXPECT_EQ(fallback.session.sessionId, QStringLiteral("OBS-1"));
    EXPECT_EQ(fallback.session.serverSessionId, QStringLiteral("srv-3"));
    EXPECT_EQ(tracker->reports.front().value(QStringLiteral("serverSessionId")), QStringLiteral("srv-3"));

    result->usedSTTEngine = QStringLiteral("PocketSphinx");
    result->sttFallbackReason = QStringLiteral("socket_closed");
    process();
    EXPECT_EQ(tracker->fallbacks.back().session.engine, QStringLiteral("PocketSphinx"));
    EXPECT_EQ(tracker->fallbacks.back().reason, QStringLiteral("socket_closed"));
}

struct TerminalCase
{
    STTError error;
    DictationIdleContext idleContext;
};

TEST_F(EmptyFixture, AMissingModelOrPermissionEndsAtOnceWithoutReportOrPurge)
{
    const std::vector<TerminalCase> cases{
        {STTError::offlineModelNotAvailable(), DictationIdleContext::error(DictationError::offlineModelNotAvailable)},
        {STTError::offlineRecognizerUnavailable(),
         DictationIdleContext::error(DictationError::offlineModelNotAvailable)},
        {STTError::speechRecognitionNotAuthorized(),
         DictationIdleContext::error(DictationError::speechRecognitionPermissionDenied)},
    };
    overlapped = true;
    for (const TerminalCase& c : cases) {
        result->terminalSTTError = c.error;
        EXPECT_EQ(process(), c.idleContext);
    }
    EXPECT_EQ(purges(), 0);
    EXPECT_TRUE(reportedNothing());
    EXPECT_TRUE(causes.empty());
    EXPECT_TRUE(classifier->calls.empty());

    // Any other engine error is an ordinary empty transcript.
    result->terminalSTTError = STTError::timeout();
    overlapped = false;
    EXPECT_EQ(process(), DictationIdleContext::clean());
    EXPECT_EQ(classifier->calls.size(), 1u);
}

TEST_F(EmptyFixture, ATapIsCleanAndSilentOnlyWithAKnownShortSession)
{
    result->audioData = QByteArray(3200, '\0');
    input.secondsSinceSessionStart = 0.2;
    EXPECT_EQ(process(), DictationIdleContext::clean());
    EXPECT_TRUE(reportedNothing());
    EXPECT_TRUE(classifier->calls.empty());

    input.secondsSinceSessionStart.reset();
    classifier->verdict = EmptyTranscriptionVerdict::noAudio;
    EXPECT_EQ(process(), DictationIdleContext::error(DictationError::noMicSignal));
    EXPECT_EQ(classifier->calls.size(), 1u);

    // A short tap after a stop that was not clean is a failure like any other.
    input.secondsSinceSessionStart = 0.2;
    input.stopContext = DictationIdleContext::micDisconnected();
    process();
    EXPECT_EQ(classifier->calls.size(), 2u);
}

TEST_F(EmptyFixture, ASecureFieldUnderSecureInputPurgesAndBlocksWithoutFailureReport)
{
    overlapped = true;
    InsertionReport report = reportWith(InsertionOutcome::secureInputBlocked, QStringLiteral("org.gnome.TextEditor"));
    report.secureInputFieldAssessment = QStringLiteral("secureField");
    result->insertionReport = report;

    EXPECT_EQ(process(), DictationIdleContext::secureInputBlocked());
    EXPECT_EQ(purges(), 1);
    EXPECT_EQ(causes, std::vector<SecureInputCause>{SecureInputCause::focusedFieldIsSecure});
    EXPECT_TRUE(reportedNothing());

    // A stop that was not clean still tells the cause, then is classified and reported.
    input.stopContext = DictationIdleContext::micDisconnected();
    classifier->verdict = EmptyTranscriptionVerdict::silentAudio;
    EXPECT_EQ(process(), DictationIdleContext::micDisconnected());
    EXPECT_EQ(causes.size(), 2u);
    EXPECT_EQ(classifier->calls.size(), 1u);
    EXPECT_EQ(failures->reports.size(), 1u);
    EXPECT_EQ(purges(), 2) << "the purge under secure input, none for the silence";
}

struct HandsFreeCase
{
    const char* label;
    DictationActivationMode mode;
    bool undeliverable;
    DictationIdleContext idleContext;
    bool classified;
};

TEST_F(EmptyFixture, AHoldDictationUnderSecureInputIsBlockedWhenHandsFreeCannotReachUs)
{
    InsertionReport report = reportWith(InsertionOutcome::secureInputBlocked, QStringLiteral("org.gnome.TextEditor"));
    report.secureInputFieldAssessment = QStringLiteral("normalField");
    result->insertionReport = report;
    overlapped = true;
    const std::vector<HandsFreeCase> cases{
        {"hold, undeliverable", DictationActivationMode::hold, true, DictationIdleContext::secureInputBlocked(), false},
        {"hold, deliverable", DictationActivationMode::hold, false, DictationIdleContext::clean(), true},
        {"hands-free, undeliverable", DictationActivationMode::handsFree, true, DictationIdleContext::clean(), true},
    };
    for (const HandsFreeCase& c : cases) {
        SCOPED_TRACE(c.label);
        causes.clear();
        classifier->calls.clear();
        input.activationMode = c.mode;
        handsFreeUndeliverable = c.undeliverable;
        EXPECT_EQ(process(), c.idleContext);
        EXPECT_EQ(causes,
                  c.classified ? std::vector<SecureInputCause>{}
                               : std::vector<SecureInputCause>{SecureInputCause::handsFreeUndeliverable});
        EXPECT_EQ(classifier->calls.size(), c.classified ? 1u : 0u);
    }
}

struct ComboCase
{
    const char* label;
    ShortcutsKit::KeyComboPtr combo;
    bool undeliverable;
};

TEST(SecureInputUndeliverable, OnlyCombinationsAGlobalHotKeyCannotCarry)
{
    constexpr int command = 0x100;
    constexpr int option = 0x800;
    constexpr int keyK = 40;
    const std::vector<ComboCase> cases{
        {"option+K", ShortcutsKit::KeyCombo::make(keyK, option), true},
        {"command+K", ShortcutsKit::KeyCombo::make(keyK, command), false},
        {"F5 alone", ShortcutsKit::KeyCombo::make(96, 0), true},
        {"fn alone", ShortcutsKit::KeyCombo::make(63, 0), false},
        {"key code 0 alone", ShortcutsKit::KeyCombo::make(0, 0), false},
        {"right command alone", ShortcutsKit::KeyCombo::make(54, 0), false},
        {"doubled option", ShortcutsKit::KeyCombo::doubled(ShortcutsKit::EventModifierFlag::option), false},
    };
    for (const ComboCase& c : cases) {
        ASSERT_TRUE(c.combo) << c.label;
        EXPECT_EQ(secureInputUndeliverable(*c.combo), c.undeliverable) << c.label;
    }
}

} // namespace
} // namespace vorela
