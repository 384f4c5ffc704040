// The voice-typing stand-in answering the final with what a recognizer hears, driven by the real
// client over loopback: the audio the recognizer gets, the errors it answers with, and a
// recognition that never holds the stand-in's other sessions nor outlives it.
#include "Dictation/Recognition/VoiceTyping/opus_ogg_encoder.h"
#include "Dictation/Recognition/VoiceTyping/voice_typing_messages.h"
#include "Dictation/Recognition/VoiceTyping/voice_typing_web_socket_client.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <cstring>

namespace vorela {
namespace {

using fdn::testing::runTask;
using Platform::ServiceFakes::VoiceTypingServiceFake;
using Platform::SpeechRecognition::RecognitionOutcome;
using Status = RecognitionOutcome::Status;

const QString token = QStringLiteral("stand-in-token");

class ScriptedRecognizer final : public Platform::SpeechRecognition::SpeechRecognizing
{
public:
    RecognitionOutcome answer{Status::recognized, QStringLiteral("what was heard"), 0, {}};
    // When not empty, each recognition's text in turn in place of the answer's.
    std::deque<QString> texts;
    // Thrown in place of an answer when set.
    std::optional<std::string> failure;
    int rate = 16000;
    // While unresolved, recognitions wait for it (or for their stop).
    std::optional<fdn::OneShot<bool>> release;
    std::vector<std::vector<std::int16_t>> heard;
    int stopsSeen = 0;

