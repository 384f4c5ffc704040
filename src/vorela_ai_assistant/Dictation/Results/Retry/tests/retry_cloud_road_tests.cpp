// The retry engine's own service over the real cloud session and the loopback voice-typing
// stand-in: the final text of the cloud, and an error envelope that sends the retry to the
// on-device fallback.

#include "Dictation/Recognition/VoiceTyping/screen_context_capture.h"
#include "Dictation/Results/Retry/retry_transcription_engine.h"

#include "Dictation/Results/Retry/tests/retry_test_support.h"

#include "Dictation/Contracts/Results/testing/fake_empty_transcription_classifier.h"
#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"
#include "Dictation/Making/cloud_stt_session_maker.h"
#include "Dictation/Making/stt_session_service_maker.h"
#include "Dictation/Making/testing/session_factory_doubles.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "Playback/testing/playback_fakes.h"

#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using Platform::ServiceFakes::VoiceTypingServiceFake;
using retry_testing::ProcessLog;

struct CloudRoadFixture : ::testing::Test
{
    // The engine runs on the system clock against a local stand-in: runs on this one only drain
    // posted work.
    fdn::FakeClock clock;
    QTemporaryDir folder;
    std::size_t logFrom = ProcessLog::instance().mark();
    VoiceTypingServiceFake fake{[](const QString& token) { return token == QStringLiteral("token:owner"); }};
    std::shared_ptr<factory_testing::SignedInUserObserver> auth = [] {
        auto made = std::make_shared<factory_testing::SignedInUserObserver>();
        made->userId = QStringLiteral("owner");
        return made;
    }();
    std::shared_ptr<factory_testing::RecordingOfflineProvider> offline =
        std::make_shared<factory_testing::RecordingOfflineProvider>();
    std::shared_ptr<FakeSTTSession> onDevice = [] {
        auto made = std::make_shared<FakeSTTSession>();
        made->display = QStringLiteral("PocketSphinx");
        return made;
    }();
    std::shared_ptr<playback::testing::FakeNetworkMonitor> network =
        std::make_shared<playback::testing::FakeNetworkMonitor>();
    std::unique_ptr<RetryTranscriptionEngine> engine;
    RetryTranscriptionInput input;

    void SetUp() override
    {
        offline->answer = onDevice;
        DictationSessionFactoryServices services;
        services.authIntegration = auth;
        services.networkMonitor = network;
        services.dictationSTTObservability = std::make_shared<DictationSTTObservability>();
        services.offlineSessionProvider = offline;
        const QString url = fake.url().toString();
        services.sttServiceMaker = std::make_shared<STTSessionServiceMaker>(
            [url](CloudSTTSessionConfiguration configuration) {
            CloudSTTSessionServices cloud;
            cloud.voiceTypingURL = url;
            cloud.clientVersion = QStringLiteral("1.0 (1)");
            cloud.readSlots = std::make_shared<ScreenContextReadSlots>();
            return makeVorelaCloudSession(std::move(configuration), cloud);
        });
        engine = std::make_unique<RetryTranscriptionEngine>(std::make_shared<FakeEmptyTranscriptionClassifier>(),
                                                            services);
        DictationSession session;
        session.id = QUuid::createUuid();
        for (int i = 0; i < 2; ++i) {
            const QString path = retry_testing::writeFile(
                folder.filePath(QStringLiteral("%1.wav").arg(i)),
                retry_testing::wavBytes(std::vector<std::int16_t>(8000, std::int16_t(i * 700))));
            session.chunks.append(retry_testing::chunk(i, path, 0.5 * i, 0.5 * (i + 1)));
        }
        input.session = session;
        input.chunks = RetryTranscriptionEngine::chunkInfos(session);
    }
    void TearDown() override
    {
        engine.reset();
        fdn::testing::runUntilIdle(clock);
    }
    std::optional<RetryTranscript> transcribe()
    {
        return fdn::testing::runTask(engine->transcribe(input, DictationFlow::DictationEngine::vorelaCloud,
                                                        {QStringLiteral("en")}, QStringLiteral("dictation_retry"),
                                                        false, QStringLiteral("owner")),
                                     {std::chrono::seconds(30)});
    }
};

