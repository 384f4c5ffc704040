// The playback service's routing: engine choice, voice and mode changes, network transitions and
// automatic fallback, over the scripted engines of the service fixture.
#include "Playback/tests/audio_service_fixture.h"
#include "Playback/word_tracking_p.h"

#include "Foundation/http.h"
#include "Foundation/json.h"
#include "Tessaline/speech_types.h"

using namespace std::chrono_literals;

namespace vorela::playback::testing {
namespace {

using fdn::testing::runUntilIdle;

// ---------------------------------------------------------------- routing, voice and mode

TEST_F(AudioServiceTest, EngineChoiceFollowsVoiceModeNetworkAndOverride)
{
    makeService();
    EXPECT_EQ(service->engineFor(SynthesisMode::networkRequest, nullptr), nullptr);
    for (SynthesisMode mode :
         {SynthesisMode::networkRequest, SynthesisMode::networkStream, SynthesisMode::localInference})
        EXPECT_EQ(service->engineFor(mode, systemVoice), systemEngine.get());
    EXPECT_EQ(service->engineFor(SynthesisMode::networkRequest, cloudVoice), request.get());
    EXPECT_EQ(service->engineFor(SynthesisMode::networkStream, cloudVoice), stream.get());
    EXPECT_EQ(service->engineFor(SynthesisMode::localInference, cloudVoice), local.get());
}

TEST_F(AudioServiceTest, VoicePickWithTheSameIdDoesNothingAndANewOneIsAnnouncedAndFetched)
{
    makeServiceWithVoice();
    Collector ids(service->voiceIdPublisher());
    service->setVoice(std::make_shared<const PlaybackTestVoice>(QStringLiteral("cloud-1"), QStringLiteral("other")));
    EXPECT_TRUE(telemetry->events.empty());
    service->setVoice(otherCloudVoice);
    runUntilIdle(clock);
    EXPECT_EQ(*ids, std::vector<QString>{QStringLiteral("cloud-2")});
    EXPECT_EQ(downloads, (QStringList{QStringLiteral("cloud-1"), QStringLiteral("cloud-2")}));
    const auto changed = eventsNamed(QStringLiteral("tts.voice.changed"));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(text(changed[0], "tts.previous_voice_id"), QStringLiteral("cloud-1"));
    EXPECT_EQ(text(changed[0], "tts.voice_tier"), QStringLiteral("standard"));
    EXPECT_EQ(text(changed[0], "tts.in_flight"), QStringLiteral("false"));
}

TEST_F(AudioServiceTest, VoiceChangeBetweenCloudVoicesRestartsAtTheSpokenOffsetButSystemVoicesSwitchInPlace)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle(clock);
    answer(request->requests[0]);
    service->engineDidUpdateCharacterOffset(*request, 6);
    service->setVoice(otherCloudVoice);
    runUntilIdle(clock);
    ASSERT_EQ(request->requests.size(), 2u);
    EXPECT_EQ(request->requests[1].voice, otherCloudVoice);
    EXPECT_EQ(request->pendingSeekOffset(), 6);

