#pragma once
// The three voice lists a voice picker shows (featured voices, the other catalogue voices, the
// free system voices) and what the listening page, the mini player and the tray menu ask of them:
// which voices the on-device engine can play, the built-in fallbacks, a voice's language and
// avatar preloading. The operations that read the lists run on the main thread.

#include "SpeechEngines/OnDevice/ml_voice_catalog.h"

#include "VoiceKit/voice_observable.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace AppUI {
class VoiceAvatarCache;
}

namespace vorela::voices {
class UniversalVoiceStore;
}

namespace vorela {

struct TextToSpeechVoiceLists
{
    voicekit::VoiceList featured;
    voicekit::VoiceList defaultVoices;
    voicekit::VoiceList free;

    // The observable's current lists, read once; a featured voice leaves the default list.
    static TextToSpeechVoiceLists make(const voicekit::VoiceObservable& observable);
    // The store's lists once it has read them, through a fresh observable of every voice that the
    // store registers and keeps current. Ends on the main thread.
    static QCoro::Task<TextToSpeechVoiceLists> fromStore(std::shared_ptr<voices::UniversalVoiceStore> store);
    // The lists in the order given, each id once (its first occurrence).
    static voicekit::VoiceList uniqueVoices(const QList<voicekit::VoiceList>& lists);
    // The free, system and on-device voices of the three lists.
    static QSet<QString> onDevicePlayableVoiceIds(
        const TextToSpeechVoiceLists& lists,
        const speech::MLVoiceCatalogMap& catalog = speech::MLVoiceCatalog::voicesByID());
    static bool isFreeOrSystemVoice(const QString& voiceId, const voicekit::VoiceRepresentable* voice,
                                    const QSet<QString>& freeIds);
    static QStringList fallbackVoiceIds(const voicekit::VoiceRepresentable* voice);
    // None for a voice of no stated gender.
    static std::optional<QString> preferredFallbackVoiceId(const voicekit::VoiceRepresentable& voice);
    // Lower case; "en_US" gives "en".
    static QString voiceLanguageCode(const voicekit::VoiceRepresentable& voice);
    // Starts loading the avatar of the first voice with that id in featured, default, free.
    static void preloadAvatar(const QString& voiceId, const TextToSpeechVoiceLists& lists,
                              AppUI::VoiceAvatarCache& cache);

    // featured, defaultVoices and free in this order, each id once.
    voicekit::VoiceList all() const { return uniqueVoices({featured, defaultVoices, free}); }
    // The first voice of that id across featured, default and free; null when none.
    voicekit::VoiceRef voice(const QString& id) const;
    QSet<QString> freeIds() const;
};

// The two built-in fallback voices.
QString maleFallbackVoiceId();
QString femaleFallbackVoiceId();

} // namespace vorela
