#include "Tessaline/audio_effects.h"

#include <gtest/gtest.h>

using namespace Tessaline;

namespace {

float single(const AudioEffect& effect, float x)
{
    return effect.process({x}).front();
}

} // namespace

TEST(AudioEffectsTest, LimiterAndCompressorCurves)
{
    const LimiterEffect limiter(0.95f, 0.9f);
    CompressionEffect traditional(0.4f, 0.5f, 0.01f, 0.1f);
    traditional.setEnabled(true);
    CompressionEffect vitsCompressor(0.6f, 0.3f, 0.01f, 0.1f);
    vitsCompressor.setEnabled(true);
    struct Case
    {
        const AudioEffect* effect;
        float in;
        float out;
    };
    const std::vector<Case> cases{
        {&limiter, 0.5f, 0.5f},          {&limiter, 0.95f, 0.95f},         {&limiter, 0.951f, 0.6809f},
        {&limiter, 1.0f, 0.7017f},       {&limiter, -1.0f, -0.7017f},      {&limiter, 2.0f, 0.908f},
        {&traditional, 0.3f, 0.3f},      {&traditional, 0.41f, 0.3317f},   {&traditional, 1.0f, 0.5301f},
        {&traditional, -1.0f, -0.5301f}, {&vitsCompressor, 1.0f, 0.5418f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(single(*c.effect, c.in), c.out, 1e-3) << c.effect->name().toStdString() << " " << c.in;
}

TEST(AudioEffectsTest, NormalizationAndAmplificationGains)
{
    NormalizationEffect normalizer(0.7f, 5.0f, 0.001f);
    AmplificationEffect amplifier(0.05f, 0.5f, 10.0f);
    amplifier.setEnabled(true);
    struct Case
    {
        const AudioEffect* effect;
        float peak;
        float gain;
    };
    const std::vector<Case> cases{
        {&normalizer, 0.35f, 2.0f}, {&normalizer, 0.1f, 5.0f}, {&normalizer, 0.8f, 1.0f},  {&normalizer, 0.0005f, 1.0f},
        {&amplifier, 0.02f, 10.0f}, {&amplifier, 0.05f, 1.0f}, {&amplifier, 0.04f, 10.0f},
    };
    for (const auto& c : cases) {
        const Samples out = c.effect->process({0.0f, -c.peak, c.peak / 2});
        EXPECT_NEAR(out[1], -c.peak * c.gain, 1e-5) << c.effect->name().toStdString() << " " << c.peak;
        EXPECT_NEAR(out[2], c.peak / 2 * c.gain, 1e-5);
    }
    for (const AudioEffect* effect :
         {static_cast<const AudioEffect*>(&normalizer), static_cast<const AudioEffect*>(&amplifier)}) {
        EXPECT_TRUE(effect->process({}).empty());
        EXPECT_EQ(effect->process({0.0f, 0.0f}), (Samples{0.0f, 0.0f}));
    }
}

TEST(AudioEffectsTest, DisabledEffectPassesItsInputEvenWhenCalledDirectly)
{
    LimiterEffect limiter(0.95f, 0.9f);
    limiter.setEnabled(false);
    EXPECT_EQ(limiter.process({3.0f}), Samples{3.0f});
    EXPECT_EQ(CompressionEffect(0.1f, 0.0f, 0.01f, 0.1f).process({0.9f}), Samples{0.9f});
}

TEST(AudioEffectsTest, VitsPresetOnlyLimitsAboveTheCeiling)
{
    const auto chain = AudioEffectsChain::vitsPreset();
    const Samples in{0.01f, -0.5f, 0.95f, 0.96f, -1.5f};
    const Samples out = chain.process(in);
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], in[1]);
    EXPECT_EQ(out[2], in[2]);
    EXPECT_LT(out[3], 0.95f);
    EXPECT_GT(out[4], -0.95f);
    EXPECT_TRUE(chain.process({}).empty());
    EXPECT_EQ(AudioEffectsChain().process(in), in);
}

TEST(AudioEffectsTest, UpdateConfigurationClampsFloatsAndIgnoresOtherTypes)
{
    LimiterEffect limiter(0.95f, 0.9f);
    limiter.updateConfiguration({{QStringLiteral("ceiling"), 0.2f}});
    EXPECT_EQ(limiter.ceiling, 0.5f);
    limiter.updateConfiguration({{QStringLiteral("ceiling"), 0.7}}); // a double
    EXPECT_EQ(limiter.ceiling, 0.5f);
    limiter.updateConfiguration({{QStringLiteral("softness"), std::nanf("")}, {QStringLiteral("enabled"), false}});
    EXPECT_EQ(limiter.softness, 2.0f);
    EXPECT_FALSE(limiter.isEnabled());

    NormalizationEffect normalizer(0.7f, 5.0f, 0.001f);
    AmplificationEffect amplifier(0.05f, 0.5f, 10.0f);
    normalizer.updateConfiguration({{QStringLiteral("maxAmplification"), 100.0f}});
    amplifier.updateConfiguration({{QStringLiteral("maxAmplification"), 100.0f}, {QStringLiteral("enabled"), 1}});
    EXPECT_EQ(normalizer.maxAmplification, 20.0f);
    EXPECT_EQ(amplifier.maxAmplification, 50.0f);
    EXPECT_FALSE(amplifier.isEnabled());

    CompressionEffect compressor(0.6f, 0.3f, 0.01f, 0.1f);
    compressor.updateConfiguration({{QStringLiteral("ratio"), -1.0f}, {QStringLiteral("release"), 9.0f}});
    EXPECT_EQ(compressor.ratio, 0.0f);
    EXPECT_EQ(compressor.release, 5.0f);
    EXPECT_EQ(compressor.configuration().value(QStringLiteral("release")).typeId(), QMetaType::Float);
}

TEST(AudioEffectsTest, ChainOperationsByName)
{
    AudioEffectsChain chain;
    LimiterEffect second(0.6f, 0.5f);
    chain.addEffect(LimiterEffect(0.95f, 0.9f));
    chain.addEffect(NormalizationEffect(0.7f, 5.0f, 0.001f));
    chain.addEffect(second);
    chain.setEffect(QStringLiteral("Limiter"), false);
    chain.updateEffect(QStringLiteral("Limiter"), {{QStringLiteral("ceiling"), 0.8f}});
    EXPECT_FALSE(chain.effects[0]->isEnabled());
    EXPECT_TRUE(chain.effects[2]->isEnabled());
    EXPECT_EQ(chain.allConfigurations().at(QStringLiteral("Limiter")).value(QStringLiteral("ceiling")).toFloat(), 0.6f);

    auto copy = chain.getEffect(QStringLiteral("Normalization"));
    ASSERT_TRUE(copy);
    copy->setEnabled(false);
    EXPECT_TRUE(chain.effects[1]->isEnabled());
    EXPECT_FALSE(chain.getEffect(QStringLiteral("Echo")));

    const AudioEffectsChain before = chain;
    chain.removeEffect(QStringLiteral("Limiter"));
    EXPECT_EQ(chain.effectNames(), QStringList{QStringLiteral("Normalization")});
    EXPECT_EQ(before.effectNames().size(), 3);
}