    service->setVoice(systemVoice);
    runUntilIdle(clock);
    systemEngine->calls.clear();
    service->setVoice(std::make_shared<const PlaybackTestVoice>(QStringLiteral("sys-2"), QStringLiteral("system")));
    EXPECT_EQ(systemEngine->calls, QStringList{QStringLiteral("voice sys-2")});
}

TEST_F(AudioServiceTest, ModeChangeDuringPlaybackMovesToTheNewEngineAtTheSpokenOffset)
{
    makeServiceWithVoice();
    Collector resets(service->fallbackUserResetPublisher());
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle(clock);
    answer(request->requests[0]);
    service->engineDidUpdateCharacterOffset(*request, 6);
    service->setSynthesisMode(SynthesisMode::networkStream);
    runUntilIdle(clock);
    EXPECT_EQ(request->engineState(), EngineState::idle);
    ASSERT_EQ(stream->requests.size(), 1u);
    EXPECT_EQ(stream->requests[0].text, QStringLiteral("Hello world foo"));
    EXPECT_EQ(stream->pendingSeekOffset(), 6);
    EXPECT_EQ(resets.size(), 1u);
    const auto changed = eventsNamed(QStringLiteral("tts.mode.changed"));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(text(changed[0], "tts.previous_mode"), QStringLiteral("network_request"));
    EXPECT_EQ(text(changed[0], "tts.mode"), QStringLiteral("network_stream"));
    EXPECT_EQ(text(changed[0], "tts.in_flight"), QStringLiteral("true"));
    // The same mode again changes nothing.
    service->setSynthesisMode(SynthesisMode::networkStream);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.mode.changed")).size(), 1u);
}

TEST_F(AudioServiceTest, ModeChangeWithASystemVoiceOnlyResetsTheFallback)
{
    makeServiceWithVoice(systemVoice);
    Collector resets(service->fallbackUserResetPublisher());
    service->play(QStringLiteral("Hello"));
    runUntilIdle(clock);
    systemEngine->calls.clear();
    service->modifySynthesisMode([](SynthesisMode& mode) { mode = SynthesisMode::localInference; });
    runUntilIdle(clock);
    EXPECT_EQ(resets.size(), 1u);
    EXPECT_TRUE(eventsNamed(QStringLiteral("tts.mode.changed")).empty());
    EXPECT_TRUE(systemEngine->calls.isEmpty());
}

TEST_F(AudioServiceTest, VoiceAndModeTogetherAlwaysRestartEvenOnTheSameEngine)
{
    makeServiceWithVoice();
    service->play(QStringLiteral("Hello world"));
    runUntilIdle(clock);
    answer(request->requests[0]);
    service->setVoice(cloudVoice, SynthesisMode::networkRequest);
    EXPECT_EQ(request->requests.size(), 1u);
    service->setVoice(otherCloudVoice, SynthesisMode::networkRequest);
    runUntilIdle(clock);
    EXPECT_EQ(request->requests.size(), 2u);
    service->setVoice(otherCloudVoice, SynthesisMode::localInference);
    runUntilIdle(clock);
    EXPECT_EQ(local->requests.size(), 1u);
    EXPECT_EQ(chunker->calls.last(), (std::pair<QString, qint64>{QStringLiteral("chunkBySentences"), 300}));
}

// ---------------------------------------------------------------- network transitions

TEST_F(AudioServiceTest, ShortNetworkLossChangesNothingAndTenSecondsMoveToTheDevice)
{
    makeServiceWithVoice();
    Collector routing(service->routingStatePublisher());
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle(clock);
    answer(request->requests[0]);
    service->engineDidUpdateCharacterOffset(*request, 6);
    network->send(false);
    runUntilIdle(clock);
    clock.advance(9s);
    runUntilIdle(clock);
    network->send(true);
    runUntilIdle(clock);
    EXPECT_TRUE(service->isNetworkConnected());
    EXPECT_TRUE(local->requests.empty());

    network->send(false);
    runUntilIdle(clock);
    clock.advance(10s);
    runUntilIdle(clock);
    EXPECT_FALSE(service->isNetworkConnected());
    EXPECT_EQ(request->engineState(), EngineState::idle);
    ASSERT_EQ(local->requests.size(), 1u);
    EXPECT_EQ(local->pendingSeekOffset(), 6);
    EXPECT_EQ(chunker->calls.last(), (std::pair<QString, qint64>{QStringLiteral("chunkBySentences"), 300}));
    EXPECT_EQ(service->routingState(),
              (TTSRoutingState{TTSEngine::vorelaCloud, SynthesisMode::localInference,
                               TTSRoutingReason::offlineAutoFallback, std::nullopt, std::nullopt}));
}

TEST_F(AudioServiceTest, NetworkReturnWhilePlayingRestoresTheCloudAtTheNextChunkBoundary)
{
    makeServiceWithVoice();
    Collector recoveries(service->fallbackRecoveryPublisher());
    network->send(false);
    runUntilIdle(clock);
    clock.advance(10s);
    runUntilIdle(clock);
    service->play(fourChunkText());
    runUntilIdle(clock);
    ASSERT_EQ(local->requests.size(), 1u);
    answer(local->requests[0]);
    network->send(true);
    runUntilIdle(clock);
    EXPECT_TRUE(service->pendingCloudRestore());
    EXPECT_EQ(service->engineFor(SynthesisMode::networkRequest, cloudVoice), local.get());
    endSegment(*local);
    runUntilIdle(clock);
    EXPECT_FALSE(service->pendingCloudRestore());
    EXPECT_EQ(*recoveries, std::vector<TTSRoutingReason>{TTSRoutingReason::offlineAutoFallback});
    const auto recovered = eventsNamed(QStringLiteral("tts.auto_fallback.recovered"));
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(text(recovered[0], "tts.recovery_reason"), QStringLiteral("implicit_offline_to_online"));
    EXPECT_EQ(service->currentChunkIndex(), 1);
    EXPECT_EQ(request->requests.back().text, service->textChunks()[1].text);
}

TEST_F(AudioServiceTest, NetworkReturnWhilePausedSwapsBackInPlaceWithOnlyAUserReset)
{
    makeServiceWithVoice();
    Collector recoveries(service->fallbackRecoveryPublisher());
    Collector resets(service->fallbackUserResetPublisher());
    network->send(false);
    runUntilIdle(clock);
    clock.advance(10s);
    runUntilIdle(clock);
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle(clock);
    answer(local->requests[0]);
    service->pause();
    network->send(true);
    runUntilIdle(clock);
    EXPECT_EQ(service->state(), AudioState::paused);
    EXPECT_EQ(request->requests.size(), 1u);
    EXPECT_EQ(local->engineState(), EngineState::idle);
    EXPECT_EQ(recoveries.size(), 0u);
    EXPECT_EQ(resets.size(), 1u);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.auto_fallback.recovered")).size(), 1u);
}

TEST_F(AudioServiceTest, MonitorAlreadyOfflineAtConstructionIsTakenAtOnce)
{
    network->connected = false;
    makeService();
    EXPECT_FALSE(service->isNetworkConnected());
}

TEST_F(AudioServiceTest, ConnectedValuesWithoutAnythingToRestoreSendAUserResetEach)
{
    makeServiceWithVoice();
    Collector resets(service->fallbackUserResetPublisher());
    network->send(true);
    network->send(true);
    runUntilIdle(clock);
    EXPECT_EQ(resets.size(), 2u);
}

// ---------------------------------------------------------------- automatic fallback

TEST_F(AudioServiceTest, CloudFailureMovesToTheDeviceAndADeviceFailureThenCascadesToTheSystemVoice)
{
    makeServiceWithVoice();
    Collector failures(service->playbackFailedPublisher());
    service->play(QStringLiteral("Hello world foo"));
    runUntilIdle(clock);
    answer(request->requests[0]);
    service->engineDidUpdateCharacterOffset(*request, 6);
    request->requests[0].continuation.finish();
    service->engineDidFailWithError(
        *request, std::make_exception_ptr(fdn::HttpError(fdn::HttpError::Kind::timedOut, QStringLiteral("slow"))));
    runUntilIdle(clock);
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::cloudFailureAutoFallback);
    EXPECT_EQ(service->routingState().activeMode(), SynthesisMode::localInference);
    EXPECT_EQ(service->routingState().reason(), TTSRoutingReason::cloudFailureAutoFallback);
    ASSERT_EQ(local->requests.size(), 1u);
    EXPECT_EQ(local->pendingSeekOffset(), 6);
    auto triggered = eventsNamed(QStringLiteral("tts.auto_fallback.triggered"));
    ASSERT_EQ(triggered.size(), 1u);
    EXPECT_EQ(text(triggered[0], "tts.fallback_from_engine"), QStringLiteral("network_request"));
    EXPECT_EQ(text(triggered[0], "tts.fallback_to_engine"), QStringLiteral("local_inference"));
    EXPECT_EQ(text(triggered[0], "tts.fallback_reason"), QStringLiteral("cloud_failure"));
    EXPECT_EQ(text(triggered[0], "error.type"), QStringLiteral("HttpError"));

