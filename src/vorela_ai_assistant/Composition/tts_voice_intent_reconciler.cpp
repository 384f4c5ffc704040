#include "Composition/tts_voice_intent_reconciler.h"

#include "Composition/voice_store_registrations.h"
#include "Authentication/current_user_observing_service.h"
#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"
#include "SpeechEngines/SystemVoice/simple_voice.h"
#include "VoiceStore/universal_voice_store.h"

namespace vorela {

TTSVoiceIntentReconciler::TTSVoiceIntentReconciler(Dependencies dependencies) : m_dependencies(std::move(dependencies))
{
}

std::shared_ptr<TTSVoiceIntentReconciler> TTSVoiceIntentReconciler::inContainer(fdn::ServiceContainer& container)
{
    Dependencies d;
    d.settings = [&container]() -> std::shared_ptr<PlaybackUserSettings> {
        const auto users = container.resolve(currentUserObserverKey);
        const auto preferences = users ? users->preferencesInteractor() : nullptr;
        return preferences ? preferences->playback() : nullptr;
    };
    d.storedVoice = [&container](QString id) -> QCoro::Task<playback::VoiceRef> {
        const auto store = container.resolve(voiceStoreKey);
        co_await store->onceAllDomainsRead();
        try {
            co_return store->voice(id);
        } catch (const std::exception&) {
            // Not in the store's lists (or a list that could not be read): not known.
            co_return playback::VoiceRef();
        }
    };
    d.currentVoice = [&container] { return container.resolve(playback::audioServiceKey)->currentVoice(); };
    d.setVoice = [&container](playback::VoiceRef voice) {
        container.resolve(playback::audioServiceKey)->setVoice(std::move(voice));
    };
    return std::make_shared<TTSVoiceIntentReconciler>(std::move(d));
}

QCoro::Task<void> TTSVoiceIntentReconciler::reconcile(speech::TTSEngine targetEngine, bool verifyPersistedEngine)
{
    const std::shared_ptr<PlaybackUserSettings> settings = m_dependencies.settings();
    if (!settings)
        co_return;
    const QString voiceId = settings->voiceId->value();
    if (voiceId.isEmpty())
        co_return;
    playback::VoiceRef intent = co_await m_dependencies.storedVoice(voiceId);
    // The user chose again, or the engine changed, while the store was read: a later run decides.
    if (settings->voiceId->value() != voiceId)
        co_return;
    const qint64 engineRaw = targetEngine == speech::TTSEngine::localML ? 1 : 0;
    if (verifyPersistedEngine && settings->ttsEngineRaw->value() != engineRaw)
        co_return;
    const playback::VoiceRef current = m_dependencies.currentVoice();
    if (current && current->voiceID() == voiceId)
        co_return;
    if (!intent)
        intent = std::make_shared<speech::SimpleVoice>(speech::simpleVoiceForIdentifier(voiceId, {}));
    m_dependencies.setVoice(intent);
    m_log.debug(QStringLiteral("Applied persisted voice ") + voiceId);
}

} // namespace vorela
