// The on-device session the provider hands out, on the real PocketSphinx decoder and speech made
// at run time with flite: what it recognises, the chunk files it survives, and how soon a stop
// ends a recognition.
#include "on_device_stt_test_support.h"

#include "Dictation/Recognition/OnDeviceSTT/offline_stt_session_provider.h"
#include "Dictation/Recognition/OnDeviceSTT/pocket_sphinx_stt_session.h"
#include "Dictation/Recognition/OnDeviceSTT/wav_audio.h"

#include "Foundation/testing/desktop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vorela {
namespace {

using namespace on_device_testing;
using namespace std::chrono_literals;
using fdn::testing::runTask;
namespace sr = Platform::SpeechRecognition;

const char* const sentences[] = {
    "please send the quarterly report to the whole team before friday",
    "the weather will be sunny with a light wind in the afternoon",
    "we should meet again next week to talk about the new project",
};

class PocketSphinxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sr::PocketSphinxModel::installedUsEnglish().missingPart().isEmpty())
            << "pocketsphinx-en-us is missing (scripts/bootstrap installs it)";
    }
    QString spoken(const char* text, const char* name)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(speakInto(QString::fromLatin1(text), path)) << "flite is missing (scripts/bootstrap installs it)";
        return path;
    }
    QString file(const char* name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    static DictationChunkInfo chunk(const QString& path, std::int64_t index)
    {
        DictationChunkInfo info;
        info.chunkId = QUuid::createUuid();
        info.index = index;
        info.startTime = double(index);
        info.endTime = double(index) + 1;
        info.sampleRate = 16000;
        info.channels = 1;
        info.audioFilePath = path;
        return info;
    }
    std::shared_ptr<STTSession> session(
        std::shared_ptr<sr::SpeechRecognizing> recognizer = sr::sharedPocketSphinxRecognizer())
    {
        OfflineSTTSessionProvider provider(parakeetModelsNeverLoaded(), std::move(recognizer));
        auto made = runTask(provider.makePreferredSession({QStringLiteral("en")}));
        EXPECT_EQ(made->providerName().toStdString(), "pocketsphinx");
        return made;
    }

    QTemporaryDir m_dir;
};

TEST_F(PocketSphinxTest, FliteSentencesAreRecognisedInChunkOrder)
{
    auto stt = session();
    runTask(stt->start(), {20s});
    int words = 0;
    int matched = 0;
    // Handed over last to first: the finished text still follows the chunk order.
    for (std::int64_t index = 2; index >= 0; --index) {
        const QString text = runTask(stt->processChunk(chunk(spoken(sentences[index], "s.wav"), index)), {60s});
        words += int(wordsOf(QString::fromLatin1(sentences[index])).size());
        matched += matchedWords(QString::fromLatin1(sentences[index]), text);
        EXPECT_FALSE(text.isEmpty()) << sentences[index];
    }
    const QString finished = runTask(stt->finish(), {20s});
    // The decoder gets about one word in four wrong on this voice.
    EXPECT_GE(matched * 10, words * 6) << finished.toStdString();
    const QStringList heard = wordsOf(finished);
    ASSERT_FALSE(heard.isEmpty());
    EXPECT_LT(heard.indexOf(QStringLiteral("report")), heard.indexOf(QStringLiteral("weather")))
        << finished.toStdString();
}

// A chunk the disk could not take comes with its audio in memory and no file: it is heard the
// same, and a chunk with neither is still a typed error.
TEST_F(PocketSphinxTest, AChunkWithoutAFileIsRecognisedFromItsAudioInMemory)
{
    QFile speechFile(spoken(sentences[1], "memory.wav"));
    ASSERT_TRUE(speechFile.open(QIODevice::ReadOnly));
    const WavReadResult read = parseWav(speechFile.readAll());
    ASSERT_TRUE(read.audio) << read.error.toStdString();
    ASSERT_EQ(read.audio->sampleRate, 16000);
    DictationChunkInfo held = chunk(QString(), 0);
    held.audioFilePath.reset();
    held.pcmData = read.audio->data;
    auto stt = session();
    runTask(stt->start(), {20s});
    const QString text = runTask(stt->processChunk(held), {60s});
    EXPECT_GE(matchedWords(QString::fromLatin1(sentences[1]), text) * 10,
              int(wordsOf(QString::fromLatin1(sentences[1])).size()) * 6)
        << text.toStdString();

    DictationChunkInfo nothing = chunk(QString(), 1);
    nothing.audioFilePath.reset();
    EXPECT_TRUE(errorOf(stt->processChunk(nothing)));
}

