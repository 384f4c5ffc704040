#include "Dictation/Session/Executors/tests/launch_test_support.h"

#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Input/Recording/record_session_values.h"

#include <QStringList>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace vorela {
namespace {

using launch_testing::LaunchTest;
using Operation = FakeSessionManager::Operation;
using AudioRecordingKit::CaptureSpan;

QStringList labels(const DictationStartupTrace& trace)
{
    QStringList out;
    for (const DictationStartupTrace::Entry& entry : trace.entries())
        out << entry.label;
    return out;
}

bool hasLabel(const DictationStartupTrace& trace, const QString& label)
{
    return labels(trace).contains(label);
}

class SessionLauncherTest : public LaunchTest
{
};

TEST_F(SessionLauncherTest, ALaunchEndsInALiveRecordingWithTheManagerAttachedAndTheStartReported)
{
    trace->mark(QStringLiteral("preroll.beginPreroll"));
    const LaunchResult result = runLaunch();

    ASSERT_EQ(result.kind(), LaunchResult::Kind::succeeded);
    EXPECT_EQ(result.manager(), managed.manager);
    EXPECT_EQ(attached, managed.manager);
    EXPECT_EQ(managed.manager->calls(Operation::startRecording), 1);
    EXPECT_EQ(managed.manager->calls(Operation::cancelSession), 0);
    EXPECT_EQ(recordingStateEvents, 1);
    EXPECT_EQ(traceCurrentClears, 1);
    EXPECT_EQ(startupTraceClears, 1);
    EXPECT_EQ(DictationStartupTrace::current(), nullptr);

    // The steps in the order they ran, ending live.
    const QStringList steps = labels(*trace);
    const QStringList expectedOrder{QStringLiteral("coordinator.performStartupEntry"),
                                    QStringLiteral("coordinator.preferencesReady"),
                                    QStringLiteral("coordinator.networkCheck"),
                                    QStringLiteral("coordinator.prefsRead"),
                                    QStringLiteral("coordinator.cueFired(outputIdle=first)"),
                                    QStringLiteral("coordinator.managerAttached"),
                                    QStringLiteral("coordinator.prerollJoin"),
                                    QStringLiteral("coordinator.trackStarted"),
                                    QStringLiteral("startup.recordingLive")};
    qsizetype at = -1;
    for (const QString& step : expectedOrder) {
        const qsizetype found = steps.indexOf(step, at + 1);
        EXPECT_GT(found, at) << step.toStdString() << " in " << steps.join(QLatin1Char(' ')).toStdString();
        at = std::max(at, found);
    }
    const QStringList logged = managed.log->messages();
    EXPECT_TRUE(logged.contains(QStringLiteral("startup_trace")));

    ASSERT_EQ(observability->sessionsStarted.size(), 1u);
    EXPECT_EQ(observability->sessionsStarted[0].sessionId, managed.manager->sessionId());
    EXPECT_EQ(observability->sessionsStarted[0].mode, QStringLiteral("hold_to_dictate"));
    EXPECT_EQ(observability->sessionsStarted[0].engine, QStringLiteral("Vorela Cloud"));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(observability->warmups.size(), 1u);
    EXPECT_EQ(observability->warmups[0].warmup.outcome, QStringLiteral("live"));
    EXPECT_FALSE(observability->warmups[0].warmup.cueOutputIdleGapSeconds) << "the player never played before";
}

// The cue's span is cut from the recording on the sound server's account of when it played:
// it ends when the stream had played out, and is as long as the cue (with the capture's 20 ms
// ahead and 50 ms of echo after it), and it began no sooner than it was fired. The recorder asks
// at each buffer whether the hold ends; the launch itself has ended by then and waits for nothing.
struct CueCase
{
    const char* name;
    bool soundEffects;
    fdn::Duration cueLength;
    // When the cue reports its end, after it fired; none: it never does.
    std::optional<fdn::Duration> endsAfter;
    bool cueEndsBeforeRecording;
};

class StartCueTest : public LaunchTest, public ::testing::WithParamInterface<CueCase>
{
};

TEST_P(StartCueTest, TheAudioFromThePressIsKeptAndOnlyTheCuesSpanLeftOut)
{
    const CueCase& c = GetParam();
    fdn::testing::runTask(user->dictation()->soundEffects->set(c.soundEffects), clock);
    orchestrator->sounds->durations[DictationSound::startDictation] = c.cueLength;
    auto sounds = orchestrator->sounds;
    const auto finishCues = [sounds](const QDateTime& at) {
        for (const auto& cue : sounds->cues) {
            cue->finished = true;
            cue->finishedTime = at;
        }
    };
    const QDateTime endedBeforeRecording = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    if (c.cueEndsBeforeRecording) {
        // The cue ends while the preroll is joined.
        prerollGate = fdn::OneShot<bool>();
        auto gate = *prerollGate;
        clock.after(10ms, [gate, finishCues, endedBeforeRecording] {
            finishCues(endedBeforeRecording);
            gate.resolve(true);
        });
    }

    ASSERT_EQ(runLaunch().kind(), LaunchResult::Kind::succeeded);
    auto& recorder = *managed.recorder;
    // The preroll is replayed whatever the cue does.
    EXPECT_TRUE(managed.manager->lastReplaysPrerollLeadIn());
    EXPECT_TRUE(recorder.suppressions.empty()) << "nothing is dropped by a count from the start of recording";
    if (!c.soundEffects) {
        EXPECT_EQ(recorder.heldAtStart, std::vector<bool>{false});
        EXPECT_FALSE(recorder.holdRelease);
        EXPECT_TRUE(hasLabel(*trace, QStringLiteral("capture.effectiveSpeechStart(prerollReplay=on)")));
        return;
    }
    ASSERT_EQ(orchestrator->sounds->cues.size(), 1u);
    const auto cue = orchestrator->sounds->cues.front();
    EXPECT_EQ(recorder.heldAtStart, std::vector<bool>{true}) << "held from before the recording goes live";
    ASSERT_TRUE(recorder.holdRelease);

    const auto at = [](const QDateTime& from, fdn::Duration offset) {
        return from.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(offset).count());
    };
    QDateTime end = endedBeforeRecording;
    if (!c.cueEndsBeforeRecording) {
        // A buffer just before the cue's end, or just before it is overdue, is held too.
        const fdn::Duration lastHeld = c.endsAfter.value_or(c.cueLength + 2500ms) - 10ms;
        recorder.arriveHeld(at(cue->fired, lastHeld));
        EXPECT_TRUE(recorder.releases.empty()) << "held while the cue sounds";
        if (c.endsAfter) {
            end = at(cue->fired, *c.endsAfter);
            finishCues(end);
        } else {
            end = at(cue->fired, c.cueLength);
        }
        recorder.arriveHeld(at(cue->fired, lastHeld + 10ms));
    } else {
        recorder.arriveHeld(clock.wallNow());
    }
    ASSERT_EQ(recorder.releases.size(), 1u);
    ASSERT_TRUE(recorder.releases[0].has_value());
    const qint64 length = std::chrono::duration_cast<std::chrono::milliseconds>(c.cueLength).count();
    EXPECT_EQ(*recorder.releases[0], (CaptureSpan{end.addMSecs(-length - 20), end.addMSecs(50), {}, cue->fired}));
    EXPECT_FALSE(recorder.holding);
    EXPECT_TRUE(hasLabel(*trace,
                         QStringLiteral("capture.effectiveSpeechStart(cut=") + QString::number(length + 70)
                             + QStringLiteral("ms, prerollReplay=on)")))
        << labels(*trace).join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cues, StartCueTest,
                         ::testing::Values(CueCase{"ShortCueStillPlaying", true, 50ms, 120ms, false},
                                           CueCase{"LongCueStillPlaying", true, 500ms, 700ms, false},
                                           CueCase{"CueThatNeverReportsItsEnd", true, 300ms, std::nullopt, false},
                                           CueCase{"CueEndedBeforeRecording", true, 500ms, std::nullopt, true},
                                           CueCase{"SoundEffectsOff", false, 500ms, std::nullopt, false}),
                         [](const ::testing::TestParamInfo<CueCase>& param) { return std::string(param.param.name); });

