// The cloud session inside the real speech-to-text service, over loopback sockets against the
// voice-typing stand-in: what the service reads of it (the connection's counters, the server's
// voice activity, the screen-context report) is the session's own.
#include "Dictation/Recognition/SpeechToText/speech_to_text_service.h"
#include "Dictation/Recognition/SpeechToText/testing/stt_service_doubles.h"
#include "Dictation/Recognition/VoiceTyping/vorela_stt_session.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using Platform::ServiceFakes::VoiceTypingServiceFake;

const QString token = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.service-loopback-7730.c2ln");

DictationChunkInfo secondOfTone(std::int64_t index)
{
    DictationChunkInfo chunk;
    chunk.chunkId = QUuid::createUuid();
    chunk.index = index;
    chunk.startTime = double(index);
    chunk.endTime = chunk.startTime + 1.0;
    QByteArray pcm(32000, '\0');
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < 16000; ++i)
        samples[i] = qint16((i % 40 < 20) ? 6000 : -6000);
    chunk.pcmData = pcm;
    chunk.sampleRate = 16000;
    chunk.channels = 1;
    return chunk;
}

class CloudSessionInServiceTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    CloudSessionInServiceTest()
    {
        VorelaSTTSession::Settings settings;
        settings.tokenProvider = []() -> QCoro::Task<QString> { co_return token; };
        settings.userDictionaryContext = {QStringList{QStringLiteral("Vorela")}, {}};
        settings.channel = makeVoiceTypingClientChannel(fake.url().toString(), QStringLiteral("1.2.3 (45)"),
                                                        QStringList{QStringLiteral("en-US")}, false, true);
        cloud = VorelaSTTSession::create(std::move(settings));

        STTSessionServiceConfiguration configuration;
        configuration.bundle = {cloud, offline};
        configuration.networkMonitor = monitor;
        configuration.preferOnline = true;
        configuration.useBackendVAD = true;
        configuration.userDictionaryContext = {QStringList{QStringLiteral("Vorela")}, {}};
        configuration.sessionId = sessionId;
        configuration.observability = sink;
        service = STTSessionService::make(std::move(configuration));
    }

    VoiceTypingServiceFake fake{[](const QString& t) { return t == token; }};
    std::shared_ptr<VorelaSTTSession> cloud;
    std::shared_ptr<stt_testing::ScriptedSTTSession> offline = std::make_shared<stt_testing::ScriptedSTTSession>(
        QStringLiteral("offline"), std::make_shared<QStringList>());
    std::shared_ptr<stt_testing::ScriptedNetworkMonitor> monitor =
        std::make_shared<stt_testing::ScriptedNetworkMonitor>();
    std::shared_ptr<stt_testing::RecordingSTTObservability> sink =
        std::make_shared<stt_testing::RecordingSTTObservability>();
    QUuid sessionId = QUuid::createUuid();
    std::shared_ptr<STTSessionService> service;
};

TEST_F(CloudSessionInServiceTest, TheServiceReadsTheCloudSessionsCountersVoiceActivityAndScreenContext)
{
    fake.setFinalText(QStringLiteral("hello from the cloud"));
    fake.sendAfterSessionCreated({VoiceTypingServiceFake::Frame(QStringLiteral("{\"VadActivity\":\"SpeechStarted\"}")),
                                  VoiceTypingServiceFake::Frame(QStringLiteral("{\"VadActivity\":\"SpeechEnded\"}"))});
    fdn::AsyncStream<VadActivityEvent> activity = service->vadActivityStream();

    runTask(service->start());
    ASSERT_EQ(service->mode(), STTSessionMode::online);
    // The capture runs beside the dictation; its report arrives once the context went out.
    fdn::testing::detail::pumpUntil(
        [&] {
        const auto names = sink->names();
        return names.contains(QStringLiteral("stt.screen_context.captured"));
        },
        {});
    for (std::int64_t i = 0; i < 3; ++i)
        runTask(service->processTransportChunk(secondOfTone(i)));
    EXPECT_EQ(runTask(service->finish()).toStdString(), "hello from the cloud");
    fdn::testing::runUntilIdle(clock);

    ASSERT_EQ(fake.connections().size(), 1u);
    const VoiceTypingServiceFake::Connection& seen = fake.connections().front();
    ASSERT_EQ(seen.audio.size(), 4u);
    qint64 frameBytes = 0;
    for (const auto& message : seen.audio)
        frameBytes += message.frameBytes;

    const STTSessionTelemetryContext summary = runTask(service->sessionSummary());
    ASSERT_TRUE(summary.webSocketStats);
    EXPECT_EQ(summary.webSocketStats->audioChunksSent, 4);
    EXPECT_EQ(summary.webSocketStats->totalBytesSent, frameBytes);
    EXPECT_EQ(summary.webSocketStats->sendFailures, 0);
    EXPECT_TRUE(summary.webSocketStats->finalChunkSent);
    ASSERT_TRUE(summary.webSocketStats->cloudSessionId);
    EXPECT_FALSE(summary.webSocketStats->cloudSessionId->isEmpty());
    EXPECT_EQ(runTask(service->serverSessionId()), summary.webSocketStats->cloudSessionId);

    EXPECT_EQ(runTask(stt_testing::drainActivity(activity)),
              (std::vector{VadActivityEvent::speechStarted, VadActivityEvent::speechEnded}));

    // Nothing reads the screen yet, so the capture fails and the dictionary goes alone.
    const auto report = sink->first(QStringLiteral("stt.screen_context.captured"));
    EXPECT_EQ(report.sessionId, sessionId);
    EXPECT_EQ(report.attributes.value(QStringLiteral("flow.outcome")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(report.attributes.value(QStringLiteral("context.delivery")).toString(), QStringLiteral("sent"));
    EXPECT_EQ(report.attributes.value(QStringLiteral("context.session_state_at_capture")).toString(),
              QStringLiteral("active"));
    EXPECT_GT(report.attributes.value(QStringLiteral("context.payload_bytes")).toLongLong(), 0);
    EXPECT_EQ(seen.context.value(QStringLiteral("user_context")).toObject().value(QStringLiteral("dictionary")),
              QJsonArray{QStringLiteral("Vorela")});
}

} // namespace
} // namespace vorela
