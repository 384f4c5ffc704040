#include "Tessaline/voice_model.h"

#include "Tessaline/framework_log.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace Tessaline {

namespace {

template<typename Model>
void initialize(const QString& identifier, const MLModelSource& source, ModelRole role, const ModelType<Model>& type,
                std::shared_ptr<Model>& slot, std::exception_ptr& loadError,
                const std::weak_ptr<TessalineTelemetryReporter>& weakReporter)
{
    if (slot)
        return;
    const QString path = source.localFilePath();
    if (!QFileInfo::exists(path))
        return;
    const bool synthesizer = role == ModelRole::synthesizer;
    if (auto reporter = weakReporter.lock())
        reporter->tessalineDidStartModelLoad(identifier, source, role, type.name);
    QElapsedTimer timer;
    timer.start();
    logDebug((synthesizer ? QStringLiteral("🎭 Initializing ") : QStringLiteral("🎵 Initializing ")) + type.name
             + (synthesizer ? QStringLiteral(" synthesizer from: ") : QStringLiteral(" vocoder from: "))
             + QFileInfo(path).fileName());
    try {
        auto model = type.make(path);
        if (!model)
            throw SpeechError(SpeechError::Kind::mlFilesNotReady);
        slot = std::move(model);
    } catch (...) {
        const auto error = std::current_exception();
        logError(QStringLiteral("❌ Failed to initialize ") + type.name
                 + (synthesizer ? QStringLiteral(" synthesizer: ") : QStringLiteral(" vocoder: "))
                 + localizedDescription(error));
        slot.reset();
        loadError = error;
        if (auto reporter = weakReporter.lock())
            reporter->tessalineDidFinishModelLoad(identifier, source, role, type.name,
                                                  ModelOperationResult::failure(error), timer.nsecsElapsed() / 1e9);
        return;
    }
    logDebug(QStringLiteral("✅ Successfully initialized ") + type.name
             + (synthesizer ? QStringLiteral(" synthesizer") : QStringLiteral(" vocoder")));
    loadError = nullptr;
    if (auto reporter = weakReporter.lock())
        reporter->tessalineDidFinishModelLoad(identifier, source, role, type.name, ModelOperationResult::success(),
                                              timer.nsecsElapsed() / 1e9);
}

} // namespace

VoiceModel::VoiceModel(MLModelSource synthesizerSource, MLModelSource vocoderSource, SynthesizerType synthesizerType,
                       VocoderType vocoderType, std::weak_ptr<TessalineTelemetryReporter> telemetryReporter)
    : m_identifier(joinedSourceHashes({synthesizerSource, vocoderSource}))
    , m_synthesizerSource(std::move(synthesizerSource))
    , m_vocoderSource(std::move(vocoderSource))
    , m_synthesizerType(std::move(synthesizerType))
    , m_vocoderType(std::move(vocoderType))
    , m_telemetryReporter(std::move(telemetryReporter))
{
}

void VoiceModel::initializeSynthesizer()
{
    initialize(m_identifier, m_synthesizerSource, ModelRole::synthesizer, m_synthesizerType, m_synthesizer,
               m_synthesizerLoadError, m_telemetryReporter);
}

void VoiceModel::initializeVocoder()
{
    initialize(m_identifier, m_vocoderSource, ModelRole::vocoder, m_vocoderType, m_vocoder, m_vocoderLoadError,
               m_telemetryReporter);
}

void VoiceModel::releaseResources()
{
    logDebug(QStringLiteral("🗑️ Releasing resources for voice model: ") + m_identifier);
    if (auto reporter = m_telemetryReporter.lock())
        reporter->tessalineDidUnloadModel(m_identifier);
    m_synthesizer.reset();
    m_vocoder.reset();
}

} // namespace Tessaline
