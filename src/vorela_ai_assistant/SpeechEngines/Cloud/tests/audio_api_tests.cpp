#include "SpeechEngines/Cloud/audio_api.h"

#include "SpeechEngines/Cloud/audio_server_token_provider.h"

#include "cloud_test_support.h"

#include "OnlineServiceStandIns/speech_service_fake.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using Fake = Platform::ServiceFakes::SpeechServiceFake;
using testing::failsWith;
using testing::failureOf;

Fake::Audio audioOf(QByteArray bytes, bool withMark = false)
{
    Fake::Audio audio;
    audio.data = std::move(bytes);
    audio.format = QStringLiteral("mp3");
    audio.durationMs = 100;
    if (withMark)
        audio.marks = {{QStringLiteral("hi"), 0, 2, 0, 100}};
    return audio;
}

QByteArray frameOf(int index, QByteArray bytes, bool isFinal = false)
{
    return Fake::frame(Fake::streamChunkMessage(index, audioOf(std::move(bytes)), isFinal));
}

TEST(ExtractStreamChunk, WaitsForTheWholeFrameAndReportsItsSize)
{
    const QByteArray message = Fake::streamChunkMessage(3, audioOf(QByteArray(300, 'a')), false);
    const QByteArray framed = Fake::frame(message);
    for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(2), framed.size() - 1})
        EXPECT_FALSE(AudioAPI::extractStreamChunk(framed.left(cut)).has_value()) << cut;
    const auto whole = AudioAPI::extractStreamChunk(framed + frameOf(4, "b"));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->first.chunkIndex, 3);
    EXPECT_EQ(whole->second, framed.size());
}

TEST(ExtractStreamChunk, ReadsTheLengthPrefixAsABase128Varint)
{
    // 0xAC 0x02 announces 300 bytes.
    QByteArray prefix300("\xac\x02", 2);
    EXPECT_FALSE(AudioAPI::extractStreamChunk(prefix300 + QByteArray(299, '\0')).has_value());
    // A zero length is an empty message: every field at its default, so not final.
    const auto empty = AudioAPI::extractStreamChunk(QByteArray(1, '\0'));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->first, StreamChunk());
    EXPECT_EQ(empty->second, 1);
}

TEST(ExtractStreamChunk, HostileFramesFailWithTheirError)
{
    // A fifth prefix byte that announces a sixth.
    EXPECT_THROW(AudioAPI::extractStreamChunk(QByteArray("\x80\x80\x80\x80\x80", 5)), StreamFramingError);
    try {
        AudioAPI::extractStreamChunk(QByteArray("\x80\x80\x80\x80\x80\x01", 6));
    } catch (const StreamFramingError& e) {
        EXPECT_EQ(e.errorCase(), StreamFramingError::Case::cannotParseResponse);
    }
    // 268,435,456 bytes, far above the frame limit: failed at once rather than waited for.
    EXPECT_THROW(AudioAPI::extractStreamChunk(QByteArray("\x80\x80\x80\x80\x01", 5)), StreamFramingError);
    // Exactly the limit is still awaited; one byte more fails.
    const QByteArray limit = Fake::varint(AudioAPI::maxFrameLength);
    EXPECT_FALSE(AudioAPI::extractStreamChunk(limit).has_value());
    EXPECT_THROW(AudioAPI::extractStreamChunk(Fake::varint(AudioAPI::maxFrameLength + 1)), StreamFramingError);
    // A complete frame holding no valid message.
    EXPECT_THROW(AudioAPI::extractStreamChunk(QByteArray("\x02\x12\x05", 3)), StreamChunkDecodingError);
}

class AudioAPITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tokenProvider = std::make_shared<AudioServerTokenProvider>(fake.baseUrl(), &network, idTokens);
        api = std::make_unique<AudioAPI>(fake.baseUrl(), &network, tokenProvider);
    }

    testing::Drained<StreamChunk> streamOf(const QString& text)
    {
        auto stream = fdn::testing::runTask(api->synthesizeStream(text, voice, AudioFormat::mp3),
                                            testing::realTimeGuard());
        return fdn::testing::runTask(testing::drain(std::move(stream)), testing::realTimeGuard());
    }

    QNetworkAccessManager network;
    Fake fake;
    std::shared_ptr<testing::FakeTokenProvider> idTokens = std::make_shared<testing::FakeTokenProvider>();
    std::shared_ptr<AudioServerTokenProvider> tokenProvider;
    std::unique_ptr<AudioAPI> api;
    testing::TestVoice voice{QStringLiteral("voice-7")};
};

