#pragma once

// The voice intent reconciler in the service container: one shared reconciler over the signed-in
// user's playback settings, the playback service, the voice store and the on-device voice
// catalogue, each resolved when a run needs it. Made on first resolve on the main thread.

#include "Foundation/container.h"

#include "Playback/playback_types.h"

#include <memory>

namespace vorela::readaloud {
class TTSVoiceIntentReconciler;
}

namespace vorela {

std::shared_ptr<readaloud::TTSVoiceIntentReconciler> makeVoiceIntentReconciler(fdn::ServiceContainer& container);

// The voice a bare identifier names: a system voice with the language of the installed voice
// (en_US when none has that identifier), else a voice of our own service in en_US.
playback::VoiceRef voiceForIdentifier(const QString& identifier);

inline const fdn::Key<readaloud::TTSVoiceIntentReconciler> ttsVoiceIntentReconcilerKey{
    QStringLiteral("ttsVoiceIntentReconciler"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeVoiceIntentReconciler};

} // namespace vorela
