// The whole on-device road over small real models: catalogue record, backend, framework
// synthesis on its own thread, audio decoded for its duration, words as marks.
#include "SpeechEngines/OnDevice/local_inference_engine.h"

#include "ondevice_test_support.h"

#include "Foundation/testing/run.h"
#include "Tessaline/configuration.h"
#include "Tessaline/speech_provider.h"
#include "Tessaline/tests/model_fixtures.h"
#include "Tessaline/tests/test_support.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using Tessaline::testing::TestModels;

[[maybe_unused]] auto* const models = ::testing::AddGlobalTestEnvironment(new TestModels);

// The framework's pieces over the models folder, kept alive together.
struct FolderFramework
{
    std::shared_ptr<Tessaline::FolderVoiceProvider> voices = std::make_shared<Tessaline::FolderVoiceProvider>();
    std::shared_ptr<Tessaline::TTS> tts = std::make_shared<Tessaline::TTS>(
        std::make_shared<Tessaline::LocalPhonemizer>(), voices, std::weak_ptr<Tessaline::TessalineTelemetryReporter>(),
        std::make_shared<Tessaline::Configuration>());
    Tessaline::SpeechProvider speech{tts};
};

class LocalInferenceEndToEndTest : public Tessaline::testing::FrameworkTest
{
protected:
    void TearDown() override
    {
        m_engine.reset();
        m_folder->speech.cleanupQueue();
        EXPECT_TRUE(m_folder->tts->synthesisQueue().waitUntilEmpty(10000));
        FrameworkTest::TearDown();
    }

    // A catalogue voice whose synthesizer is the built VITS test model.
    MLVoiceCatalogMap catalogWithModel(const QString& id)
    {
        QJsonObject record = testing::voiceRecord(id);
        const auto voice = OfflineMLRawVoice::fromJson(record).toTessalineVoice();
        EXPECT_TRUE(voice);
        QDir().mkpath(Tessaline::modelsFolder());
        EXPECT_TRUE(QFile::copy(TestModels::path("vits.onnx"), voice->primarySynthesizer().source.localFilePath()));
        store(voice->primaryVocoder().source);
        MLVoiceCatalogMap catalog;
        catalog.insert(id, OfflineMLRawVoice::fromJson(record));
        return catalog;
    }

    std::shared_ptr<FolderFramework> m_folder = std::make_shared<FolderFramework>();
    std::unique_ptr<LocalInferenceEngine> m_engine;
};

QCoro::Task<std::vector<AudioPlayerEngine::ProducedSegment>> collect(AudioPlayerEngine::SegmentStream stream)
{
    std::vector<AudioPlayerEngine::ProducedSegment> segments;
    for (;;) {
        std::optional<AudioPlayerEngine::ProducedSegment> next = co_await stream.next();
        if (!next)
            break;
        segments.push_back(std::move(*next));
    }
    co_return segments;
}

TEST_F(LocalInferenceEndToEndTest, AChunkBecomesOneWavWithItsDurationAndAMarkForEveryWord)
{
    LocalInferenceSynthesisBackend::Options options;
    options.decryptionKey = [] { return std::optional<QString>(QStringLiteral("key")); };
    options.catalog = [catalog = catalogWithModel(QStringLiteral("corwen"))] { return catalog; };
    options.makeFramework =
        [folder = m_folder](const QString&, std::shared_ptr<Tessaline::TessalineTelemetryReporter>) {
        return std::make_shared<TessalineProvidersFramework>(folder, *folder->voices, folder->speech);
    };
    auto telemetry = std::make_shared<vorela::testing::RecordingTelemetry>();
    auto reporter = std::make_shared<TessalineTelemetryReporterImpl>(testing::observabilityRecordingInto(telemetry));
    auto backend = std::make_shared<LocalInferenceSynthesisBackend>(reporter, std::move(options));
    LocalInferenceEngine::Dependencies dependencies;
    dependencies.synthesisBackend = backend;
    dependencies.modelUnloader = backend;
    dependencies.telemetryReporter = reporter;
    m_engine = std::make_unique<LocalInferenceEngine>(std::move(dependencies));

    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog.");
    fdn::testing::Guard guard;
    guard.realTime = std::chrono::seconds(60);
    const auto segments = fdn::testing::runTask(
        collect(m_engine->produceSegments(text, std::make_shared<const testing::PickedVoice>(QStringLiteral("Corwen")),
                                          SynthesisContext{})),
        guard);

    ASSERT_EQ(segments.size(), 1u);
    const auto& [segment, marks] = segments[0];
    EXPECT_EQ(segment.audioData.left(4), QByteArray("RIFF"));
    EXPECT_GT(segment.duration, 0.1);
    ASSERT_EQ(marks.size(), 9);
    double lastEnd = 0;
    for (const SpeechMark& mark : marks) {
        EXPECT_EQ(mark.type, QStringLiteral("word"));
        EXPECT_EQ(text.mid(mark.rangeStart, mark.rangeEnd - mark.rangeStart), mark.value);
        EXPECT_GE(mark.startTime, lastEnd - 1e-9);
        EXPECT_LE(mark.startTime, mark.endTime);
        lastEnd = mark.endTime;
    }
    EXPECT_EQ(marks.front().value, QStringLiteral("The"));
    EXPECT_EQ(marks.back().value, QStringLiteral("dog"));
    EXPECT_NEAR(lastEnd, segment.duration, 0.01);
}

} // namespace
} // namespace vorela::speech
