#include "Composition/dictation_registrations.h"

#include "Composition/telemetry_registrations.h"

#include "Dictation/Input/ClamshellDisplay/clamshell_display_state_monitor.h"
#include "Dictation/Recognition/OnDeviceSTT/offline_stt_session_provider.h"
#include "Dictation/Recognition/ParakeetSTT/parakeet_model_manager.h"
#include "Dictation/Recognition/SpeechToText/app_dictation_stt_observability_service.h"
#include "Dictation/Recognition/SpeechToText/cloud_stt_session_hooks.h"
#include "Dictation/Recognition/SpeechToText/speech_to_text_service.h"
#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"
#include "Dictation/Recognition/VoiceTyping/vorela_stt_session.h"
#include "Dictation/Making/dictation_session_makers.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "Playback/testing/playback_fakes.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/Service/app_environment.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/bundle.h"

#include "Foundation/testing/run.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>

namespace vorela {
namespace {

using DictationFlow::DictationEngine;
using fdn::testing::runTask;
using Platform::SpeechRecognition::RecognitionOutcome;

// Counts every call that would load the decoder.
class CountingRecognizer final : public Platform::SpeechRecognition::SpeechRecognizing
{
public:
    int sampleRate() const override { return 16000; }
    QStringList supportedLocales() const override { return {QStringLiteral("en-US")}; }
    QCoro::Task<RecognitionOutcome> prepare() override
    {
        ++loads;
        co_return RecognitionOutcome{};
    }
    QCoro::Task<RecognitionOutcome> recognize(std::vector<std::int16_t>, std::stop_token,
                                              Platform::SpeechRecognition::FeedProgress) override
    {
        ++loads;
        co_return RecognitionOutcome{};
    }

    std::atomic<int> loads{0};
};

// The on-device recognizer tests' tiny, same-named Parakeet models.
QString tinyParakeetModels(const QTemporaryDir& dir)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(PARAKEET_TESTS_DIR "/make_parakeet_models.py"), dir.path()});
    EXPECT_TRUE(python.waitForFinished(60000) && python.exitCode() == 0) << python.readAllStandardError().toStdString();
    return dir.filePath(QStringLiteral("good"));
}

TEST(DictationRegistrations, TheSinkResolvesTheModelsFollowTheEngineAndPocketSphinxStaysUnloaded)
{
    QTemporaryDir dir;
    const QString folder = tinyParakeetModels(dir);
    fdn::ServiceContainer container(QStringLiteral("test"));
    auto observer = std::make_shared<settings_testing::FakeCurrentUserObserver>();
    container.replaceInstance<CurrentUserObservingService>(currentUserObserverKey, observer);
    auto telemetry = std::make_shared<testing::RecordingTelemetry>();
    container.replaceInstance<AppTelemetry>(appTelemetryKey, telemetry);
    auto manager = std::make_shared<ParakeetModelManager>([folder] { return std::optional<QString>(folder); });
    container.replaceInstance(parakeetModelManagerKey, manager);
    auto recognizer = std::make_shared<CountingRecognizer>();
    container.replaceInstance<Platform::SpeechRecognition::SpeechRecognizing>(systemSpeechRecognizerKey, recognizer);
    const auto& engine = observer->interactor->dictation()->engine;
    runTask(engine->set(DictationEngine::vorelaCloud));

    registerDictationServices(container);
    fdn::testing::runUntilIdle();
    runTask(manager->initialization());
    // The cloud engine loads no models.
    EXPECT_FALSE(manager->isLoaded());

    runTask(engine->set(DictationEngine::parakeetMultilingual));
    fdn::testing::runUntilIdle();
    runTask(manager->initialization());
    EXPECT_TRUE(manager->isLoaded());

    const auto sink = container.resolve(dictationSTTObservabilityKey);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(container.resolve(dictationSTTObservabilityKey), sink);
    // The sink is the application's: its events reach the application's telemetry.
    const QUuid sessionId = QUuid::createUuid();
    sink->finishTimeout(sessionId, QStringLiteral("vorela"), QStringLiteral("streaming"), 8000);
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(telemetry->events.front().sessionId(), std::optional<QUuid>(sessionId));
    const auto provider = container.resolve(offlineSTTSessionProviderKey);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(runTask(provider->makePreferredSession({QStringLiteral("en")}))->providerName(),
              QStringLiteral("parakeet"));
    EXPECT_EQ(
        runTask(provider->forStrategy(OfflineSTTStrategy::systemRecognizer, {QStringLiteral("en")}))->providerName(),
        QStringLiteral("pocketsphinx"));
    // Composing and handing out sessions leave the decoder unloaded: it loads on first need.
    EXPECT_EQ(recognizer->loads.load(), 0);

    container.reset();
    fdn::testing::runUntilIdle();
}

