#include "VoiceKit/voice_section_values.h"
#include "list_voices.h"

#include <gtest/gtest.h>

using namespace voicekit;
using voicekit::testing::idsOf;
using voicekit::testing::ListVoice;
using voicekit::testing::listVoice;

namespace {

vms::Language lang(const char* code)
{
    return vms::Language(QString::fromLatin1(code));
}

QStringList codesOf(const QList<vms::Language>& languages)
{
    QStringList codes;
    for (const auto& language : languages)
        codes.append(language.identifier());
    return codes;
}

QStringList sectionCodes(const LanguageSectionList& sections)
{
    QStringList codes;
    for (const auto& section : sections)
        codes.append(section->language().identifier());
    return codes;
}

QStringList split(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

std::shared_ptr<ListVoice> named(const QString& id, const QString& name, const QString& locale,
                                 vms::VMSVoiceGender gender = vms::VMSVoiceGender::unspecified)
{
    auto voice = listVoice(id, locale);
    voice->displayName = name;
    voice->voiceGender = gender;
    return voice;
}

LanguageSectionList oneSection(const VoiceList& voices)
{
    return {std::make_shared<const VoiceLanguageSection>(lang("en"), voices)};
}

QStringList idsIn(const LanguageSectionList& sections)
{
    QStringList ids;
    for (const auto& section : sections)
        ids.append(idsOf(section->voices()));
    return ids;
}

} // namespace

TEST(LanguageSections, EmptyListGivesNothing)
{
    const LanguageSections result = makeLanguageSections({}, lang("en"), {lang("en")});
    EXPECT_TRUE(result.sections.isEmpty());
    EXPECT_TRUE(result.preferredLanguages.isEmpty());
    EXPECT_TRUE(result.otherLanguages.isEmpty());
}

TEST(LanguageSections, RegionsShareTheirLanguagesSection)
{
    const LanguageSections result = makeLanguageSections({listVoice(QStringLiteral("us"), QStringLiteral("en-US")),
                                                          listVoice(QStringLiteral("gb"), QStringLiteral("en_GB")),
                                                          listVoice(QStringLiteral("plain"), QStringLiteral("en"))},
                                                         lang("de"), {});
    ASSERT_EQ(result.sections.size(), 1);
    EXPECT_EQ(result.sections[0]->language().identifier(), QStringLiteral("en"));
    EXPECT_EQ(result.sections[0]->sectionID(), QStringLiteral("language::en::us:gb:plain"));
}

struct OrderCase
{
    const char* priority;
    const char* sections;
};

class LanguageSectionOrder : public ::testing::TestWithParam<OrderCase>
{
};

// Preferred de then en; xx is in neither table.
TEST_P(LanguageSectionOrder, PriorityFirstThenRank)
{
    const VoiceList voices{listVoice(QStringLiteral("f"), QStringLiteral("fr_FR")),
                           listVoice(QStringLiteral("e"), QStringLiteral("en_US")),
                           listVoice(QStringLiteral("d"), QStringLiteral("de_DE")),
                           listVoice(QStringLiteral("j"), QStringLiteral("ja_JP")),
                           listVoice(QStringLiteral("x"), QStringLiteral("xx"))};
    const LanguageSections result = makeLanguageSections(voices, lang(GetParam().priority),
                                                         {lang("de_DE"), lang("en")});
    EXPECT_EQ(sectionCodes(result.sections), split(GetParam().sections));
    EXPECT_EQ(codesOf(result.preferredLanguages), split("de,en"));
    QStringList others = split(GetParam().sections);
    others.removeAll(QStringLiteral("de"));
    others.removeAll(QStringLiteral("en"));
    EXPECT_EQ(codesOf(result.otherLanguages), others);
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguageSectionOrder,
                         ::testing::Values(OrderCase{"de", "de,en,fr,ja,xx"}, OrderCase{"ja", "ja,de,en,fr,xx"},
                                           OrderCase{"it", "de,en,fr,ja,xx"}, OrderCase{"fr_CA", "fr,de,en,ja,xx"}));

TEST(LanguageSections, PremiumVoicesFirstEachGroupInInputOrder)
{
    const LanguageSections result = makeLanguageSections(
        {listVoice(QStringLiteral("a")), listVoice(QStringLiteral("P1"), QStringLiteral("en_US"), true),
         listVoice(QStringLiteral("b")), listVoice(QStringLiteral("P2"), QStringLiteral("en_GB"), true)},
        lang("en"), {});
    ASSERT_EQ(result.sections.size(), 1);
    EXPECT_EQ(idsOf(result.sections[0]->voices()), split("P1,P2,a,b"));
}

TEST(LanguageSections, PreferredLanguagesDropTheCLocaleAndRepeats)
{
    EXPECT_EQ(codesOf(preferredLanguagesFrom(split("C,de-DE,de_DE,en,en"))), split("de_DE,en"));
    EXPECT_EQ(languageRank(lang("de_AT"), {lang("en"), lang("de_DE")}), 1);
    EXPECT_EQ(languageRank(lang("es"), {}), 101);
    EXPECT_EQ(languageRank(lang("xx"), {}), 1000);
}

TEST(VoiceSectionValues, IdentifiersEqualityAndKinds)
{
    const auto a1 = listVoice(QStringLiteral("a1"));
    const auto b2 = listVoice(QStringLiteral("b2"));
    const VoiceLanguageSection de(lang("de_DE"), {a1, b2});
    EXPECT_EQ(de.sectionID(), QStringLiteral("language::de::a1:b2"));
    EXPECT_EQ(VoiceLanguageSection(lang("de")).sectionID(), QStringLiteral("language::de::"));
    EXPECT_EQ(VoiceCollectionSection(QStringLiteral("kids"), {a1}).sectionID(), QStringLiteral("collection::kids::a1"));

    EXPECT_TRUE(de.isSameSection(VoiceLanguageSection(lang("de_DE"), {a1, b2})));
    EXPECT_FALSE(de.isSameSection(VoiceLanguageSection(lang("de_DE"), {b2, a1})));
    // Same identifier text, other voice: the voice lists tell them apart.
    auto impostor = listVoice(QStringLiteral("b2"));
    impostor->hash = 7;
    EXPECT_FALSE(de.isSameSection(VoiceLanguageSection(lang("de_DE"), {a1, impostor})));
    EXPECT_FALSE(de == VoiceLanguageSection(lang("de_DE"), {a1, impostor}));

    const VoiceCollectionSection collection(QStringLiteral("x"), {a1});
    const VoiceLanguageSection language(lang("de"), {a1});
    EXPECT_FALSE(collection.isSameSection(language));
    EXPECT_FALSE(language.isSameSection(collection));
    EXPECT_TRUE(language.isDifferentSection(collection));
}

TEST(VoiceSectionValues, ListAndDictionaryEquality)
{
    const auto a = listVoice(QStringLiteral("a"));
    const auto b = listVoice(QStringLiteral("b"));
    EXPECT_TRUE(areSameVoices(VoiceList{a, b}, VoiceList{listVoice(QStringLiteral("a")), b}));
    EXPECT_FALSE(areSameVoices(VoiceList{a, b}, VoiceList{b, a}));
    EXPECT_FALSE(areSameVoices(VoiceList{a}, VoiceList{a, b}));

    const QHash<QString, VoiceList> lists{{QStringLiteral("k"), {a, b}}};
    EXPECT_TRUE(areSameVoices(lists, QHash<QString, VoiceList>{{QStringLiteral("k"), {a, b}}}));
    EXPECT_FALSE(areSameVoices(lists, QHash<QString, VoiceList>{{QStringLiteral("j"), {a, b}}}));
    EXPECT_FALSE(areSameVoices(lists, QHash<QString, VoiceList>{{QStringLiteral("k"), {a}}}));
    EXPECT_TRUE(areSameVoices(QHash<int, VoiceRef>{{1, a}}, QHash<int, VoiceRef>{{1, listVoice(QStringLiteral("a"))}}));
    EXPECT_FALSE(areSameVoices(QHash<int, VoiceRef>{{1, a}}, QHash<int, VoiceRef>{{1, b}}));

    const LanguageSectionList sections = oneSection({a, b});
    EXPECT_TRUE(areSameSections(sections, oneSection({a, b})));
    EXPECT_FALSE(areSameSections(sections, oneSection({a})));
}

TEST(VoiceSearch, BlankTextWithoutHiddenVoicesReturnsTheInput)
{
    const LanguageSectionList sections = oneSection({listVoice(QStringLiteral("a"))});
    const LanguageSectionList result = filtered(sections, QStringLiteral(" \t\n\u3000"), {});
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].get(), sections[0].get());
}