struct LanguageCase
{
    const char* name;
    std::vector<QString> selected;
    QStringList normalised;
    QString contentLanguage;
};

class ContentLanguageTest : public LaunchTest, public ::testing::WithParamInterface<LanguageCase>
{
};

TEST_P(ContentLanguageTest, TheFirstPlainTwoLetterCodeIsTheContentLanguage)
{
    const LanguageCase& c = GetParam();
    setCodes(c.selected);
    ASSERT_EQ(runLaunch().kind(), LaunchResult::Kind::succeeded);
    EXPECT_EQ(observedCodes, c.normalised);
    EXPECT_EQ(session->contentLanguage, c.contentLanguage);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ContentLanguageTest,
    ::testing::Values(
        LanguageCase{"TrimmedLowerCasedDeduplicated",
                     {QStringLiteral(" EN "), QStringLiteral("en"), QStringLiteral("fr")},
                     {QStringLiteral("en"), QStringLiteral("fr")},
                     QStringLiteral("en")},
        LanguageCase{"Auto", {QStringLiteral("auto")}, {QStringLiteral("auto")}, QStringLiteral("undefined")},
        LanguageCase{"Regional", {QStringLiteral("en-US")}, {QStringLiteral("en-us")}, QStringLiteral("undefined")},
        LanguageCase{"None", {}, {}, QStringLiteral("undefined")}),
    [](const ::testing::TestParamInfo<LanguageCase>& param) { return std::string(param.param.name); });

