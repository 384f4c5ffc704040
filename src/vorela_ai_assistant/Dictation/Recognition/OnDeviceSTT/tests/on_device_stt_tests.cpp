// The on-device sessions over doubles: chunk files read and padded, the recognizer session's
// order of calls, errors and assembled text, and the provider's choice of engine.
#include "on_device_stt_test_support.h"

#include "Dictation/Recognition/OnDeviceSTT/audio_silence_padder.h"
#include "Dictation/Recognition/OnDeviceSTT/offline_stt_session_provider.h"
#include "Dictation/Recognition/OnDeviceSTT/padding_stt_session.h"
#include "Dictation/Recognition/OnDeviceSTT/pocket_sphinx_stt_session.h"
#include "Dictation/Recognition/OnDeviceSTT/speech_level.h"
#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"

#include "Foundation/testing/log_capture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>

namespace vorela {
namespace {

using namespace on_device_testing;
using fdn::testing::runTask;
using Platform::SpeechRecognition::RecognitionOutcome;

std::shared_ptr<fdn::testing::CapturedLogLines> capturedLog()
{
    static const auto captured = [] {
        auto lines = std::make_shared<fdn::testing::CapturedLogLines>();
        fdn::LoggingSystem::bootstrap(
            [lines](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(lines); });
        return lines;
    }();
    return captured;
}

bool logged(const QString& text)
{
    for (const QString& line : capturedLog()->lines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// What a streamed utterance of the fake was given, and how it ended.
struct HeardUtterance
{
    std::vector<std::int16_t> audio;
    int feeds = 0;
    bool finished = false;
};

class FakeUtterance final : public Platform::SpeechRecognition::StreamedUtterance
{
public:
    FakeUtterance(std::shared_ptr<HeardUtterance> heard, std::optional<RecognitionOutcome> answer, std::stop_token stop)
        : m_heard(std::move(heard))
        , m_answer(std::move(answer))
        , m_stop(std::move(stop))
    {
    }
    void feed(std::vector<std::int16_t> samples) override
    {
        ++m_heard->feeds;
        m_heard->audio.insert(m_heard->audio.end(), samples.begin(), samples.end());
    }
    QCoro::Task<std::optional<RecognitionOutcome>> finish(std::vector<std::int16_t> tail) override
    {
        m_heard->audio.insert(m_heard->audio.end(), tail.begin(), tail.end());
        m_heard->finished = true;
        std::optional<RecognitionOutcome> answer = m_answer;
        if (m_stop.stop_requested())
            answer = RecognitionOutcome{RecognitionOutcome::Status::stopped, {}, 0, {}};
        co_return answer;
    }

private:
    std::shared_ptr<HeardUtterance> m_heard;
    std::optional<RecognitionOutcome> m_answer;
    std::stop_token m_stop;
};

class FakeRecognizer final : public Platform::SpeechRecognition::SpeechRecognizing
{
public:
    // Whether it streams utterances, and what their finish answers (none: the decoder was lost).
    bool streams = false;
    std::optional<RecognitionOutcome> utteranceAnswer = RecognitionOutcome{
        RecognitionOutcome::Status::recognized, QStringLiteral("live text"), 0, {}};
    std::vector<std::shared_ptr<HeardUtterance>> utterances;
    RecognitionOutcome prepared;
    // Answers in turn; a plain recognition of no words once they run out.
    std::deque<RecognitionOutcome> answers;
    std::vector<std::vector<std::int16_t>> heard;
    int prepareCalls = 0;

    int sampleRate() const override { return 16000; }
    QStringList supportedLocales() const override { return {QStringLiteral("en-US")}; }
    QCoro::Task<RecognitionOutcome> prepare() override
    {
        ++prepareCalls;
        RecognitionOutcome outcome = prepared;
        co_return outcome;
    }
    QCoro::Task<RecognitionOutcome> recognize(std::vector<std::int16_t> samples, std::stop_token stop,
                                              Platform::SpeechRecognition::FeedProgress progress) override
    {
        if (progress)
            progress(static_cast<std::int64_t>(samples.size()));
        heard.push_back(std::move(samples));
        RecognitionOutcome outcome;
        if (!answers.empty()) {
            outcome = answers.front();
            answers.pop_front();
        }
        if (stop.stop_requested())
            outcome = RecognitionOutcome{RecognitionOutcome::Status::stopped, {}, 0, {}};
        co_return outcome;
    }
    std::unique_ptr<Platform::SpeechRecognition::StreamedUtterance> openUtterance(std::stop_token stop) override
    {
        if (!streams)
            return nullptr;
        utterances.push_back(std::make_shared<HeardUtterance>());
        return std::make_unique<FakeUtterance>(utterances.back(), utteranceAnswer, std::move(stop));
    }
};

RecognitionOutcome recognized(const char* text)
{
    return {RecognitionOutcome::Status::recognized, QString::fromUtf8(text), 0, {}};
}

QByteArray header44(std::uint32_t dataSize)
{
    WavAudio audio = pcmAudio({});
    QByteArray bytes = wavBytes(audio);
    std::memcpy(bytes.data() + 40, &dataSize, 4);
    return bytes;
}

// --- Chunk files ----------------------------------------------------------------------------

struct FileCase
{
    const char* name;
    QByteArray bytes;
    // Frames read; -1 when the file is refused.
    std::int64_t frames;
};

// Words of a 300 Hz tone, each 200 ms rising and falling as a spoken word does and at its loudest
// `dbfs` (mean square), between pauses of noise of `noise` amplitude (0: digital silence).
std::vector<std::int16_t> wordsAt(double dbfs, int noise = 0, int words = 8)
{
    std::vector<std::int16_t> samples;
    std::uint32_t seed = 7;
    const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0) * std::sqrt(2.0);
    for (int word = 0; word < words; ++word) {
        for (int i = 0; i < 3200; ++i) {
            const double envelope = std::sin(M_PI * i / 3200.0);
            samples.push_back(std::int16_t(std::lround(amplitude * envelope * std::sin(2 * M_PI * 300 * i / 16000.0))));
        }
        for (int i = 0; i < 3200; ++i) {
            seed = seed * 1664525u + 1013904223u;
            samples.push_back(noise == 0 ? 0 : std::int16_t(int(seed % std::uint32_t(2 * noise + 1)) - noise));
        }
    }
    return samples;
}

double decibels(double gain)
{
    return 20 * std::log10(gain);
}

// A quiet microphone's chunk is raised as a gain would raise it: to the decoder's level, never
// past the clipping point nor with its pauses' noise brought up to speech, and nothing that is no
// quiet speech is touched.
TEST(SpeechLevelTest, QuietSpeechIsRaisedAndNothingElse)
{
    struct Case
    {
        const char* name;
        std::vector<std::int16_t> samples;
        double gainDB;
    };
    std::vector<std::int16_t> clicked = wordsAt(-46.0);
    clicked[100] = 4000;
    const std::vector<Case> cases = {
        {"quiet speech between digital silence", wordsAt(-46.0), 24.0},
        {"quiet speech over room noise", wordsAt(-46.0, 3), 24.0},
        {"pauses already as loud as the noise may be", wordsAt(-40.0, 100), 0.0},
        {"a click sets the ceiling", clicked, decibels(32768.0 * std::pow(10.0, -1.0 / 20.0) / 4000.0)},
        {"the most is 30 dB", wordsAt(-70.0), 30.0},
        {"ordinary speech", wordsAt(-24.0), 0.0},
        {"steady noise", wordsAt(-70.0, 8, 0), 0.0},
        {"digital silence", std::vector<std::int16_t>(16000, 0), 0.0},
        {"nothing", {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(decibels(SpeechLevel::gainFor(c.samples)), c.gainDB, 0.5);
    }
    const std::vector<std::int16_t> quiet = wordsAt(-46.0);
    std::vector<std::int16_t> raised = quiet;
    SpeechLevel::raiseQuietSpeech(raised);
    const double gain = SpeechLevel::gainFor(quiet);
    for (std::size_t i = 0; i < quiet.size(); ++i)
        ASSERT_NEAR(raised[i], quiet[i] * gain, 1.0) << i;
    // Raised once is enough.
    EXPECT_EQ(SpeechLevel::gainFor(raised), 1.0);
}

TEST(WavAudioTest, ReadsWholeFramesAndRefusesWhatIsNoAudio)
{
    const QByteArray second = wavBytes(pcmAudio(std::vector<std::int16_t>(16000, 7)));
    const QByteArray tenMinutes = wavBytes(pcmAudio(std::vector<std::int16_t>(16000 * 600, 1)));
    WavAudio eightBit = pcmAudio({1, 2});
    QByteArray eightBitBytes = wavBytes(eightBit);
    eightBitBytes[34] = 8;
    const std::vector<FileCase> cases = {
        {"empty", QByteArray(), -1},
        {"header only", header44(0), 0},
        {"header and one stray byte", header44(0) + QByteArray(1, 'x'), 0},
        {"one byte of a sample", header44(1) + QByteArray(1, 'x'), 0},
        {"odd bytes", header44(1001) + QByteArray(1001, 'x'), 500},
        {"size past the end", header44(0xFFFFFFFF) + QByteArray(3200, '\0'), 1600},
        {"one second", second, 16000},
        {"ten minutes", tenMinutes, 16000 * 600},
        {"not RIFF", QByteArray("RIFX") + second.mid(4), -1},
        {"text", QByteArray("hello, this is not audio at all, but it is long enough"), -1},
        {"eight-bit samples", eightBitBytes, -1},
        {"header cut", second.left(30), -1},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WavReadResult read = parseWav(c.bytes);
        if (c.frames < 0) {
            EXPECT_FALSE(read.audio);
            EXPECT_FALSE(read.error.isEmpty());
        } else {
            ASSERT_TRUE(read.audio) << read.error.toStdString();
            EXPECT_EQ(read.audio->frameCount(), c.frames);
            EXPECT_EQ(read.audio->sampleRate, 16000);
        }
    }
}

TEST(WavAudioTest, MonoSamplesAverageChannelsAndResampleToTheRecognizerRate)
{
    // Stereo 48 kHz: left 0.5, right 0 → mono 0.25 at a third of the frames.
    std::vector<std::int16_t> stereo;
    for (int i = 0; i < 4800; ++i) {
        stereo.push_back(16384);
        stereo.push_back(0);
    }
    const std::vector<std::int16_t> mono = monoSamples(pcmAudio(stereo, 48000, 2), 16000);
    ASSERT_EQ(mono.size(), 1600u);
    EXPECT_EQ(mono[800], 8192);
    const std::vector<std::int16_t> same = {1, -2, 3, 32767, -32768};
    EXPECT_EQ(monoSamples(pcmAudio(same), 16000), same);
}

TEST(WavAudioTest, FloatAudioWithoutFramesGivesNoSamples)
{
    // A float file cut right after its data header; the sanitizer build stops a copy into nothing.
    WavAudio audio;
    audio.encoding = WavAudio::Encoding::float32;
    audio.sampleRate = 16000;
    audio.channels = 1;
    const WavReadResult read = parseWav(wavBytes(audio));
    ASSERT_TRUE(read.audio) << read.error.toStdString();
    EXPECT_TRUE(read.audio->floatSamples().empty());
    EXPECT_TRUE(monoSamples(*read.audio, 16000).empty());
}

// --- Padding --------------------------------------------------------------------------------

class PaddingTest : public ::testing::Test
{
protected:
    void SetUp() override { capturedLog(); }
    QString file(const char* name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(PaddingTest, PadsEachEndWithSilenceInTheChunkFilesOwnFormat)
{
    struct Case
    {
        const char* name;
        WavAudio audio;
        double seconds;
        std::int64_t silenceFrames;
    };
    WavAudio floatStereo;
    floatStereo.encoding = WavAudio::Encoding::float32;
    floatStereo.sampleRate = 44100;
    floatStereo.channels = 2;
    const float values[] = {0.25f, -0.5f, 0.75f, -1.0f};
    floatStereo.data = QByteArray(reinterpret_cast<const char*>(values), sizeof values);
    const std::vector<Case> cases = {
        {"16 kHz mono", pcmAudio({100, -200, 300}), 0.8, 12800},
        {"no frames", pcmAudio({}), 0.8, 12800},
        {"float stereo", floatStereo, 0.8, 35280},
        {"half a frame rounds away from zero", pcmAudio({5}, 5), 0.5, 3},
        {"negative", pcmAudio({5, 6}), -1.0, 0},
    };
    const QString folder = m_dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = file("in.wav", wavBytes(c.audio));
        const AudioSilencePadder::PadResult result = AudioSilencePadder::padFile(input, folder, c.seconds);
        ASSERT_TRUE(result.path) << result.error.toStdString();
        EXPECT_EQ(QFileInfo(*result.path).dir().absolutePath(), QDir(folder).absolutePath());
        EXPECT_TRUE(QFileInfo(*result.path)
                        .fileName()
                        .contains(QRegularExpression(
                            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"))));
        EXPECT_EQ(QFileInfo(*result.path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        const WavReadResult read = readWavFile(*result.path);
        ASSERT_TRUE(read.audio);
        EXPECT_EQ(read.audio->encoding, c.audio.encoding);
        EXPECT_EQ(read.audio->sampleRate, c.audio.sampleRate);
        EXPECT_EQ(read.audio->channels, c.audio.channels);
        const qsizetype silence = c.silenceFrames * c.audio.bytesPerFrame();
        const QByteArray zeros(silence, '\0');
        EXPECT_EQ(read.audio->data, zeros + c.audio.data + zeros);
    }
}

TEST_F(PaddingTest, LevelOfAWholeFile)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        std::optional<double> level;
    };
    const std::vector<Case> cases = {
        {"half scale", wavBytes(pcmAudio({16384, -16384, 16384, -16384})), 20 * std::log10(0.5)},
        {"digital silence", wavBytes(pcmAudio({0, 0, 0})), -std::numeric_limits<double>::infinity()},
        {"no frames", wavBytes(pcmAudio({})), std::nullopt},
        {"no audio", QByteArray("nothing"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> level = AudioSilencePadder::rmsDBFS(file("level.wav", c.bytes));
        ASSERT_EQ(level.has_value(), c.level.has_value());
        if (level && std::isfinite(*c.level)) {
            EXPECT_NEAR(*level, *c.level, 1e-6);
        } else if (level) {
            EXPECT_EQ(*level, *c.level);
        }
    }
    EXPECT_FALSE(AudioSilencePadder::rmsDBFS(m_dir.filePath(QStringLiteral("missing.wav"))));
}

DictationChunkInfo chunkAt(const QString& path, std::int64_t index = 3)
{
    DictationChunkInfo chunk;
    chunk.chunkId = QUuid::createUuid();
    chunk.index = index;
    chunk.pcmData = QByteArray("pcm");
    chunk.startTime = 2.0;
    chunk.endTime = 3.5;
    chunk.sampleRate = 16000;
    chunk.channels = 1;
    chunk.audioFilePath = path;
    return chunk;
}

TEST_F(PaddingTest, TheWrappedSessionGetsAPaddedCopyInAPrivateFolderThatFinishRemoves)
{
    auto wrapped = std::make_shared<FakeSTTSession>();
    wrapped->chunkText = QStringLiteral("chunk text");
    wrapped->finalText = QStringLiteral("final text");
    PaddingSTTSession session(wrapped, 0.8);
    EXPECT_EQ(session.providerName(), wrapped->providerName());
    const QString folder = session.temporaryDirectory();
    EXPECT_EQ(QFileInfo(folder).dir().absolutePath(), QDir(QDir::tempPath()).absolutePath());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("stt-silence-pad-")));
    EXPECT_FALSE(QFileInfo::exists(folder));

    const DictationChunkInfo chunk = chunkAt(file("chunk.wav", wavBytes(pcmAudio({1, 2, 3}))));
    runTask(session.start());
    EXPECT_EQ(runTask(session.processChunk(chunk)).toStdString(), "chunk text");
    EXPECT_EQ(runTask(session.processFinalChunk(chunkAt(*chunk.audioFilePath, 4))).toStdString(), "chunk text");
    ASSERT_EQ(wrapped->chunks.size(), 1u);
    ASSERT_EQ(wrapped->finalChunks.size(), 1u);
    const DictationChunkInfo& padded = wrapped->chunks[0];
    EXPECT_EQ(QFileInfo(*padded.audioFilePath).dir().absolutePath(), QDir(folder).absolutePath());
    EXPECT_DOUBLE_EQ(padded.endTime, 3.5 + 1.6);
    EXPECT_TRUE(padded.pcmData.isEmpty());
    EXPECT_EQ(padded.chunkId, chunk.chunkId);
    EXPECT_EQ(padded.index, chunk.index);
    EXPECT_EQ(padded.startTime, chunk.startTime);
    EXPECT_EQ(padded.sampleRate, chunk.sampleRate);
    EXPECT_EQ(padded.channels, chunk.channels);
    EXPECT_EQ(readWavFile(*padded.audioFilePath).audio->frameCount(), 3 + 2 * 12800);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(runTask(session.finish()).toStdString(), "final text");
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(*chunk.audioFilePath));
}

TEST_F(PaddingTest, AFailedFinishStillRemovesTheFolderAndAnUnpaddableChunkGoesAsItIs)
{
    auto wrapped = std::make_shared<FakeSTTSession>();
    wrapped->failures[FakeSTTSession::Operation::finish] = std::make_exception_ptr(STTError::timeout());
    PaddingSTTSession session(wrapped, 0.8);
    runTask(session.start());
    runTask(session.processChunk(chunkAt(file("chunk.wav", wavBytes(pcmAudio({1}))))));
    const QString garbage = file("garbage.wav", QByteArray("not audio"));
    const DictationChunkInfo unpaddable = chunkAt(garbage);
    runTask(session.processChunk(unpaddable));
    ASSERT_EQ(wrapped->chunks.size(), 2u);
    EXPECT_EQ(wrapped->chunks[1], unpaddable);
    EXPECT_TRUE(
        logged(QStringLiteral("Silence padding failed for ") + garbage + QStringLiteral(" - transcribing unpadded: ")));

    const std::optional<STTError> error = errorOf(session.finish());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), STTError::Case::timeout);
    EXPECT_FALSE(QFileInfo::exists(session.temporaryDirectory()));
}

TEST_F(PaddingTest, RemovingTheFolderFollowsNoLink)
{
    QTemporaryDir outside;
    const QString kept = outside.filePath(QStringLiteral("kept.wav"));
    ASSERT_TRUE(writeFile(kept, QByteArray("keep me")));

    // A link inside the folder goes as a link.
    auto wrapped = std::make_shared<FakeSTTSession>();
    PaddingSTTSession session(wrapped, 0.8);
    runTask(session.start());
    runTask(session.processChunk(chunkAt(file("chunk.wav", wavBytes(pcmAudio({1}))))));
    const QString folder = session.temporaryDirectory();
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(folder + QStringLiteral("/link")).constData()),
              0);
    runTask(session.cancel());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(kept));

    // A folder name that has become a link is left alone, and so is what it points at.
    PaddingSTTSession second(wrapped, 0.8);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(second.temporaryDirectory()).constData()),
              0);
    runTask(second.start());
    const DictationChunkInfo chunk = chunkAt(file("chunk.wav", wavBytes(pcmAudio({1}))));
    runTask(second.processChunk(chunk));
    EXPECT_EQ(wrapped->chunks.back(), chunk) << "no padded file is written through a planted link";
    runTask(second.cancel());
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.wav")});
    ::unlink(QFile::encodeName(second.temporaryDirectory()).constData());
}

TEST_F(PaddingTest, CancelBeforeAnyChunkIgnoresTheMissingFolder)
{
    auto wrapped = std::make_shared<FakeSTTSession>();
    PaddingSTTSession session(wrapped, 0.8);
    runTask(session.cancel());
    EXPECT_EQ(wrapped->calls(FakeSTTSession::Operation::cancel), 1);
    EXPECT_FALSE(QFileInfo::exists(session.temporaryDirectory()));
}

// --- The system recognizer session -----------------------------------------------------------

class RecognizerSessionTest : public PaddingTest
{
protected:
    std::shared_ptr<FakeRecognizer> m_recognizer = std::make_shared<FakeRecognizer>();
};

TEST_F(RecognizerSessionTest, CallsOutOfOrderGiveTheirErrors)
{
    const DictationChunkInfo chunk = chunkAt(file("chunk.wav", wavBytes(pcmAudio({1, 2}))));
    using Case = STTError::Case;
    {
        PocketSphinxSTTSession session(m_recognizer);
        EXPECT_EQ(errorOf(session.processChunk(chunk))->errorCase(), Case::sessionNotStarted);
        EXPECT_EQ(errorOf(session.finish())->errorCase(), Case::sessionNotStarted);
        runTask(session.start());
        EXPECT_EQ(errorOf(session.start())->errorCase(), Case::sessionAlreadyStarted);
        runTask(session.finish());
        EXPECT_EQ(errorOf(session.finish())->errorCase(), Case::sessionAlreadyFinished);
        EXPECT_EQ(errorOf(session.processChunk(chunk))->errorCase(), Case::sessionNotStarted);
    }
    struct StartCase
    {
        RecognitionOutcome::Status prepared;
        Case error;
    };
    for (const StartCase& c :
         {StartCase{RecognitionOutcome::Status::modelMissing, Case::offlineModelNotAvailable},
          StartCase{RecognitionOutcome::Status::decoderFailed, Case::offlineRecognizerUnavailable}}) {
        m_recognizer->prepared.status = c.prepared;
        PocketSphinxSTTSession session(m_recognizer);
        EXPECT_EQ(errorOf(session.start())->errorCase(), c.error);
        EXPECT_EQ(errorOf(session.processChunk(chunk))->errorCase(), Case::sessionNotStarted)
            << "a failed start leaves the session not started";
    }
}

// A replay tells from the count whether its recognizer is still working through the audio.
TEST_F(RecognizerSessionTest, EachPieceFedToTheRecognizerIsCounted)
{
    auto session = std::make_shared<PocketSphinxSTTSession>(m_recognizer, QStringLiteral("en"));
    const PaddingSTTSession padded(session, 0.8);
    runTask(session->start());
    EXPECT_EQ(padded.recognitionProgress(), 0);
    runTask(session->processChunk(chunkAt(file("a.wav", wavBytes(pcmAudio({1, 2, 3}))))));
    runTask(session->processChunk(chunkAt(file("b.wav", wavBytes(pcmAudio({4, 5, 6}))))));
    EXPECT_EQ(padded.recognitionProgress(), 2);
    runTask(session->finish());
}

TEST_F(RecognizerSessionTest, ChunkTextsJoinInChunkOrderWithoutEmptyOnes)
{
    PocketSphinxSTTSession session(m_recognizer, QStringLiteral("en"));
    m_recognizer->answers = {recognized("three"), recognized("one"), recognized(""), recognized("two")};
    runTask(session.start());
    const QString path = file("chunk.wav", wavBytes(pcmAudio({1, 2, 3})));
    for (std::int64_t index : {2, 0, 3, 1})
        runTask(session.processChunk(chunkAt(path, index)));
    EXPECT_EQ(runTask(session.finish()).toStdString(), "one two three");
    EXPECT_TRUE(logged(QStringLiteral("PocketSphinx STT session finished (assembled). 4 chunks, 13 chars")));
    EXPECT_EQ(m_recognizer->heard.front(), (std::vector<std::int16_t>{1, 2, 3}));

    // Started again after a cancel: nothing of the first run is left.
    runTask(session.cancel());
    runTask(session.start());
    EXPECT_EQ(runTask(session.finish()).toStdString(), "");
    EXPECT_TRUE(logged(QStringLiteral("PocketSphinx STT session finished (assembled). 0 chunks, 0 chars")));
}

TEST_F(RecognizerSessionTest, ChunkFailuresAreTypedAndLeaveTheSessionWorking)
{
    PocketSphinxSTTSession session(m_recognizer);
    runTask(session.start());
    const QString missing = m_dir.filePath(QStringLiteral("missing.wav"));
    std::optional<STTError> error = errorOf(session.processChunk(chunkAt(missing)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), STTError::Case::audioReadFailed);
    EXPECT_EQ(error->path().toStdString(), missing.toStdString());
    EXPECT_EQ(error->underlying().text().toStdString(), "Audio file not found");

    error = errorOf(session.processChunk(chunkAt(file("text.wav", QByteArray("not audio")))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), STTError::Case::audioReadFailed);

    m_recognizer->answers = {
        RecognitionOutcome{RecognitionOutcome::Status::decoderFailed, {}, 0, QStringLiteral("bad")},
        recognized("fine")};
    const QString path = file("chunk.wav", wavBytes(pcmAudio({1})));
    error = errorOf(session.processChunk(chunkAt(path)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), STTError::Case::transcriptionFailed);
    EXPECT_EQ(runTask(session.processChunk(chunkAt(path))).toStdString(), "fine");
    EXPECT_EQ(runTask(session.finish()).toStdString(), "fine");
}

// --- Audio heard while the key is held ----------------------------------------------------

// `count` samples numbered from `first` (never 0, so silence stands out).
std::vector<std::int16_t> ramp(int first, int count)
{
    std::vector<std::int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] = std::int16_t(1 + (first + i) % 30000);
    return samples;
}