TEST(VoiceSearch, HiddenVoicesNeverShowAndEmptiedSectionsDrop)
{
    const LanguageSectionList sections{
        std::make_shared<const VoiceLanguageSection>(
            lang("en"), VoiceList{listVoice(QStringLiteral("a")), listVoice(QStringLiteral("b"))}),
        std::make_shared<const VoiceLanguageSection>(lang("de"), VoiceList{listVoice(QStringLiteral("c"))})};
    const QStringList hidden{QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(idsIn(filtered(sections, QString(), hidden)), split("a"));
    EXPECT_EQ(idsIn(filtered(sections, QStringLiteral("b"), hidden)), QStringList());

    const CollectionSectionList collections{
        std::make_shared<const VoiceCollectionSection>(QStringLiteral("k"), VoiceList{listVoice(QStringLiteral("a"))})};
    const CollectionSectionList kept = filtered(collections, QStringLiteral("A"), {});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0]->collectionID(), QStringLiteral("k"));
    EXPECT_TRUE(filtered(collections, QString(), {QStringLiteral("a")}).isEmpty());
}

struct TierCase
{
    const char* query;
    const char* decoyName; // matches only in a later tier than Emma does
    const char* expected;
};

class VoiceSearchTiers : public ::testing::TestWithParam<TierCase>
{
};