TEST_F(AudioAPITest, SynthesizesAWholeChunkWithTheClientHeadersAndTheContext)
{
    SynthesisContext context;
    context.forward = GenerationContext::text(QStringLiteral("Next one."));
    const SynthesisResponse response = fdn::testing::runTask(
        api->synthesize(QStringLiteral("Hello there world"), voice, AudioFormat::mp3, context),
        testing::realTimeGuard());
    EXPECT_FALSE(response.audioData.isEmpty());
    ASSERT_EQ(response.speechMarks.size(), 3);
    EXPECT_EQ(response.speechMarks[1].value, QStringLiteral("there"));

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u); // the sign exchange, then the synthesis
    const auto& synthesis = requests[1];
    EXPECT_EQ(synthesis.headers.value("x-vorela-client"), QByteArray("macOS"));
    EXPECT_EQ(synthesis.headers.value("x-vorela-client-version"), QByteArray("1.0.0"));
    EXPECT_TRUE(synthesis.headers.value("authorization").startsWith("Bearer "));
    const QJsonObject body = QJsonDocument::fromJson(synthesis.body).object();
    EXPECT_EQ(body.value(QStringLiteral("voice")).toString(), QStringLiteral("voice-7"));
    EXPECT_TRUE(body.contains(QStringLiteral("forwardContext")));
}

TEST_F(AudioAPITest, AnEmptyWholeAnswerIsEmptyMp3WithoutMarks)
{
    fdn::testing::runTask(tokenProvider->fetchToken(), testing::realTimeGuard());
    fake.answerNext(Fake::Endpoint::synthesis, {200, "application/x-protobuf", QByteArray()});
    auto logs = std::make_unique<testing::LogCapture>();
    const SynthesisResponse response = fdn::testing::runTask(
        api->synthesize(QStringLiteral("Hi \U0001F44B\U0001F3FD"), voice, AudioFormat::mp3, {}),
        testing::realTimeGuard());
    const QStringList lines = logs->lines();
    logs.reset();
    ASSERT_GE(lines.size(), 4);
    // Characters as a reader counts them: the waving hand with its skin tone is one.
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("[TTS.API +")));
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("ms] synthesize() entered - 4ch")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("ms] protobuf decoded - 0 audio bytes, 0 marks")))
        << lines.last().toStdString();
    EXPECT_TRUE(response.audioData.isEmpty());
    EXPECT_EQ(response.format, AudioFormat::mp3);
    EXPECT_TRUE(response.speechMarks.isEmpty());
}

TEST_F(AudioAPITest, ABrokenWholeAnswerFailsToDecode)
{
    fdn::testing::runTask(tokenProvider->fetchToken(), testing::realTimeGuard());
    fake.answerNext(Fake::Endpoint::synthesis, {200, "application/x-protobuf", QByteArray("\x0a\x09xx", 4)});
    EXPECT_TRUE(failsWith<SynthesisDecodingError>(
        failureOf(api->synthesize(QStringLiteral("Hi"), voice, AudioFormat::mp3, {}), testing::realTimeGuard())));
}