// The piece of live audio or the chunk holding `samples`, starting `at` seconds in.
DictationChunkInfo heardAt(const std::vector<std::int16_t>& samples, double at, std::optional<QString> path = {})
{
    DictationChunkInfo piece;
    piece.chunkId = QUuid::createUuid();
    piece.pcmData = pcmBytes(samples);
    piece.startTime = at;
    piece.endTime = at + double(samples.size()) / 16000;
    piece.sampleRate = 16000;
    piece.channels = 1;
    piece.audioFilePath = std::move(path);
    return piece;
}

std::vector<std::int16_t> framedInSilence(const std::vector<std::int16_t>& samples, size_t silence)
{
    std::vector<std::int16_t> framed(silence, 0);
    framed.insert(framed.end(), samples.begin(), samples.end());
    framed.insert(framed.end(), silence, 0);
    return framed;
}

class LiveAudioTest : public RecognizerSessionTest
{
protected:
    void SetUp() override
    {
        RecognizerSessionTest::SetUp();
        m_recognizer->streams = true;
    }
    // Heard in 100 ms pieces from `at` seconds.
    static void hear(STTSession& session, const std::vector<std::int16_t>& samples, double at)
    {
        for (size_t from = 0; from < samples.size(); from += 1600) {
            const auto end = std::min(samples.size(), from + 1600);
            session.hearLiveAudio(heardAt(std::vector<std::int16_t>(samples.begin() + std::ptrdiff_t(from),
                                                                    samples.begin() + std::ptrdiff_t(end)),
                                          at + double(from) / 16000));
        }
    }
};