// Each wait that never ends fails the launch at its budget and undoes what it started.
struct BudgetCase
{
    const char* name;
    fdn::Duration budget;
    QString step;
    // The manager existed and was attached when the wait ran out.
    bool managerMade;
};

class LaunchBudgetTest : public LaunchTest, public ::testing::WithParamInterface<BudgetCase>
{
};

TEST_P(LaunchBudgetTest, AWaitThatNeverEndsFailsTheLaunchAtItsBudgetAndUndoesIt)
{
    const BudgetCase& c = GetParam();
    const QString name = QString::fromUtf8(c.name);
    if (name == QLatin1String("UserSettings"))
        user->settingsGate = fdn::OneShot<bool>();
    else if (name == QLatin1String("SessionManager"))
        providerGate = fdn::OneShot<bool>();
    else if (name == QLatin1String("PrerollJoin"))
        prerollGate = fdn::OneShot<bool>();
    else if (name == QLatin1String("StartOfRecording"))
        managed.manager->block(Operation::startRecording);
    const auto start = clock.continuousNow();

    const LaunchResult result = runLaunch();

    ASSERT_EQ(result.kind(), LaunchResult::Kind::failed);
    ASSERT_TRUE(result.error());
    EXPECT_EQ(result.error()->kind(), StartupFailure::Kind::startFailed);
    EXPECT_TRUE(result.error()->underlying().text().contains(c.step))
        << result.error()->underlying().text().toStdString();
    EXPECT_GE(clock.continuousNow() - start, c.budget);
    EXPECT_LT(clock.continuousNow() - start, c.budget + SessionLauncher::recorderBudget + 1s);
    EXPECT_EQ(attached, nullptr) << "nothing the launch made stays attached";
    EXPECT_EQ(managed.manager->calls(Operation::cancelSession), c.managerMade ? 1 : 0);
    ASSERT_EQ(orchestrator->failures->reports.size(), 1u);
    EXPECT_EQ(orchestrator->failures->reports[0].sessionId, result.failSessionId());
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, LaunchBudgetTest,
    ::testing::Values(
        BudgetCase{"UserSettings", SessionLauncher::userSettingsBudget, QStringLiteral("settings"), false},
        BudgetCase{"SessionManager", SessionLauncher::factoryBudget, QStringLiteral("session manager"), false},
        BudgetCase{"PrerollJoin", SessionLauncher::recorderBudget, QStringLiteral("preroll"), true},
        BudgetCase{"StartOfRecording", SessionLauncher::startRecordingBudget, QStringLiteral("start of recording"),
                   true}),
    [](const ::testing::TestParamInfo<BudgetCase>& param) { return std::string(param.param.name); });

// Settles on no device until `decide` resolves, so the recorder is not prepared before.
class UndecidedDeviceStrategy final : public AudioRecordingKit::RecorderDeviceStrategy
{
public:
    fdn::OneShot<bool> decide;

