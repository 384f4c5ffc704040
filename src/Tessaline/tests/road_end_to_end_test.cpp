#include "Tessaline/speech_provider.h"

#include "Tessaline/configuration.h"
#include "model_fixtures.h"
#include "test_support.h"

#include <QtEndian>

#include <condition_variable>
#include <mutex>

namespace Tessaline {
namespace {

using testing::TestModels;

[[maybe_unused]] auto* const models = ::testing::AddGlobalTestEnvironment(new TestModels);

class RoadEndToEndTest : public testing::FrameworkTest
{
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        m_tts = std::make_shared<TTS>(std::make_shared<LocalPhonemizer>(), m_provider,
                                      std::weak_ptr<TessalineTelemetryReporter>(), m_configuration);
        m_speech = std::make_unique<SpeechProvider>(m_tts);
    }
    void TearDown() override
    {
        m_speech->cleanupQueue();
        EXPECT_TRUE(m_tts->synthesisQueue().waitUntilEmpty(10000));
        FrameworkTest::TearDown();
    }

    // A voice whose model files are copies of the built test models.
    Voice voice(const QString& id, const char* synthesizerFile, SynthesizerEngine engine, const char* vocoderFile,
                VocoderEngine vocoderEngine)
    {
        const auto synthesizer = MLModelSource::url(
            QUrl(QStringLiteral("https://example.com/%1/%2").arg(id, QLatin1String(synthesizerFile))));
        const auto vocoder = MLModelSource::url(
            QUrl(QStringLiteral("https://example.com/%1/%2")
                     .arg(id, QLatin1String(vocoderFile ? vocoderFile : "identity"))));
        QDir().mkpath(modelsFolder());
        EXPECT_TRUE(QFile::copy(TestModels::path(synthesizerFile), synthesizer.localFilePath()));
        if (vocoderFile)
            EXPECT_TRUE(QFile::copy(TestModels::path(vocoderFile), vocoder.localFilePath()));
        else
            store(vocoder);
        return Voice(id, synthesizer, engine, vocoder, vocoderEngine,
                     AudioProcessingMetadata::vitsOptimized(std::nullopt), std::nullopt);
    }

    // Waits for the one answer of a request on the synthesis thread.
    std::variant<SpeechResult, SpeechError> speak(const QString& text, const Voice& v)
    {
        std::mutex lock;
        std::condition_variable answered;
        std::optional<std::variant<SpeechResult, SpeechError>> answer;
        int calls = 0;
        m_speech->generateSpeech(text, v, std::nullopt, QueuePriority::normal, [&](auto result) {
            std::lock_guard guard(lock);
            ++calls;
            answer = std::move(result);
            answered.notify_all();
        });
        std::unique_lock wait(lock);
        EXPECT_TRUE(answered.wait_for(wait, std::chrono::seconds(30), [&] { return answer.has_value(); }));
        wait.unlock();
        EXPECT_TRUE(m_tts->synthesisQueue().waitUntilEmpty(10000));
        EXPECT_EQ(calls, 1);
        return answer.value_or(SpeechError(SpeechError::Kind::synthesisFailed));
    }