TEST_F(LiveAudioTest, AChunkHeardLiveIsDecodedAsItsPaddedFileWouldBeWithoutReadingTheFile)
{
    // Heard before the start (the network check) or after it; the chunk's last piece before or
    // after the chunk itself; lengths on and off the decoder's 100 ms pieces.
    struct Case
    {
        const char* name;
        bool heardBeforeStart;
        int samples;
        // Of the chunk's samples, how many are heard live before it comes.
        int heardFirst;
    };
    for (const Case& c :
         {Case{"all heard, after the start", false, 48000, 48000},
          Case{"all heard, before the start", true, 48000, 48000}, Case{"odd length", false, 40123, 40123},
          Case{"the last piece after the chunk", false, 40123, 38400},
          Case{"shorter than one piece", false, 700, 700}}) {
        SCOPED_TRACE(c.name);
        m_recognizer->utterances.clear();
        m_recognizer->heard.clear();
        auto inner = std::make_shared<PocketSphinxSTTSession>(m_recognizer);
        inner->setLiveSilence(0.8);
        PaddingSTTSession session(inner, 0.8);
        // At an ordinary level: a quiet chunk is heard again whole, raised.
        const std::vector<std::int16_t> speech = ramp(10000, c.samples);
        const std::vector<std::int16_t> first(speech.begin(), speech.begin() + c.heardFirst);
        if (c.heardBeforeStart)
            hear(session, first, 2.0);
        runTask(session.start());
        if (!c.heardBeforeStart)
            hear(session, first, 2.0);
        ASSERT_EQ(m_recognizer->utterances.size(), 1u);
        EXPECT_GT(m_recognizer->utterances[0]->feeds, 0) << "fed while the key is held";
        const DictationChunkInfo chunk = heardAt(speech, 2.0, m_dir.filePath(QStringLiteral("never-written.wav")));
        EXPECT_TRUE(session.heardLive(chunk));
        EXPECT_EQ(runTask(session.processFinalChunk(chunk)).toStdString(), "live text");
        EXPECT_TRUE(m_recognizer->utterances[0]->finished);
        EXPECT_EQ(m_recognizer->utterances[0]->audio, framedInSilence(speech, 12800));
        EXPECT_TRUE(m_recognizer->heard.empty()) << "no whole recognition";
        EXPECT_FALSE(QFileInfo::exists(session.temporaryDirectory())) << "nothing padded on disk";
        // The rest of the piece past the chunk starts the next chunk's utterance.
        hear(session, ramp(c.samples, 3200), 2.0 + double(c.samples) / 16000);
        EXPECT_EQ(runTask(session.finish()).toStdString(), "live text");
    }
}

