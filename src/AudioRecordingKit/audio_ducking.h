#pragma once
// Lowering other sound while the microphone records: the contract the recorder calls.

#include <cmath>

namespace AudioRecordingKit {

// How other sound is lowered. Immutable; the level is clamped into 0...1 (not a number: 1).
class AudioDuckingConfiguration
{
public:
    AudioDuckingConfiguration(float duckLevel, bool muteInsteadOfDuck, double fadeDuration)
        : m_duckLevel(std::isnan(duckLevel) ? 1.0f : std::fmax(std::fmin(duckLevel, 1.0f), 0.0f))
        , m_muteInsteadOfDuck(muteInsteadOfDuck)
        , m_fadeDuration(fadeDuration)
    {
    }

    // Half volume, no mute, a 0.3 s fade.
    static AudioDuckingConfiguration defaultValue() { return {0.5f, false, 0.3}; }

    float duckLevel() const { return m_duckLevel; }
    bool muteInsteadOfDuck() const { return m_muteInsteadOfDuck; }
    // Carried and compared; no fade is performed.
    double fadeDuration() const { return m_fadeDuration; }

    friend bool operator==(const AudioDuckingConfiguration&, const AudioDuckingConfiguration&) = default;

private:
    float m_duckLevel;
    bool m_muteInsteadOfDuck;
    double m_fadeDuration;
};

// Any thread; neither call blocks or fails, and they take effect in call order.
class AudioDucking
{
public:
    virtual ~AudioDucking() = default;
    virtual void startDucking(const AudioDuckingConfiguration& configuration) = 0;
    virtual void stopDucking() = 0;
};

} // namespace AudioRecordingKit
