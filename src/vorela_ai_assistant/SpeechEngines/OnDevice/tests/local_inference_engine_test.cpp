#include "SpeechEngines/OnDevice/local_inference_engine.h"

#include "ondevice_test_support.h"

#include "Foundation/bundle.h"
#include "Foundation/container.h"
#include "Foundation/errors.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/run.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using testing::PickedVoice;
using testing::RecordedLog;
using namespace std::chrono_literals;

[[maybe_unused]] auto* const logEnvironment = ::testing::AddGlobalTestEnvironment(new testing::RecordedLogEnvironment);

const QString engineCategory = QStringLiteral("AudioService.LocalInferenceEngine");

// Each synthesis waits until the test answers it; every operation is written to one journal.
class ScriptedBackend final : public LocalInferenceSynthesizing, public LocalInferenceModelUnloading
{
public:
    struct Call
    {
        QString text;
        LocalInferenceVoiceDescriptor descriptor;
        std::stop_token token;
        std::shared_ptr<fdn::detail::ResultState<LocalInferenceSynthesis>> answer;
    };

    QCoro::Task<void> prewarm(LocalInferenceVoiceDescriptor descriptor) override
    {
        journal.append(QStringLiteral("prewarm ") + descriptor.id);
        co_return;
    }
    QCoro::Task<LocalInferenceSynthesis> synthesize(QString text, LocalInferenceVoiceDescriptor descriptor,
                                                    std::stop_token token) override
    {
        journal.append(QStringLiteral("synthesize ") + text);
        auto answer = std::make_shared<fdn::detail::ResultState<LocalInferenceSynthesis>>();
        calls.push_back(Call{text, descriptor, token, answer});
        LocalInferenceSynthesis result = co_await fdn::detail::ResultAwaiter<LocalInferenceSynthesis>(answer);
        journal.append(QStringLiteral("synthesized ") + text);
        co_return result;
    }
    QCoro::Task<bool> unloadModelsIfIdle() override
    {
        journal.append(QStringLiteral("unload"));
        co_return unloadAnswer;
    }

    void answer(std::size_t index, const QByteArray& audio = "audio",
                std::vector<LocalInferenceBackendEvent> events = {})
    {
        LocalInferenceSynthesis synthesis;
        synthesis.audioData = audio;
        synthesis.speechMarks = {SpeechMark{QStringLiteral("word"), 0.0, 0.3, QStringLiteral("Hi"), 0, 2}};
        synthesis.events = std::move(events);
        calls.at(index).answer->setValue(std::move(synthesis));
        fdn::testing::runUntilIdle();
    }
    void fail(std::size_t index, std::exception_ptr error)
    {
        calls.at(index).answer->setException(std::move(error));
        fdn::testing::runUntilIdle();
    }

    std::vector<Call> calls;
    QStringList journal;
    bool unloadAnswer = false;
};

struct Collected
{
    std::vector<AudioPlayerEngine::ProducedSegment> segments;
    std::exception_ptr error;
    bool ended = false;
};

QCoro::Task<void> drain(AudioPlayerEngine::SegmentStream stream, std::shared_ptr<Collected> out,
                        std::shared_ptr<QStringList> journal)
{
    try {
        for (;;) {
            std::optional<AudioPlayerEngine::ProducedSegment> next = co_await stream.next();
            if (!next)
                break;
            if (journal)
                journal->append(QStringLiteral("segment"));
            out->segments.push_back(std::move(*next));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->ended = true;
}

class LocalInferenceEngineTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        RecordedLog::shared().clear();
        LocalInferenceEngine::Dependencies dependencies;
        dependencies.synthesisBackend = m_backend;
        dependencies.modelUnloader = m_backend;
        dependencies.telemetryReporter = m_reporter;
        dependencies.workspace = m_workspace;
        dependencies.audioDuration = [](const QByteArray& audio) { return audio.size() / 10.0; };
        dependencies.clock = &clock;
        m_engine = std::make_unique<LocalInferenceEngine>(std::move(dependencies));
    }
    // Cancelled timers end on the next pass of the loop, which must come while their clock lives.
    void TearDown() override
    {
        m_engine.reset();
        fdn::testing::runUntilIdle();
    }

    // Starts a chunk and a consumer of its stream.
    std::shared_ptr<Collected> request(const QString& text, const QString& voiceID = QStringLiteral("corwen"))
    {
        auto out = std::make_shared<Collected>();
        drain(m_engine->produceSegments(text, std::make_shared<const PickedVoice>(voiceID), SynthesisContext{}), out,
              m_consumerJournal);
        fdn::testing::runUntilIdle();
        return out;
    }
    static void waitFor(const std::shared_ptr<Collected>& out)
    {
        fdn::testing::Guard guard;
        guard.autoAdvance = false;
        fdn::testing::detail::pumpUntil([&] { return out->ended; }, guard);
    }
    void pass(fdn::Duration d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle();
    }
    QStringList unloadReports() const
    {
        QStringList reports;
        for (const TelemetryEvent& event : m_telemetry->events) {
            const auto& attributes = event.attributes();
            reports.append(
                *attributes.at(TelemetryAttributeKey("tts.local_unload_reason")).string()
                + (*attributes.at(TelemetryAttributeKey("tts.local_did_unload")).boolean() ? " yes" : " no"));
        }
        return reports;
    }
    QStringList engineLog() const
    {
        QStringList lines;
        for (const auto& line : RecordedLog::shared().lines(engineCategory))
            lines.append(line.message);
        return lines;
    }

    std::shared_ptr<ScriptedBackend> m_backend = std::make_shared<ScriptedBackend>();
    std::shared_ptr<vorela::testing::RecordingTelemetry> m_telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<TessalineTelemetryReporterImpl> m_reporter = std::make_shared<TessalineTelemetryReporterImpl>(
        testing::observabilityRecordingInto(m_telemetry));
    std::shared_ptr<Platform::FakeWorkspaceNotifications> m_workspace =
        std::make_shared<Platform::FakeWorkspaceNotifications>();
    std::shared_ptr<QStringList> m_consumerJournal;
    std::unique_ptr<LocalInferenceEngine> m_engine;
};

