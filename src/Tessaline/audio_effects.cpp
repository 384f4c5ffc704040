#include "Tessaline/audio_effects.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

// The larger magnitude of the largest and the smallest sample.
float peakOf(const Samples& samples)
{
    if (samples.empty())
        return 0.0f;
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    const float a = std::fabs(*high);
    const float b = std::fabs(*low);
    return a <= b ? b : a;
}

Samples scaled(const Samples& samples, float gain)
{
    Samples out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = samples[i] * gain;
    return out;
}

void updateEnabled(const EffectConfiguration& configuration, AudioEffect& effect)
{
    const auto it = configuration.find(QStringLiteral("enabled"));
    if (it != configuration.end() && it->typeId() == QMetaType::Bool)
        effect.setEnabled(it->toBool());
}

// A float value clamped into [low, high]; NaN ends at the upper bound.
void updateFloat(const EffectConfiguration& configuration, const char* key, float& field, float low, float high)
{
    const auto it = configuration.find(QLatin1String(key));
    if (it == configuration.end() || it->typeId() != QMetaType::Float)
        return;
    const float value = it->value<float>();
    const float upper = std::isnan(value) ? high : std::min(value, high);
    field = std::max(upper, low);
}

} // namespace

NormalizationEffect::NormalizationEffect(float target, float maxAmp, float minimum)
    : targetLevel(target)
    , maxAmplification(maxAmp)
    , minimumThreshold(minimum)
{
}

Samples NormalizationEffect::process(const Samples& samples) const
{
    if (!m_enabled)
        return samples;
    const float peak = peakOf(samples);
    if (peak > minimumThreshold && targetLevel > peak)
        return scaled(samples, std::min(maxAmplification, targetLevel / peak));
    return samples;
}

EffectConfiguration NormalizationEffect::configuration() const
{
    return {{QStringLiteral("enabled"), m_enabled},
            {QStringLiteral("targetLevel"), targetLevel},
            {QStringLiteral("maxAmplification"), maxAmplification},
            {QStringLiteral("minimumThreshold"), minimumThreshold}};
}

void NormalizationEffect::updateConfiguration(const EffectConfiguration& configuration)
{
    updateEnabled(configuration, *this);
    updateFloat(configuration, "targetLevel", targetLevel, 0.1f, 1.0f);
    updateFloat(configuration, "maxAmplification", maxAmplification, 1.0f, 20.0f);
    updateFloat(configuration, "minimumThreshold", minimumThreshold, 0.0001f, 0.1f);
}

CompressionEffect::CompressionEffect(float t, float r, float a, float rel)
    : threshold(t)
    , ratio(r)
    , attack(a)
    , release(rel)
{
}

Samples CompressionEffect::process(const Samples& samples) const
{
    if (!m_enabled)
        return samples;
    Samples out;
    out.reserve(samples.size());
    for (const float x : samples) {
        if (!(std::fabs(x) > threshold)) {
            out.push_back(x);
            continue;
        }
        float c = threshold + (std::fabs(x) - threshold) * ratio;
        if (x < 0.0f)
            c = -c;
        out.push_back(0.95f * std::tanh(0.9f * c));
    }
    return out;
}

EffectConfiguration CompressionEffect::configuration() const
{
    return {{QStringLiteral("enabled"), m_enabled},
            {QStringLiteral("threshold"), threshold},
            {QStringLiteral("ratio"), ratio},
            {QStringLiteral("attack"), attack},
            {QStringLiteral("release"), release}};
}

void CompressionEffect::updateConfiguration(const EffectConfiguration& configuration)
{
    updateEnabled(configuration, *this);
    updateFloat(configuration, "threshold", threshold, 0.1f, 1.0f);
    updateFloat(configuration, "ratio", ratio, 0.0f, 1.0f);
    updateFloat(configuration, "attack", attack, 0.001f, 1.0f);
    updateFloat(configuration, "release", release, 0.001f, 5.0f);
}

LimiterEffect::LimiterEffect(float c, float s) : ceiling(c), softness(s) {}

Samples LimiterEffect::process(const Samples& samples) const
{
    if (!m_enabled)
        return samples;
    Samples out;
    out.reserve(samples.size());
    for (const float x : samples) {
        if (!(std::fabs(x) > ceiling)) {
            out.push_back(x);
            continue;
        }
        const float sign = x >= 0.0f ? 1.0f : -1.0f;
        out.push_back(sign * ceiling * std::tanh(std::fabs(x) / ceiling * softness));
    }
    return out;
}