// Emma, female, English (United States): the first tier that finds anything decides.
TEST_P(VoiceSearchTiers, FirstTierThatFindsWins)
{
    VoiceList voices{
        named(QStringLiteral("emma"), QStringLiteral("Emma"), QStringLiteral("en_US"), vms::VMSVoiceGender::female)};
    if (*GetParam().decoyName)
        voices.append(named(QStringLiteral("decoy"), QString::fromUtf8(GetParam().decoyName), QStringLiteral("de_DE")));
    EXPECT_EQ(idsIn(filtered(oneSection(voices), QString::fromUtf8(GetParam().query), {})), split(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceSearchTiers,
                         ::testing::Values(TierCase{"emma", "Emmanuel", "emma"}, // whole word
                                           TierCase{"em", "Gem", "emma"}, // name prefix
                                           TierCase{"mm", "", "emma"}, // name substring
                                           TierCase{"ngli", "Zed", "emma"}, // language name
                                           TierCase{"EMMA", "", "emma"}, TierCase{"gem", "Gem", "decoy"},
                                           TierCase{"zzz", "Zed", ""}));

TEST(VoiceSearch, EveryWordMustMatchSomeText)
{
    const LanguageSectionList sections = oneSection(
        {named(QStringLiteral("emma"), QStringLiteral("Emma"), QStringLiteral("en_US"), vms::VMSVoiceGender::female),
         named(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("en_US"), vms::VMSVoiceGender::male),
         named(QStringLiteral("lena"), QStringLiteral("Lena"), QStringLiteral("de_DE"), vms::VMSVoiceGender::female)});
    EXPECT_EQ(idsIn(filtered(sections, QStringLiteral("english  female"), {})), split("emma"));
    EXPECT_EQ(idsIn(filtered(sections, QStringLiteral("english"), {})), split("emma,bob"));
    EXPECT_EQ(idsIn(filtered(sections, QStringLiteral("male"), {})), split("bob"));
}

TEST(VoiceSearch, MatchPrimitives)
{
    EXPECT_FALSE(containsWord(QStringLiteral("anything"), QString()));
    EXPECT_TRUE(containsWord(QStringLiteral("Deep Voice"), QStringLiteral("voice")));
    EXPECT_FALSE(containsWord(QStringLiteral("Voices"), QStringLiteral("voice")));
    EXPECT_TRUE(containsWord(QStringLiteral("a.b c"), QStringLiteral("a.b")));
    EXPECT_FALSE(containsWord(QStringLiteral("axb"), QStringLiteral("a.b")));
    EXPECT_TRUE(containsIgnoringCase(QStringLiteral("Zoë"), QStringLiteral("OË")));
}

// Catalogue data as it may come: nothing is lost, nothing crashes, odd searches stay literal.
struct CatalogueCase
{
    const char* title;
    QList<std::pair<const char*, const char*>> voices; // name, locale; ids are v0, v1, ...
    const char* query;
    const char* expected;
};

class CatalogueData : public ::testing::TestWithParam<CatalogueCase>
{
};

TEST_P(CatalogueData, GroupsEveryVoiceAndSearchesLiterally)
{
    VoiceList voices;
    for (const auto& [name, locale] : GetParam().voices) {
        voices.append(named(QStringLiteral("v") + QString::number(voices.size()), QString::fromUtf8(name),
                            QString::fromUtf8(locale)));
    }
    const LanguageSections grouped = makeLanguageSections(voices, lang("en"), {lang("en")});
    qsizetype count = 0;
    QSet<QString> codes;
    for (const auto& section : grouped.sections) {
        count += section->voices().size();
        EXPECT_FALSE(codes.contains(section->language().identifier())) << GetParam().title;
        codes.insert(section->language().identifier());
    }
    EXPECT_EQ(count, voices.size()) << GetParam().title;
    EXPECT_EQ(grouped.preferredLanguages.size() + grouped.otherLanguages.size(), grouped.sections.size());

    QStringList found = idsIn(filtered(grouped.sections, QString::fromUtf8(GetParam().query), {}));
    found.sort();
    EXPECT_EQ(found, split(GetParam().expected)) << GetParam().title;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueData,
    ::testing::Values(CatalogueCase{"unknown locales",
                                    {{"Ann", "xx"}, {"Bo", ""}, {"Cy", "not a locale"}, {"Di", "zz-ZZ"}, {"Ed", "@@@"}},
                                    "bo",
                                    "v1"},
                      CatalogueCase{"empty names", {{"", "en_US"}, {"", ""}, {"Real", "en"}}, "real", "v2"},
                      CatalogueCase{"regex characters", {{"C++ (beta)", "en"}, {"Plain", "en"}}, "(beta)", "v0"},
                      CatalogueCase{"pattern that would match all", {{"Ann", "en"}, {"Bo", "en"}}, ".*", ""},
                      CatalogueCase{"backslash and anchors", {{"a\\b", "en"}, {"ab", "en"}}, "\\b", "v0"},
                      CatalogueCase{"brackets", {{"[x]", "en"}, {"x", "en"}}, "[x]", "v0"},
                      CatalogueCase{"emoji in names", {{"Robo 🤖", "en"}, {"Robin", "en"}}, "🤖", "v0"},
                      CatalogueCase{"emoji query without match", {{"Ann", "en"}}, "🙂", ""},
                      CatalogueCase{"emoji prefix", {{"🤖bot", "ja_JP"}, {"Bot", "ja_JP"}}, "🤖b", "v0"}),
    [](const ::testing::TestParamInfo<CatalogueCase>& param) { return std::to_string(param.index); });

TEST(CatalogueData, DuplicateIDsAreBothGroupedAndBothFound)
{
    const VoiceList voices{named(QStringLiteral("same"), QStringLiteral("One"), QStringLiteral("en")),
                           named(QStringLiteral("same"), QStringLiteral("Two"), QStringLiteral("de"))};
    const LanguageSections grouped = makeLanguageSections(voices, lang("en"), {});
    ASSERT_EQ(grouped.sections.size(), 2);
    EXPECT_EQ(idsIn(filtered(grouped.sections, QStringLiteral("two"), {})), split("same"));
    EXPECT_TRUE(filtered(grouped.sections, QString(), {QStringLiteral("same")}).isEmpty());
}

TEST(CatalogueData, TenThousandVoicesInManyLanguages)
{
    const QStringList locales = split("en_US,en_GB,de_DE,fr_FR,es_ES,ja_JP,zh_CN,pt_BR,xx,ar_EG");
    VoiceList voices;
    for (int i = 0; i < 10000; ++i)
        voices.append(
            named(QStringLiteral("v%1").arg(i), QStringLiteral("Voice %1").arg(i), locales[i % locales.size()]));
    const LanguageSections grouped = makeLanguageSections(voices, lang("de"), {lang("en")});
    ASSERT_EQ(grouped.sections.size(), 9);
    EXPECT_EQ(grouped.sections[0]->language().identifier(), QStringLiteral("de"));
    EXPECT_EQ(grouped.sections[1]->language().identifier(), QStringLiteral("en"));
    EXPECT_EQ(grouped.sections[1]->voices().size(), 2000);
    EXPECT_EQ(idsIn(filtered(grouped.sections, QStringLiteral("9999"), {})), split("v9999"));
}