    service->engineDidFailWithError(
        *local, std::make_exception_ptr(Tessaline::SpeechError(Tessaline::SpeechError::Kind::synthesisFailed)));
    runUntilIdle(clock);
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localUnavailableCascade);
    ASSERT_FALSE(systemEngine->calls.isEmpty());
    EXPECT_EQ(systemEngine->calls.last(), QStringLiteral("speak world foo@6 x1"));
    auto cascaded = eventsNamed(QStringLiteral("tts.auto_fallback.cascaded"));
    ASSERT_EQ(cascaded.size(), 1u);
    EXPECT_EQ(cascaded[0].severity(), TelemetrySeverity::error);
    // The system voice has no fallback: its failure ends the playback.
    service->engineDidFailWithError(*systemEngine, std::make_exception_ptr(std::runtime_error("no synthesizer")));
    runUntilIdle(clock);
    EXPECT_EQ(service->state(), AudioState::idle);
    EXPECT_EQ(failures.size(), 1u);
    // A new text starts on the user's engine again.
    service->play(QStringLiteral("Another text"));
    runUntilIdle(clock);
    EXPECT_EQ(service->fallbackOverride(), std::nullopt);
    EXPECT_EQ(request->requests.back().text, QStringLiteral("Another text"));
}

// A long selection whose cloud voice fails falls back and goes on where it was, from chunks cut up
// to there; the rest follows in order, cut behind or needed first, and "tts.started" names the
// chunks of the reading's first cut, once.
TEST_F(AudioServiceTest, ALongSelectionFallingBackGoesOnAtItsOffsetBeforeTheRestIsCut)
{
    useSentenceChunker = true;
    QString selection;
    while (selection.size() < 200000)
        selection += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    const QList<TextChunk> firstCut = speech::chunkText(selection, request->maxChunkSize, AudioService::firstChunkSize,
                                                        false);
    const QList<TextChunk> systemCut = speech::chunkText(selection, AudioService::maxChunkSizeWithoutPlayer, 0, true);
    const qint64 offset = 30007;
    const qint64 at = chunkIndexAtOffset(systemCut, offset);
    ASSERT_GT(at, 0);
    const auto spoken = [&](qint64 index, qint64 from) {
        const TextChunk& chunk = systemCut.at(index);
        return QStringLiteral("speak %1@%2 x1").arg(chunk.text.mid(from - chunk.globalStartOffset)).arg(from);
    };
    for (bool restCutBehind : {true, false}) {
        SCOPED_TRACE(restCutBehind ? "the rest cut behind" : "the rest needed first");
        for (const auto& r : request->requests)
            r.continuation.finish();
        for (const auto& r : local->requests)
            r.continuation.finish();
        request = std::make_shared<ScriptedPlayerEngine>();
        local = std::make_shared<ScriptedPlayerEngine>();
        systemEngine = std::make_shared<FakeSystemVoiceEngine>();
        makeServiceWithVoice();
        service->play(selection);
        ASSERT_LT(service->textChunks().size(), firstCut.size());
        service->engineDidUpdateCharacterOffset(*request, offset);
        service->engineDidFailWithError(
            *request, std::make_exception_ptr(fdn::HttpError(fdn::HttpError::Kind::timedOut, QStringLiteral("slow"))));
        service->engineDidFailWithError(
            *local, std::make_exception_ptr(Tessaline::SpeechError(Tessaline::SpeechError::Kind::synthesisFailed)));
        ASSERT_FALSE(systemEngine->calls.isEmpty());
        EXPECT_EQ(systemEngine->calls.last(), spoken(at, offset));
        EXPECT_EQ(service->currentChunkIndex(), at);
        const qsizetype known = service->textChunks().size();
        EXPECT_LT(known, systemCut.size());
        EXPECT_EQ(service->textChunks(), systemCut.first(known));
        EXPECT_TRUE(eventsNamed(QStringLiteral("tts.started")).empty());

        if (restCutBehind) {
            runUntilIdle(clock);
            EXPECT_EQ(service->textChunks(), systemCut);
        }
        service->engineDidFinishPlayback(*systemEngine);
        EXPECT_EQ(systemEngine->calls.last(), spoken(at + 1, systemCut.at(at + 1).globalStartOffset));
        EXPECT_EQ(service->currentChunkIndex(), at + 1);
        EXPECT_EQ(service->textChunks(), systemCut);
        runUntilIdle(clock);
        EXPECT_EQ(service->textChunks(), systemCut);
        const auto started = eventsNamed(QStringLiteral("tts.started"));
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(text(started[0], "tts.chunk_count"), QString::number(firstCut.size()));
        service->stop();
        service.reset();
        runUntilIdle(clock);
    }
}

