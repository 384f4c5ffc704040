#include "Tessaline/tessaline_voice.h"

#include <QFileInfo>

namespace Tessaline {

QString rawValue(SynthesizerEngine engine)
{
    switch (engine) {
    case SynthesizerEngine::vits:
        return QStringLiteral("vits");
    case SynthesizerEngine::vitsONNX:
        return QStringLiteral("vitsONNX");
    case SynthesizerEngine::vitsAcoustic:
        return QStringLiteral("vitsAcoustic");
    }
    return {};
}

std::optional<SynthesizerEngine> synthesizerEngineFromRawValue(const QString& raw)
{
    for (const auto engine : {SynthesizerEngine::vits, SynthesizerEngine::vitsONNX, SynthesizerEngine::vitsAcoustic}) {
        if (rawValue(engine) == raw)
            return engine;
    }
    return std::nullopt;
}

QString rawValue(VocoderEngine engine)
{
    return engine == VocoderEngine::identity ? QStringLiteral("identity") : QStringLiteral("vitsVocoder");
}

std::optional<VocoderEngine> vocoderEngineFromRawValue(const QString& raw)
{
    for (const auto engine : {VocoderEngine::identity, VocoderEngine::vitsVocoder}) {
        if (rawValue(engine) == raw)
            return engine;
    }
    return std::nullopt;
}

AudioProcessingMetadata::AudioProcessingMetadata(std::optional<qint64> rate, std::optional<AudioEffectsChain> chain)
    : resampleRate(rate)
    , effectsChain(chain ? std::move(*chain) : AudioEffectsChain::vitsPreset())
{
}

AudioProcessingMetadata AudioProcessingMetadata::vitsOptimized(std::optional<qint64> rate)
{
    return AudioProcessingMetadata(rate, AudioEffectsChain::vitsPreset());
}

AudioProcessingMetadata AudioProcessingMetadata::traditional(std::optional<qint64> rate)
{
    return AudioProcessingMetadata(rate, AudioEffectsChain::traditionalPreset());
}

AudioProcessingMetadata AudioProcessingMetadata::custom(std::optional<qint64> rate, AudioEffectsChain chain)
{
    return AudioProcessingMetadata(rate, std::move(chain));
}

namespace {

template<typename Model>
std::vector<Model> pair(const std::vector<MLModelSource>& sources, decltype(Model::engine) engine)
{
    std::vector<Model> models;
    for (const auto& source : sources)
        models.push_back(Model{source, engine});
    return models;
}

template<typename Model>
std::optional<Model> firstOnDisk(const std::vector<Model>& models)
{
    for (const auto& model : models) {
        if (QFileInfo::exists(model.source.localFilePath()))
            return model;
    }
    return std::nullopt;
}

} // namespace

Voice::Voice(QString id, const std::vector<MLModelSource>& synthesizerSources, SynthesizerEngine synthesizerEngine,
             const std::vector<MLModelSource>& vocoderSources, VocoderEngine vocoderEngine,
             AudioProcessingMetadata audioProcessing, std::optional<qint32> speakerId)
    : Voice(std::move(id), pair<SynthesizerModel>(synthesizerSources, synthesizerEngine),
            pair<VocoderModel>(vocoderSources, vocoderEngine), std::move(audioProcessing), speakerId)
{
}

Voice::Voice(QString id, std::vector<SynthesizerModel> synthesizers, std::vector<VocoderModel> vocoders,
             AudioProcessingMetadata audioProcessing, std::optional<qint32> speakerId)
    : m_identifier(std::move(id))
    , m_audioProcessing(std::move(audioProcessing))
    , m_speakerId(speakerId)
    , m_synthesizers(std::move(synthesizers))
    , m_vocoders(std::move(vocoders))
{
    // Every later use relies on a primary model of each role.
    if (m_synthesizers.empty() || m_vocoders.empty())
        qFatal("Tessaline::Voice needs at least one synthesizer and one vocoder");
    m_hashIdentity = joinedSourceHashes({m_synthesizers.front().source, m_vocoders.front().source});
}

Voice::Voice(QString id, MLModelSource synthesizerSource, SynthesizerEngine synthesizerEngine,
             MLModelSource vocoderSource, VocoderEngine vocoderEngine, AudioProcessingMetadata audioProcessing,
             std::optional<qint32> speakerId)
    : Voice(std::move(id), std::vector{SynthesizerModel{std::move(synthesizerSource), synthesizerEngine}},
            std::vector{VocoderModel{std::move(vocoderSource), vocoderEngine}}, std::move(audioProcessing), speakerId)
{
}

std::optional<SynthesizerModel> Voice::lastDownloadedSynthesizer() const
{
    return firstOnDisk(m_synthesizers);
}

std::optional<VocoderModel> Voice::lastDownloadedVocoder() const
{
    return firstOnDisk(m_vocoders);
}

} // namespace Tessaline
