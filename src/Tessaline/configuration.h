// What the whole framework shares: the process-wide configuration, the audio presets and the
// telemetry reporter protocol.
#pragma once

#include "Tessaline/model_source.h"
#include "Tessaline/speech_types.h"
#include "Tessaline/tessaline_voice.h"

#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace Tessaline {

enum class SynthesisStrategy { alwaysOnDevice, alwaysRemote, automatic };
QString rawValue(SynthesisStrategy strategy);
std::optional<SynthesisStrategy> synthesisStrategyFromRawValue(const QString& raw);
std::vector<SynthesisStrategy> allSynthesisStrategies();

// The framework's settings; synthesis reads them while it runs, from other threads.
class Configuration
{
public:
    SynthesisStrategy synthesisStrategy() const;
    void setSynthesisStrategy(SynthesisStrategy strategy);
    bool sentenceSplittingEnabled() const;
    void setSentenceSplittingEnabled(bool enabled);
    // The largest number of characters in one synthesis chunk; absent: chosen from memory.
    std::optional<qint64> maxPhonemesCount() const;
    void setMaxPhonemesCount(std::optional<qint64> count);

private:
    mutable std::mutex m_mutex;
    SynthesisStrategy m_synthesisStrategy = SynthesisStrategy::automatic;
    bool m_sentenceSplittingEnabled = true;
    std::optional<qint64> m_maxPhonemesCount;
};

enum class AudioPreset { vitsOptimized, traditional };
QString rawValue(AudioPreset preset);
std::optional<AudioPreset> audioPresetFromRawValue(const QString& raw);
std::vector<AudioPreset> allAudioPresets();
inline QString displayName(AudioPreset preset)
{
    return rawValue(preset);
}
QString description(AudioPreset preset);
AudioProcessingMetadata toAudioProcessingMetadata(AudioPreset preset, std::optional<qint64> resampleRate);

// The host's listener for downloads, loads, updates and repairs. The framework holds it weakly
// and calls it on the reporting component's thread. The last five have empty defaults.
class TessalineTelemetryReporter
{
public:
    virtual ~TessalineTelemetryReporter() = default;

    virtual void tessalineDidStartModelDownload(const QString& voiceId, const MLModelSource& modelSource,
                                                ModelRole modelRole) = 0;
    virtual void tessalineDidFinishModelDownload(const QString& voiceId, const MLModelSource& modelSource,
                                                 ModelRole modelRole, const ModelOperationResult& result,
                                                 double duration) = 0;
    virtual void tessalineDidStartModelLoad(const QString& voiceId, const MLModelSource& modelSource,
                                            ModelRole modelRole, const QString& engine) = 0;
    virtual void tessalineDidFinishModelLoad(const QString& voiceId, const MLModelSource& modelSource,
                                             ModelRole modelRole, const QString& engine,
                                             const ModelOperationResult& result, double duration) = 0;
    virtual void tessalineDidUnloadModel(const QString& voiceId) = 0;
    virtual void tessalineDidStartModelUpdate(const QString& voiceId, const MLModelSource& modelSource,
                                              ModelRole modelRole) = 0;
    virtual void tessalineDidFinishModelUpdate(const QString&, const MLModelSource&, ModelRole,
                                               const ModelOperationResult&, double)
    {
    }
    virtual void tessalineModelUnavailableForSynthesis(const QString&, const FileStatus&, ModelUnavailableReason) {}
    virtual void tessalineDidStartModelRepair(const QString&) {}
    virtual void tessalineDidFinishModelRepair(const QString&, const ModelOperationResult&) {}
    virtual void tessalineDidSkipModelRepair(const QString&, ModelRepairSkipReason) {}
};

} // namespace Tessaline