TEST_F(CloudRoadFixture, TheCloudsFinalTextIsThePrimaryTranscript)
{
    fake.setFinalText(QStringLiteral("  back from the cloud "));
    const std::optional<RetryTranscript> transcript = transcribe();
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->text, QStringLiteral("back from the cloud"));
    EXPECT_EQ(transcript->resolvedSource, QStringLiteral("Vorela Cloud"));
    EXPECT_FALSE(transcript->usedFallback);
    ASSERT_EQ(fake.connections().size(), 1u);
    EXPECT_EQ(fake.connections().front().token, QStringLiteral("token:owner"));
    EXPECT_FALSE(fake.connections().front().audio.empty());
    EXPECT_EQ(onDevice->calls(FakeSTTSession::Operation::finish), 0);
}

TEST_F(CloudRoadFixture, AnErrorFromTheCloudSendsTheRetryToTheDevice)
{
    onDevice->chunkText = QStringLiteral("heard on the device");
    onDevice->finalText = QStringLiteral("heard on the device");
    fake.setFinalText(QStringLiteral("never sent"));
    fake.sendAfterSessionCreated({VoiceTypingServiceFake::Frame(QStringLiteral("{\"Error\":\"over quota\"}"))});
    const std::optional<RetryTranscript> transcript = transcribe();

    EXPECT_EQ(ProcessLog::instance()
                  .matching(logFrom, QStringLiteral("retry transcription: primary attempt failed: "))
                  .size(),
              1u);
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->resolvedSource, QStringLiteral("offline fallback"));
    EXPECT_TRUE(transcript->usedFallback);
    EXPECT_TRUE(transcript->text.contains(QStringLiteral("heard on the device")));
}

// The retried row names what heard it, as the dictation's own row would: the device's recogniser
// whenever the cloud could not be reached or refused the session.
TEST_F(CloudRoadFixture, TheTranscriptNamesTheSessionThatHeardIt)
{
    enum class Road { cloud, networkDown, serviceDown };
    const struct
    {
        const char* name;
        Road road;
        const char* text;
        const char* source;
    } cases[] = {
        {"the cloud answers", Road::cloud, "back from the cloud", "Vorela Cloud"},
        {"the network is down", Road::networkDown, "heard on the device", "PocketSphinx"},
        {"the voice-typing service is down", Road::serviceDown, "heard on the device", "PocketSphinx (fallback)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onDevice->chunkText = QStringLiteral("heard on the device");
        onDevice->finalText = QStringLiteral("heard on the device");
        fake.setFinalText(QStringLiteral("back from the cloud"));
        network->connected = c.road != Road::networkDown;
        if (c.road == Road::serviceDown)
            fake.refuseUpgrades({503, {}, "down for maintenance"});
        else
            fake.acceptUpgrades();

        const std::optional<RetryTranscript> transcript = transcribe();

        ASSERT_TRUE(transcript);
        EXPECT_EQ(transcript->text.toStdString(), c.text);
        EXPECT_EQ(transcript->resolvedSource.toStdString(), c.source);
        EXPECT_FALSE(transcript->usedFallback);
    }
}

TEST_F(CloudRoadFixture, ATokenForAnotherUserIsNeverFetched)
{
    auth->userId = QStringLiteral("someone else");
    fake.setFinalText(QStringLiteral("not for them"));
    const std::optional<RetryTranscript> transcript = transcribe();
    // Whatever the device made of it, the cloud never heard this retry.
    EXPECT_TRUE(!transcript || transcript->resolvedSource != QStringLiteral("Vorela Cloud"));
    for (const auto& connection : fake.connections())
        EXPECT_FALSE(connection.authenticated);
}

} // namespace
} // namespace vorela