TEST_F(PocketSphinxTest, BrokenAndOddChunkFilesGiveTypedErrorsOrTheirText)
{
    QFile speechFile(spoken(sentences[0], "speech.wav"));
    ASSERT_TRUE(speechFile.open(QIODevice::ReadOnly));
    const QByteArray speech = speechFile.readAll();
    const QByteArray header = wavBytes(pcmAudio({}));
    QByteArray speechOddBytes = speech + QByteArray(1, '\x7f');
    const std::uint32_t oddSize = std::uint32_t(speechOddBytes.size() - 44);
    std::memcpy(speechOddBytes.data() + 40, &oddSize, 4);
    // Room noise of ten minutes: quiet, never quite silent.
    std::vector<std::int16_t> noise(16000 * 600);
    std::uint32_t seed = 1;
    for (auto& sample : noise) {
        seed = seed * 1664525u + 1013904223u;
        sample = std::int16_t(int(seed >> 28) - 8);
    }
    struct Case
    {
        const char* name;
        QByteArray bytes;
        std::optional<STTError::Case> error;
        // Least share of the sentence's words in the text, in tenths.
        int tenths;
    };
    const std::vector<Case> cases = {
        {"0 bytes", QByteArray(), STTError::Case::audioReadFailed, 0},
        {"44 bytes", header, std::nullopt, 0},
        {"45 bytes", header + QByteArray(1, '\x01'), std::nullopt, 0},
        {"odd bytes", speechOddBytes, std::nullopt, 6},
        {"not audio", QByteArray(4096, 'a'), STTError::Case::audioReadFailed, 0},
        {"ten minutes", wavBytes(pcmAudio(noise)), std::nullopt, 0},
    };
    auto stt = session();
    runTask(stt->start(), {20s});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        std::optional<STTError> error;
        try {
            text = runTask(stt->processChunk(chunk(file("case.wav", c.bytes), 0)), {200s});
        } catch (const STTError& thrown) {
            error = thrown;
        }
        ASSERT_EQ(error.has_value(), c.error.has_value()) << (error ? error->textForm().toStdString() : "");
        if (error) {
            EXPECT_EQ(error->errorCase(), *c.error);
            continue;
        }
        const int words = int(wordsOf(QString::fromLatin1(sentences[0])).size());
        if (c.tenths > 0) {
            EXPECT_GE(matchedWords(QString::fromLatin1(sentences[0]), text) * 10, words * c.tenths)
                << text.toStdString();
        } else {
            EXPECT_LE(wordsOf(text).size(), 3) << "no speech, no sentence: " << text.toStdString();
        }
    }
    runTask(stt->finish());
}

// `samples` scaled so that their mean-square level is `dbfs`.
std::vector<std::int16_t> atLevel(std::vector<std::int16_t> samples, double dbfs)
{
    double sum = 0;
    for (const std::int16_t s : samples)
        sum += double(s) * double(s);
    const double rms = std::sqrt(sum / double(std::max<std::size_t>(1, samples.size())));
    const double gain = 32768.0 * std::pow(10.0, dbfs / 20.0) / std::max(rms, 1e-9);
    for (std::int16_t& s : samples)
        s = std::int16_t(std::clamp(std::lround(double(s) * gain), -32768L, 32767L));
    return samples;
}

// A quiet microphone: the saved chunk of a dictation (as a fallback or a retry reads it) is heard
// at the level the decoder needs, from a file or from audio held in memory.
TEST_F(PocketSphinxTest, QuietSpeechInAChunkIsHeardAsSpeechAtAnOrdinaryLevel)
{
    const QString loud = spoken(sentences[1], "loud.wav");
    const WavReadResult read = readWavFile(loud);
    ASSERT_TRUE(read.audio);
    const std::vector<std::int16_t> samples = monoSamples(*read.audio, 16000);
    const int words = int(wordsOf(QString::fromLatin1(sentences[1])).size());
    struct Case
    {
        const char* name;
        double dbfs;
        bool inMemory;
    };
    const Case cases[] = {
        {"-46.6 dBFS file", -46.6, false},
        {"-52 dBFS file", -52.0, false},
        {"-46.6 dBFS in memory", -46.6, true},
    };
    auto stt = session();
    runTask(stt->start(), {20s});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::int16_t> quiet = atLevel(samples, c.dbfs);
        DictationChunkInfo info = chunk(file("quiet.wav", wavBytes(pcmAudio(quiet))), 0);
        if (c.inMemory) {
            info.audioFilePath.reset();
            info.pcmData = pcmBytes(quiet);
        }
        const QString text = runTask(stt->processChunk(info), {60s});
        EXPECT_GE(matchedWords(QString::fromLatin1(sentences[1]), text) * 10, words * 6) << text.toStdString();
    }
    runTask(stt->finish());
}