// Heard live, a quiet microphone's chunk gets the gain its padded file would: the decoder hears
// the whole chunk raised, framed in its silence, and speech at an ordinary level stays on the
// utterance fed while the key was held. The chunk after is fed at that gain as it is heard.
TEST_F(LiveAudioTest, AQuietChunkHeardLiveIsDecodedRaisedAsItsPaddedFileWouldBe)
{
    struct Case
    {
        const char* name;
        double dbfs;
        bool raised;
    };
    for (const Case& c : {Case{"quiet speech", -46.0, true}, Case{"ordinary speech", -24.0, false}}) {
        SCOPED_TRACE(c.name);
        m_recognizer->utterances.clear();
        m_recognizer->heard.clear();
        PocketSphinxSTTSession session(m_recognizer);
        session.setLiveSilence(0.8);
        runTask(session.start());
        const std::vector<std::int16_t> speech = wordsAt(c.dbfs);
        hear(session, speech, 0);
        m_recognizer->answers = {recognized("whole")};
        const QString text = runTask(session.processFinalChunk(heardAt(speech, 0)));
        std::vector<std::int16_t> padded = framedInSilence(speech, 12800);
        SpeechLevel::raiseQuietSpeech(padded);
        if (c.raised) {
            EXPECT_EQ(text.toStdString(), "whole");
            ASSERT_EQ(m_recognizer->heard.size(), 1u);
            EXPECT_EQ(m_recognizer->heard[0], padded);
        } else {
            EXPECT_EQ(text.toStdString(), "live text");
            EXPECT_TRUE(m_recognizer->heard.empty());
            EXPECT_EQ(m_recognizer->utterances.at(0)->audio, padded);
        }
        // The microphone's level holds: the next chunk's audio is fed at this chunk's gain, and the
        // utterance stands for it.
        const double next = double(speech.size()) / 16000;
        hear(session, speech, next);
        const std::size_t wholeBefore = m_recognizer->heard.size();
        EXPECT_EQ(runTask(session.processFinalChunk(heardAt(speech, next))).toStdString(), "live text");
        EXPECT_EQ(m_recognizer->heard.size(), wholeBefore) << "no whole recognition";
        EXPECT_EQ(m_recognizer->utterances.back()->audio, padded);
    }
}

