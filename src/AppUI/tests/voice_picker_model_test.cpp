#include "AppUI/voice_picker_model.h"
#include "AppUI/app_ui_views.h"

#include <gtest/gtest.h>

namespace AppUI {
namespace {

AppVoice voice(const char* id, const char* code = "", const char* language = "", bool system = false,
               const char* subtitle = "")
{
    AppVoice v;
    v.id = QString::fromUtf8(id);
    v.name = QString::fromUtf8(id);
    v.subtitle = QString::fromUtf8(subtitle);
    v.languageCode = QString::fromUtf8(code);
    v.languageDisplayName = QString::fromUtf8(language);
    v.isSystemVoice = system;
    return v;
}

// The list as one line: "H:title" headers, "F:ids" the featured grid, voice ids, "S" the system
// separator, "M" the more-languages row, "N" no results.
QString render(const VoicePickerModel& model)
{
    QStringList parts;
    for (const auto& row : model.rows()) {
        using K = VoicePickerModel::Row::Kind;
        switch (row.kind) {
        case K::header:
            parts << QStringLiteral("H:") + row.title;
            break;
        case K::featuredGrid: {
            QStringList ids;
            for (const AppVoice& v : row.voices)
                ids << v.id;
            parts << QStringLiteral("F:") + ids.join(QLatin1Char(','));
            break;
        }
        case K::voice:
            parts << row.voice->id;
            break;
        case K::systemVoicesSeparator:
            parts << QStringLiteral("S");
            break;
        case K::moreLanguages:
            parts << QStringLiteral("M");
            break;
        case K::noResults:
            parts << QStringLiteral("N");
            break;
        }
    }
    return parts.join(QLatin1Char(' '));
}

class VoicePickerModelTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(loadStringTable()); }

    VoicePickerModel model{QSet<QString>{QStringLiteral("en")}};
};

TEST_F(VoicePickerModelTest, UserLanguagesFirstOthersBehindTheDisclosureSystemVoicesLast)
{
    model.setVoices({voice("zed", "en", "English"), voice("Alex", "en", "English", true), voice("amy", "en", "English"),
                     voice("lea", "fr", "French"), voice("omar", "ar", "Arabic"), voice("star", "en", "English")});
    model.setFeaturedVoices({voice("star", "en", "English")});
    EXPECT_EQ(render(model), QStringLiteral("H:Featured F:star H:English (3) amy zed S Alex M"));
    model.toggleMoreLanguages();
    EXPECT_EQ(render(model),
              QStringLiteral("H:Featured F:star H:English (3) amy zed S Alex M "
                             "H:Arabic (1) omar H:French (1) lea"));
}

TEST_F(VoicePickerModelTest, WithoutLanguageCodesEveryVoiceIsUnderAllVoicesInInputOrder)
{
    model.setVoices({voice("b"), voice("a")});
    EXPECT_EQ(render(model), QStringLiteral("H:All voices b a"));
    model.setVoices({});
    EXPECT_EQ(render(model), QStringLiteral("H:All voices"));
}

TEST_F(VoicePickerModelTest, VoicesWithoutACodeOnlyTheSearchFinds)
{
    model.setVoices({voice("coded", "en", "English"), voice("loose")});
    EXPECT_EQ(render(model), QStringLiteral("H:English (1) coded"));
    model.setSearchText(QStringLiteral("LOO"));
    EXPECT_EQ(render(model), QStringLiteral("loose"));
}

TEST_F(VoicePickerModelTest, OnlyFeaturedVoicesCarryCodes)
{
    model.setVoices({voice("f", "en", "English"), voice("plain")});
    model.setFeaturedVoices({voice("f", "en", "English")});
    EXPECT_EQ(render(model), QStringLiteral("H:Featured F:f"));
}

TEST_F(VoicePickerModelTest, NoGroupMatchesTheUserOrAllDo)
{
    model.setVoices({voice("lea", "fr", "French")});
    EXPECT_EQ(render(model), QStringLiteral("M"));
    VoicePickerModel english{QSet<QString>{QStringLiteral("en")}};
    english.setVoices({voice("amy", "en", "English")});
    EXPECT_EQ(render(english), QStringLiteral("H:English (1) amy"));
    // Letter case counts: "EN" is another language.
    english.setVoices({voice("amy", "EN", "English")});
    EXPECT_EQ(render(english), QStringLiteral("M"));
}