// `samples` handed over as the recording does, 100 ms at a time from its start.
void hearLive(STTSession& session, const std::vector<std::int16_t>& samples)
{
    for (size_t from = 0; from < samples.size(); from += 1600) {
        const size_t end = std::min(samples.size(), from + 1600);
        DictationChunkInfo piece;
        piece.pcmData = pcmBytes(
            std::vector<std::int16_t>(samples.begin() + std::ptrdiff_t(from), samples.begin() + std::ptrdiff_t(end)));
        piece.startTime = double(from) / 16000;
        piece.endTime = double(end) / 16000;
        piece.sampleRate = 16000;
        piece.channels = 1;
        session.hearLiveAudio(piece);
    }
}

// The chunk of the recording's first `samples`, whose file is never read.
DictationChunkInfo heardChunk(const std::vector<std::int16_t>& samples, const QString& missingFile)
{
    DictationChunkInfo info;
    info.chunkId = QUuid::createUuid();
    info.pcmData = pcmBytes(samples);
    info.endTime = double(samples.size()) / 16000;
    info.sampleRate = 16000;
    info.channels = 1;
    info.audioFilePath = missingFile;
    return info;
}

// `samples` heard live by `live` give the text `whole` reads from their file at `path`, most of
// `sentence`.
void expectHeardLiveAsFromFile(STTSession& whole, STTSession& live, const char* sentence,
                               const std::vector<std::int16_t>& samples, const QString& path)
{
    runTask(whole.start(), {20s});
    DictationChunkInfo file;
    file.chunkId = QUuid::createUuid();
    file.endTime = 1;
    file.sampleRate = 16000;
    file.channels = 1;
    file.audioFilePath = path;
    const QString fromFile = runTask(whole.processChunk(file), {60s});
    runTask(whole.finish());

    runTask(live.start(), {20s});
    hearLive(live, samples);
    const QString heard = runTask(live.processFinalChunk(heardChunk(samples, path + QStringLiteral(".none"))), {60s});
    EXPECT_EQ(heard.toStdString(), fromFile.toStdString());
    EXPECT_GE(matchedWords(QString::fromLatin1(sentence), heard) * 10,
              int(wordsOf(QString::fromLatin1(sentence)).size()) * 6)
        << heard.toStdString();
    EXPECT_EQ(runTask(live.finish()).toStdString(), heard.toStdString());
}

// As flite says it and from a quiet microphone (raised by the chunk's gain either way).
TEST_F(PocketSphinxTest, SpeechHeardWhileTheKeyIsHeldGivesTheTextOfItsWholeFile)
{
    for (const std::optional<double> level : {std::optional<double>(), std::optional<double>(-46.6)})
        for (const char* sentence : sentences) {
            SCOPED_TRACE(sentence);
            SCOPED_TRACE(level ? "quiet" : "as said");
            QString path = spoken(sentence, "s.wav");
            const WavReadResult read = readWavFile(path);
            ASSERT_TRUE(read.audio);
            std::vector<std::int16_t> samples = monoSamples(*read.audio, 16000);
            if (level) {
                samples = atLevel(samples, *level);
                path = file("quiet.wav", wavBytes(pcmAudio(samples)));
            }

            expectHeardLiveAsFromFile(*session(), *session(), sentence, samples, path);
        }
}

// A decoder whose first utterance is a quiet sentence heard while the key is held hears it as a
// decoder reading its file does: the audio fed before the gain was known teaches it nothing.
TEST_F(PocketSphinxTest, AQuietSentenceHeardLiveByAFreshDecoderGivesTheTextOfItsFile)
{
    const char* const sentence = "open the door and close the window then turn off the light";
    const WavReadResult read = readWavFile(spoken(sentence, "s.wav"));
    ASSERT_TRUE(read.audio);
    const std::vector<std::int16_t> samples = atLevel(monoSamples(*read.audio, 16000), -46.6);
    const auto fresh = [] { return sr::makePocketSphinxRecognizer(sr::PocketSphinxModel::installedUsEnglish()); };

    expectHeardLiveAsFromFile(*session(fresh()), *session(fresh()), sentence, samples,
                              file("quiet.wav", wavBytes(pcmAudio(samples))));
}

// Speech of about a minute: the sentences said again and again.
std::vector<std::int16_t> minuteOfSpeech(const QString& folder)
{
    std::vector<std::int16_t> samples;
    for (int round = 0; samples.size() < 16000u * 60; ++round) {
        const QString path = folder + QStringLiteral("/minute.wav");
        if (!speakInto(QString::fromLatin1(sentences[round % 3]), path))
            return {};
        const WavReadResult read = readWavFile(path);
        if (!read.audio)
            return {};
        const std::vector<std::int16_t> piece = monoSamples(*read.audio, 16000);
        samples.insert(samples.end(), piece.begin(), piece.end());
    }
    return samples;
}

