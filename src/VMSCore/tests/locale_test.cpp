#include "VMSCore/locale.h"
#include "VMSCore/required_raw_value.h"

#include <gtest/gtest.h>

namespace vms {
namespace {

TEST(LocaleTest, LanguageCodeOfALanguage)
{
    EXPECT_EQ(languageCode(Locale(QStringLiteral("en-US")).language()), QStringLiteral("en"));
    // No language code: the first two characters of the minimal identifier.
    EXPECT_EQ(languageCode(Language(QStringLiteral("und_Hant_TW"))), QStringLiteral("zh"));
    // A region without a likely language keeps no part of itself ("_C" before).
    EXPECT_EQ(languageCode(Language(QStringLiteral("_CP"))), languageCode(Language()));
}

TEST(LocaleTest, IdentifierForms)
{
    const Locale locale(QStringLiteral("en_US"));
    EXPECT_EQ(locale.bcp47Identifier(), QStringLiteral("en-US"));
    EXPECT_EQ(Locale(QStringLiteral("en-US")).cldrIdentifier(), QStringLiteral("en_US"));
    EXPECT_EQ(Locale(QStringLiteral("zh-Hans-CN")).cldrIdentifier(), QStringLiteral("zh_Hans_CN"));
    EXPECT_EQ(locale.regionCodeOrLanguageCode(), QStringLiteral("US"));
    EXPECT_EQ(Locale(QStringLiteral("fr")).regionCodeOrLanguageCode(), QStringLiteral("fr"));
}

struct RegionNameCase
{
    const char* locale;
    bool native;
    const char16_t* expected;
};

TEST(LocaleTest, RegionNamesPreferTheShortOverrides)
{
    const RegionNameCase cases[] = {
        {"en_US", false, u"US"},
        {"en_GB", false, u"UK"},
        {"es_US", true, u"EE. UU."},
        {"zh_CN", true, u"中国"},
        {"fr_CA", true, u"Canada"}, // "ca" has no override: the platform's French name
        {"sw_ZA", true, u"Afrika Kusini"}, // the override needs the language too
        {"en", false, u"EN"}, // no region known as "en"
        {"de_DE", false, u"Germany"},
    };
    for (const auto& c : cases) {
        const Locale locale(QString::fromLatin1(c.locale));
        const QString name = c.native ? locale.nativeRegionDisplayName() : locale.regionDisplayName();
        EXPECT_EQ(name, QString::fromUtf16(c.expected)) << c.locale;
    }
    EXPECT_EQ(Locale(QStringLiteral("en_GB")).regionDisplayName(Locale(QStringLiteral("fr_FR"))),
              QStringLiteral("Angleterre"));
}

TEST(LocaleTest, LanguageNamesAreCapitalizedWithFallbacks)
{
    const Locale french(QStringLiteral("fr_FR"));
    EXPECT_EQ(french.languageDisplayName(), QStringLiteral("French"));
    // French writes "français": the name still starts in upper case.
    EXPECT_EQ(french.nativeLanguageDisplayName(), QStringLiteral("Français"));
    EXPECT_EQ(Locale(QStringLiteral("de_DE")).languageDisplayName(french), QStringLiteral("Allemand"));
    // No name anywhere: the region code, or the whole identifier, in upper case.
    EXPECT_EQ(Locale(QStringLiteral("qqq_US")).nativeLanguageDisplayName(), QStringLiteral("US"));
    EXPECT_EQ(Locale(QStringLiteral("qqq")).languageDisplayName(), QStringLiteral("QQQ"));
}

TEST(LocaleTest, LanguageValueNames)
{
    const Language german(QStringLiteral("de"));
    EXPECT_EQ(german.displayName(), QStringLiteral("German"));
    EXPECT_EQ(german.nativeDisplayName(), QStringLiteral("Deutsch"));
    EXPECT_EQ(german.displayName(Language(QStringLiteral("es"))), QStringLiteral("Alemán"));
    EXPECT_EQ(Language(QStringLiteral("qqq_BR")).displayName(), QStringLiteral("BR"));
}

TEST(LocaleTest, FlagOfTheRegion)
{
    EXPECT_EQ(Locale(QStringLiteral("en_US")).flagEmoji(), QString::fromUtf8("\U0001F1FA\U0001F1F8"));
    EXPECT_EQ(Locale(QStringLiteral("fr")).flagEmoji(), std::nullopt);
    EXPECT_EQ(Locale(QStringLiteral("ru_RU")).flagEmoji(), std::nullopt);
    EXPECT_EQ(Locale(QStringLiteral("es_419")).flagEmoji(), std::nullopt);
}

TEST(LocaleTest, CapitalizesEveryWord)
{
    EXPECT_EQ(capitalized(QStringLiteral("états-unis d'AMÉRIQUE")), QStringLiteral("États-unis D'amérique"));
}

struct Colour
{
    QString rawValue;
    static std::optional<Colour> fromRawValue(const QString& text)
    {
        if (text != QLatin1String("red"))
            return std::nullopt;
        return Colour{text};
    }
};

TEST(RequiredRawValueDeathTest, StopsOnARejectedText)
{
    EXPECT_EQ(requiredRawValue<Colour>(QStringLiteral("red")).rawValue, QStringLiteral("red"));
    EXPECT_DEATH(requiredRawValue<Colour>(QStringLiteral("blue")), "Invalid rawValue: blue for type: Colour");
}

} // namespace
} // namespace vms
