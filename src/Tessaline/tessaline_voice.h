// A voice: its identifier, synthesizer and vocoder model files with their engines, the
// post-processing of its audio and an optional speaker index.
#pragma once

#include "Tessaline/audio_effects.h"
#include "Tessaline/model_source.h"

#include <QString>

#include <optional>
#include <vector>

namespace Tessaline {

enum class SynthesizerEngine { vits, vitsONNX, vitsAcoustic };
QString rawValue(SynthesizerEngine engine);
std::optional<SynthesizerEngine> synthesizerEngineFromRawValue(const QString& raw);

enum class VocoderEngine { identity, vitsVocoder };
QString rawValue(VocoderEngine engine);
std::optional<VocoderEngine> vocoderEngineFromRawValue(const QString& raw);

struct SynthesizerModel
{
    MLModelSource source;
    SynthesizerEngine engine;
    friend bool operator==(const SynthesizerModel&, const SynthesizerModel&) = default;
};

struct VocoderModel
{
    MLModelSource source;
    VocoderEngine engine;
    friend bool operator==(const VocoderModel&, const VocoderModel&) = default;
};

struct AudioProcessingMetadata
{
    // An absent chain means the VITS preset.
    explicit AudioProcessingMetadata(std::optional<qint64> resampleRate = std::nullopt,
                                     std::optional<AudioEffectsChain> effectsChain = std::nullopt);
    static AudioProcessingMetadata vitsOptimized(std::optional<qint64> resampleRate);
    static AudioProcessingMetadata traditional(std::optional<qint64> resampleRate);
    static AudioProcessingMetadata custom(std::optional<qint64> resampleRate, AudioEffectsChain effectsChain);

    // Output rate in Hz; absent keeps the model rate 22050.
    std::optional<qint64> resampleRate;
    AudioEffectsChain effectsChain;
};

class Voice
{
public:
    // Both lists must hold at least one model: an empty list stops the program.
    Voice(QString id, const std::vector<MLModelSource>& synthesizerSources, SynthesizerEngine synthesizerEngine,
          const std::vector<MLModelSource>& vocoderSources, VocoderEngine vocoderEngine,
          AudioProcessingMetadata audioProcessing, std::optional<qint32> speakerId);
    Voice(QString id, std::vector<SynthesizerModel> synthesizers, std::vector<VocoderModel> vocoders,
          AudioProcessingMetadata audioProcessing, std::optional<qint32> speakerId);
    Voice(QString id, MLModelSource synthesizerSource, SynthesizerEngine synthesizerEngine, MLModelSource vocoderSource,
          VocoderEngine vocoderEngine, AudioProcessingMetadata audioProcessing, std::optional<qint32> speakerId);

    const QString& identifier() const { return m_identifier; }
    const AudioProcessingMetadata& audioProcessing() const { return m_audioProcessing; }
    std::optional<qint32> speakerId() const { return m_speakerId; }
    const std::vector<SynthesizerModel>& synthesizers() const { return m_synthesizers; }
    const std::vector<VocoderModel>& vocoders() const { return m_vocoders; }
    const QString& hashIdentity() const { return m_hashIdentity; }

    const SynthesizerModel& primarySynthesizer() const { return m_synthesizers.front(); }
    const VocoderModel& primaryVocoder() const { return m_vocoders.front(); }
    // The first model, in list order, whose file is in the models folder; read from disk each time.
    std::optional<SynthesizerModel> lastDownloadedSynthesizer() const;
    std::optional<VocoderModel> lastDownloadedVocoder() const;

    friend bool operator==(const Voice& a, const Voice& b)
    {
        return a.m_identifier == b.m_identifier && a.m_hashIdentity == b.m_hashIdentity;
    }

private:
    QString m_identifier;
    AudioProcessingMetadata m_audioProcessing;
    std::optional<qint32> m_speakerId;
    std::vector<SynthesizerModel> m_synthesizers;
    std::vector<VocoderModel> m_vocoders;
    QString m_hashIdentity;
};

} // namespace Tessaline
