// Effects applied to the synthesized samples (one channel, linear amplitude) and their chain.
// Effects are values: a chain keeps its own copies, and an effect read out of it is a copy.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Tessaline {

using Samples = std::vector<float>;

// Configuration values: bool for "enabled", float for the settings; other types are ignored.
using EffectConfiguration = QVariantMap;

class AudioEffect
{
public:
    virtual ~AudioEffect() = default;
    virtual QString name() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual Samples process(const Samples& samples) const = 0;
    virtual EffectConfiguration configuration() const = 0;
    virtual void updateConfiguration(const EffectConfiguration& configuration) = 0;
    virtual std::unique_ptr<AudioEffect> clone() const = 0;
};

class NormalizationEffect : public AudioEffect
{
public:
    NormalizationEffect(float targetLevel, float maxAmplification, float minimumThreshold);
    QString name() const override { return QStringLiteral("Normalization"); }
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    Samples process(const Samples& samples) const override;
    EffectConfiguration configuration() const override;
    void updateConfiguration(const EffectConfiguration& configuration) override;
    std::unique_ptr<AudioEffect> clone() const override { return std::make_unique<NormalizationEffect>(*this); }

    float targetLevel = 0.7f;
    float maxAmplification = 5.0f;
    float minimumThreshold = 0.001f;

private:
    bool m_enabled = true;
};

class CompressionEffect : public AudioEffect
{
public:
    CompressionEffect(float threshold, float ratio, float attack, float release);
    QString name() const override { return QStringLiteral("Compression"); }
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    Samples process(const Samples& samples) const override;
    EffectConfiguration configuration() const override;
    void updateConfiguration(const EffectConfiguration& configuration) override;
    std::unique_ptr<AudioEffect> clone() const override { return std::make_unique<CompressionEffect>(*this); }

    float threshold = 0.6f;
    float ratio = 0.3f;
    // Kept and reported; the mapping is memoryless, so they take no part in processing.
    float attack = 0.01f;
    float release = 0.1f;

private:
    bool m_enabled = false;
};

class LimiterEffect : public AudioEffect
{
public:
    LimiterEffect(float ceiling, float softness);
    QString name() const override { return QStringLiteral("Limiter"); }
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    Samples process(const Samples& samples) const override;
    EffectConfiguration configuration() const override;
    void updateConfiguration(const EffectConfiguration& configuration) override;
    std::unique_ptr<AudioEffect> clone() const override { return std::make_unique<LimiterEffect>(*this); }

    float ceiling = 0.95f;
    float softness = 0.9f;

private:
    bool m_enabled = true;
};

class AmplificationEffect : public AudioEffect
{
public:
    AmplificationEffect(float threshold, float targetLevel, float maxAmplification);
    QString name() const override { return QStringLiteral("Amplification"); }
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    Samples process(const Samples& samples) const override;
    EffectConfiguration configuration() const override;
    void updateConfiguration(const EffectConfiguration& configuration) override;
    std::unique_ptr<AudioEffect> clone() const override { return std::make_unique<AmplificationEffect>(*this); }

    float threshold = 0.05f;
    float targetLevel = 0.5f;
    float maxAmplification = 10.0f;

private:
    bool m_enabled = false;
};

// An owning, copyable holder of one effect.
class EffectHolder
{
public:
    EffectHolder(const AudioEffect& effect) : m_effect(effect.clone()) {}
    EffectHolder(const EffectHolder& other) : m_effect(other.m_effect->clone()) {}
    EffectHolder(EffectHolder&&) noexcept = default;
    EffectHolder& operator=(const EffectHolder& other)
    {
        if (this != &other)
            m_effect = other.m_effect->clone();
        return *this;
    }
    EffectHolder& operator=(EffectHolder&&) noexcept = default;

    AudioEffect& operator*() const { return *m_effect; }
    AudioEffect* operator->() const { return m_effect.get(); }

private:
    std::unique_ptr<AudioEffect> m_effect;
};

std::vector<EffectHolder> makeVitsEffects();
std::vector<EffectHolder> makeTraditionalEffects();

class AudioEffectsChain
{
public:
    AudioEffectsChain() = default;
    explicit AudioEffectsChain(std::vector<EffectHolder> list) : effects(std::move(list)) {}

    static AudioEffectsChain vitsPreset() { return AudioEffectsChain(makeVitsEffects()); }
    static AudioEffectsChain traditionalPreset() { return AudioEffectsChain(makeTraditionalEffects()); }

    Samples process(const Samples& samples) const;
    QStringList effectNames() const;
    void addEffect(const AudioEffect& effect) { effects.emplace_back(effect); }
    void removeEffect(const QString& name);
    std::unique_ptr<AudioEffect> getEffect(const QString& name) const;
    void updateEffect(const QString& name, const EffectConfiguration& configuration);
    void setEffect(const QString& name, bool enabled);
    std::map<QString, EffectConfiguration> allConfigurations() const;

    std::vector<EffectHolder> effects;
};

} // namespace Tessaline
