#pragma once
// Whether the on-device engine can play a voice, and which voice it plays instead when it cannot:
// the voice's on-device twin, a built-in fallback, a voice of the same locale or language (and
// gender), and last a system voice of that locale or language. Pure rules over the three voice
// lists and the on-device voice catalogue; main thread.

#include "ReadAloudAdapters/text_to_speech_voice_lists.h"

namespace vorela {

struct OnDeviceVoiceSubstitution
{
    using Catalog = speech::MLVoiceCatalogMap;
    static const Catalog& onDeviceCatalog() { return speech::MLVoiceCatalog::voicesByID(); }

    static bool isPlayableOnDevice(const QString& voiceId, const voicekit::VoiceRef& currentVoice,
                                   const TextToSpeechVoiceLists& lists, const Catalog& catalog = onDeviceCatalog());
    // None when the voice plays on the device or no stand-in is found.
    static std::optional<QString> onDeviceSubstituteId(const QString& voiceId, const voicekit::VoiceRef& currentVoice,
                                                       const TextToSpeechVoiceLists& lists,
                                                       const Catalog& catalog = onDeviceCatalog());
    static voicekit::VoiceRef onDeviceSubstitute(const QString& voiceId, const voicekit::VoiceRef& currentVoice,
                                                 const TextToSpeechVoiceLists& lists,
                                                 const Catalog& catalog = onDeviceCatalog());

    // The voice the on-device engine plays for `voiceId`: null when it plays that voice itself
    // (the intent voice standing for the current one) or finds no other.
    static voicekit::VoiceRef standIn(const QString& voiceId, const voicekit::VoiceRef& intentVoice,
                                      const TextToSpeechVoiceLists& lists, const Catalog& catalog = onDeviceCatalog());

    // The first voice of the lists whose id or voice key is `text`.
    static voicekit::VoiceRef voice(const QString& text, const TextToSpeechVoiceLists& lists);
    // The first on-device catalogue voice (not free, not a system voice) named by `voiceId` or
    // sharing the reference voice's key, or its name, provider and locale.
    static voicekit::VoiceRef onDeviceTwin(const voicekit::VoiceRef& reference, const QString& voiceId,
                                           const voicekit::VoiceList& allVoices, const QSet<QString>& freeIds,
                                           const Catalog& catalog = onDeviceCatalog());
    static voicekit::VoiceRef firstOnDeviceVoice(const QStringList& ids, const voicekit::VoiceList& allVoices,
                                                 const QSet<QString>& freeIds,
                                                 const Catalog& catalog = onDeviceCatalog());
    static voicekit::VoiceRef systemVoiceMatching(const voicekit::VoiceRepresentable& reference,
                                                  const voicekit::VoiceList& allVoices, const QSet<QString>& freeIds,
                                                  bool exactLocale);
};

} // namespace vorela
