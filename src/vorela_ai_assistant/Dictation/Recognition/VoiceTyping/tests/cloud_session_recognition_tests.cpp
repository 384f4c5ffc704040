// A cloud dictation on the real components end to end: flite speech streamed by the real cloud
// session (real WebSocket over loopback, real Ogg Opus) to the voice-typing stand-in, whose final
// is what PocketSphinx hears in the audio that arrived.
#include "Dictation/Recognition/OnDeviceSTT/tests/on_device_stt_test_support.h"
#include "Dictation/Recognition/VoiceTyping/vorela_stt_session.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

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

// The real cloud session, started on `fake`.
std::shared_ptr<VorelaSTTSession> startedSession(const VoiceTypingServiceFake& fake)
{
    VorelaSTTSession::Settings settings;
    settings.tokenProvider = []() -> QCoro::Task<QString> { co_return token; };
    settings.channel = makeVoiceTypingClientChannel(fake.url().toString(), QStringLiteral("1.2.3 (45)"),
                                                    QStringList{QStringLiteral("en-US")}, false, true);
    auto session = VorelaSTTSession::create(std::move(settings));
    runTask(session->start(), {10s});
    return session;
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

        auto session = startedSession(fake);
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

// `text` spoken by flite at `dbfs` (the level of the speech, not its peaks), then `pause` seconds
// of digital silence, in whole seconds so that each of the session's one-second chunks ends inside
// one sentence's audio.
std::vector<std::int16_t> quietSentence(const QString& text, double dbfs, double pause, const QTemporaryDir& folder)
{
    const QString wav = folder.filePath(QStringLiteral("quiet.wav"));
    if (!speakInto(text, wav))
        return {};
    const WavReadResult read = readWavFile(wav);
    if (!read.audio)
        return {};
    std::vector<std::int16_t> speech = monoSamples(*read.audio, 16000);
    double sum = 0;
    for (const std::int16_t sample : speech)
        sum += double(sample) * double(sample);
    const double gain = std::pow(10.0, dbfs / 20.0) * 32768.0 / std::sqrt(sum / double(speech.size()));
    for (std::int16_t& sample : speech)
        sample = std::int16_t(std::lround(double(sample) * gain));
    const std::size_t seconds = std::size_t(std::ceil(double(speech.size()) / 16000 + pause));
    speech.resize(seconds * 16000, 0);
    return speech;
}

// A quiet dictation is heard while it is said from the first one on: right after the stand-in's
// program starts, its decoder not loaded yet and never used, each sentence is heard once its pause
// has arrived, before the next one is sent, so the final message leaves nothing but the silence
// after the last sentence to hear; a later dictation on the same decoder is heard the same way.
TEST(CloudSessionRecognition, AQuietDictationIsHeardAsItArrivesFromTheFirstOneOn)
{
    ASSERT_TRUE(sr::PocketSphinxModel::installedUsEnglish().missingPart().isEmpty())
        << "pocketsphinx-en-us is missing (scripts/bootstrap installs it)";
    // Made as the local stand-ins program makes its decoders.
    auto recognizer = sr::makePocketSphinxRecognizer(sr::PocketSphinxModel::installedUsEnglish(),
                                                     sr::processDecoderIdleRelease);
    VoiceTypingServiceFake fake([](const QString& t) { return t == token; });
    fake.recognizeFinalWith(recognizer, Platform::ServiceFakes::sideBySidePocketSphinxDecoders(2));
    ASSERT_FALSE(sr::holdsLoadedDecoder(*recognizer));

    QTemporaryDir folder;
    const QString sentences[] = {
        QStringLiteral("please send the quarterly report to the whole team before friday"),
        QStringLiteral("the weather will be sunny with a light wind in the afternoon"),
        QStringLiteral("we should meet again next week to talk about the new project"),
    };
    std::vector<std::vector<std::int16_t>> audio;
    for (const QString& sentence : sentences) {
        audio.push_back(quietSentence(sentence, -46.0, 0.6, folder));
        ASSERT_GT(audio.back().size(), 16000u * 2) << "flite is missing (scripts/bootstrap installs it)";
    }

    for (const char* dictation : {"right after the start", "the next one"}) {
        SCOPED_TRACE(dictation);
        auto session = startedSession(fake);
        const std::size_t connection = fake.connections().size() - 1;
        std::int64_t index = 0;
        double at = 0;
        for (std::size_t i = 0; i < audio.size(); ++i) {
            SCOPED_TRACE(sentences[i].toStdString());
            for (std::size_t from = 0; from < audio[i].size(); from += 16000) {
                DictationChunkInfo chunk = chunkOf(audio[i], from, index++);
                chunk.startTime += at;
                chunk.endTime += at;
                runTask(session->processChunk(std::move(chunk)), {10s});
            }
            at += double(audio[i].size()) / 16000;
            // Heard before anything after its pause is sent: what the session gets as a partial.
            ASSERT_TRUE(fdn::testing::eventually(
                [&] { return fake.connections()[connection].heard.size() >= qsizetype(i + 1); }, 20s))
                << "heard so far: " << fake.connections()[connection].heard.join(u'|').toStdString();
        }
        const QString text = runTask(session->finish(), {20s});
        EXPECT_FALSE(session->finishDegradedToPartials());
        EXPECT_EQ(std::size_t(fake.connections()[connection].heard.size()), audio.size())
            << fake.connections()[connection].heard.join(u'|').toStdString();
        QString said;
        for (const QString& sentence : sentences)
            said += sentence + QLatin1Char(' ');
        EXPECT_LE(wordErrorRate(said, text), 0.5) << text.toStdString();
    }
}

} // namespace
} // namespace vorela
