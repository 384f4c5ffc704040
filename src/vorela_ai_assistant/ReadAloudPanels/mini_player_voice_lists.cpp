#include "ReadAloudPanels/mini_player_voice_lists.h"

#include <QSet>

namespace vorela::readaloud {

MiniPlayerVoiceLists MiniPlayerVoiceLists::from(voicekit::VoiceList featured, const voicekit::VoiceList& all,
                                                voicekit::VoiceList free)
{
    QSet<QString> featuredIds;
    for (const voicekit::VoiceRef& voice : std::as_const(featured))
        if (voice)
            featuredIds.insert(voice->id());
    voicekit::VoiceList others;
    for (const voicekit::VoiceRef& voice : all)
        if (voice && !featuredIds.contains(voice->id()))
            others.append(voice);
    return {std::move(featured), std::move(others), std::move(free)};
}

voicekit::VoiceRef MiniPlayerVoiceLists::voice(const QString& id) const
{
    for (const voicekit::VoiceList* list : {&featuredVoices, &defaultVoices, &freeVoices})
        for (const voicekit::VoiceRef& candidate : *list)
            if (candidate && candidate->id() == id)
                return candidate;
    return nullptr;
}

voicekit::VoiceList MiniPlayerVoiceLists::avatarVoices(const std::vector<MenuBarVoiceMenuSection>& sections) const
{
    voicekit::VoiceList out;
    QSet<QString> seen;
    for (const MenuBarVoiceMenuSection& section : sections)
        for (const MenuBarVoiceMenuItem& item : section.items) {
            if (!item.showsAvatar || seen.contains(item.id))
                continue;
            seen.insert(item.id);
            if (voicekit::VoiceRef found = voice(item.id))
                out.append(found);
        }
    return out;
}

} // namespace vorela::readaloud