    QCoro::Task<AudioRecordingKit::DeviceSelectionOutcome> selectDevice(
        std::vector<AudioRecordingKit::AudioInputDevice>) const override
    {
        const fdn::OneShot<bool> gate = decide;
        [[maybe_unused]] const auto decided = co_await gate.wait();
        co_return AudioRecordingKit::DeviceSelectionOutcome(std::nullopt, false);
    }
};

TEST_F(SessionLauncherTest, ARecorderThatIsNeverPreparedFailsTheFactoryRoadAtItsBudget)
{
    const auto strategy = std::make_shared<UndecidedDeviceStrategy>();
    orchestrator->managedRecorderValue = AudioRecordingKit::ManagedAudioRecorder::create(
        strategy, nullptr, 1s, [] { return true; },
        [] { return std::make_shared<record_testing::FeedingAudioRecorder>(); });
    withoutTestProvider = true;
    const auto start = clock.continuousNow();

    const LaunchResult result = runLaunch();

    ASSERT_EQ(result.kind(), LaunchResult::Kind::failed);
    EXPECT_EQ(result.error()->kind(), StartupFailure::Kind::startFailed);
    EXPECT_TRUE(result.error()->underlying().text().contains(QStringLiteral("the recorder")));
    // The recorder's budget, then at most the same again for the preroll's cancellation, which
    // waits for the same preparation.
    EXPECT_GE(clock.continuousNow() - start, SessionLauncher::recorderBudget);
    EXPECT_LE(clock.continuousNow() - start, 2 * SessionLauncher::recorderBudget);
    EXPECT_TRUE(hasLabel(*trace, QStringLiteral("coordinator.recorderPrepare")));
    EXPECT_FALSE(hasLabel(*trace, QStringLiteral("coordinator.factoryCreateSession")));
    EXPECT_EQ(attachCount, 0);
    strategy->decide.resolve(true);
    fdn::testing::runUntilIdle(clock);
}

