#include "Tessaline/configuration.h"
#include "Tessaline/tessaline_voice.h"
#include "Tessaline/voice_provider.h"
#include "test_support.h"

using namespace Tessaline;
using Tessaline::testing::FrameworkTest;

namespace {

MLModelSource source(const char* name)
{
    return MLModelSource::url(QUrl(QStringLiteral("https://example.com/") + QLatin1String(name)));
}

class VoiceTest : public FrameworkTest
{
};

} // namespace

TEST_F(VoiceTest, SourcesArePairedWithTheirEngineAndTheFirstArePrimary)
{
    const Voice voice(QStringLiteral("v"), {source("s1"), source("s2")}, SynthesizerEngine::vitsAcoustic,
                      {source("c1")}, VocoderEngine::vitsVocoder, AudioProcessingMetadata(), 3);
    ASSERT_EQ(voice.synthesizers().size(), 2u);
    EXPECT_EQ(voice.synthesizers()[1].engine, SynthesizerEngine::vitsAcoustic);
    EXPECT_EQ(voice.primarySynthesizer().source, source("s1"));
    EXPECT_EQ(voice.vocoders().size(), 1u);
    EXPECT_EQ(voice.hashIdentity(), source("s1").contentHash() + QLatin1Char('|') + source("c1").contentHash());
    EXPECT_EQ(voice.speakerId(), 3);
}

TEST_F(VoiceTest, EqualityIsIdentifierAndPrimaryPairOnly)
{
    const Voice a(QStringLiteral("v"), source("s"), SynthesizerEngine::vits, source("c"), VocoderEngine::identity,
                  AudioProcessingMetadata(), std::nullopt);
    const Voice sameSources(QStringLiteral("v"), source("s"), SynthesizerEngine::vitsAcoustic, source("c"),
                            VocoderEngine::vitsVocoder, AudioProcessingMetadata::traditional(44100), 7);
    const Voice otherId(QStringLiteral("w"), source("s"), SynthesizerEngine::vits, source("c"), VocoderEngine::identity,
                        AudioProcessingMetadata(), std::nullopt);
    const Voice byText(QStringLiteral("v"), MLModelSource::urlString(QStringLiteral("https://example.com/s")),
                       SynthesizerEngine::vits, MLModelSource::urlString(QStringLiteral("https://example.com/c")),
                       VocoderEngine::identity, AudioProcessingMetadata(), std::nullopt);
    EXPECT_EQ(a, sameSources);
    EXPECT_FALSE(a == otherId);
    EXPECT_EQ(a.hashIdentity(), byText.hashIdentity());
}

TEST_F(VoiceTest, LastDownloadedFollowsTheFilesOnDiskInListOrder)
{
    const Voice voice(QStringLiteral("v"), {source("s1"), source("s2")}, SynthesizerEngine::vits, {source("c1")},
                      VocoderEngine::identity, AudioProcessingMetadata(), std::nullopt);
    EXPECT_FALSE(voice.lastDownloadedSynthesizer());
    store(source("s2"));
    EXPECT_EQ(voice.lastDownloadedSynthesizer()->source, source("s2"));
    store(source("s1"), {}, /*folder*/ true);
    EXPECT_EQ(voice.lastDownloadedSynthesizer()->source, source("s1"));
    EXPECT_FALSE(voice.lastDownloadedVocoder());
}

TEST_F(VoiceTest, EnginesAndPresetsFromRawValues)
{
    EXPECT_FALSE(synthesizerEngineFromRawValue(QStringLiteral("VITS")));
    EXPECT_EQ(synthesizerEngineFromRawValue(QStringLiteral("vitsAcoustic")), SynthesizerEngine::vitsAcoustic);
    EXPECT_EQ(vocoderEngineFromRawValue(QStringLiteral("vitsVocoder")), VocoderEngine::vitsVocoder);
    EXPECT_EQ(audioPresetFromRawValue(QStringLiteral("VITS Optimized")), AudioPreset::vitsOptimized);
    EXPECT_FALSE(audioPresetFromRawValue(QStringLiteral("vitsOptimized")));
    EXPECT_EQ(synthesisStrategyFromRawValue(QStringLiteral("automatic")), SynthesisStrategy::automatic);
    EXPECT_FALSE(synthesisStrategyFromRawValue(QStringLiteral("Automatic")));
}

TEST_F(VoiceTest, MetadataCarriesThePresetChains)
{
    const AudioProcessingMetadata plain;
    EXPECT_FALSE(plain.resampleRate);
    EXPECT_EQ(plain.effectsChain.effectNames(),
              QStringList({QStringLiteral("Limiter"), QStringLiteral("Amplification"), QStringLiteral("Normalization"),
                           QStringLiteral("Compression")}));
    const auto traditional = toAudioProcessingMetadata(AudioPreset::traditional, std::nullopt);
    EXPECT_FALSE(traditional.resampleRate);
    EXPECT_EQ(traditional.effectsChain.effectNames(),
              QStringList({QStringLiteral("Compression"), QStringLiteral("Normalization"), QStringLiteral("Limiter")}));
    EXPECT_EQ(toAudioProcessingMetadata(AudioPreset::vitsOptimized, 44100).resampleRate, 44100);
    EXPECT_TRUE(AudioProcessingMetadata::custom(std::nullopt, AudioEffectsChain()).effectsChain.effects.empty());
}

TEST_F(VoiceTest, ConfigurationStartsAtTheDefaultsAndKeepsWhatIsSet)
{
    Configuration configuration;
    EXPECT_EQ(configuration.synthesisStrategy(), SynthesisStrategy::automatic);
    EXPECT_TRUE(configuration.sentenceSplittingEnabled());
    EXPECT_FALSE(configuration.maxPhonemesCount());
    configuration.setMaxPhonemesCount(300);
    EXPECT_EQ(configuration.maxPhonemesCount(), 300);
    EXPECT_TRUE(configuration.sentenceSplittingEnabled());
}

TEST_F(VoiceTest, FolderProviderReportsFilesAndRemovesThem)
{
    FolderVoiceProvider provider;
    const Voice voice(QStringLiteral("v"), source("s"), SynthesizerEngine::vits, source("c"), VocoderEngine::identity,
                      AudioProcessingMetadata(), std::nullopt);
    EXPECT_EQ(provider.fileStatus(voice), FileStatus::toBeDownloaded());
    provider.downloadFiles(voice, {ModelRole::vocoder});
    store(source("s"));
    provider.setDownloading(source("c"), 0.5);
    EXPECT_EQ(provider.fileStatus(voice), FileStatus::downloading(0.75));
    provider.downloadFiles(voice, {});
    store(source("c"));
    EXPECT_EQ(provider.fileStatus(voice), FileStatus::readyToPlay());
    ASSERT_EQ(provider.downloadRequests().size(), 1u);
    EXPECT_EQ(provider.downloadRequests()[0].updatingRoles, std::set<ModelRole>{ModelRole::vocoder});

    EXPECT_TRUE(provider.removeFiles(voice));
    provider.markPendingRepair(voice);
    EXPECT_EQ(provider.fileStatus(voice), FileStatus::toBeDownloaded());
    EXPECT_EQ(provider.pendingRepairs(), std::vector<QString>{QStringLiteral("v")});
}