    int sampleRate() const override { return rate; }
    QStringList supportedLocales() const override { return {QStringLiteral("en-US")}; }
    QCoro::Task<RecognitionOutcome> prepare() override { co_return RecognitionOutcome{}; }
    QCoro::Task<RecognitionOutcome> recognize(std::vector<std::int16_t> samples, std::stop_token stop,
                                              Platform::SpeechRecognition::FeedProgress) override
    {
        heard.push_back(std::move(samples));
        RecognitionOutcome outcome = answer;
        if (!texts.empty()) {
            outcome.text = texts.front();
            texts.pop_front();
        }
        if (release) {
            const std::optional<bool> released = co_await release->wait(stop);
            if (!released) {
                ++stopsSeen;
                outcome = RecognitionOutcome{Status::stopped, {}, 0, {}};
                co_return outcome;
            }
        }
        if (failure)
            throw std::runtime_error(*failure);
        co_return outcome;
    }
};

// `seconds` of a 440 Hz tone at 16 kHz whose loudness rises from start to end.
std::vector<std::int16_t> risingTone(double seconds)
{
    std::vector<std::int16_t> samples(std::size_t(16000 * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(12000.0 * double(i) / double(samples.size())
                                  * std::sin(2 * M_PI * 440 * double(i) / 16000));
    return samples;
}

QByteArray bytesOf(const std::vector<std::int16_t>& samples)
{
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    // An empty vector's data may be null, which memcpy may not be given.
    if (!samples.empty())
        std::memcpy(bytes.data(), samples.data(), samples.size() * 2);
    return bytes;
}

// `seconds` of a steady 300 Hz tone, then `pause` seconds of digital silence.
std::vector<std::int16_t> burst(double seconds, double pause = 0)
{
    std::vector<std::int16_t> samples(std::size_t(16000 * (seconds + pause)), 0);
    for (std::size_t i = 0; i < std::size_t(16000 * seconds); ++i)
        samples[i] = std::int16_t(6000.0 * std::sin(2 * M_PI * 300 * double(i) / 16000));
    return samples;
}

double rms(std::span<const std::int16_t> samples)
{
    double sum = 0;
    for (const std::int16_t s : samples)
        sum += double(s) * double(s);
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

class RecognizingStandInTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    void SetUp() override { fake->recognizeFinalWith(recognizer); }

    std::shared_ptr<VoiceTypingWebSocketClient> connectedClient()
    {
        VoiceTypingWebSocketClient::Settings settings;
        settings.urlText = fake->url().toString();
        settings.information.clientVersion = QStringLiteral("1.2.3 (45)");
        settings.network = &network;
        auto client = VoiceTypingWebSocketClient::create(std::move(settings));
        runTask(client->connect(token));
        fdn::testing::detail::pumpUntil([&] { return client->sessionUUID().has_value(); }, {});
        return client;
    }

    // The next message that is not a partial; nullopt when the connection ends first.
    static std::optional<VoiceTypingServerMessage> nextAnswer(VoiceTypingWebSocketClient& client)
    {
        try {
            for (;;) {
                VoiceTypingServerMessage message = runTask(client.receiveMessage());
                if (!std::holds_alternative<voice_typing::PartialTranscription>(message))
                    return message;
            }
        } catch (const STTError&) {
            return std::nullopt;
        }
    }

    const fdn::Logger logger{QStringLiteral("test")};
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    std::unique_ptr<VoiceTypingServiceFake> fake = std::make_unique<VoiceTypingServiceFake>(
        [](const QString& t) { return t == token; });
    QNetworkAccessManager network;
};

TEST_F(RecognizingStandInTest, TheFinalIsWhatTheRecognizerHearsInAllOfTheSessionsAudio)
{
    fake->setPartialText(QStringLiteral("scripted partial"));
    const std::vector<std::int16_t> opusPart = risingTone(1.0);
    const std::vector<std::int16_t> pcmPart = risingTone(0.5);
    auto client = connectedClient();
    OpusOggEncoder encoder;
    runTask(client->sendAudio(encodeAudioPayload(bytesOf(opusPart), &encoder, logger), false, 0.0, 1.0));
    EXPECT_EQ(std::get<voice_typing::PartialTranscription>(runTask(client->receiveMessage())).chunks.front().transcript,
              QStringLiteral("scripted partial"));
    runTask(client->sendAudio(encodeAudioPayload(bytesOf(pcmPart), nullptr, logger), false, 1.0, 1.5));
    runTask(client->sendAudio(encodeAudioPayload(bytesOf(opusPart), &encoder, logger), true, 1.5, 2.5));

    EXPECT_EQ(nextAnswer(*client),
              VoiceTypingServerMessage(voice_typing::FinalTranscription{QStringLiteral("what was heard")}));
    ASSERT_EQ(recognizer->heard.size(), 1u);
    const std::vector<std::int16_t>& heard = recognizer->heard.front();
    const auto& seen = fake->connections().front().audio;
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_EQ(qint64(heard.size()), seen[0].samples + seen[1].samples + seen[2].samples);
    // The messages in the order sent: the PCM one exactly, each Opus one as loud as what was
    // encoded and rising as it did.
    const std::span<const std::int16_t> all(heard);
    EXPECT_TRUE(std::equal(pcmPart.begin(), pcmPart.end(), all.begin() + seen[0].samples));
    for (const std::size_t offset : {std::size_t(0), std::size_t(seen[0].samples + seen[1].samples)}) {
        SCOPED_TRACE(offset);
        const auto firstHalf = all.subspan(offset, 8000);
        const auto secondHalf = all.subspan(offset + 8000, 8000);
        EXPECT_NEAR(rms(secondHalf), rms(std::span(opusPart).subspan(8000, 8000)), 1500);
        EXPECT_GT(rms(secondHalf), 2 * rms(firstHalf));
    }
}

// A long dictation is heard as it is said, as the service hears it: each utterance goes to the
// recognizer at the pause after it and comes back as a partial, so the final waits only for the
// speech after the last pause, however long the dictation was.
TEST_F(RecognizingStandInTest, SpeechIsHeardAsItArrivesSoTheFinalWaitsOnlyForItsLastUtterance)
{
    recognizer->texts = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")};
    auto client = connectedClient();
    std::size_t sent = 0;
    // Three sentences, each a message of its own with the pause after it.
    for (int sentence = 0; sentence < 3; ++sentence) {
        SCOPED_TRACE(sentence);
        const std::vector<std::int16_t> audio = burst(0.8, 0.5);
        sent += audio.size();
        runTask(client->sendAudio(encodeAudioPayload(bytesOf(audio), nullptr, logger), false, 0, 0));
        ASSERT_TRUE(fdn::testing::eventually([&] { return recognizer->heard.size() == std::size_t(sentence + 1); }))
            << "heard before the stop: " << recognizer->heard.size();
        // The partial holds every utterance heard so far, in order.
        const auto partial = std::get<voice_typing::PartialTranscription>(runTask(client->receiveMessage()));
        QStringList texts;
        for (const auto& chunk : partial.chunks)
            texts.append(chunk.transcript);
        EXPECT_EQ(texts.join(u' '), QStringList({"one", "two", "three"}).mid(0, sentence + 1).join(u' '));
    }
    const std::vector<std::int16_t> last = burst(0.4);
    sent += last.size();
    runTask(client->sendAudio(encodeAudioPayload(bytesOf(last), nullptr, logger), true, 0, 0));
    EXPECT_EQ(nextAnswer(*client),
              VoiceTypingServerMessage(voice_typing::FinalTranscription{QStringLiteral("one two three four")}));
    ASSERT_EQ(recognizer->heard.size(), 4u);
    // Nothing is heard twice or lost, and after the final only the last utterance was left.
    std::size_t heard = 0;
    for (const auto& utterance : recognizer->heard)
        heard += utterance.size();
    EXPECT_EQ(heard, sent);
    EXPECT_LE(recognizer->heard.back().size(), last.size() + 16000 / 2);
}

// Speech without a pause long enough is still heard a stretch at a time while it is said.
TEST_F(RecognizingStandInTest, SpeechWithoutAPauseIsHeardAStretchAtATimeWhileItIsSaid)
{
    auto client = connectedClient();
    // 15 s, the longest utterance the stand-in waits for.
    const std::size_t longest = 16000 * 15;
    for (int second = 0; second < 20; ++second)
        runTask(client->sendAudio(encodeAudioPayload(bytesOf(burst(1.0)), nullptr, logger), false, 0, 0));
    ASSERT_TRUE(fdn::testing::eventually([&] { return !recognizer->heard.empty(); }));
    EXPECT_LE(recognizer->heard.front().size(), longest);
    EXPECT_GE(recognizer->heard.front().size(), longest / 2);
    runTask(client->sendAudio(encodeAudioPayload(bytesOf(burst(1.0)), nullptr, logger), true, 0, 0));
    ASSERT_TRUE(nextAnswer(*client).has_value());
    ASSERT_EQ(recognizer->heard.size(), 2u);
    EXPECT_EQ(recognizer->heard.front().size() + recognizer->heard.back().size(), std::size_t(16000 * 21));
}

// Dictations one after another into one field read as one text: the stand-in spaces what it
// heard from a word or a sentence's end right before the caret, as the service does.
TEST_F(RecognizingStandInTest, TheFinalIsSpacedFromAWordRightBeforeTheCaret)
{
    struct Case
    {
        const char* name;
        std::optional<QString> beforeCursor;
        QString heard;
        QString expected;
    };
    const Case cases[] = {
        {"no context", std::nullopt, QStringLiteral("what was heard"), QStringLiteral("what was heard")},
        {"an empty field", QString(), QStringLiteral("what was heard"), QStringLiteral("what was heard")},
        {"after a word", QStringLiteral("Hello"), QStringLiteral("what was heard"), QStringLiteral(" what was heard")},
        {"after a sentence", QStringLiteral("Hello."), QStringLiteral("what"), QStringLiteral(" what")},
        {"after a space", QStringLiteral("Hello "), QStringLiteral("what"), QStringLiteral("what")},
        {"after a new line", QStringLiteral("Hello\n"), QStringLiteral("what"), QStringLiteral("what")},
        {"after an opening bracket", QStringLiteral("Hello ("), QStringLiteral("what"), QStringLiteral("what")},
        {"heard punctuation", QStringLiteral("Hello"), QStringLiteral(", what"), QStringLiteral(", what")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recognizer->answer = {Status::recognized, c.heard, 0, {}};
        auto client = connectedClient();
        if (c.beforeCursor) {
            QJsonObject context{{QStringLiteral("field_type"), QStringLiteral("Form")}};
            if (!c.beforeCursor->isEmpty())
                context.insert(QStringLiteral("before_cursor"), *c.beforeCursor);
            runTask(client->sendText(encodeContextMessage(context)));
        }
        OpusOggEncoder encoder;
        runTask(client->sendAudio(encodeAudioPayload(bytesOf(risingTone(0.5)), &encoder, logger), true, 0.0, 0.5));
        EXPECT_EQ(nextAnswer(*client), VoiceTypingServerMessage(voice_typing::FinalTranscription{c.expected}));
    }
}

TEST_F(RecognizingStandInTest, ARecognitionThatFailsIsAnsweredWithTheServicesErrorMessage)
{
    struct Case
    {
        const char* name;
        std::function<void(ScriptedRecognizer&)> arrange;
        // Sent as the only, final, Opus message; real audio when empty.
        QByteArray opusBytes;
        QString expected;
    };
    const std::vector<Case> cases =
        {
            {"model missing",
             [](ScriptedRecognizer& r) {
        r.answer = {Status::modelMissing, {}, 0, QStringLiteral("PocketSphinx model file missing: /x")};
             },
             {},
             QStringLiteral("speech recognition failed: PocketSphinx model file missing: /x")},
            {"decoder failed",
             [](ScriptedRecognizer& r) {
        r.answer = {Status::decoderFailed, {}, 0, QStringLiteral("PocketSphinx refused the audio")};
             },
             {},
             QStringLiteral("speech recognition failed: PocketSphinx refused the audio")},
                            {"stopped",
                             [](ScriptedRecognizer& r) {
        r.answer = {Status::stopped, {}, 0, {}};
                             },
                             {},
                             QStringLiteral("speech recognition stopped")},
        {"thrown",
         [](ScriptedRecognizer& r) { r.failure = "queue closed"; },
         {},
         QStringLiteral("speech recognition failed: queue closed")},
        {"another sample rate",
         [](ScriptedRecognizer& r) { r.rate = 8000; },
         {},
         QStringLiteral("the recognizer takes 8000 Hz audio, the session's is 16000 Hz")},
        {"audio that is no Ogg stream", [](ScriptedRecognizer&) {}, QByteArray("OggS but not really"),
         QStringLiteral("audio message 1 could not be decoded: ")},
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *recognizer = ScriptedRecognizer{};
        c.arrange(*recognizer);
        auto client = connectedClient();
        OpusOggEncoder encoder;
        AudioEncodedPayload payload = encodeAudioPayload(bytesOf(risingTone(0.5)), &encoder, logger);
        if (!c.opusBytes.isEmpty())
            payload.data = c.opusBytes;
        runTask(client->sendAudio(payload, true, 0.0, 0.5));
        const auto answer = nextAnswer(*client);
        ASSERT_TRUE(answer.has_value());
        const auto* error = std::get_if<voice_typing::Error>(&*answer);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->message.startsWith(c.expected)) << error->message.toStdString();
        client->disconnect();
    }
}

TEST_F(RecognizingStandInTest, ARecognitionHoldsNoOtherSessionAndEndsWithTheStandIn)
{
    recognizer->release.emplace();
    auto waiting = connectedClient();
    runTask(waiting->sendAudio({}, true, 0, 0));
    fdn::testing::detail::pumpUntil([&] { return !recognizer->heard.empty(); }, {});

    // While the first final is being recognised, a second session opens and gets its scripted final.
    fake->recognizeFinalWith(nullptr);
    fake->setFinalText(QStringLiteral("scripted"));
    auto other = connectedClient();
    runTask(other->sendAudio({}, true, 0, 0));
    EXPECT_EQ(nextAnswer(*other),
              VoiceTypingServerMessage(voice_typing::FinalTranscription{QStringLiteral("scripted")}));

    recognizer->release->resolve(true);
    EXPECT_EQ(nextAnswer(*waiting),
              VoiceTypingServerMessage(voice_typing::FinalTranscription{QStringLiteral("what was heard")}));

    // A stand-in that goes mid-recognition stops it and answers nothing.
    fake->recognizeFinalWith(recognizer);
    recognizer->release.emplace();
    auto orphaned = connectedClient();
    runTask(orphaned->sendAudio({}, true, 0, 0));
    fdn::testing::detail::pumpUntil([&] { return recognizer->heard.size() == 2; }, {});
    fake.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(recognizer->stopsSeen, 1);
    EXPECT_EQ(nextAnswer(*orphaned), std::nullopt);
}

// A recording sent faster than it was said is heard side by side: every utterance found in it goes
// to a decoder of its own in turn while the others are still at work, and the final keeps their order.
TEST_F(RecognizingStandInTest, UtterancesSentAtOnceAreHeardSideBySideAndAnsweredInOrder)
{
    const auto first = std::make_shared<ScriptedRecognizer>();
    const auto second = std::make_shared<ScriptedRecognizer>();
    const fdn::OneShot<bool> release;
    for (const auto& [side, texts] :
         {std::pair{first, std::deque<QString>{QStringLiteral("one"), QStringLiteral("three")}},
          std::pair{second, std::deque<QString>{QStringLiteral("two"), QStringLiteral("four")}}}) {
        side->answer.text.clear();
        side->texts = texts;
        side->release = release;
    }
    fake->recognizeFinalWith(recognizer, {first, second});
    std::vector<std::int16_t> recording;
    for (int i = 0; i < 4; ++i) {
        const std::vector<std::int16_t> utterance = burst(0.5, 0.5);
        recording.insert(recording.end(), utterance.begin(), utterance.end());
    }
    auto client = connectedClient();
    runTask(client->sendAudio(encodeAudioPayload(bytesOf(recording), nullptr, logger), false, 0.0, 4.0));
    fdn::testing::detail::pumpUntil([&] { return !first->heard.empty() && !second->heard.empty(); }, {});
    EXPECT_EQ(first->heard.size() + second->heard.size(), 4u) << "each is queued on its decoder as it is found";
    release.resolve(true);
    runTask(client->sendAudio(encodeAudioPayload(bytesOf({}), nullptr, logger), true, 4.0, 4.0));

    EXPECT_EQ(nextAnswer(*client),
              VoiceTypingServerMessage(voice_typing::FinalTranscription{QStringLiteral("one two three four")}));
    EXPECT_TRUE(recognizer->heard.empty());
    ASSERT_EQ(first->heard.size(), 3u) << "the first two utterances and the silence after the last";
    EXPECT_EQ(second->heard.size(), 2u);
}

} // namespace
} // namespace vorela
