#include "Tessaline/configuration.h"

namespace Tessaline {

QString rawValue(SynthesisStrategy strategy)
{
    switch (strategy) {
    case SynthesisStrategy::alwaysOnDevice:
        return QStringLiteral("alwaysOnDevice");
    case SynthesisStrategy::alwaysRemote:
        return QStringLiteral("alwaysRemote");
    case SynthesisStrategy::automatic:
        return QStringLiteral("automatic");
    }
    return {};
}

std::vector<SynthesisStrategy> allSynthesisStrategies()
{
    return {SynthesisStrategy::alwaysOnDevice, SynthesisStrategy::alwaysRemote, SynthesisStrategy::automatic};
}

std::optional<SynthesisStrategy> synthesisStrategyFromRawValue(const QString& raw)
{
    for (const auto strategy : allSynthesisStrategies()) {
        if (rawValue(strategy) == raw)
            return strategy;
    }
    return std::nullopt;
}

SynthesisStrategy Configuration::synthesisStrategy() const
{
    std::lock_guard lock(m_mutex);
    return m_synthesisStrategy;
}
void Configuration::setSynthesisStrategy(SynthesisStrategy strategy)
{
    std::lock_guard lock(m_mutex);
    m_synthesisStrategy = strategy;
}
bool Configuration::sentenceSplittingEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_sentenceSplittingEnabled;
}
void Configuration::setSentenceSplittingEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_sentenceSplittingEnabled = enabled;
}
std::optional<qint64> Configuration::maxPhonemesCount() const
{
    std::lock_guard lock(m_mutex);
    return m_maxPhonemesCount;
}
void Configuration::setMaxPhonemesCount(std::optional<qint64> count)
{
    std::lock_guard lock(m_mutex);
    m_maxPhonemesCount = count;
}

QString rawValue(AudioPreset preset)
{
    return preset == AudioPreset::vitsOptimized ? QStringLiteral("VITS Optimized") : QStringLiteral("Traditional");
}

std::vector<AudioPreset> allAudioPresets()
{
    return {AudioPreset::vitsOptimized, AudioPreset::traditional};
}

std::optional<AudioPreset> audioPresetFromRawValue(const QString& raw)
{
    for (const auto preset : allAudioPresets()) {
        if (rawValue(preset) == raw)
            return preset;
    }
    return std::nullopt;
}

QString description(AudioPreset preset)
{
    if (preset == AudioPreset::vitsOptimized)
        return QStringLiteral("Minimal processing optimized for VITS voices. Provides the cleanest output with gentle "
                              "normalization only.");
    return QStringLiteral("Full audio processing pipeline with normalization, compression, limiting, and "
                          "amplification. Best for traditional TTS voices.");
}

AudioProcessingMetadata toAudioProcessingMetadata(AudioPreset preset, std::optional<qint64> resampleRate)
{
    return preset == AudioPreset::traditional ? AudioProcessingMetadata::traditional(resampleRate)
                                              : AudioProcessingMetadata::vitsOptimized(resampleRate);
}

} // namespace Tessaline