TEST_F(VoicePickerModelTest, SearchMatchesNameSubtitleOrLanguageButNeverFeatured)
{
    model.setVoices({voice("amy", "en", "English", false, "Ireland"), voice("lea", "fr", "Français"),
                     voice("star", "en", "English")});
    model.setFeaturedVoices({voice("star", "en", "English")});
    struct Case
    {
        const char* query;
        const char* rendered;
    };
    for (const Case& c : {Case{"  IRE ", "amy"}, Case{"english", "amy"}, Case{"STAR", "N"},
                          Case{"franc\u0327", "lea"}, // decomposed ç finds the precomposed one
                          Case{"fran ais", "N"}, Case{"francais", "N"}}) {
        model.setSearchText(QString::fromUtf8(c.query));
        EXPECT_EQ(render(model), QString::fromUtf8(c.rendered)) << c.query;
    }
}

TEST_F(VoicePickerModelTest, BlankSearchKeepsTheSectionsButShowsTheClearButton)
{
    model.setVoices({voice("amy", "en", "English")});
    model.setSearchText(QStringLiteral(" \n "));
    EXPECT_FALSE(model.isSearching());
    EXPECT_TRUE(model.showsClearButton());
    EXPECT_EQ(render(model), QStringLiteral("H:English (1) amy"));
}

TEST_F(VoicePickerModelTest, ChoosingWritesTheSelectionClosesAndResets)
{
    model.setVoices({voice("amy", "en", "English"), voice("lea", "fr", "French")});
    QStringList written;
    model.setSelectionWritten([&written](const QString& id) { written << id; });
    model.setOpen(true);
    model.setSearchText(QStringLiteral("le"));
    model.toggleMoreLanguages();
    model.choose(voice("lea", "fr", "French"));
    EXPECT_EQ(written, QStringList{QStringLiteral("lea")});
    EXPECT_FALSE(model.isOpen());
    EXPECT_TRUE(model.searchText().isEmpty());
    EXPECT_FALSE(model.showMoreLanguages());
    EXPECT_EQ(model.triggerTitle(), QStringLiteral("lea"));
}

TEST_F(VoicePickerModelTest, ASelectionOfOnlyAFeaturedVoiceShowsTheDefaultTitle)
{
    model.setVoices({voice("amy", "en", "English")});
    model.setFeaturedVoices({voice("star", "en", "English")});
    model.setSelectedVoiceID(QStringLiteral("star"));
    EXPECT_EQ(model.selectedVoice(), std::nullopt);
    EXPECT_EQ(model.triggerTitle(), QStringLiteral("Default voice"));
    EXPECT_TRUE(model.isSelected(voice("star")));
}

TEST_F(VoicePickerModelTest, PreviewOnlyWhenTheCallerOffersIt)
{
    EXPECT_FALSE(model.offersPreview());
    QStringList previewed;
    model.setOnPreview([&previewed](const AppVoice& v) { previewed << v.id; });
    model.setOpen(true);
    model.preview(voice("amy"));
    EXPECT_EQ(previewed, QStringList{QStringLiteral("amy")});
    EXPECT_TRUE(model.isOpen());
}

TEST(VoiceGroupingTest, GroupsSortWithinAndAmong)
{
    QList<AppVoice> group = {voice("Sys", "en", "", true), voice("bob", "en"), voice("Amy", "en"), voice("amy", "en")};
    sortGroupVoices(group);
    QStringList ids;
    for (const AppVoice& v : group)
        ids << v.id;
    EXPECT_EQ(
        ids, (QStringList{QStringLiteral("Amy"), QStringLiteral("amy"), QStringLiteral("bob"), QStringLiteral("Sys")}));

    QList<VoiceLanguageGroup> groups = {{QStringLiteral("fr"), QStringLiteral("French"), {}},
                                        {QStringLiteral("ar"), QStringLiteral("Arabic"), {}},
                                        {QStringLiteral("xx"), QString(), {}}};
    sortLanguageGroups(groups, {QStringLiteral("fr")});
    EXPECT_EQ(groups[0].languageCode, QStringLiteral("fr"));
    EXPECT_EQ(groups[1].languageCode, QStringLiteral("xx")); // an empty name sorts first among the others
    sortLanguageGroups(groups, {});
    EXPECT_EQ(groups[0].languageCode, QStringLiteral("xx"));
    EXPECT_EQ(groups[1].languageCode, QStringLiteral("ar"));
    EXPECT_TRUE(groupVoicesByLanguage({}).isEmpty());
}

TEST(VoiceGroupingTest, LanguageCodesOfIdentifiers)
{
    EXPECT_EQ(languageCodesFrom({QStringLiteral("en-US"), QStringLiteral("pt_BR"), QStringLiteral("zh-Hant-TW"),
                                 QStringLiteral("x"), QStringLiteral("1234")}),
              (QSet<QString>{QStringLiteral("en"), QStringLiteral("pt"), QStringLiteral("zh"), QStringLiteral("x"),
                             QStringLiteral("12")}));
}

} // namespace
} // namespace AppUI