TEST_F(PocketSphinxTest, AStopEndsTheRecognitionBeforeTheNextPieceOfAudio)
{
    const std::vector<std::int16_t> speech = minuteOfSpeech(m_dir.path());
    ASSERT_FALSE(speech.empty());
    auto recognizer = sr::sharedPocketSphinxRecognizer();
    std::stop_source stop;
    std::atomic<std::int64_t> fedAtStop{-1};
    // The stop comes while the decoder is busy, 2 s into the audio.
    auto progress = [&stop, &fedAtStop](std::int64_t fed) {
        if (fed >= 32000 && !stop.stop_requested()) {
            fedAtStop = fed;
            stop.request_stop();
        }
    };
    const sr::RecognitionOutcome outcome = runTask(recognizer->recognize(speech, stop.get_token(), progress), {60s});
    EXPECT_EQ(outcome.status, sr::RecognitionOutcome::Status::stopped);
    EXPECT_TRUE(outcome.text.isEmpty());
    EXPECT_EQ(outcome.samplesFed, fedAtStop.load()) << "not one more piece after the stop";

    // The decoder is whole after a stop: the next recognition hears its speech.
    QFile sentence(spoken(sentences[1], "after.wav"));
    const WavReadResult read = readWavFile(sentence.fileName());
    ASSERT_TRUE(read.audio);
    const sr::RecognitionOutcome next = runTask(recognizer->recognize(monoSamples(*read.audio, 16000), {}), {60s});
    EXPECT_GE(matchedWords(QString::fromLatin1(sentences[1]), next.text) * 10,
              int(wordsOf(QString::fromLatin1(sentences[1])).size()) * 6)
        << next.text.toStdString();
}

TEST_F(PocketSphinxTest, CancelEndsAChunkInFlightWithATypedError)
{
    const std::vector<std::int16_t> speech = minuteOfSpeech(m_dir.path());
    ASSERT_FALSE(speech.empty());
    const QString path = file("minute.wav", wavBytes(pcmAudio(speech)));
    auto stt = session();
    runTask(stt->start(), {20s});
    QCoro::Task<QString> running = stt->processChunk(chunk(path, 0));
    // Padded and well into its decoding (a second and a half) when the cancel comes.
    fdn::testing::eventually([] { return false; }, 1500ms);
    runTask(stt->cancel());
    // A minute of speech keeps the decoder busy for about 13 s; a cancelled one ends long before.
    std::optional<STTError> error;
    try {
        runTask(std::move(running), {5s});
    } catch (const STTError& thrown) {
        error = thrown;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), STTError::Case::transcriptionFailed);
    EXPECT_EQ(error->underlying().text().toStdString(), "Recognition cancelled");
    runTask(stt->start(), {20s});
    EXPECT_EQ(runTask(stt->finish()).toStdString(), "");
}

TEST_F(PocketSphinxTest, CancelEndsALiveChunkInFlightWithATypedError)
{
    const std::vector<std::int16_t> speech = minuteOfSpeech(m_dir.path());
    ASSERT_FALSE(speech.empty());
    auto stt = session();
    runTask(stt->start(), {20s});
    // Heard faster than it is said: most of the minute still waits for the decoder.
    hearLive(*stt, speech);
    QCoro::Task<QString> running = stt->processFinalChunk(
        heardChunk(speech, m_dir.filePath(QStringLiteral("none.wav"))));
    fdn::testing::eventually([] { return false; }, 1500ms);
    runTask(stt->cancel());
    std::optional<STTError> error;
    try {
        runTask(std::move(running), {5s});
    } catch (const STTError& thrown) {
        error = thrown;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), STTError::Case::transcriptionFailed);
    EXPECT_EQ(error->underlying().text().toStdString(), "Recognition cancelled");

    // The decoder is whole after it: the next run hears its speech live.
    const QString path = spoken(sentences[1], "after.wav");
    const std::vector<std::int16_t> next = monoSamples(*readWavFile(path).audio, 16000);
    runTask(stt->start(), {20s});
    hearLive(*stt, next);
    const QString text = runTask(stt->processChunk(heardChunk(next, m_dir.filePath(QStringLiteral("none.wav")))),
                                 {60s});
    EXPECT_GE(matchedWords(QString::fromLatin1(sentences[1]), text) * 10,
              int(wordsOf(QString::fromLatin1(sentences[1])).size()) * 6)
        << text.toStdString();
}

} // namespace
} // namespace vorela