TEST_F(LiveAudioTest, LiveAudioRunsOnIntoTheNextChunk)
{
    PocketSphinxSTTSession session(m_recognizer);
    runTask(session.start());
    // Two chunks heard as one stream, the cut between them inside a piece.
    const std::vector<std::int16_t> speech = ramp(0, 40000);
    hear(session, speech, 0);
    const std::vector<std::int16_t> first(speech.begin(), speech.begin() + 17000);
    const std::vector<std::int16_t> second(speech.begin() + 17000, speech.end());
    m_recognizer->answers = {recognized("one")};
    m_recognizer->utteranceAnswer = recognized("two");
    // The first utterance was fed past the first chunk's end: that chunk is recognised whole
    // from what was heard, and the rest starts a new utterance at once.
    EXPECT_EQ(runTask(session.processChunk(heardAt(first, 0))).toStdString(), "one");
    ASSERT_EQ(m_recognizer->heard.size(), 1u);
    EXPECT_EQ(m_recognizer->heard[0], first);
    ASSERT_EQ(m_recognizer->utterances.size(), 2u);
    EXPECT_FALSE(m_recognizer->utterances[0]->finished);
    EXPECT_EQ(runTask(session.processChunk(heardAt(second, 17000.0 / 16000))).toStdString(), "two");
    EXPECT_EQ(m_recognizer->utterances[1]->audio, second);
    EXPECT_EQ(runTask(session.finish()).toStdString(), "one two");
}

