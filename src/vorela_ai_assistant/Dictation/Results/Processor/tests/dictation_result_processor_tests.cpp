// The success road of the result processor: delivery, clipboard, purge, latency, statistics,
// the receiving application and the result reports, over doubles of its neighbours.

#include "processor_test_support.h"

#include "DictationSession/dictation_startup_trace.h"

#include <QUuid>

namespace vorela {

namespace {

const QString transcript = QStringLiteral("send the draft tonight");

struct DeliveryCase
{
    const char* label;
    DictationIdleContext stopContext;
    bool didInsertText;
    std::optional<InsertionOutcome> reportOutcome;
    bool autoCopy;
    bool overlapped;
    // Expected:
    DictationIdleContext idleContext;
    const char* delivery;
    bool usedClipboardFallback;
    bool copiedToClipboard;
    bool latencyCompleted;
    int purges;
    bool withheld;
    // The writer's fallback left the text on the clipboard (the report says so): no copy of ours.
    bool leftOnClipboardByTheWriter = false;
    // The desktop refuses our copy: the write looks done, reading back finds another item.
    bool copyRefused = false;
};

TEST_F(ProcessorFixture, TheDeliveryFollowsTheInsertionTheStopAndTheClipboard)
{
    const auto clean = DictationIdleContext::clean();
    const auto micGone = DictationIdleContext::micDisconnected();
    const auto secure = InsertionOutcome::secureInputBlocked;
    const auto verified = InsertionOutcome::verified;
    const std::vector<DeliveryCase> cases{
        {"secure input, clean stop", clean, false, secure, true, false, DictationIdleContext::secureInputBlocked(),
         "secure_blocked", false, false, false, 1, true},
        {"secure input, microphone gone", micGone, false, secure, true, false, micGone, "secure_blocked", false, false,
         false, 1, true},
        {"inserted, microphone gone", micGone, true, verified, false, false, micGone, "inserted", false, false, true, 0,
         false},
        {"inserted and auto-copied", clean, true, verified, true, false, clean, "inserted", false, true, true, 0,
         false},
        {"inserted under secure input", clean, true, verified, false, true, clean, "inserted", false, false, true, 1,
         false},
        {"not inserted, auto-copy on", clean, false, std::nullopt, true, false,
         DictationIdleContext::clipboardFallback(), "clipboard_fallback", true, true, true, 0, false},
        {"not inserted, auto-copy off", clean, false, InsertionOutcome::noEditableField, false, false,
         DictationIdleContext::copyOffer(), "copy_offer", false, false, true, 0, false},
        {"no field, the writer's fallback copied it", clean, false, InsertionOutcome::noEditableField, false, false,
         DictationIdleContext::clipboardFallback(), "clipboard_fallback", true, true, true, 0, false, true},
        {"no field, the writer's fallback copied it, auto-copy on", clean, false, InsertionOutcome::noEditableField,
         true, false, DictationIdleContext::clipboardFallback(), "clipboard_fallback", true, true, true, 0, false,
         true},
        {"inserted and auto-copied, the copy refused", clean, true, verified, true, false, clean, "inserted", false,
         false, true, 0, false, false, true},
        {"not inserted, auto-copy on, the copy refused", clean, false, std::nullopt, true, false,
         DictationIdleContext::copyOffer(), "copy_offer", false, false, true, 0, false, false, true},
        {"not inserted, microphone gone", micGone, false, std::nullopt, true, false, micGone, "none", true, true, false,
         0, false},
        {"not inserted after an error", DictationIdleContext::error(DictationError::transcriptionFailed), false,
         std::nullopt, false, false, DictationIdleContext::error(DictationError::transcriptionFailed), "none", false,
         false, false, 0, false},
    };
    for (const DeliveryCase& c : cases) {
        SCOPED_TRACE(c.label);
        manager = FakeSessionManager::create(nullptr);
        clipboard = std::make_shared<RecordingClipboard>();
        clipboard->refusesCopies = c.copyRefused;
        tracker = std::make_shared<RecordingEventTracker>();
        activation = std::make_shared<testing::RecordingActivationTracker>();
        overlapped = c.overlapped;
        latency.start();
        auto result = std::make_shared<StopRecordingResult>();
        result->didInsertText = c.didInsertText;
        if (c.reportOutcome) {
            result->insertionReport = reportWith(*c.reportOutcome, QStringLiteral("org.gnome.TextEditor"));
            result->insertionReport->textLeftOnClipboard = c.leftOnClipboardByTheWriter;
        }
        DictationResultProcessor processor = makeProcessor();
        SuccessfulTranscription input = transcriptionOf(result);
        input.sessionId = QStringLiteral("s-1");
        input.autoCopyEnabled = c.autoCopy;
        input.stopContext = c.stopContext;

        const DictationOutcome outcome = fdn::testing::runTask(processor.processSuccessfulTranscription(input), clock);

        ASSERT_TRUE(outcome.success());
        const DictationOutcome::Success& success = *outcome.success();
        EXPECT_EQ(success.idleContext, c.idleContext);
        EXPECT_EQ(success.usedClipboardFallback, c.usedClipboardFallback);
        EXPECT_EQ(success.text, c.withheld ? QString() : transcript);
        EXPECT_EQ(success.wordCount, c.withheld ? 0 : 4);
        EXPECT_EQ(purges(), c.purges);
        EXPECT_EQ(latency.isPending(), !c.latencyCompleted);
        EXPECT_EQ(clipboard->copied,
                  c.copiedToClipboard && !c.leftOnClipboardByTheWriter ? std::vector<QString>{transcript}
                                                                       : std::vector<QString>{});
        if (c.withheld) {
            EXPECT_TRUE(clipboard->requests.empty()) << "no copy of any kind under secure input";
        }
        ASSERT_EQ(tracker->sessionsEnded.size(), 1u);
        const DictationSessionEndValues& ended = tracker->sessionsEnded.front().second;
        EXPECT_EQ(ended.delivery, QLatin1String(c.delivery));
        EXPECT_EQ(ended.wordCount, 4) << "the real count, also when withheld";
        EXPECT_EQ(ended.perceivedLatencyMs.has_value(), c.latencyCompleted);
        ASSERT_EQ(tracker->insertions.size(), 1u);
        EXPECT_EQ(tracker->insertions.front().values.copiedToClipboard, c.copiedToClipboard);
        EXPECT_EQ(tracker->insertions.front().values.fallbackCopied, c.usedClipboardFallback);
        EXPECT_EQ(tracker->insertions.front().values.secureInputCause.has_value(), c.withheld);
        EXPECT_EQ(tracker->textsInserted.size(), c.withheld ? 0u : 1u);
        EXPECT_EQ(activation->signals.size(), c.withheld ? 0u : 1u);
        EXPECT_EQ(manager->insertionApps().size(), c.reportOutcome && !c.withheld ? 1u : 0u);
        ASSERT_EQ(stats->recorded.size(), 1u);
        EXPECT_EQ(stats->recorded.back().wordCount, 4);
        stats->recorded.clear();
        latency.complete();
    }
}

TEST_F(ProcessorFixture, SecureInputTellsTheOrchestratorWhyBeforeThePurge)
{
    auto result = std::make_shared<StopRecordingResult>();
    InsertionReport blocked = reportWith(InsertionOutcome::secureInputBlocked, QStringLiteral("org.gnome.Terminal"));
    blocked.secureInputFieldAssessment = QStringLiteral("normalField");
    result->insertionReport = blocked;
    manager->block(FakeSessionManager::Operation::purgePersistedSession);
    DictationResultProcessor processor = makeProcessor();
    SuccessfulTranscription input = transcriptionOf(result);
    auto task = processor.processSuccessfulTranscription(input);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(causes, std::vector<SecureInputCause>{SecureInputCause::elsewhereOnSystem});
    manager->release(FakeSessionManager::Operation::purgePersistedSession);
    const DictationOutcome outcome = fdn::testing::runTask(std::move(task), clock);
    EXPECT_EQ(outcome.idleContext(), DictationIdleContext::secureInputBlocked());
    ASSERT_EQ(tracker->insertions.size(), 1u);
    EXPECT_EQ(tracker->insertions.front().values.secureInputCause, QStringLiteral("elsewhereOnSystem"));
}

TEST_F(ProcessorFixture, TheStatisticsRowAndTheReceivingApplicationAreRecorded)
{
    names->names[QStringLiteral("org.gnome.TextEditor")] = QStringLiteral("Text Editor");
    auto result = std::make_shared<StopRecordingResult>();
    result->didInsertText = true;
    result->insertionReport = reportWith(InsertionOutcome::verified, QStringLiteral("org.gnome.TextEditor"));
    DictationResultProcessor processor = makeProcessor();
    SuccessfulTranscription input = transcriptionOf(result, QStringLiteral("a  b\tc "));
    input.sessionStartTime = clock.wallNow();
    clock.advance(std::chrono::milliseconds(2500));

    const DictationOutcome outcome = fdn::testing::runTask(processor.processSuccessfulTranscription(input), clock);

    ASSERT_EQ(stats->recorded.size(), 1u);
    EXPECT_EQ(stats->recorded.front().sessionId, std::optional<QUuid>(manager->sessionId()));
    EXPECT_EQ(stats->recorded.front().wordCount, 2) << "a tab does not split words";
    EXPECT_DOUBLE_EQ(stats->recorded.front().durationSeconds, 2.5);
    EXPECT_DOUBLE_EQ(outcome.success()->duration, 2.5);
    ASSERT_EQ(names->lookups.size(), 1u);
    EXPECT_EQ(names->lookups.front().context, QStringLiteral("resultProcessor.finalize"));
    using App = std::pair<QString, std::optional<QString>>;
    EXPECT_EQ(manager->insertionApps(),
              std::vector<App>{App(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"))});

    // A session that is not stored gives a row without id; a report without target no lookup.
    manager = FakeSessionManager::create(nullptr);
    manager->persists = false;
    result->insertionReport->targetBundleId.reset();
    input.manager = manager;
    input.sessionStartTime.reset();
    fdn::testing::runTask(processor.processSuccessfulTranscription(input), clock);
    ASSERT_EQ(stats->recorded.size(), 2u);
    EXPECT_EQ(stats->recorded.back().sessionId, std::nullopt);
    EXPECT_EQ(stats->recorded.back().durationSeconds, 0);
    EXPECT_EQ(names->lookups.size(), 1u);
    EXPECT_TRUE(manager->insertionApps().empty());
}

TEST_F(ProcessorFixture, ReportsComeInOrderWithTheResolvedEngineAndTheSession)
{
    auto result = std::make_shared<StopRecordingResult>();
    result->didInsertText = true;
    result->firstTranscriptLatencyMs = 280;
    result->sttStartMode = QStringLiteral("online");
    result->didSTTFallback = true;
    result->cloudSessionId = QStringLiteral("srv-9");
    result->sttDuration = 1.25;
    const QUuid observabilityId = QUuid::createUuid();
    DictationResultProcessor processor = makeProcessor();
    SuccessfulTranscription input = transcriptionOf(result);
    input.sessionId = QStringLiteral("s-42");
    input.activationMode = DictationActivationMode::handsFree;
    input.cachedEngine = DictationFlow::DictationEngine::parakeetMultilingual;
    input.contentLanguage = QStringLiteral("de");
    input.onboardingContext = OnboardingDemoContext{QStringLiteral("guided"), QStringLiteral("notes")};
    input.observabilitySessionId = observabilityId;

    const DictationOutcome outcome = fdn::testing::runTask(processor.processSuccessfulTranscription(input), clock);

    EXPECT_EQ(tracker->resultReports,
              (std::vector<QString>{QStringLiteral("first_transcript"), QStringLiteral("insertion"),
                                    QStringLiteral("fallback"), QStringLiteral("text_inserted"),
                                    QStringLiteral("session_ended")}));
    ASSERT_EQ(tracker->firstTranscripts.size(), 1u);
    const DictationResultReportSession& session = tracker->firstTranscripts.front().session;
    EXPECT_EQ(session.sessionId, QStringLiteral("s-42"));
    EXPECT_EQ(session.serverSessionId, QStringLiteral("srv-9"));
    EXPECT_EQ(session.observabilitySessionId, observabilityId);
    EXPECT_EQ(session.mode, DictationActivationMode::handsFree);
    EXPECT_EQ(session.engine, QStringLiteral("Vorela On Device"));
    EXPECT_EQ(tracker->firstTranscripts.front().latencyMs, 280);
    EXPECT_EQ(tracker->firstTranscripts.front().source, QStringLiteral("online"));
    ASSERT_EQ(tracker->fallbacks.size(), 1u);
    EXPECT_EQ(tracker->fallbacks.front().reason, std::nullopt);
    EXPECT_EQ(tracker->fallbacks.front().fallbackFrom, QStringLiteral("Vorela Cloud"));
    const DictationTextInsertedValues& inserted = tracker->textsInserted.front().second;
    EXPECT_EQ(inserted.wordCount, 4);
    EXPECT_EQ(inserted.contentLanguage, QStringLiteral("de"));
    EXPECT_EQ(inserted.onboarding, input.onboardingContext);
    ASSERT_EQ(activation->signals.size(), 1u);
    EXPECT_EQ(std::get<activation_signal::DictationCompleted>(activation->signals.front()),
              (activation_signal::DictationCompleted{4, true, QStringLiteral("s-42"), QStringLiteral("hands_free")}));
    EXPECT_EQ(outcome.success()->resolvedEngine, QStringLiteral("Vorela On Device"));
    EXPECT_EQ(outcome.success()->sttDuration, 1.25);
}

TEST_F(ProcessorFixture, TheStartupTraceTimesTheRecordsOfTheDictation)
{
    const auto trace = std::make_shared<DictationStartupTrace>(QStringLiteral("shortcut"), clock);
    DictationStartupTrace::setCurrent(trace);
    auto result = std::make_shared<StopRecordingResult>();
    result->didInsertText = true;
    result->insertionReport = reportWith(InsertionOutcome::verified, QStringLiteral("org.gnome.TextEditor"));
    manager->block(FakeSessionManager::Operation::recordInsertionApp);
    DictationResultProcessor processor = makeProcessor();
    SuccessfulTranscription input = transcriptionOf(result);
    auto task = processor.processSuccessfulTranscription(input);
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::milliseconds(40));
    manager->release(FakeSessionManager::Operation::recordInsertionApp);
    fdn::testing::runTask(std::move(task), clock);
    DictationStartupTrace::clearCurrent();

    const std::vector<DictationStartupTrace::Entry> entries = trace->entries();
    // After the trace's own origin mark, the one span.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.back().label, QStringLiteral("resultProcessor.persist"));
    ASSERT_TRUE(entries.back().duration);
    EXPECT_NEAR(*entries.back().duration, 0.040, 1e-9);
}

struct EngineCase
{
    std::optional<QString> usedEngine;
    std::optional<DictationFlow::DictationEngine> cachedEngine;
    const char* resolved;
};

TEST_F(ProcessorFixture, TheResolvedEngineIsTheResultsOwnElseTheCachedOnesLabel)
{
    const std::vector<EngineCase> cases{
        {QStringLiteral("PocketSphinx"), DictationFlow::DictationEngine::vorelaCloud, "PocketSphinx"},
        {std::nullopt, DictationFlow::DictationEngine::parakeetMultilingual, "Vorela On Device"},
        {std::nullopt, DictationFlow::DictationEngine::vorelaCloud, "Vorela Cloud"},
        {std::nullopt, std::nullopt, "Vorela Cloud"},
    };
    DictationResultProcessor processor = makeProcessor();
    for (const EngineCase& c : cases) {
        auto result = std::make_shared<StopRecordingResult>();
        result->didInsertText = true;
        result->usedSTTEngine = c.usedEngine;
        SuccessfulTranscription input = transcriptionOf(result);
        input.cachedEngine = c.cachedEngine;
        const DictationOutcome outcome = fdn::testing::runTask(processor.processSuccessfulTranscription(input), clock);
        EXPECT_EQ(outcome.success()->resolvedEngine, QLatin1String(c.resolved));
    }
}

TEST_F(ProcessorFixture, AFailedInsertionIsLoggedWithWhatIsKnownOfIt)
{
    auto result = std::make_shared<StopRecordingResult>();
    result->insertionReport = reportWith(InsertionOutcome::pasteFailed);
    DictationResultProcessor processor = makeProcessor();
    SuccessfulTranscription input = transcriptionOf(result);
    fdn::testing::runTask(processor.processSuccessfulTranscription(input), clock);

    InsertionReport detailed = reportWith(InsertionOutcome::unverifiedAndSuspicious, QStringLiteral("org.kde.kate"));
    detailed.abortReason = QStringLiteral("verification_mismatch");
    detailed.verificationTier = QStringLiteral("containment");
    detailed.analyticsMetadata[QStringLiteral("write_suspicion_signals")] = QStringLiteral("caret_unmoved");
    result->insertionReport = detailed;
    wake = QStringLiteral("woken");
    fdn::testing::runTask(processor.processSuccessfulTranscription(input), clock);

    QStringList warnings;
    for (const QString& line : logLines->lines()) {
        if (line.contains(QStringLiteral("Dictation insertion failed")))
            warnings.append(line.section(QLatin1Char(' '), 1));
    }
    EXPECT_EQ(warnings,
              (QStringList{QStringLiteral("Dictation insertion failed: outcome=PasteFailed reason=none target=unknown "
                                          "tier=none suspicion=none wake=n/a"),
                           QStringLiteral("Dictation insertion failed: outcome=UnverifiedAndSuspicious "
                                          "reason=verification_mismatch target=org.kde.kate tier=containment "
                                          "suspicion=caret_unmoved wake=woken")}));
    for (const QString& line : logLines->lines())
        EXPECT_FALSE(line.contains(QStringLiteral("draft"))) << line.toStdString();
}

TEST_F(ProcessorFixture, ATimedOutLatencyIsReportedAsSuch)
{
    latency.start();
    clock.advance(std::chrono::seconds(12));
    auto result = std::make_shared<StopRecordingResult>();
    result->didInsertText = true;
    DictationResultProcessor processor = makeProcessor();
    SuccessfulTranscription input = transcriptionOf(result);
    fdn::testing::runTask(processor.processSuccessfulTranscription(input), clock);
    ASSERT_EQ(tracker->sessionsEnded.size(), 1u);
    EXPECT_EQ(tracker->sessionsEnded.front().second.perceivedLatencyMs, 10'000);
    EXPECT_TRUE(tracker->sessionsEnded.front().second.perceivedLatencyTimedOut);
}

struct CauseCase
{
    std::optional<QString> assessment;
    std::optional<QString> bundleId;
    SecureInputCause cause;
};

TEST(SecureInputCause, FollowsTheFieldAssessmentAndTheApplicationFamily)
{
    const std::vector<CauseCase> cases{
        {std::nullopt, QStringLiteral("org.gnome.TextEditor"), SecureInputCause::ambiguous},
        {QStringLiteral("secureField"), std::nullopt, SecureInputCause::focusedFieldIsSecure},
        {QStringLiteral("heuristicSecure"), QStringLiteral("firefox"), SecureInputCause::focusedFieldIsSecure},
        {QStringLiteral("normalField"), std::nullopt, SecureInputCause::ambiguous},
        {QStringLiteral("normalField"), QStringLiteral("firefox"), SecureInputCause::ambiguous},
        {QStringLiteral("normalField"), QStringLiteral("google-chrome"), SecureInputCause::ambiguous},
        {QStringLiteral("normalField"), QStringLiteral("org.gnome.TextEditor"), SecureInputCause::elsewhereOnSystem},
        {QStringLiteral("NormalField"), QStringLiteral("org.gnome.TextEditor"), SecureInputCause::ambiguous},
        {QStringLiteral("undetermined"), QStringLiteral("org.gnome.TextEditor"), SecureInputCause::ambiguous},
    };
    for (const CauseCase& c : cases)
        EXPECT_EQ(secureInputCause(c.assessment, c.bundleId), c.cause)
            << c.assessment.value_or(QStringLiteral("none")).toStdString() << " "
            << c.bundleId.value_or(QStringLiteral("none")).toStdString();
    EXPECT_EQ(fallbackSourceLabel(QStringLiteral("online")), QStringLiteral("Vorela Cloud"));
    EXPECT_EQ(fallbackSourceLabel(QStringLiteral("offline")), QStringLiteral("offline"));
    EXPECT_EQ(fallbackSourceLabel(QStringLiteral("Online")), std::nullopt);
    EXPECT_EQ(fallbackSourceLabel(std::nullopt), std::nullopt);
}

} // namespace
} // namespace vorela