TEST_F(AudioServiceTest, OnDeviceFailureRecoversOnTheCloudOnlineAndOnTheSystemVoiceOffline)
{
    for (bool online : {true, false}) {
        SCOPED_TRACE(online);
        request = std::make_shared<ScriptedPlayerEngine>();
        local = std::make_shared<ScriptedPlayerEngine>();
        systemEngine = std::make_shared<FakeSystemVoiceEngine>();
        network = std::make_shared<FakeNetworkMonitor>();
        network->connected = online;
        makeServiceWithVoice();
        service->setSynthesisMode(SynthesisMode::localInference);
        service->play(QStringLiteral("Hello"));
        runUntilIdle(clock);
        service->engineDidFailWithError(
            *local, std::make_exception_ptr(Tessaline::SpeechError(Tessaline::SpeechError::Kind::mlFilesNotReady)));
        runUntilIdle(clock);
        if (online) {
            EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localFailureCloudRecovery);
            EXPECT_EQ(service->routingState().activeMode(), SynthesisMode::networkRequest);
            EXPECT_EQ(request->requests.size(), 1u);
        } else {
            EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localUnavailableCascade);
            EXPECT_FALSE(systemEngine->calls.isEmpty());
        }
        service->stop();
        service.reset();
        runUntilIdle(clock);
    }
}

