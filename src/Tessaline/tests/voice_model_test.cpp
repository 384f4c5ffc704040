#include "Tessaline/voice_model.h"
#include "test_support.h"

using namespace Tessaline;
using Tessaline::testing::FrameworkTest;

namespace {

struct NullSynthesizer : Synthesizer
{
    SynthesisOutput synthesize(const QString&, std::optional<qint32>) override { return {}; }
};
struct NullVocoder : Vocoder
{
    QByteArray vocode(const TensorProxy& tensor, std::optional<qint32>) override { return tensor.data(); }
};

struct Reporter : TessalineTelemetryReporter
{
    std::vector<QString> events;
    void tessalineDidStartModelDownload(const QString&, const MLModelSource&, ModelRole) override {}
    void tessalineDidFinishModelDownload(const QString&, const MLModelSource&, ModelRole, const ModelOperationResult&,
                                         double) override
    {
    }
    void tessalineDidStartModelLoad(const QString&, const MLModelSource&, ModelRole role,
                                    const QString& engine) override
    {
        events.push_back(QStringLiteral("start ") + rawValue(role) + QLatin1Char(' ') + engine);
    }
    void tessalineDidFinishModelLoad(const QString&, const MLModelSource&, ModelRole role, const QString&,
                                     const ModelOperationResult& result, double duration) override
    {
        events.push_back(QStringLiteral("finish ") + rawValue(role)
                         + (result.isSuccess() ? QStringLiteral(" ok") : QStringLiteral(" failed")));
        EXPECT_GE(duration, 0.0);
    }
    void tessalineDidUnloadModel(const QString& voiceId) override
    {
        events.push_back(QStringLiteral("unload ") + voiceId);
    }
    void tessalineDidStartModelUpdate(const QString&, const MLModelSource&, ModelRole) override {}
};

class VoiceModelTest : public FrameworkTest
{
protected:
    MLModelSource synthesizerSource = MLModelSource::url(QUrl(QStringLiteral("https://example.com/s")));
    MLModelSource vocoderSource = MLModelSource::url(QUrl(QStringLiteral("https://example.com/c")));
    std::shared_ptr<Reporter> reporter = std::make_shared<Reporter>();
    bool synthesizerFails = true;

    VoiceModel make()
    {
        SynthesizerType synthesizer{QStringLiteral("VITS"), [this](const QString&) -> std::shared_ptr<Synthesizer> {
                                        if (synthesizerFails)
                                            throw SpeechError(SpeechError::Kind::mlFilesNotReady);
                                        return std::make_shared<NullSynthesizer>();
                                    }};
        VocoderType vocoder{QStringLiteral("IdentityVocoder"),
                            [](const QString&) { return std::make_shared<NullVocoder>(); }};
        return VoiceModel(synthesizerSource, vocoderSource, synthesizer, vocoder, reporter);
    }
};

} // namespace

TEST_F(VoiceModelTest, MissingFileLoadsNothingSilently)
{
    auto model = make();
    model.initializeSynthesizer();
    model.initializeVocoder();
    EXPECT_FALSE(model.synthesizer());
    EXPECT_FALSE(model.synthesizerLoadError());
    EXPECT_TRUE(reporter->events.empty());
    EXPECT_TRUE(m_log->entries().empty());
}

TEST_F(VoiceModelTest, FailedSynthesizerIsRecordedAndTheVocoderStillLoadsOnce)
{
    store(synthesizerSource);
    store(vocoderSource);
    auto model = make();
    model.initializeSynthesizer();
    model.initializeVocoder();
    model.initializeVocoder();
    EXPECT_FALSE(model.synthesizer());
    ASSERT_TRUE(model.synthesizerLoadError());
    EXPECT_EQ(localizedDescription(model.synthesizerLoadError()), QStringLiteral("ML files aren't ready yet."));
    EXPECT_TRUE(model.vocoder());
    EXPECT_EQ(
        reporter->events,
        (std::vector<QString>{QStringLiteral("start synthesizer VITS"), QStringLiteral("finish synthesizer failed"),
                              QStringLiteral("start vocoder IdentityVocoder"), QStringLiteral("finish vocoder ok")}));
    EXPECT_TRUE(
        logged(LogType::error, QStringLiteral("❌ Failed to initialize VITS synthesizer: ML files aren't ready yet.")));
    EXPECT_TRUE(logged(LogType::debug, QStringLiteral("✅ Successfully initialized IdentityVocoder vocoder")));

    synthesizerFails = false;
    auto retried = make();
    retried.initializeSynthesizer();
    EXPECT_TRUE(retried.synthesizer());
    EXPECT_FALSE(retried.synthesizerLoadError());
}

TEST_F(VoiceModelTest, ReleaseDropsModelsKeepsErrorsAndReportsEvenWhenEmpty)
{
    store(synthesizerSource);
    store(vocoderSource);
    auto model = make();
    model.releaseResources();
    EXPECT_EQ(reporter->events.back(), QStringLiteral("unload ") + model.identifier());
    model.initializeSynthesizer();
    model.initializeVocoder();
    model.releaseResources();
    EXPECT_FALSE(model.vocoder());
    EXPECT_TRUE(model.synthesizerLoadError());
    model.initializeVocoder();
    EXPECT_TRUE(model.vocoder());
}

TEST_F(VoiceModelTest, IdentityIsTheOrderedPairOfHashes)
{
    const auto a = make();
    EXPECT_EQ(a, make());
    std::swap(synthesizerSource, vocoderSource);
    const auto b = make();
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.identifier(), vocoderSource.contentHash() + QLatin1Char('|') + synthesizerSource.contentHash());
}
