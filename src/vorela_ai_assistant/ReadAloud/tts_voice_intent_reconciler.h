// Keeps playback on the user's chosen voice, or on an on-device stand-in while the on-device
// engine cannot speak it. The stored voice id is the user's intent and is never written here: a
// stand-in is for playback only. Runs are queued one after the other. Main thread only.
#pragma once

#include "ReadAloud/headless_interactor.h"

#include "Foundation/log.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorela::readaloud {

class TTSVoiceIntentReconciler final : public TTSVoiceIntentReconciling,
                                       public std::enable_shared_from_this<TTSVoiceIntentReconciler>
{
public:
    // What a run reads and asks; each is called at the moment of use.
    struct Dependencies
    {
        // The signed-in user's playback settings.
        std::function<QString()> voiceId = [] { return QString(); };
        std::function<qint64()> ttsEngineRaw = [] { return qint64(0); };
        std::function<std::shared_ptr<AudioServiceProtocol>()> audio;
        // Returns once the voice store has read its lists.
        std::function<QCoro::Task<void>()> onceAllDomainsRead = []() -> QCoro::Task<void> { co_return; };
        // The store's voice of that id in its default, then free lists; null when none.
        std::function<playback::VoiceRef(const QString&)> lookupVoice = [](const QString&) {
            return playback::VoiceRef();
        };
        // The on-device catalogue has an entry under exactly that id.
        std::function<bool(const QString&)> hasOnDeviceCatalogEntry = [](const QString&) { return false; };
        // The on-device engine has a voice for this one.
        std::function<bool(const voicekit::VoiceRepresentable&)> hasOnDeviceVoice =
            [](const voicekit::VoiceRepresentable&) { return false; };
        // The on-device stand-in for a voice it cannot speak (id, intent voice or null); null
        // when the voice plays on the device or no stand-in is found.
        std::function<QCoro::Task<playback::VoiceRef>(QString, playback::VoiceRef)> onDeviceSubstitute =
            [](QString, playback::VoiceRef) -> QCoro::Task<playback::VoiceRef> { co_return playback::VoiceRef(); };
        // A voice known by its identifier alone.
        std::function<playback::VoiceRef(const QString&)> minimalVoice;
    };

    // Held by a shared pointer: a queued run keeps the reconciler until it has finished.
    explicit TTSVoiceIntentReconciler(Dependencies dependencies);
    TTSVoiceIntentReconciler(Dependencies dependencies, fdn::Logger log);

    // Queues one run behind the previous one and returns when it has finished. Never throws.
    QCoro::Task<void> reconcile(speech::TTSEngine targetEngine, bool verifyPersistedEngine) override;

    // The task of the most recently queued run; empty before the first.
    const std::optional<fdn::TaskHandle<void>>& tail() const { return m_tail; }

private:
    struct TargetVoice
    {
        bool substitute = false;
        // The voice to play; for the user's own voice null when only its identifier is known.
        playback::VoiceRef voice;
    };

    QCoro::Task<void> run(speech::TTSEngine targetEngine, bool verifyPersistedEngine);
    QCoro::Task<TargetVoice> resolveTargetVoice(QString voiceId, speech::TTSEngine engine);
    void apply(const TargetVoice& target, const QString& voiceId);

    Dependencies m_deps;
    fdn::Logger m_log;
    std::optional<fdn::TaskHandle<void>> m_tail;
};

} // namespace vorela::readaloud
