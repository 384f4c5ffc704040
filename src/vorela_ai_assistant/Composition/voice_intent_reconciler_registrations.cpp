#include "Composition/voice_intent_reconciler_registrations.h"

#include "Composition/voice_store_registrations.h"

#include "Settings/current_user_observing_service.h"
#include "Playback/audio_service.h"
#include "ReadAloud/tts_voice_intent_reconciler.h"
#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"
#include "SpeechEngines/OnDevice/local_inference_engine.h"
#include "SpeechEngines/OnDevice/ml_voice_catalog.h"
#include "SpeechEngines/SystemVoice/simple_voice.h"
#include "ReadAloudAdapters/on_device_voice_substitution.h"
#include "VoiceStore/free_voices_provider.h"
#include "VoiceStore/universal_voice_store.h"

namespace vorela {

playback::VoiceRef voiceForIdentifier(const QString& identifier)
{
    QList<speech::SystemVoiceInfo> installed;
    if (identifier.startsWith(speech::systemVoicePrefix())) {
        static const std::shared_ptr<const voices::SystemVoices> system = voices::makeEspeakSystemVoices();
        if (const auto record = system->voiceForIdentifier(identifier))
            installed.append({record->identifier, record->name, {record->language.toLower()}, {0}});
    }
    return std::make_shared<speech::SimpleVoice>(speech::simpleVoiceForIdentifier(identifier, installed));
}

std::shared_ptr<readaloud::TTSVoiceIntentReconciler> makeVoiceIntentReconciler(fdn::ServiceContainer& container)
{
    auto* services = &container;
    auto playbackSettings = [services]() -> std::shared_ptr<PlaybackUserSettings> {
        auto preferences = services->resolve(currentUserObserverKey)->preferencesInteractor();
        return preferences ? preferences->playback() : nullptr;
    };
    readaloud::TTSVoiceIntentReconciler::Dependencies d;
    d.voiceId = [playbackSettings] {
        auto settings = playbackSettings();
        return settings ? settings->voiceId->value() : QString();
    };
    d.ttsEngineRaw = [playbackSettings] {
        auto settings = playbackSettings();
        return settings ? settings->ttsEngineRaw->value() : qint64(0);
    };
    d.audio = [services] { return services->resolve(playback::audioServiceKey); };
    d.onceAllDomainsRead = [services]() -> QCoro::Task<void> {
        co_await services->resolve(voiceStoreKey)->onceAllDomainsRead();
    };
    d.lookupVoice = [services](const QString& id) -> playback::VoiceRef {
        return services->resolve(voiceStoreKey)->voice(id);
    };
    d.hasOnDeviceCatalogEntry = [](const QString& id) {
        return speech::LocalInferenceEngine::catalogEntry(id, speech::MLVoiceCatalog::voicesByID()).has_value();
    };
    d.hasOnDeviceVoice = [](const voicekit::VoiceRepresentable& voice) {
        return speech::LocalInferenceEngine::tessalineVoice(voice, speech::MLVoiceCatalog::voicesByID()).has_value();
    };
    d.onDeviceSubstitute = [services](QString voiceId, playback::VoiceRef intent) -> QCoro::Task<playback::VoiceRef> {
        const TextToSpeechVoiceLists lists = co_await TextToSpeechVoiceLists::fromStore(
            services->resolve(voiceStoreKey));
        co_return OnDeviceVoiceSubstitution::standIn(voiceId, intent, lists);
    };
    d.minimalVoice = voiceForIdentifier;
    return std::make_shared<readaloud::TTSVoiceIntentReconciler>(std::move(d));
}

} // namespace vorela