TEST_F(LiveAudioTest, AChunkUnlikeWhatWasHeardIsReadFromItsFile)
{
    struct Case
    {
        const char* name;
        DictationChunkInfo chunk;
    };
    const QString path = file("chunk.wav", wavBytes(pcmAudio({5, 6, 7})));
    DictationChunkInfo otherRate = heardAt(ramp(0, 3200), 1.0, path);
    otherRate.sampleRate = 48000;
    for (const Case& c : {Case{"other samples", heardAt(ramp(9, 3200), 1.0, path)},
                          Case{"another time", heardAt(ramp(0, 3200), 1.5, path)},
                          Case{"no samples", heardAt({}, 1.0, path)}, Case{"another rate", otherRate}}) {
        SCOPED_TRACE(c.name);
        m_recognizer->heard.clear();
        PocketSphinxSTTSession session(m_recognizer);
        runTask(session.start());
        hear(session, ramp(0, 3200), 1.0);
        EXPECT_FALSE(session.heardLive(c.chunk));
        m_recognizer->answers = {recognized("from the file")};
        EXPECT_EQ(runTask(session.processChunk(c.chunk)).toStdString(), "from the file");
        ASSERT_EQ(m_recognizer->heard.size(), 1u);
        EXPECT_EQ(m_recognizer->heard[0], (std::vector<std::int16_t>{5, 6, 7}));
    }
}

