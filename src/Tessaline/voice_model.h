// One synthesizer and one vocoder loaded from their files in the models folder, with what went
// wrong loading them. Takes no lock: its user keeps calls from overlapping.
#pragma once

#include "Tessaline/configuration.h"
#include "Tessaline/model_interfaces.h"
#include "Tessaline/model_source.h"

#include <exception>
#include <memory>

namespace Tessaline {

class VoiceModel
{
public:
    VoiceModel(MLModelSource synthesizerSource, MLModelSource vocoderSource, SynthesizerType synthesizerType,
               VocoderType vocoderType, std::weak_ptr<TessalineTelemetryReporter> telemetryReporter);

    // The two sources' content hashes joined by "|".
    const QString& identifier() const { return m_identifier; }
    const MLModelSource& synthesizerSource() const { return m_synthesizerSource; }
    const MLModelSource& vocoderSource() const { return m_vocoderSource; }
    const std::shared_ptr<Synthesizer>& synthesizer() const { return m_synthesizer; }
    const std::shared_ptr<Vocoder>& vocoder() const { return m_vocoder; }
    const std::exception_ptr& synthesizerLoadError() const { return m_synthesizerLoadError; }
    const std::exception_ptr& vocoderLoadError() const { return m_vocoderLoadError; }
    const SynthesizerType& synthesizerType() const { return m_synthesizerType; }
    const VocoderType& vocoderType() const { return m_vocoderType; }

    // Loads the model when it is not loaded and its file exists; records a failure, never throws.
    void initializeSynthesizer();
    void initializeVocoder();
    void releaseResources();

    friend bool operator==(const VoiceModel& a, const VoiceModel& b) { return a.m_identifier == b.m_identifier; }

private:
    QString m_identifier;
    MLModelSource m_synthesizerSource;
    MLModelSource m_vocoderSource;
    std::shared_ptr<Synthesizer> m_synthesizer;
    std::shared_ptr<Vocoder> m_vocoder;
    std::exception_ptr m_synthesizerLoadError;
    std::exception_ptr m_vocoderLoadError;
    SynthesizerType m_synthesizerType;
    VocoderType m_vocoderType;
    std::weak_ptr<TessalineTelemetryReporter> m_telemetryReporter;
};

} // namespace Tessaline