TEST(DictationRegistrations, TheMadeServiceRunsTheBuildsCloudSessionThroughTheMaker)
{
    const QString token = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.composition-2291.c2ln");
    Platform::ServiceFakes::VoiceTypingServiceFake fake([token](const QString& t) { return t == token; });
    fake.setFinalText(QStringLiteral("composed"));
    // The build's URL, pointed at the stand-in.
    struct ConfigReset
    {
        ~ConfigReset() { fdn::Bundle::resetConfigForTesting(); }
    } resetConfig;
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("VOICE_TYPING_WS_URL"), fake.url().toString());
    fdn::ServiceContainer container(QStringLiteral("test"));

    const auto maker = container.resolve(sttSessionServiceMakerKey);
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(container.resolve(sttSessionServiceMakerKey), maker);
    CloudSTTSessionConfiguration cloudConfiguration;
    cloudConfiguration.tokenProvider = [token](std::stop_token) -> QCoro::Task<QString> { co_return token; };
    cloudConfiguration.languageCodes = {QStringLiteral("en-US")};
    const CloudSTTSession cloud = maker->makeCloudSession(cloudConfiguration);
    ASSERT_NE(std::dynamic_pointer_cast<VorelaSTTSession>(cloud.session), nullptr);
    ASSERT_NE(dynamic_cast<CloudSTTSessionHooks*>(cloud.session.get()), nullptr);

    STTServiceMakingConfiguration configuration;
    configuration.bundle = {cloud.session, std::make_shared<FakeSTTSession>()};
    configuration.networkMonitor = std::make_shared<playback::testing::FakeNetworkMonitor>();
    configuration.preferOnline = true;
    configuration.sessionId = QUuid::createUuid();
    configuration.observability = std::make_shared<DictationSTTObservability>();
    configuration.terminalErrorTracker = std::make_shared<STTTerminalErrorTracker>();
    configuration.fallbackEngine = {configuration.bundle, configuration.sessionId, configuration.observability,
                                    configuration.terminalErrorTracker};
    const auto service = std::dynamic_pointer_cast<STTSessionService>(maker->makeService(configuration));
    ASSERT_NE(service, nullptr);

    runTask(service->start());
    EXPECT_EQ(service->mode(), STTSessionMode::online);
    DictationChunkInfo chunk;
    chunk.chunkId = QUuid::createUuid();
    chunk.endTime = 0.5;
    chunk.pcmData = QByteArray(16000, '\0');
    chunk.sampleRate = 16000;
    chunk.channels = 1;
    runTask(service->processChunk(chunk));
    EXPECT_EQ(runTask(service->finish()).toStdString(), "composed");

    ASSERT_EQ(fake.connections().size(), 1u);
    const QString version = readVersionAndBuild(AppBundleInfo::main());
    EXPECT_FALSE(version.isEmpty());
    EXPECT_EQ(fake.connections().front().clientInformation.value(QStringLiteral("client_version")).toString(), version);
    // The service read the cloud session's own counters.
    const STTSessionTelemetryContext summary = runTask(service->sessionSummary());
    ASSERT_TRUE(summary.webSocketStats);
    EXPECT_EQ(summary.webSocketStats->audioChunksSent, 2);
    EXPECT_TRUE(summary.webSocketStats->cloudSessionId);
    container.reset();
    fdn::testing::runUntilIdle();
}

TEST(DictationRegistrations, TheClamshellMonitorIsOneForTheProcess)
{
    fdn::ServiceContainer first(QStringLiteral("first"));
    fdn::ServiceContainer second(QStringLiteral("second"));
    const std::shared_ptr<ClamshellDisplayStateMonitoring> monitor = first.resolve(clamshellDisplayMonitorKey);
    ASSERT_NE(dynamic_cast<ClamshellDisplayStateMonitor*>(monitor.get()), nullptr) << "the real monitor";
    EXPECT_EQ(first.resolve(clamshellDisplayMonitorKey), monitor);
    EXPECT_EQ(second.resolve(clamshellDisplayMonitorKey), monitor);
    // Its stream opens with the state it holds.
    auto updates = monitor->topologyUpdates();
    auto next = [&updates]() -> QCoro::Task<std::optional<ClamshellDisplayTopology>> {
        co_return co_await updates.next();
    };
    EXPECT_EQ(runTask(next()), std::optional<ClamshellDisplayTopology>(monitor->topology()));
}

} // namespace
} // namespace vorela