TEST_F(LiveAudioTest, AfterAGapInTheCaptureTheAudioIsFollowedFromThePieceAfterIt)
{
    PocketSphinxSTTSession session(m_recognizer);
    runTask(session.start());
    hear(session, ramp(0, 16000), 0);
    // The capture was interrupted: the next audio comes 4 s on.
    const std::vector<std::int16_t> after = ramp(7, 8000);
    hear(session, after, 5.0);
    ASSERT_EQ(m_recognizer->utterances.size(), 2u);
    EXPECT_EQ(m_recognizer->utterances[1]->audio, after);
    EXPECT_EQ(runTask(session.processChunk(heardAt(after, 5.0))).toStdString(), "live text");
    EXPECT_TRUE(m_recognizer->heard.empty());
}

TEST_F(LiveAudioTest, AnUtteranceThatLostTheDecoderIsRecognisedWholeFromWhatWasHeard)
{
    m_recognizer->utteranceAnswer = std::nullopt;
    PocketSphinxSTTSession session(m_recognizer);
    session.setLiveSilence(0.1);
    runTask(session.start());
    const std::vector<std::int16_t> speech = ramp(0, 8000);
    hear(session, speech, 0);
    m_recognizer->answers = {recognized("whole")};
    EXPECT_EQ(runTask(session.processChunk(heardAt(speech, 0))).toStdString(), "whole");
    ASSERT_EQ(m_recognizer->heard.size(), 1u);
    EXPECT_EQ(m_recognizer->heard[0], framedInSilence(speech, 1600));
}

TEST_F(LiveAudioTest, CancelDropsWhatWasHeardAndTheNextRunStartsAfresh)
{
    PocketSphinxSTTSession session(m_recognizer);
    runTask(session.start());
    const std::vector<std::int16_t> speech = ramp(0, 8100);
    hear(session, speech, 0);
    ASSERT_EQ(m_recognizer->utterances.size(), 1u);
    runTask(session.cancel());
    runTask(session.start());
    EXPECT_FALSE(session.heardLive(heardAt(speech, 0))) << "nothing heard before the cancel is kept";
    hear(session, speech, 0);
    ASSERT_EQ(m_recognizer->utterances.size(), 2u);
    EXPECT_EQ(m_recognizer->utterances[1]->audio.size(), 8000u) << "whole pieces only, from the new start";
    EXPECT_EQ(runTask(session.processChunk(heardAt(speech, 0))).toStdString(), "live text");
    EXPECT_EQ(m_recognizer->utterances[1]->audio, speech);
    EXPECT_TRUE(m_recognizer->utterances[1]->finished);
    EXPECT_FALSE(m_recognizer->utterances[0]->finished);
    EXPECT_EQ(runTask(session.finish()).toStdString(), "live text");
}

TEST_F(LiveAudioTest, ARecognizerThatCannotStreamLeavesEveryChunkToItsFile)
{
    m_recognizer->streams = false;
    PocketSphinxSTTSession session(m_recognizer);
    runTask(session.start());
    const std::vector<std::int16_t> speech = ramp(0, 3200);
    hear(session, speech, 0);
    const QString path = file("chunk.wav", wavBytes(pcmAudio(speech)));
    EXPECT_FALSE(session.heardLive(heardAt(speech, 0, path)));
    m_recognizer->answers = {recognized("file")};
    EXPECT_EQ(runTask(session.processChunk(heardAt(speech, 0, path))).toStdString(), "file");
    EXPECT_EQ(m_recognizer->heard.at(0), speech);
}

TEST_F(RecognizerSessionTest, TheLocaleIsTheBestInstalledMatch)
{
    struct Case
    {
        const char* requested;
        QStringList supported;
        const char* region;
        const char* chosen;
    };
    const QStringList swedish{QStringLiteral("sv-SE"), QStringLiteral("sv-FI"), QStringLiteral("en-US")};
    const QStringList noEnglish{QStringLiteral("de-DE"), QStringLiteral("fr-FR")};
    const std::vector<Case> cases = {
        {"sv", swedish, "FI", "sv-FI"},
        {"sv", swedish, "DE", "sv-SE"},
        {"sv-FI", swedish, "SE", "sv-FI"},
        {"ru", swedish, "RU", "en-US"},
        {"ru", noEnglish, "RU", "de-DE"},
        {"ru", {}, "RU", "en-US"},
        {"en", {QStringLiteral("en-US")}, "", "en-US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(
            bestLocale(QString::fromLatin1(c.requested), c.supported, QString::fromLatin1(c.region)).toStdString(),
            c.chosen);
    }
    PocketSphinxSTTSession session(m_recognizer, QStringLiteral("el"));
    runTask(session.start());
    EXPECT_EQ(session.resolvedLocale(), QStringLiteral("en-US"));
    EXPECT_TRUE(logged(QStringLiteral("PocketSphinx STT session started (locale: en-US)")));
}

// --- The provider ---------------------------------------------------------------------------

class FakeParakeet final : public ParakeetModelManaging
{
public:
    bool loaded = false;
    bool ensureFails = false;
    int checks = 0;
    std::vector<QStringList> sessionLanguages;

    QCoro::Task<bool> hasLoadedRecognizer() override
    {
        ++checks;
        const bool answer = loaded;
        co_return answer;
    }
    QCoro::Task<void> ensureLoaded() override
    {
        if (ensureFails)
            throw STTError::modelLoadFailed(SessionErrorValue(QStringLiteral("vocabularyMalformed")));
        co_return;
    }
    std::shared_ptr<STTSession> makeSession(QStringList languageCodes) override
    {
        sessionLanguages.push_back(languageCodes);
        auto session = std::make_shared<FakeSTTSession>();
        session->provider = QStringLiteral("parakeet");
        return session;
    }
};