TEST_F(LocalInferenceEngineTest, AChunkYieldsOneSegmentWithItsDurationAndMarksThenEnds)
{
    EXPECT_EQ(m_engine->maxChunkSize, 300);
    EXPECT_FALSE(m_engine->didSynthesize());
    auto out = request(QStringLiteral("Hi there"), QStringLiteral("Corwen"));
    EXPECT_TRUE(m_engine->didSynthesize());
    ASSERT_EQ(m_backend->calls.size(), 1u);
    EXPECT_EQ(m_backend->calls[0].descriptor, LocalInferenceVoiceDescriptor(PickedVoice(QStringLiteral("Corwen"))));
    m_backend->answer(0, "0123456789abcde");
    waitFor(out);
    EXPECT_EQ(out->error, nullptr);
    ASSERT_EQ(out->segments.size(), 1u);
    EXPECT_EQ(out->segments[0].first.audioData, QByteArray("0123456789abcde"));
    EXPECT_DOUBLE_EQ(out->segments[0].first.duration, 1.5);
    EXPECT_EQ(out->segments[0].second.size(), 1);
    EXPECT_FALSE(m_engine->synthesisGate().isLocked());
}

TEST_F(LocalInferenceEngineTest, ChunksWaitAtTheGateAndRunInArrivalOrder)
{
    auto first = request(QStringLiteral("one"));
    auto second = request(QStringLiteral("two"));
    auto third = request(QStringLiteral("three"));
    EXPECT_EQ(m_backend->calls.size(), 1u);
    EXPECT_EQ(m_engine->synthesisGate().waiting(), 2u);
    m_backend->answer(0);
    ASSERT_EQ(m_backend->calls.size(), 2u);
    EXPECT_EQ(m_backend->calls[1].text, QStringLiteral("two"));
    m_backend->fail(1, std::make_exception_ptr(LocalInferenceError::voiceNotResolvable(QStringLiteral("x"))));
    ASSERT_EQ(m_backend->calls.size(), 3u);
    m_backend->answer(2);
    for (const auto& out : {first, second, third})
        waitFor(out);
    EXPECT_EQ(
        m_backend->journal,
        (QStringList{"synthesize one", "synthesized one", "synthesize two", "synthesize three", "synthesized three"}));
    EXPECT_EQ(third->segments.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(second->error), LocalInferenceError);
    EXPECT_TRUE(second->segments.empty());
}

TEST_F(LocalInferenceEngineTest, AConsumerThatStopsListeningCancelsTheSynthesisAndFreesTheGateWhenItReturns)
{
    auto stream = std::make_unique<AudioPlayerEngine::SegmentStream>(
        m_engine->produceSegments(QStringLiteral("one"), std::make_shared<const PickedVoice>(QStringLiteral("a")), {}));
    fdn::testing::runUntilIdle();
    auto next = request(QStringLiteral("two"));
    ASSERT_EQ(m_backend->calls.size(), 1u);
    EXPECT_FALSE(m_backend->calls[0].token.stop_requested());

    stream.reset();
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(m_backend->calls[0].token.stop_requested());
    EXPECT_EQ(m_backend->calls.size(), 1u); // the gate is held until the backend returns
    m_backend->fail(0, std::make_exception_ptr(fdn::CancellationError()));
    ASSERT_EQ(m_backend->calls.size(), 2u);
    m_backend->answer(1);
    waitFor(next);
    EXPECT_EQ(next->segments.size(), 1u);
}