TEST_F(AudioServiceTest, UnsupportedLanguageOnTheDeviceMovesToTheCloudAndACloudFailureThenToTheSystemVoice)
{
    // The on-device engine's wrapped "language not supported" is recognised by the classifier
    // the composition root installs; an invalid_argument stands for it here.
    AudioServiceDependencies deps;
    deps.systemVoiceEngine = systemEngine;
    deps.requestEngine = request;
    deps.streamEngine = stream;
    deps.localEngine = local;
    deps.observability = std::make_shared<DefaultAppObservability>(telemetry);
    deps.networkMonitor = network;
    deps.chunker = chunker;
    deps.classifyEngineError = [](const std::exception_ptr& error) -> std::optional<EngineFailureKind> {
        try {
            std::rethrow_exception(error);
        } catch (const std::invalid_argument&) {
            return EngineFailureKind::languageUnsupported;
        } catch (...) {
        }
        return std::nullopt;
    };
    service = AudioService::create(std::move(deps));
    runUntilIdle(clock);
    service->setVoice(cloudVoice, SynthesisMode::localInference);
    service->play(QStringLiteral("Bonjour"));
    runUntilIdle(clock);
    service->engineDidFailWithError(*local, std::make_exception_ptr(std::invalid_argument("fr")));
    runUntilIdle(clock);
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localLanguageUnsupportedCloud);
    EXPECT_EQ(service->routingState().activeMode(), SynthesisMode::networkRequest);
    EXPECT_FALSE(service->pendingCloudRestore());
    ASSERT_FALSE(request->requests.empty());
    EXPECT_EQ(request->requests.back().text, QStringLiteral("Bonjour"));
    service->engineDidFailWithError(
        *request, std::make_exception_ptr(fdn::HttpError(fdn::HttpError::Kind::network, QStringLiteral("reset"))));
    runUntilIdle(clock);
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localLanguageUnsupportedSystemVoice);
    EXPECT_FALSE(systemEngine->calls.isEmpty());
}

struct ClassifyCase
{
    const char* name;
    std::function<std::exception_ptr()> make;
    EngineFailureKind kind;
    bool cancellation;
};

class ClassificationTest : public AudioServiceTest, public ::testing::WithParamInterface<ClassifyCase>
{
};

TEST_P(ClassificationTest, ErrorsAreClassifiedAndCancellationsRecognised)
{
    makeService();
    const std::exception_ptr error = GetParam().make();
    EXPECT_EQ(service->classifyEngineFailure(error), GetParam().kind);
    EXPECT_EQ(service->isCancellation(error), GetParam().cancellation);
}

