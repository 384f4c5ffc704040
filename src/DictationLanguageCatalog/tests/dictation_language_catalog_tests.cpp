// The dictation language catalogue: entries, lookups, search and the clean-up of a stored choice.
#include "DictationLanguageCatalog/dictation_language_catalog.h"

#include <gtest/gtest.h>

namespace {

TEST(DictationLanguageCatalogTest, NormalizedCodesAreTrimmedLowerCaseUniqueInFirstOrder)
{
    struct Case
    {
        QStringList codes;
        QStringList expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{"en", "de"}, {"en", "de"}},
        {{" EN ", "\tde\n"}, {"en", "de"}},
        {{"fr", "", "   ", "es"}, {"fr", "es"}},
        {{"de", "en", "DE", " de"}, {"de", "en"}},
        {{"PT-br", "pt-BR"}, {"pt-br"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictationLanguageCatalog::normalizeCodes(c.codes), c.expected) << c.codes.join('|').toStdString();
}

} // namespace

namespace {

using DictationLanguageCatalog::DictationLanguageOption;

QStringList namesOf(const std::vector<DictationLanguageOption>& found)
{
    QStringList names;
    for (const DictationLanguageOption& entry : found)
        names.append(entry.name);
    return names;
}

TEST(DictationLanguageCatalogTest, CatalogueHoldsTheMainLanguagesThenTheRestByEnglishName)
{
    const auto& all = DictationLanguageCatalog::allOptions();
    ASSERT_EQ(all.size(), 28u);
    EXPECT_EQ(namesOf({all.begin(), all.begin() + 5}),
              (QStringList{"English", "Spanish", "Italian", "Portuguese", "German"}));
    QStringList rest = namesOf({all.begin() + 5, all.end()});
    QStringList sorted = rest;
    sorted.sort();
    EXPECT_EQ(rest, sorted);
    EXPECT_EQ(all.back(), (DictationLanguageOption{"vi", "Vietnamese", QString::fromUtf8("Tiếng Việt")}));
}

TEST(DictationLanguageCatalogTest, OptionAndOptionsCompareCodesExactly)
{
    EXPECT_EQ(DictationLanguageCatalog::option("en")->name, QStringLiteral("English"));
    EXPECT_FALSE(DictationLanguageCatalog::option("EN"));
    EXPECT_FALSE(DictationLanguageCatalog::option(" en"));
    EXPECT_EQ(DictationLanguageCatalog::options({"fr", "xx", "en", "fr"}), (QStringList{"fr", "en", "fr"}));
    EXPECT_TRUE(DictationLanguageCatalog::options({}).isEmpty());
    EXPECT_EQ(DictationLanguageCatalog::normalizeCodes({" EN ", "en", "", "Fr\n", "xx"}),
              (QStringList{"en", "fr", "xx"}));
}

TEST(DictationLanguageCatalogTest, SearchFoldsCaseDiacriticsAndWidthAndKeepsCatalogueOrder)
{
    struct Case
    {
        QString query;
        QStringList expected;
    };
    const Case cases[] = {
        {"span", {"Spanish"}},
        {"espanol", {"Spanish"}},
        {"DEUTSCH", {"German"}},
        {"ish", {"English", "Spanish", "Danish", "Finnish", "Polish", "Swedish", "Turkish"}},
        {"de", {"German", "Dutch"}}, // native names, not German's code
        {QString::fromUtf8("中"), {"Chinese"}},
        {QString::fromUtf8("ｄｅｕｔｓｃｈ"), {"German"}}, // full-width letters
        {"cestina", {"Czech"}},
        {"tieng viet", {"Vietnamese"}},
        {QString::fromUtf8("ΕΛΛΗΝΙΚΆ"), {"Greek"}},
        {"  ital  ", {"Italian"}},
        {"klingon", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(namesOf(DictationLanguageCatalog::search(c.query)), c.expected) << c.query.toStdString();
    EXPECT_EQ(DictationLanguageCatalog::search(" \t\n").size(), 28u);
}

TEST(DictationLanguageCatalogTest, AutoDetectMatchesFragmentsOfItsLabelOnly)
{
    const QString label = DictationLanguageCatalog::autoDetectLabel();
    ASSERT_EQ(label, QStringLiteral("Auto-detect"));
    EXPECT_TRUE(DictationLanguageCatalog::matchesAutoDetect(""));
    EXPECT_TRUE(DictationLanguageCatalog::matchesAutoDetect("   "));
    EXPECT_TRUE(DictationLanguageCatalog::matchesAutoDetect("DETECT"));
    EXPECT_TRUE(DictationLanguageCatalog::matchesAutoDetect(" auto-d "));
    EXPECT_FALSE(DictationLanguageCatalog::matchesAutoDetect("english"));
}

} // namespace