class ProviderTest : public PaddingTest
{
protected:
    std::shared_ptr<FakeParakeet> m_parakeet = std::make_shared<FakeParakeet>();
    std::shared_ptr<FakeRecognizer> m_recognizer = std::make_shared<FakeRecognizer>();
    OfflineSTTSessionProvider m_provider{m_parakeet, m_recognizer};

    // The engine inside the padding the provider always puts around it.
    static QString engine(const std::shared_ptr<STTSession>& session)
    {
        auto padded = std::dynamic_pointer_cast<PaddingSTTSession>(session);
        EXPECT_TRUE(padded);
        EXPECT_DOUBLE_EQ(padded ? padded->padSeconds() : 0, 0.8);
        return padded ? padded->wrapped()->providerName() : QString();
    }
};

// A microphone's level holds from one dictation to the next: the next session feeds its live audio
// at the gain the last chunk was heard at, so a quiet chunk is not recognised again whole.
TEST_F(ProviderTest, TheNextSessionFeedsLiveAudioAtTheGainTheLastChunkWasHeardAt)
{
    m_recognizer->streams = true;
    const std::vector<std::int16_t> speech = wordsAt(-46.0);
    std::vector<std::int16_t> padded = framedInSilence(speech, 12800);
    SpeechLevel::raiseQuietSpeech(padded);
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first session" : "next session");
        m_recognizer->heard.clear();
        m_recognizer->answers = {recognized("whole")};
        auto session = runTask(m_provider.makePreferredSession({QStringLiteral("en")}));
        runTask(session->start());
        for (size_t from = 0; from < speech.size(); from += 1600)
            session->hearLiveAudio(heardAt(std::vector<std::int16_t>(speech.begin() + std::ptrdiff_t(from),
                                                                     speech.begin() + std::ptrdiff_t(from + 1600)),
                                           double(from) / 16000));
        EXPECT_EQ(runTask(session->processFinalChunk(heardAt(speech, 0))).toStdString(), first ? "whole" : "live text");
        EXPECT_EQ(m_recognizer->heard.size(), first ? 1u : 0u);
        if (!first) {
            EXPECT_EQ(m_recognizer->utterances.back()->audio, padded);
        }
        runTask(session->finish());
    }
}

TEST_F(ProviderTest, ParakeetOnlyWhileItsModelsAreLoaded)
{
    const QStringList languages{QStringLiteral("ru"), QStringLiteral("en")};
    auto system = runTask(m_provider.makePreferredSession(languages));
    EXPECT_EQ(engine(system).toStdString(), "pocketsphinx");
    EXPECT_TRUE(logged(QStringLiteral("Offline STT: parakeet v3 unavailable, falling back to PocketSphinx")));
    EXPECT_EQ(m_recognizer->prepareCalls, 0) << "the decoder loads when a session starts, not when it is made";
    runTask(system->start());
    EXPECT_EQ(m_recognizer->prepareCalls, 1);

    m_parakeet->loaded = true;
    EXPECT_EQ(engine(runTask(m_provider.makePreferredSession(languages))).toStdString(), "parakeet");
    EXPECT_EQ(m_parakeet->sessionLanguages.back(), languages);
    EXPECT_TRUE(logged(QStringLiteral("Offline STT: Vorela On Device (parakeet v3)")));

    m_parakeet->ensureFails = true;
    EXPECT_EQ(engine(runTask(m_provider.makePreferredSession(languages))).toStdString(), "pocketsphinx");
    EXPECT_TRUE(
        logged(QStringLiteral("Ensuring the loaded Parakeet models failed: modelLoadFailed(vocabularyMalformed)")));
}

// A replay that may come loads the decoder ahead of its start; a decoder that cannot load is told
// by the start, as before.
TEST_F(ProviderTest, ASessionLoadsTheDecoderWhenAskedWithoutStarting)
{
    const QStringList english{QStringLiteral("en")};
    const std::shared_ptr<STTSession> session = runTask(m_provider.makePreferredSession(english));
    runTask(session->prepare());
    EXPECT_EQ(m_recognizer->prepareCalls, 1);
    EXPECT_EQ(errorOf(session->finish())->errorCase(), STTError::Case::sessionNotStarted);

    m_recognizer->prepared.status = RecognitionOutcome::Status::decoderFailed;
    const std::shared_ptr<STTSession> failing = runTask(m_provider.makePreferredSession(english));
    runTask(failing->prepare());
    EXPECT_EQ(m_recognizer->prepareCalls, 2);
    EXPECT_EQ(errorOf(failing->start())->errorCase(), STTError::Case::offlineRecognizerUnavailable);
}

TEST_F(ProviderTest, AnExplicitStrategyFallsBackThroughThePreferredChoice)
{
    auto system = runTask(m_provider.forStrategy(OfflineSTTStrategy::systemRecognizer, {}));
    EXPECT_EQ(engine(system).toStdString(), "pocketsphinx");
    EXPECT_TRUE(logged(QStringLiteral("Offline STT (explicit): systemRecognizer")));
    auto padded = std::dynamic_pointer_cast<PaddingSTTSession>(system);
    auto inner = std::dynamic_pointer_cast<PocketSphinxSTTSession>(padded->wrapped());
    ASSERT_TRUE(inner);
    EXPECT_FALSE(inner->requestedLanguageCode().isEmpty()) << "no code asks for the system's language";

    EXPECT_EQ(
        engine(runTask(m_provider.forStrategy(OfflineSTTStrategy::parakeet, {QStringLiteral("sv")}))).toStdString(),
        "pocketsphinx");
    EXPECT_TRUE(logged(QStringLiteral("Strategy parakeet unavailable, falling back")));
    EXPECT_EQ(m_parakeet->checks, 2) << "the fallback asks the manager again";
}

} // namespace
} // namespace vorela
