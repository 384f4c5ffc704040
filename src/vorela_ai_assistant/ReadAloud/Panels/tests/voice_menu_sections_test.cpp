#include "ReadAloud/Panels/voice_menu_sections.h"

#include "VMSCore/voice_tag.h"
#include "VoiceKit/testing/test_voices.h"

#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

voicekit::VoiceRef voice(const char* id, const char* locale, QList<vms::VMSVoiceTag> tags = {})
{
    const QString voiceId = QString::fromLatin1(id);
    return std::make_shared<voicekit::testing::TestVoice>(voicekit::testing::TestVoiceValues{
        .id = voiceId,
        .name = voiceId.toUpper(),
        .provider = QStringLiteral("vorela"),
        .locale = vms::Locale(QString::fromLatin1(locale)),
        .tags = std::move(tags),
    });
}

// "kind:title:id,id" per section.
QStringList shape(const std::vector<MenuBarVoiceMenuSection>& sections)
{
    QStringList out;
    for (const MenuBarVoiceMenuSection& section : sections) {
        QStringList rows;
        for (const MenuBarVoiceMenuItem& item : section.items)
            rows << item.id;
        const char* kind = section.kind == MenuBarVoiceMenuSection::Kind::selected ? "selected"
            : section.kind == MenuBarVoiceMenuSection::Kind::featured              ? "featured"
                                                                                   : "language";
        out << QString::fromLatin1(kind) + QLatin1Char(':') + section.title + QLatin1Char(':')
                + rows.join(QLatin1Char(','));
    }
    return out;
}

class VoiceMenuSectionsTest : public ::testing::Test
{
protected:
    std::vector<MenuBarVoiceMenuSection> build(const QString& selected, std::optional<QSet<QString>> offline = {},
                                               std::optional<double> height = {}, QSet<QString> preferred = {"en"})
    {
        return makeVoiceMenuSections(featured, defaults, free, selected, offline, preferred, height,
                                     vms::Locale(QStringLiteral("en_US")));
    }

    const vms::VMSVoiceTag british{vms::VMSVoiceTag::Accent::british};
    voicekit::VoiceList featured{voice("ava", "en_US"), voice("fifi", "fr_FR")};
    voicekit::VoiceList defaults{voice("zed", "en_US"),  voice("ava", "en_GB"),
                                 voice("bob", "en_US"),  voice("gail", "en_US", {vms::VMSVoiceTag::Accent::british}),
                                 voice("hans", "de_DE"), voice("ines", "de_AT"),
                                 voice("amy", "en_AU")};
    voicekit::VoiceList free{voice("espeak-en", "en_US"), voice("espeak-de", "de_DE")};
};

TEST_F(VoiceMenuSectionsTest, TheVoiceInUseThenFeaturedThenItsLanguageAndAccent)
{
    const auto sections = build(QStringLiteral("bob"));
    // Free voices last; then by subtitle and name. The British-tagged and Australian voices
    // are of another accent.
    EXPECT_EQ(shape(sections), (QStringList{"selected::bob", "featured::ava,fifi", "language:English:zed,espeak-en"}));
    const MenuBarVoiceMenuItem& selected = sections.front().items.front();
    EXPECT_EQ(selected.name, QStringLiteral("BOB"));
    EXPECT_EQ(selected.subtitle, QStringLiteral("US")); // the catalogue's short region names
    EXPECT_TRUE(selected.showsAvatar);
    EXPECT_FALSE(sections.back().items.back().showsAvatar);

    // A featured voice in use is the selected row and leaves the featured section.
    EXPECT_EQ(shape(build(QStringLiteral("ava"))),
              (QStringList{"selected::ava", "featured::fifi", "language:English:bob,zed,espeak-en"}));
    // An accent tag wins over the locale's region.
    EXPECT_EQ(shape(build(QStringLiteral("gail"))), (QStringList{"selected::gail", "featured::ava,fifi"}));
    // German takes in Austria and the free German voice, sorted by region name.
    EXPECT_EQ(shape(build(QStringLiteral("hans"))),
              (QStringList{"selected::hans", "featured::ava,fifi", "language:German:ines,espeak-de"}));
}

TEST_F(VoiceMenuSectionsTest, WithoutAVoiceInUseThePreferredLanguageLeads)
{
    EXPECT_EQ(shape(build(QString(), {}, {}, {"de"})),
              (QStringList{"featured::ava,fifi", "language:German:ines,hans,espeak-de"}));
    // No preferred language among the voices: the first voice's.
    EXPECT_EQ(shape(build(QString(), {}, {}, {"ja"})),
              (QStringList{"featured::ava,fifi", "language:English:bob,zed,espeak-en"}));
    featured.clear();
    defaults.clear();
    free.clear();
    EXPECT_TRUE(build(QStringLiteral("bob")).empty());
}

TEST_F(VoiceMenuSectionsTest, OnlyOfflineVoicesAreOfferedWhileTheVoiceInUseStillChoosesTheLanguage)
{
    const QSet<QString> offline{QStringLiteral("fifi"), QStringLiteral("espeak-en"), QStringLiteral("espeak-de")};
    EXPECT_EQ(shape(build(QStringLiteral("bob"), offline)),
              (QStringList{"featured::fifi", "language:English:espeak-en"}));
    EXPECT_EQ(shape(build(QStringLiteral("bob"), QSet<QString>{})), QStringList{});
}

TEST_F(VoiceMenuSectionsTest, TheMenuIsCutToTheScreenHeight)
{
    // 12 + 26 around; selected 24; featured 9 + 18 + 48; language 9 + 18 before its rows.
    struct Case
    {
        double height;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {0, {"selected::bob", "featured::ava,fifi", "language:English:zed,espeak-en"}},
        {-5, {"selected::bob", "featured::ava,fifi", "language:English:zed,espeak-en"}},
        {12 + 26 + 24 + 75 + 27 + 48, {"selected::bob", "featured::ava,fifi", "language:English:zed,espeak-en"}},
        {12 + 26 + 24 + 75 + 27 + 47, {"selected::bob", "featured::ava,fifi", "language:English:zed"}},
        {12 + 26 + 24 + 75 + 27 + 23, {"selected::bob", "featured::ava,fifi"}},
        {10, {"selected::bob", "featured::ava,fifi"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape(build(QStringLiteral("bob"), {}, c.height)), c.expected) << c.height;
}

TEST(VoiceMenuPreferredLanguages, CodesOfPreferredLanguages)
{
    EXPECT_EQ(preferredLanguageCodes({"en-US", "pt_BR", "de", "", "-"}), (QSet<QString>{"en", "pt", "de"}));
}

} // namespace
} // namespace vorela::readaloud
