#pragma once
// The voice lists the mini player's menu offers, taken from the voice store's observable lists:
// the featured voices, every other voice, and the free voices; and the voices whose avatars the
// menu shows, for prefetching.

#include "ReadAloudPanels/mini_player_view_model.h"

#include "VoiceKit/voice_observable.h"

#include <vector>

namespace vorela::readaloud {

struct MiniPlayerVoiceLists
{
    voicekit::VoiceList featuredVoices;
    voicekit::VoiceList defaultVoices;
    voicekit::VoiceList freeVoices;

    // `all` without any voice whose id is a featured voice's, in order.
    static MiniPlayerVoiceLists from(voicekit::VoiceList featured, const voicekit::VoiceList& all,
                                     voicekit::VoiceList free);
    // The first voice of that id across featured, default and free; null when none.
    voicekit::VoiceRef voice(const QString& id) const;
    // The voices of the items that show an avatar, each id once, as its first occurrence in
    // featured, default and free; empty when no item shows one.
    voicekit::VoiceList avatarVoices(const std::vector<MenuBarVoiceMenuSection>& sections) const;
};

} // namespace vorela::readaloud