TEST_F(LocalInferenceEngineTest, UnloadRequestsBeforeTheFirstChunkDoNothing)
{
    m_workspace->post(Platform::WorkspaceNotification::willSleep);
    fdn::testing::runUntilIdle();
    pass(1h);
    EXPECT_TRUE(m_backend->journal.isEmpty());
    EXPECT_TRUE(m_telemetry->events.empty());
    EXPECT_TRUE(engineLog().isEmpty());
}

TEST_F(LocalInferenceEngineTest, AnIdleUnloadThatReleasesNothingIsRetriedOnce)
{
    auto out = request(QStringLiteral("one"));
    m_backend->answer(0);
    waitFor(out);
    pass(299s);
    EXPECT_TRUE(m_telemetry->events.empty());
    pass(1s);
    EXPECT_EQ(unloadReports(), QStringList{"idle_timeout no"});
    EXPECT_EQ(engineLog(), QStringList{"On-device models unload (idle_timeout): nothing to release"});
    pass(5s);
    EXPECT_EQ(unloadReports(), (QStringList{"idle_timeout no", "idle_timeout_retry no"}));
    EXPECT_EQ(engineLog().last(), QStringLiteral("On-device models unload (idle_timeout_retry): nothing to release"));
    pass(2h);
    EXPECT_EQ(unloadReports().size(), 2);
}

TEST_F(LocalInferenceEngineTest, AChunkDuringTheRetryWaitCancelsTheRetry)
{
    auto out = request(QStringLiteral("one"));
    m_backend->answer(0);
    waitFor(out);
    pass(300s);
    EXPECT_EQ(unloadReports(), QStringList{"idle_timeout no"});
    pass(2s);
    auto again = request(QStringLiteral("two"));
    m_backend->answer(1);
    waitFor(again);
    pass(10s);
    EXPECT_EQ(unloadReports(), QStringList{"idle_timeout no"});
    pass(290s); // the chunk restarted the idle timer
    EXPECT_EQ(unloadReports(), (QStringList{"idle_timeout no", "idle_timeout no"}));
}

TEST_F(LocalInferenceEngineTest, ASleepDuringASynthesisUnloadsOnlyAfterTheGateIsReleased)
{
    m_backend->unloadAnswer = true;
    auto out = request(QStringLiteral("one"));
    m_workspace->post(Platform::WorkspaceNotification::willSleep);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(m_backend->journal, QStringList{"synthesize one"});
    m_backend->answer(0);
    waitFor(out);
    EXPECT_EQ(m_backend->journal, (QStringList{"synthesize one", "synthesized one", "unload"}));
    EXPECT_EQ(unloadReports(), QStringList{"system_sleep yes"});
    EXPECT_EQ(engineLog(), QStringList{"On-device models unload (system_sleep): released"});
    // A release cancels the idle timer.
    pass(1h);
    EXPECT_EQ(unloadReports().size(), 1);
}

TEST_F(LocalInferenceEngineTest, ASubstituteVoiceIsReportedBeforeTheSegmentArrives)
{
    m_consumerJournal = std::make_shared<QStringList>();
    std::vector<LocalInferenceVoiceFallbackEvent> seen;
    m_engine->onVoiceFallback = [&](const LocalInferenceVoiceFallbackEvent& event) {
        seen.push_back(event);
        m_consumerJournal->append(QStringLiteral("fallback"));
    };
    const LocalInferenceVoiceFallbackEvent event{QStringLiteral("corwen"),
                                                 QStringLiteral("vms"),
                                                 QStringLiteral("female"),
                                                 QStringLiteral("corwen"),
                                                 QStringLiteral("downloading"),
                                                 QStringLiteral("ilvessa"),
                                                 QStringLiteral("requested_voice_not_ready")};
    auto out = request(QStringLiteral("one"));
    m_backend->answer(0, "audio", {event});
    waitFor(out);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], event);
    EXPECT_EQ(*m_consumerJournal, (QStringList{"fallback", "segment"}));
    const auto lines = RecordedLog::shared().lines(engineCategory);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, fdn::LogLevel::warning);
    EXPECT_EQ(lines[0].message,
              QStringLiteral("Local voice fallback requested=corwen fallback=ilvessa "
                             "reason=requested_voice_not_ready status=downloading"));
}

