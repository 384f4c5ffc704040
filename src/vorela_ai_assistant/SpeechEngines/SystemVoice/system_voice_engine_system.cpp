// The engine's production environment, apart so that tests link no sound server or recognizer.
#include "SpeechEngines/SystemVoice/system_voice_engine.h"

#include "Platform/LanguageRecognition/language_recognition.h"

namespace vorela::speech {

namespace {

// Reliable means a probability above 0.8.
std::optional<QString> recognizedLanguage(const QString& text)
{
    const auto hypothesis = LanguageRecognition::dominantLanguage(text);
    if (!hypothesis || hypothesis->probability <= 0.8)
        return std::nullopt;
    return hypothesis->code;
}

} // namespace

SystemVoiceEngineEnvironment systemVoiceEngineEnvironment()
{
    SystemVoiceEngineEnvironment environment;
    environment.source = makeEspeakSynthesisSource();
    environment.output = [] { return std::shared_ptr<Platform::AudioOutput>(Platform::makePulseAudioOutput()); };
    environment.detectLanguage = recognizedLanguage;
    return environment;
}

} // namespace vorela::speech