TEST_F(SessionLauncherTest, AManagerThatArrivesAfterItsBudgetIsCancelledOnArrival)
{
    providerGate = fdn::OneShot<bool>();
    ASSERT_EQ(runLaunch().kind(), LaunchResult::Kind::failed);
    EXPECT_EQ(managed.manager->calls(Operation::cancelSession), 0);

    providerGate->resolve(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(managed.manager->calls(Operation::cancelSession), 1);
    EXPECT_EQ(attachCount, 0);
}

TEST_F(SessionLauncherTest, AUserChangeWhileTheManagerIsMadeCancelsItUnattached)
{
    providerGate = fdn::OneShot<bool>();
    auto launching = startLaunch();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(providerCalls, 1);
    user->uid = QStringLiteral("someone-else");
    providerGate->resolve(true);

    const LaunchResult result = fdn::testing::runTask(launch_testing::valueOf(launching), clock);
    EXPECT_EQ(result.kind(), LaunchResult::Kind::cancelled);
    EXPECT_EQ(managed.manager->calls(Operation::cancelSession), 1);
    EXPECT_EQ(attachCount, 0);
    EXPECT_TRUE(orchestrator->failures->reports.empty());
}

TEST_F(SessionLauncherTest, CancellingDuringThePrerollJoinCancelsAndDetachesTheManager)
{
    prerollGate = fdn::OneShot<bool>();
    auto launching = startLaunch();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(attached, managed.manager);
    launching.cancel();

    const LaunchResult result = fdn::testing::runTask(launch_testing::valueOf(launching), clock);
    EXPECT_EQ(result.kind(), LaunchResult::Kind::cancelled);
    EXPECT_EQ(managed.manager->calls(Operation::cancelSession), 1);
    EXPECT_EQ(detachCount, 1);
    EXPECT_EQ(attached, nullptr);
    EXPECT_EQ(managed.manager->calls(Operation::startRecording), 0);
    EXPECT_EQ(traceCurrentClears, 1);
    EXPECT_EQ(startupTraceClears, 1);
    EXPECT_FALSE(hasLabel(*trace, QStringLiteral("startup.recordingLive")));
    EXPECT_TRUE(orchestrator->failures->reports.empty()) << "a cancellation is not a failure";
}

TEST_F(SessionLauncherTest, AnUndoWhoseCancellationHangsStillEndsTheLaunchWithinItsBudget)
{
    prerollGate = fdn::OneShot<bool>();
    managed.manager->block(Operation::cancelSession);
    auto launching = startLaunch();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(attached, managed.manager);
    const auto start = clock.continuousNow();
    launching.cancel();

    EXPECT_EQ(fdn::testing::runTask(launch_testing::valueOf(launching), clock).kind(), LaunchResult::Kind::cancelled);
    EXPECT_LE(clock.continuousNow() - start, SessionLauncher::cancelSessionBudget + SessionLauncher::recorderBudget);
    EXPECT_EQ(managed.manager->calls(Operation::cancelSession), 1);
    EXPECT_EQ(attached, nullptr) << "detached although its cancellation never ended";
    managed.manager->release(Operation::cancelSession);
}

TEST_F(SessionLauncherTest, WithoutATraceTheLaunchEmptiesTheCurrentSlotAndWritesNoEntry)
{
    const auto stale = std::make_shared<DictationStartupTrace>(QStringLiteral("stale"), clock);
    DictationStartupTrace::setCurrent(stale);
    trace = nullptr;

    ASSERT_EQ(runLaunch().kind(), LaunchResult::Kind::succeeded);
    EXPECT_EQ(DictationStartupTrace::current(), nullptr);
    for (const DictationStartupTrace::Entry& entry : stale->entries())
        EXPECT_FALSE(entry.label.startsWith(QStringLiteral("coordinator."))) << entry.label.toStdString();
    EXPECT_EQ(startupTraceClears, 0);
    EXPECT_FALSE(managed.log->messages().contains(QStringLiteral("startup_trace")));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(observability->warmups.size(), 1u);
    EXPECT_FALSE(observability->warmups[0].warmup.prerollMs) << "the preroll is timed only on a trace";
}

// The settings wait answers false for a launch no longer wanted (another user signed in meanwhile),
// and for this user's stored settings that could not be read (a database that would not open): the
// first cancels before anything is made, the second dictates with the settings as they stand.
struct UnreadySettingsCase
{
    const char* name;
    bool userChanges;
    LaunchResult::Kind expected;
};

class SessionLauncherUnreadySettingsTest : public SessionLauncherTest,
                                           public ::testing::WithParamInterface<UnreadySettingsCase>
{
};

TEST_P(SessionLauncherUnreadySettingsTest, OnlyALaunchNoLongerWantedIsCancelled)
{
    const UnreadySettingsCase& c = GetParam();
    user->settingsReady = false;
    user->settingsGate = fdn::OneShot<bool>();
    auto launching = startLaunch();
    fdn::testing::runUntilIdle(clock);
    if (c.userChanges)
        user->uid = QStringLiteral("someone-else");
    user->settingsGate->resolve(true);

    const LaunchResult result = fdn::testing::runTask(launch_testing::valueOf(launching), clock);
    EXPECT_EQ(result.kind(), c.expected);
    if (c.expected == LaunchResult::Kind::cancelled) {
        EXPECT_EQ(providerCalls, 0);
        EXPECT_TRUE(orchestrator->sounds->plays.empty()) << "no cue for a launch that never got its settings";
        return;
    }
    EXPECT_EQ(providerCalls, 1);
    EXPECT_EQ(attached, managed.manager);
    EXPECT_EQ(managed.manager->calls(Operation::startRecording), 1);
    EXPECT_EQ(orchestrator->sounds->plays.size(), 1u);
    ASSERT_EQ(observability->sessionsStarted.size(), 1u);
    EXPECT_EQ(observability->sessionsStarted[0].engine, QStringLiteral("Vorela Cloud"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionLauncherUnreadySettingsTest,
    ::testing::Values(UnreadySettingsCase{"AnotherUser", true, LaunchResult::Kind::cancelled},
                      UnreadySettingsCase{"StoredSettingsUnreadable", false, LaunchResult::Kind::succeeded}),
    [](const ::testing::TestParamInfo<UnreadySettingsCase>& param) { return std::string(param.param.name); });

TEST_F(SessionLauncherTest, ARecordingThatCannotStartFailsWithoutAMicrophoneAndStaysAttached)
{
    managed.manager->fail(Operation::startRecording,
                          std::make_exception_ptr(DictationSessionError::recordingStartFailed(
                              std::make_exception_ptr(RecordSessionError::noDevicesAvailable()))));
    const LaunchResult result = runLaunch();

    ASSERT_EQ(result.kind(), LaunchResult::Kind::failed);
    EXPECT_EQ(result.error()->kind(), StartupFailure::Kind::noMicrophoneAvailable);
    EXPECT_EQ(attached, managed.manager) << "the teardown finishes a manager whose start failed";
    EXPECT_EQ(managed.manager->calls(Operation::cancelSession), 0);
    EXPECT_EQ(detachCount, 0);
    EXPECT_FALSE(managed.recorder->holding) << "a failed launch holds no capture";
    EXPECT_FALSE(managed.recorder->holdRelease);
}

TEST_F(SessionLauncherTest, AFailureIsReportedUnderTheIdOfItsOwnSessionLog)
{
    session->startedAt = clock.wallNow().addMSecs(-1234);
    session->span = orchestrator->telemetry->startSpan(TelemetrySpanStart{});
    providerError = std::make_exception_ptr(std::runtime_error(std::string(250, 'x')));
    const LaunchResult result = runLaunch();

    ASSERT_EQ(result.kind(), LaunchResult::Kind::failed);
    const QUuid failId = result.failSessionId();
    EXPECT_FALSE(failId.isNull());
    EXPECT_NE(failId, session->id);
    EXPECT_EQ(session->observabilityId, failId);
    EXPECT_EQ(startupTraceClears, 1);
    EXPECT_EQ(traceCurrentClears, 0) << "the process-wide slot keeps its trace";

    ASSERT_EQ(orchestrator->failures->reports.size(), 1u);
    EXPECT_EQ(orchestrator->failures->reports[0].manager, nullptr);
    EXPECT_EQ(orchestrator->failures->reports[0].engineName, QStringLiteral("Vorela Cloud"));

    const auto& events = orchestrator->events->analytics->tracked;
    const auto error = std::find_if(events.begin(), events.end(),
                                    [](const auto& event) { return event.first == QLatin1String("Recording Error"); });
    ASSERT_NE(error, events.end());
    const AnalyticsProperties& properties = error->second;
    EXPECT_EQ(properties.at(QStringLiteral("stage")), AnalyticsValue(QStringLiteral("start")));
    EXPECT_EQ(properties.at(QStringLiteral("error_message_truncated")), AnalyticsValue(QString(200, QLatin1Char('x'))));
    EXPECT_EQ(properties.at(QStringLiteral("error_duration")), AnalyticsValue(QStringLiteral("1.2")));
    EXPECT_EQ(properties.at(QStringLiteral("dictation_session_id")),
              AnalyticsValue(failId.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_EQ(properties.at(QStringLiteral("dictation_server_session_id")),
              AnalyticsValue(QStringLiteral("undefined")));

    const std::vector<TelemetryEvent>& tracked = orchestrator->telemetry->events;
    const auto failed = std::find_if(tracked.begin(), tracked.end(), [](const TelemetryEvent& event) {
        return event.name() == TelemetryEventName(QStringLiteral("dictation.failed"));
    });
    ASSERT_NE(failed, tracked.end());
    EXPECT_EQ(failed->sessionId(), failId);
    EXPECT_EQ(failed->attributes().at(QStringLiteral("dictation.duration_ms")), TelemetryValue(qint64(1234)));
    EXPECT_EQ(failed->attributes().at(QStringLiteral("error.type")), TelemetryValue(QStringLiteral("start_failed")));
    const bool loggedPipelineError = std::any_of(tracked.begin(), tracked.end(), [](const TelemetryEvent& event) {
        const auto message = event.attributes().find(QStringLiteral("message"));
        return event.name() == TelemetryEventName(QStringLiteral("observability.log"))
            && message != event.attributes().end()
            && message->second == TelemetryValue(QStringLiteral("Dictation pipeline error"));
    });
    EXPECT_TRUE(loggedPipelineError);
    ASSERT_EQ(observability->lifecycles.size(), 1u);
    EXPECT_EQ(observability->lifecycles[0].status, QStringLiteral("failed"));
    EXPECT_EQ(observability->lifecycles[0].sessionId, failId);
}

} // namespace
} // namespace vorela