EffectConfiguration LimiterEffect::configuration() const
{
    return {{QStringLiteral("enabled"), m_enabled},
            {QStringLiteral("ceiling"), ceiling},
            {QStringLiteral("softness"), softness}};
}

void LimiterEffect::updateConfiguration(const EffectConfiguration& configuration)
{
    updateEnabled(configuration, *this);
    updateFloat(configuration, "ceiling", ceiling, 0.5f, 1.0f);
    updateFloat(configuration, "softness", softness, 0.1f, 2.0f);
}

AmplificationEffect::AmplificationEffect(float t, float target, float maxAmp)
    : threshold(t)
    , targetLevel(target)
    , maxAmplification(maxAmp)
{
}

Samples AmplificationEffect::process(const Samples& samples) const
{
    if (!m_enabled)
        return samples;
    const float peak = peakOf(samples);
    if (threshold > peak && peak > 0.0f)
        return scaled(samples, std::min(maxAmplification, targetLevel / peak));
    return samples;
}

EffectConfiguration AmplificationEffect::configuration() const
{
    return {{QStringLiteral("enabled"), m_enabled},
            {QStringLiteral("threshold"), threshold},
            {QStringLiteral("targetLevel"), targetLevel},
            {QStringLiteral("maxAmplification"), maxAmplification}};
}

void AmplificationEffect::updateConfiguration(const EffectConfiguration& configuration)
{
    updateEnabled(configuration, *this);
    updateFloat(configuration, "threshold", threshold, 0.001f, 0.5f);
    updateFloat(configuration, "targetLevel", targetLevel, 0.1f, 1.0f);
    updateFloat(configuration, "maxAmplification", maxAmplification, 1.0f, 50.0f);
}

std::vector<EffectHolder> makeVitsEffects()
{
    NormalizationEffect normalizer(0.7f, 5.0f, 0.001f);
    normalizer.setEnabled(false);
    std::vector<EffectHolder> list;
    list.emplace_back(LimiterEffect(0.95f, 0.9f));
    list.emplace_back(AmplificationEffect(0.05f, 0.5f, 10.0f));
    list.emplace_back(normalizer);
    list.emplace_back(CompressionEffect(0.6f, 0.3f, 0.01f, 0.1f));
    return list;
}

std::vector<EffectHolder> makeTraditionalEffects()
{
    CompressionEffect compressor(0.4f, 0.5f, 0.01f, 0.1f);
    compressor.setEnabled(true);
    std::vector<EffectHolder> list;
    list.emplace_back(compressor);
    list.emplace_back(NormalizationEffect(0.7f, 5.0f, 0.001f));
    list.emplace_back(LimiterEffect(0.95f, 0.9f));
    return list;
}

Samples AudioEffectsChain::process(const Samples& samples) const
{
    Samples current = samples;
    for (const auto& effect : effects) {
        if (effect->isEnabled())
            current = effect->process(current);
    }
    return current;
}

QStringList AudioEffectsChain::effectNames() const
{
    QStringList names;
    for (const auto& effect : effects)
        names.append(effect->name());
    return names;
}

void AudioEffectsChain::removeEffect(const QString& name)
{
    std::erase_if(effects, [&](const EffectHolder& effect) { return effect->name() == name; });
}

std::unique_ptr<AudioEffect> AudioEffectsChain::getEffect(const QString& name) const
{
    for (const auto& effect : effects) {
        if (effect->name() == name)
            return effect->clone();
    }
    return nullptr;
}

void AudioEffectsChain::updateEffect(const QString& name, const EffectConfiguration& configuration)
{
    for (auto& effect : effects) {
        if (effect->name() == name) {
            effect->updateConfiguration(configuration);
            return;
        }
    }
}

void AudioEffectsChain::setEffect(const QString& name, bool enabled)
{
    for (auto& effect : effects) {
        if (effect->name() == name) {
            effect->setEnabled(enabled);
            return;
        }
    }
}

std::map<QString, EffectConfiguration> AudioEffectsChain::allConfigurations() const
{
    std::map<QString, EffectConfiguration> all;
    for (const auto& effect : effects)
        all[effect->name()] = effect->configuration();
    return all;
}

} // namespace Tessaline