TEST_F(LocalInferenceEngineTest, EventsOfAFailureAreEmittedAndTheStreamEndsWithTheUnderlyingError)
{
    std::vector<LocalInferenceLanguageUnsupportedEvent> seen;
    m_engine->onLanguageUnsupported = [&](const LocalInferenceLanguageUnsupportedEvent& event) {
        seen.push_back(event);
    };
    const LocalInferenceLanguageUnsupportedEvent event{QStringLiteral("corwen"), QStringLiteral("vms"),
                                                       QStringLiteral("male"),   QStringLiteral("brevard"),
                                                       QStringLiteral("fi"),     QStringLiteral("100_499")};
    const auto inner = std::make_exception_ptr(LocalInferenceError::underlying(
        std::make_exception_ptr(Tessaline::SpeechError(Tessaline::SpeechError::Kind::languageNotSupported))));
    auto out = request(QStringLiteral("one"));
    m_backend->fail(0, std::make_exception_ptr(LocalInferenceSynthesisFailure(inner, {event})));
    waitFor(out);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], event);
    EXPECT_TRUE(out->segments.empty());
    try {
        std::rethrow_exception(out->error);
    } catch (const LocalInferenceEngine::LocalInferenceError& error) {
        EXPECT_EQ(error.kind(), LocalInferenceError::Kind::underlying);
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
    const auto lines = RecordedLog::shared().lines(engineCategory);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, fdn::LogLevel::error);
    EXPECT_EQ(lines[0].message,
              QStringLiteral("Local inference language unsupported requested=corwen "
                             "ml_voice=brevard detected_language=fi chars=100_499"));
}

TEST_F(LocalInferenceEngineTest, AudioThatDoesNotDecodeEndsTheStreamWithTheDecoderError)
{
    EXPECT_THROW(LocalInferenceEngine::decodedDuration(QByteArray("not audio at all")), std::exception);
    m_engine.reset();
    LocalInferenceEngine::Dependencies dependencies;
    dependencies.synthesisBackend = m_backend;
    dependencies.modelUnloader = m_backend;
    dependencies.clock = &clock;
    m_engine = std::make_unique<LocalInferenceEngine>(std::move(dependencies));
    auto out = request(QStringLiteral("one"));
    m_backend->answer(0, "not audio at all");
    waitFor(out);
    EXPECT_TRUE(out->segments.empty());
    EXPECT_NE(out->error, nullptr);
}

TEST_F(LocalInferenceEngineTest, PrewarmWaitsBehindASynthesis)
{
    auto out = request(QStringLiteral("one"));
    const fdn::TaskHandle<void> prewarm = m_engine->prewarm(std::make_shared<const PickedVoice>(QStringLiteral("b")));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(m_backend->journal, QStringList{"synthesize one"});
    m_backend->answer(0);
    waitFor(out);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(prewarm.isFinished());
    EXPECT_EQ(m_backend->journal, (QStringList{"synthesize one", "synthesized one", "prewarm b"}));
    EXPECT_FALSE(m_engine->synthesisGate().isLocked());
}

TEST_F(LocalInferenceEngineTest, AChunkOfAGoneEngineEndsWithoutASegment)
{
    auto stream = m_engine->produceSegments(QStringLiteral("one"),
                                            std::make_shared<const PickedVoice>(QStringLiteral("a")), {});
    m_engine.reset();
    auto out = std::make_shared<Collected>();
    drain(std::move(stream), out, nullptr);
    waitFor(out);
    EXPECT_TRUE(out->segments.empty());
    EXPECT_EQ(out->error, nullptr);
    EXPECT_TRUE(m_backend->calls.empty());
}

TEST(LocalInferenceEngineWiringTest, TheApplicationsEngineWithoutAKeyFailsEveryChunkAsUnconfigured)
{
    auto telemetry = std::make_shared<vorela::testing::RecordingTelemetry>();
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("ML_DECRYPTION_KEY"), QString());
    auto engine = std::make_unique<LocalInferenceEngine>(LocalInferenceEngine::applicationDependencies(
        testing::observabilityRecordingInto(telemetry), fdn::testing::ownDefaults()));
    auto out = std::make_shared<Collected>();
    drain(engine->produceSegments(QStringLiteral("Hi"), std::make_shared<const PickedVoice>(QStringLiteral("brevard")),
                                  SynthesisContext{}),
          out, nullptr);
    fdn::testing::Guard guard;
    guard.autoAdvance = false;
    fdn::testing::detail::pumpUntil([&] { return out->ended; }, guard);
    engine.reset();
    fdn::testing::runUntilIdle();
    fdn::Bundle::resetConfigForTesting();

    EXPECT_TRUE(out->segments.empty());
    try {
        std::rethrow_exception(out->error);
    } catch (const LocalInferenceError& error) {
        EXPECT_EQ(error.kind(), LocalInferenceError::Kind::decryptionKeyMissing);
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
}

} // namespace
} // namespace vorela::speech