    std::shared_ptr<FolderVoiceProvider> m_provider = std::make_shared<FolderVoiceProvider>();
    std::shared_ptr<Configuration> m_configuration = std::make_shared<Configuration>();
    std::shared_ptr<TTS> m_tts;
    std::unique_ptr<SpeechProvider> m_speech;
};

// `framesAreSamples`: the test vocoder gives one sample per frame, so its audio is shorter than the
// words, which keep the model's frame length.
void expectSpokenWords(const QString& text, const std::variant<SpeechResult, SpeechError>& answer,
                       bool framesAreSamples = false)
{
    ASSERT_TRUE(std::holds_alternative<SpeechResult>(answer))
        << std::get<SpeechError>(answer).errorDescription().toStdString();
    const auto& result = std::get<SpeechResult>(answer);
    const QByteArray& wav = result.audio;
    ASSERT_GT(wav.size(), 58);
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 22050u);
    const double seconds = (wav.size() - 58) / 4.0 / 22050.0;
    ASSERT_GE(result.words.size(), 5u);
    double lastEnd = 0;
    for (const Word& word : result.words) {
        EXPECT_EQ(text.mid(word.startTrackPoint, word.endTrackPoint - word.startTrackPoint), word.string)
            << word.startTrackPoint << "-" << word.endTrackPoint;
        EXPECT_GE(word.startTime, lastEnd - 1e-9);
        EXPECT_LE(word.startTime, word.endTime);
        lastEnd = word.endTime;
    }
    if (!framesAreSamples) {
        EXPECT_NEAR(result.words.back().endTime, seconds, 0.002);
    }
}

TEST_F(RoadEndToEndTest, TextBecomesAWavWithWordsThroughEitherKindOfVoice)
{
    const QString text = QStringLiteral("The quick brown fox jumps. It paid $5.50 on March 3rd, 2024!");
    for (const bool splitting : {true, false}) {
        m_configuration->setSentenceSplittingEnabled(splitting);
        expectSpokenWords(text,
                          speak(text,
                                voice(QStringLiteral("vits%1").arg(splitting), "vits.onnx", SynthesizerEngine::vits,
                                      nullptr, VocoderEngine::identity)));
        expectSpokenWords(text,
                          speak(text,
                                voice(QStringLiteral("pair%1").arg(splitting), "acoustic.onnx",
                                      SynthesizerEngine::vitsAcoustic, "vocoder.onnx", VocoderEngine::vitsVocoder)),
                          true);
    }
    // Problem reports carry the logs: no line holds a word of what was read.
    for (const char* word : {"quick", "brown", "jumps", "paid", "March"})
        EXPECT_FALSE(everyLine().contains(QLatin1String(word), Qt::CaseInsensitive)) << word << " in:\n"
                                                                                     << everyLine().toStdString();
}

TEST_F(RoadEndToEndTest, HostileModelsGiveTheirErrorsAndTheNextRequestWorks)
{
    struct Case
    {
        const char* file;
        std::optional<SpeechError::Kind> expected; // nothing: spoken
    };
    const Case cases[] = {
        {"vits_no_audio.onnx", SpeechError::Kind::synthesisSynthesizerFailed},
        {"vits_int64_audio.onnx", SpeechError::Kind::synthesisSynthesizerFailed},
        {"vits_wrong_shape.onnx", SpeechError::Kind::synthesisSynthesizerFailed},
        {"vits_empty.onnx", SpeechError::Kind::preparingTempFileFailed},
        {"garbage.onnx", SpeechError::Kind::mlFilesNotReady},
        // Missing durations are spread evenly; NaN audio becomes silence.
        {"vits_no_durations.onnx", std::nullopt},
        {"vits_nan.onnx", std::nullopt},
    };
    const QString text = QStringLiteral("Hello there, how are you today?");
    const Voice good = voice(QStringLiteral("good"), "vits.onnx", SynthesizerEngine::vits, nullptr,
                             VocoderEngine::identity);
    int index = 0;
    for (const auto& c : cases) {
        const auto answer = speak(text,
                                  voice(QStringLiteral("bad%1").arg(index++), c.file, SynthesizerEngine::vits, nullptr,
                                        VocoderEngine::identity));
        if (c.expected) {
            ASSERT_TRUE(std::holds_alternative<SpeechError>(answer)) << c.file;
            EXPECT_EQ(std::get<SpeechError>(answer).kind(), *c.expected) << c.file;
        } else {
            expectSpokenWords(text, answer);
        }
        EXPECT_TRUE(std::holds_alternative<SpeechResult>(speak(text, good))) << "after " << c.file;
    }
}

} // namespace
} // namespace Tessaline
