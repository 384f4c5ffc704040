// A cloud dictation on the real components end to end: flite speech streamed by the real cloud
// session (real WebSocket over loopback, real Ogg Opus) to the voice-typing stand-in, whose final
// is what PocketSphinx hears in the audio that arrived.
#include "Dictation/Recognition/OnDeviceSTT/tests/on_device_stt_test_support.h"
#include "Dictation/Recognition/VoiceTyping/vorela_stt_session.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using namespace on_device_testing;
using fdn::testing::runTask;
using Platform::ServiceFakes::VoiceTypingServiceFake;
namespace sr = Platform::SpeechRecognition;

const QString token = QStringLiteral("loopback-token");

// Word substitutions, insertions and deletions that turn `heard` into `expected`, over the
// number of words expected: 1 for nothing heard.
double wordErrorRate(const QString& expected, const QString& heard)
{
    const QStringList want = wordsOf(expected);
    const QStringList got = wordsOf(heard);
    std::vector<qsizetype> previous(std::size_t(got.size() + 1));
    for (qsizetype j = 0; j <= got.size(); ++j)
        previous[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= want.size(); ++i) {
        std::vector<qsizetype> row(previous.size());
        row[0] = i;
        for (qsizetype j = 1; j <= got.size(); ++j) {
            const qsizetype substitution = previous[std::size_t(j - 1)] + (want[i - 1] == got[j - 1] ? 0 : 1);
            row[std::size_t(j)] = std::min({substitution, previous[std::size_t(j)] + 1, row[std::size_t(j - 1)] + 1});
        }
        previous = std::move(row);
    }
    return double(previous.back()) / double(want.size());
}

TEST(WordErrorRate, CountsSubstitutionsInsertionsAndDeletions)
{
    struct Case
    {
        const char* expected;
        const char* heard;
        double rate;
    };
    const Case cases[] = {
        {"send the report", "Send the report.", 0.0},
        {"send the report", "", 1.0},
        {"send the report", "send a report", 1.0 / 3},
        {"send the report", "send report", 1.0 / 3},
        {"send the report", "please send the report now", 2.0 / 3},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(wordErrorRate(QString::fromLatin1(c.expected), QString::fromLatin1(c.heard)), c.rate)
            << c.expected << " / " << c.heard;
}

DictationChunkInfo chunkOf(const std::vector<std::int16_t>& samples, std::size_t from, std::int64_t index)
{
    const std::size_t to = std::min(samples.size(), from + 16000);
    DictationChunkInfo chunk;
    chunk.chunkId = QUuid::createUuid();
    chunk.index = index;
    chunk.startTime = double(from) / 16000;
    chunk.endTime = double(to) / 16000;
    chunk.pcmData = pcmBytes({samples.begin() + std::ptrdiff_t(from), samples.begin() + std::ptrdiff_t(to)});
    chunk.sampleRate = 16000;
    chunk.channels = 1;
    return chunk;
}

TEST(CloudSessionRecognition, FliteSpeechThroughTheCloudSessionComesBackAsItsWords)
{
    ASSERT_TRUE(sr::PocketSphinxModel::installedUsEnglish().missingPart().isEmpty())
        << "pocketsphinx-en-us is missing (scripts/bootstrap installs it)";
    auto recognizer = sr::sharedPocketSphinxRecognizer();
    // Loaded first, so the session's wait for its final holds only the recognition.
    ASSERT_EQ(runTask(recognizer->prepare(), {20s}).status, sr::RecognitionOutcome::Status::recognized);
    VoiceTypingServiceFake fake([](const QString& t) { return t == token; });
    fake.recognizeFinalWith(recognizer);
    fake.setFinalText(QStringLiteral("the scripted final, never the answer here"));

    const char* const sentences[] = {
        "please send the quarterly report to the whole team before friday",
        "the weather will be sunny with a light wind in the afternoon",
        "we should meet again next week to talk about the new project",
    };
    QTemporaryDir folder;
    double errors = 0;
    for (const char* sentence : sentences) {
        SCOPED_TRACE(sentence);
        const QString wav = folder.filePath(QStringLiteral("speech.wav"));
        ASSERT_TRUE(speakInto(QString::fromLatin1(sentence), wav))
            << "flite is missing (scripts/bootstrap installs it)";
        const WavReadResult read = readWavFile(wav);
        ASSERT_TRUE(read.audio);
        const std::vector<std::int16_t> speech = monoSamples(*read.audio, 16000);
        ASSERT_GT(speech.size(), 16000u * 2);

        VorelaSTTSession::Settings settings;
        settings.tokenProvider = []() -> QCoro::Task<QString> { co_return token; };
        settings.channel = makeVoiceTypingClientChannel(fake.url().toString(), QStringLiteral("1.2.3 (45)"),
                                                        QStringList{QStringLiteral("en-US")}, false, true);
        auto session = VorelaSTTSession::create(std::move(settings));
        runTask(session->start(), {10s});
        std::int64_t index = 0;
        for (std::size_t from = 0; from < speech.size(); from += 16000)
            runTask(session->processChunk(chunkOf(speech, from, index++)), {10s});
        const QString text = runTask(session->finish(), {20s});

        // Every message arrived whole and decoded: the recognizer heard the stream that was sent.
        const auto& audio = fake.connections().back().audio;
        ASSERT_EQ(audio.size(), std::size_t(index + 1));
        for (const auto& message : audio)
            EXPECT_EQ(message.audioError, QString());
        const double rate = wordErrorRate(QString::fromLatin1(sentence), text);
        // About one word in four wrong on this voice; nothing heard is a rate of 1.
        EXPECT_LE(rate, 0.5) << text.toStdString();
        errors += rate;
    }
    EXPECT_LE(errors / 3, 0.3);
}

} // namespace
} // namespace vorela