using SpeechKind = Tessaline::SpeechError::Kind;
INSTANTIATE_TEST_SUITE_P(
    Errors, ClassificationTest,
    ::testing::Values(ClassifyCase{"task_cancelled", [] { return std::make_exception_ptr(fdn::CancellationError()); },
                                   EngineFailureKind::other, true},
                      ClassifyCase{"http_timed_out",
                                   [] {
    return std::make_exception_ptr(fdn::HttpError(fdn::HttpError::Kind::timedOut, QString()));
                                   },
                                   EngineFailureKind::transient, false},
                      ClassifyCase{"http_cancelled",
                                   [] {
    return std::make_exception_ptr(
        fdn::HttpError(fdn::HttpError::Kind::network, QString(), QNetworkReply::OperationCanceledError));
                                   },
                                   EngineFailureKind::other, true},
    ClassifyCase{"http_authentication",
                 [] {
    return std::make_exception_ptr(
        fdn::HttpError(fdn::HttpError::Kind::network, QString(), QNetworkReply::AuthenticationRequiredError));
                 },
                 EngineFailureKind::rejected, false},
    ClassifyCase{"decoding",
                 [] {
    return std::make_exception_ptr(fdn::DecodingError(fdn::DecodingError::Kind::dataCorrupted, QStringLiteral("bad")));
                 },
                 EngineFailureKind::transient, false},
    ClassifyCase{"speech_failed",
                 [] { return std::make_exception_ptr(Tessaline::SpeechError(SpeechKind::synthesisFailed)); },
                 EngineFailureKind::transient, false},
    ClassifyCase{"speech_cancelled",
                 [] { return std::make_exception_ptr(Tessaline::SpeechError(SpeechKind::synthesisCancelledByUser)); },
                 EngineFailureKind::other, true},
    ClassifyCase{"bare_language_not_supported",
                 [] { return std::make_exception_ptr(Tessaline::SpeechError(SpeechKind::languageNotSupported)); },
                 EngineFailureKind::other, false},
    ClassifyCase{
        "empty_chunk_stream",
        [] { return std::make_exception_ptr(AudioPlayerEngineError(AudioPlayerEngineError::noAudio, "no audio")); },
        EngineFailureKind::transient, false},
    ClassifyCase{"anything_else", [] { return std::make_exception_ptr(std::logic_error("x")); },
                 EngineFailureKind::other, false}),
    [](const ::testing::TestParamInfo<ClassifyCase>& param) { return std::string(param.param.name); });

TEST_F(AudioServiceTest, VoiceSubstitutionShowsInTheRoutingStateOnlyDuringAFallback)
{
    makeServiceWithVoice();
    const LocalInferenceVoiceFallbackEvent substituted{
        QStringLiteral("cloud-1"), QStringLiteral("vorela"), QStringLiteral("female"),       QStringLiteral("ml-1"),
        QStringLiteral("missing"), QStringLiteral("ml-2"),   QStringLiteral("files_missing")};
    service->handleLocalVoiceFallback(substituted);
    EXPECT_EQ(service->routingState().substitutedVoiceId(), std::nullopt);
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.fallback")).size(), 1u);
    EXPECT_EQ(text(eventsNamed(QStringLiteral("tts.fallback"))[0], "tts.fallback_voice_id"), QStringLiteral("ml-2"));

    network->send(false);
    runUntilIdle(clock);
    clock.advance(10s);
    runUntilIdle(clock);
    service->play(QStringLiteral("Hello"));
    runUntilIdle(clock);
    service->handleLocalVoiceFallback(substituted);
    EXPECT_EQ(service->routingState().reason(), TTSRoutingReason::offlineAutoFallback);
    EXPECT_EQ(service->routingState().substitutedVoiceId(), QStringLiteral("ml-2"));
}

TEST_F(AudioServiceTest, UnsupportedLanguageReportGoesToTelemetryAndAnalytics)
{
    makeServiceWithVoice();
    service->handleLocalLanguageUnsupported({QStringLiteral("cloud-1"), QStringLiteral("vorela"),
                                             QStringLiteral("male"), QStringLiteral("ml-1"), QStringLiteral("ja"),
                                             QStringLiteral("1_128")});
    ASSERT_EQ(eventsNamed(QStringLiteral("tts.local_inference.language_unsupported")).size(), 1u);
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events[0].first, QStringLiteral("TTS Local Language Unsupported"));
    EXPECT_EQ(analytics->events[0].second.at(QStringLiteral("detected_language")), QStringLiteral("ja"));
    EXPECT_EQ(analytics->events[0].second.at(QStringLiteral("failure_reason")),
              QStringLiteral("language_not_supported"));
}

} // namespace
} // namespace vorela::playback::testing

