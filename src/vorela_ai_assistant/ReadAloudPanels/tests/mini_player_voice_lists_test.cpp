#include "ReadAloudPanels/mini_player_voice_lists.h"

#include "Playback/testing/playback_fakes.h"

#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

using playback::testing::PlaybackTestVoice;

voicekit::VoiceRef voice(const char* id, const char* provider = "cloud")
{
    return std::make_shared<PlaybackTestVoice>(QString::fromLatin1(id), QString::fromLatin1(provider));
}

QStringList ids(const voicekit::VoiceList& voices)
{
    QStringList out;
    for (const auto& v : voices)
        out << v->id() + QLatin1Char('/') + v->provider();
    return out;
}

TEST(MiniPlayerVoiceLists, AFeaturedVoiceLeavesTheDefaultListAndTheFirstOccurrenceWins)
{
    const auto lists = MiniPlayerVoiceLists::from({voice("ava", "featured")},
                                                  {voice("ben"), voice("ava", "all"), voice("cleo")},
                                                  {voice("ben", "free"), voice("dora", "free")});
    EXPECT_EQ(ids(lists.defaultVoices), (QStringList{"ben/cloud", "cleo/cloud"}));

    const std::vector<MenuBarVoiceMenuSection> sections{
        {MenuBarVoiceMenuSection::Kind::selected, QString(), {{"ben", "Ben", "", true}}},
        {MenuBarVoiceMenuSection::Kind::featured, QString(), {{"ava", "Ava", "", true}, {"ben", "Ben", "", true}}},
        {MenuBarVoiceMenuSection::Kind::language,
         QStringLiteral("English"),
         {{"cleo", "Cleo", "", false}, {"dora", "Dora", "", true}, {"gone", "Gone", "", true}}},
    };
    EXPECT_EQ(ids(lists.avatarVoices(sections)), (QStringList{"ben/cloud", "ava/featured", "dora/free"}));
    EXPECT_TRUE(
        lists.avatarVoices({{MenuBarVoiceMenuSection::Kind::language, QString(), {{"cleo", "Cleo", "", false}}}})
            .isEmpty());
}

} // namespace
} // namespace vorela::readaloud
