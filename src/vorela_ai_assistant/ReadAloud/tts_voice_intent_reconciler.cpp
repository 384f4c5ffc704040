#include "ReadAloud/tts_voice_intent_reconciler.h"

#include "VoiceKit/voice_representable.h"

namespace vorela::readaloud {

namespace {

qint64 engineRaw(speech::TTSEngine engine)
{
    return engine == speech::TTSEngine::localML ? 1 : 0;
}

// A system voice needs no on-device model; the free list is not consulted here.
bool isSystemVoice(const QString& voiceId, const playback::VoiceRef& intent)
{
    return voiceId.startsWith(voicekit::systemVoicePrefix())
        || (intent && intent->provider().toLower() == voicekit::systemVoiceProvider());
}

} // namespace

TTSVoiceIntentReconciler::TTSVoiceIntentReconciler(Dependencies dependencies)
    : TTSVoiceIntentReconciler(std::move(dependencies),
                               fdn::Logger(QStringLiteral("TextToSpeechFlowIntegration.TTSVoiceIntentReconciler")))
{
}

TTSVoiceIntentReconciler::TTSVoiceIntentReconciler(Dependencies dependencies, fdn::Logger log)
    : m_deps(std::move(dependencies))
    , m_log(std::move(log))
{
}

QCoro::Task<void> TTSVoiceIntentReconciler::reconcile(speech::TTSEngine targetEngine, bool verifyPersistedEngine)
{
    std::optional<fdn::AnyTask> previous;
    if (m_tail)
        previous = fdn::AnyTask(*m_tail);
    auto body = [self = shared_from_this(), previous, targetEngine, verifyPersistedEngine]() -> QCoro::Task<void> {
        if (previous)
            co_await previous->finished();
        try {
            co_await self->run(targetEngine, verifyPersistedEngine);
        } catch (const fdn::CancellationError&) {
            throw;
        } catch (...) {
            // A run reports nothing to its caller.
        }
    };
    fdn::TaskHandle<void> task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    m_tail = task;
    co_await task.finished();
}

QCoro::Task<void> TTSVoiceIntentReconciler::run(speech::TTSEngine targetEngine, bool verifyPersistedEngine)
{
    const QString voiceId = m_deps.voiceId();
    if (voiceId.isEmpty())
        co_return;
    const TargetVoice target = co_await resolveTargetVoice(voiceId, targetEngine);
    // The user may have chosen again while the decision waited for the store.
    if (m_deps.voiceId() != voiceId)
        co_return;
    if (verifyPersistedEngine && m_deps.ttsEngineRaw() != engineRaw(targetEngine))
        co_return;
    apply(target, voiceId);
}

QCoro::Task<TTSVoiceIntentReconciler::TargetVoice> TTSVoiceIntentReconciler::resolveTargetVoice(
    QString voiceId, speech::TTSEngine engine)
{
    co_await m_deps.onceAllDomainsRead();
    playback::VoiceRef intent;
    try {
        intent = m_deps.lookupVoice(voiceId);
    } catch (...) {
        intent = nullptr;
    }
    if (!intent) {
        const std::shared_ptr<AudioServiceProtocol> audio = m_deps.audio();
        if (playback::VoiceRef current = audio ? audio->currentVoice() : nullptr; current && current->id() == voiceId)
            intent = current;
    }
    const TargetVoice keepIntent{false, intent};
    if (engine != speech::TTSEngine::localML)
        co_return keepIntent;
    if (m_deps.hasOnDeviceCatalogEntry(voiceId))
        co_return keepIntent;
    if (intent && m_deps.hasOnDeviceVoice(*intent))
        co_return keepIntent;
    if (isSystemVoice(voiceId, intent))
        co_return keepIntent;
    playback::VoiceRef substitute = co_await m_deps.onDeviceSubstitute(voiceId, intent);
    if (substitute && substitute->id() != voiceId)
        co_return TargetVoice{true, substitute};
    co_return keepIntent;
}

void TTSVoiceIntentReconciler::apply(const TargetVoice& target, const QString& voiceId)
{
    const std::shared_ptr<AudioServiceProtocol> audio = m_deps.audio();
    if (!audio)
        return;
    const playback::VoiceRef current = audio->currentVoice();
    if (target.substitute) {
        if (current && current->id() == target.voice->id())
            return;
        if (audio->synthesisMode() == playback::SynthesisMode::localInference)
            audio->setVoice(target.voice);
        else
            audio->setVoice(target.voice, playback::SynthesisMode::localInference);
        m_log.debug(QStringLiteral("Substituted ") + target.voice->id() + QStringLiteral(" for ") + voiceId
                    + QStringLiteral(" on-device (playback only)"));
        return;
    }
    if (current && current->id() == voiceId)
        return;
    playback::VoiceRef voice = target.voice;
    if (!voice && m_deps.minimalVoice)
        voice = m_deps.minimalVoice(voiceId);
    if (!voice)
        return;
    audio->setVoice(voice);
    m_log.debug(QStringLiteral("Applied persisted voice ") + voiceId);
}

} // namespace vorela::readaloud