namespace vorela::playback::testing {
namespace {

// A reading that may follow has its first chunk made ahead only on a voice of this machine, and
// only while nothing is read; the reading of it starts from there, anything else drops it.
TEST_F(AudioServiceTest, OnlyAnOnDeviceVoiceAtRestPreparesTheFirstChunkAhead)
{
    const QString sentence = QStringLiteral("Read me soon.");
    makeServiceWithVoice();
    service->prepare(sentence);
    runUntilIdle(clock);
    EXPECT_TRUE(request->requests.empty()) << "nothing goes to the cloud before the reading";
    EXPECT_TRUE(systemEngine->calls.isEmpty());

    service->setVoice(systemVoice);
    runUntilIdle(clock);
    systemEngine->calls.clear();
    service->prepare(sentence);
    EXPECT_EQ(systemEngine->calls, QStringList{QStringLiteral("prepare Read me soon. x1")});
    systemEngine->calls.clear();
    service->play(sentence);
    runUntilIdle(clock);
    EXPECT_FALSE(systemEngine->calls.contains(QStringLiteral("drop prepared")));
    EXPECT_TRUE(systemEngine->calls.contains(QStringLiteral("speak Read me soon.@0 x1")));

    // While reading, the engine is the reading's own.
    systemEngine->report(EngineState::playing);
    runUntilIdle(clock);
    systemEngine->calls.clear();
    service->prepare(QStringLiteral("Another one."));
    EXPECT_TRUE(systemEngine->calls.isEmpty());
    service->stop();
    runUntilIdle(clock);

    systemEngine->calls.clear();
    service->prepare(sentence);
    service->dropPrepared();
    service->dropPrepared();
    EXPECT_EQ(systemEngine->calls,
              (QStringList{QStringLiteral("prepare Read me soon. x1"), QStringLiteral("drop prepared")}));
}

// A cloud this machine already knows will not be sent to (its listener not this user's) and a
// device engine without its key fall back at once, as their failures would: the press prepares
// where the reading will land, and the reading lands there in the same turn.
TEST_F(AudioServiceTest, TheFirstChunkIsPreparedWhereTheRefusalsOfTheCloudAndTheDeviceLead)
{
    const QString sentence = QStringLiteral("Read me soon.");
    const auto refused = std::make_exception_ptr(fdn::HttpError(
        fdn::HttpError::Kind::network, QStringLiteral("Not sent"), QNetworkReply::ConnectionRefusedError));
    request->refusedWith = refused;
    local->refusedWith = std::make_exception_ptr(fdn::TimeoutError());
    makeServiceWithVoice();
    service->prepare(sentence);
    runUntilIdle(clock);
    EXPECT_TRUE(request->requests.empty()) << "nothing goes to the cloud before the reading";
    EXPECT_EQ(systemEngine->calls, QStringList{QStringLiteral("prepare Read me soon. x1")});

    systemEngine->calls.clear();
    service->play(sentence);
    EXPECT_EQ(systemEngine->calls, QStringList{QStringLiteral("speak Read me soon.@0 x1")});
    runUntilIdle(clock);
    EXPECT_TRUE(request->requests.empty());
    EXPECT_TRUE(local->requests.empty());
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localUnavailableCascade);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.auto_fallback.triggered")).size(), 1u);
    EXPECT_EQ(eventsNamed(QStringLiteral("tts.auto_fallback.cascaded")).size(), 1u);
    systemEngine->report(EngineState::playing);
    runUntilIdle(clock);
    service->stop();
    runUntilIdle(clock);
    EXPECT_FALSE(systemEngine->calls.contains(QStringLiteral("drop prepared")));

    // The listener became ours between the press and the reading: the cloud reads, the
    // prepared chunk goes.
    systemEngine->calls.clear();
    service->prepare(QStringLiteral("Another one."));
    request->refusedWith = nullptr;
    service->play(QStringLiteral("Another one."));
    runUntilIdle(clock);
    ASSERT_EQ(request->requests.size(), 1u);
    EXPECT_EQ(systemEngine->calls,
              (QStringList{QStringLiteral("prepare Another one. x1"), QStringLiteral("drop prepared")}));

    // Without a refusal the cloud voice prepares nothing.
    service->stop();
    runUntilIdle(clock);
    systemEngine->calls.clear();
    service->prepare(QStringLiteral("A third one."));
    EXPECT_TRUE(systemEngine->calls.isEmpty());
}

} // namespace
} // namespace vorela::playback::testing