TEST_F(AudioAPITest, StreamsTheChunksInOrderAndStopsAtTheFinalOne)
{
    fake.setWordsPerStreamChunk(2);
    // Seven-byte pieces split every frame and prefix; a short tone keeps them to a few hundred.
    fake.setAudioProducer(Fake::toneProducer(440.0, 5));
    fake.setStreamPieces(7, std::chrono::milliseconds(1));
    const auto drained = streamOf(QStringLiteral("one two three four five"));
    EXPECT_FALSE(drained.error);
    ASSERT_EQ(drained.values.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(drained.values[i].chunkIndex, i);
    EXPECT_TRUE(drained.values[2].isFinal);
    EXPECT_EQ(drained.values[2].speechMarks.value(0).value, QStringLiteral("five"));
    const auto stream = fake.requests().back();
    EXPECT_EQ(stream.path, QStringLiteral("/v3/synthesis/stream"));
    EXPECT_EQ(stream.headers.value("accept"), QByteArray("application/x-protobuf"));
}

TEST_F(AudioAPITest, StreamBodiesAsTables)
{
    struct Case
    {
        const char* name;
        QByteArray body;
        int chunks;
        // What ends the stream: nothing, the framing, the message, a transport error.
        enum class End { normal, framing, decoding, transport } end;
    };
    const QByteArray two = frameOf(0, "a") + frameOf(1, "b");
    const QList<Case> cases{
        {"several frames in one piece", two, 2, Case::End::normal},
        {"nothing after the final chunk is read", frameOf(0, "a", true) + QByteArray("\xff\xff\xff", 3), 1,
         Case::End::normal},
        {"an empty body", QByteArray(""), 0, Case::End::normal},
        {"body ends inside a frame", two + frameOf(2, "ccc").left(4), 2, Case::End::transport},
        {"body ends inside a prefix", two + QByteArray("\x80", 1), 2, Case::End::transport},
        {"fifth prefix byte with its high bit", two + QByteArray("\x80\x80\x80\x80\x80", 5), 2, Case::End::framing},
        {"a frame over 64 MiB", two + Fake::varint(AudioAPI::maxFrameLength + 1), 2, Case::End::framing},
        {"a broken message", two + QByteArray("\x03\x12\x05\x01", 4), 2, Case::End::decoding},
    };
    fake.setStreamPieces(3, std::chrono::milliseconds(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.streamNext(c.body);
        const auto drained = streamOf(QStringLiteral("text"));
        EXPECT_EQ(drained.values.size(), c.chunks);
        switch (c.end) {
        case Case::End::normal:
            EXPECT_FALSE(drained.error);
            break;
        case Case::End::framing:
            EXPECT_TRUE(failsWith<StreamFramingError>(drained.error));
            break;
        case Case::End::decoding:
            EXPECT_TRUE(failsWith<StreamChunkDecodingError>(drained.error));
            break;
        case Case::End::transport:
            EXPECT_TRUE(failsWith<fdn::HttpError>(
                drained.error, [](const fdn::HttpError& e) { EXPECT_EQ(e.kind(), fdn::HttpError::Kind::network); }));
            break;
        }
    }
}

TEST_F(AudioAPITest, AFailedStatusEndsTheStreamWithTheRequestError)
{
    fdn::testing::runTask(tokenProvider->fetchToken(), testing::realTimeGuard());
    fake.answerNext(Fake::Endpoint::stream, {429, "text/plain", "slow down"});
    const auto drained = streamOf(QStringLiteral("text"));
    EXPECT_TRUE(drained.values.isEmpty());
    EXPECT_TRUE(failsWith<HTTPService::RequestError>(drained.error, [](const HTTPService::RequestError& e) {
        EXPECT_EQ(e.errorDescription(), QStringLiteral("Request failed (429): slow down"));
    }));
}

TEST_F(AudioAPITest, ATokenFailureIsThrownByTheCallItself)
{
    idTokens->fail = true;
    EXPECT_TRUE(failsWith<testing::TokenFailure>(
        failureOf(api->synthesizeStream(QStringLiteral("text"), voice, AudioFormat::mp3), testing::realTimeGuard())));
}

TEST_F(AudioAPITest, AConsumerThatStopsEndsTheTransfer)
{
    fake.setWordsPerStreamChunk(1);
    fake.setStreamPieces(1024, std::chrono::milliseconds(2));
    auto stream = fdn::testing::runTask(
        api->synthesizeStream(QStringLiteral("a b c d e f g h i j k l"), voice, AudioFormat::mp3),
        testing::realTimeGuard());
    auto first = [](fdn::AsyncThrowingStream<StreamChunk>& s) -> QCoro::Task<std::optional<StreamChunk>> {
        std::optional<StreamChunk> value = co_await s.next();
        co_return value;
    };
    const auto chunk = fdn::testing::runTask(first(stream), testing::realTimeGuard());
    ASSERT_TRUE(chunk.has_value());
    stream.cancel();
    fdn::testing::runUntilIdle();
    // Nothing is left running: a later request still goes through on the same session.
    fake.setStreamPieces(4096, std::chrono::milliseconds(1));
    const auto drained = streamOf(QStringLiteral("x y"));
    EXPECT_FALSE(drained.error);
    EXPECT_EQ(drained.values.size(), 2);
}

TEST_F(AudioAPITest, PrewarmingStartsTheTokenExchangeOnlyForTheAudioServerProvider)
{
    api->prewarmToken();
    EXPECT_TRUE(fake.waitForRequests(1));
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::sign), 1);

    AudioAPI other(fake.baseUrl(), &network, idTokens);
    other.prewarmToken();
    // Joins the warm-up's exchange, so the test returns only once it has ended.
    const QString token = fdn::testing::runTask(tokenProvider->fetchToken(), testing::realTimeGuard());
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(fake.requestCount(Fake::Endpoint::sign), 1);
}

} // namespace
} // namespace vorela::speech
