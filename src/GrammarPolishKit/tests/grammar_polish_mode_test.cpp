#include "GrammarPolishKit/grammar_polish_mode.h"

#include "Foundation/l10n.h"

#include <gtest/gtest.h>

#include <QSet>

namespace GrammarPolishKit {
namespace {

using Language = GrammarPolishTranslationLanguage;

TEST(GrammarPolishMode, RawValuesAreExactAndInTabOrder)
{
    const auto cases = fdn::allCases<GrammarPolishMode>();
    QStringList raw;
    for (const GrammarPolishMode mode : cases)
        raw.append(fdn::rawValue(mode));
    EXPECT_EQ(raw, (QStringList{u"improve"_qs, u"rephrase"_qs, u"shorten"_qs, u"translate"_qs, u"friendly"_qs}));
    EXPECT_EQ(fdn::fromRawValue<GrammarPolishMode>(u"shorten"), GrammarPolishMode::shorten);
    for (const char16_t* text : {u"Improve", u"IMPROVE", u" improve", u"", u"custom"})
        EXPECT_FALSE(fdn::fromRawValue<GrammarPolishMode>(QStringView(text)).has_value())
            << QStringView(text).toString().toStdString();
}

TEST(GrammarPolishMode, TextsFallBackToEnglishAndFollowTheTable)
{
    fdn::l10n::resetForTesting();
    const struct
    {
        GrammarPolishMode mode;
        const char* title;
        const char* header;
        const char* noChangeTitle;
    } cases[] = {
        {GrammarPolishMode::improve, "Improve", "Improved clarity and grammar", "This text is well-written"},
        {GrammarPolishMode::rephrase, "Rephrase", "Improve clarity and flow", "This text already reads well"},
        {GrammarPolishMode::shorten, "Shorten", "Condense wordy sections", "This text is already concise"},
        {GrammarPolishMode::translate, "Translate", "Translate", "No translation needed"},
        {GrammarPolishMode::friendly, "Friendly", "Use a more empathetic and encouraging tone",
         "This text already sounds friendly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fdn::rawValue(c.mode).toStdString());
        EXPECT_EQ(GrammarPolishModes::title(c.mode).toStdString(), c.title);
        EXPECT_EQ(GrammarPolishModes::header(c.mode).toStdString(), c.header);
        EXPECT_EQ(GrammarPolishModes::noChangeTitle(c.mode).toStdString(), c.noChangeTitle);
        if (c.mode == GrammarPolishMode::translate)
            EXPECT_EQ(GrammarPolishModes::noChangeSubtitle(c.mode),
                      u"The text already matches the selected language."_qs);
        else
            EXPECT_FALSE(GrammarPolishModes::noChangeSubtitle(c.mode).has_value());
    }

    // A table loaded later wins, key by key, and is read at each call.
    fdn::l10n::registerStrings(QString::fromLatin1(GrammarPolishModes::kStringTable),
                               {{u"grammarPolish.mode.shorten.title"_qs, u"Kürzen"_qs},
                                {u"grammarPolish.noChange.subtitle.translate"_qs, u"Schon in der Sprache."_qs}});
    EXPECT_EQ(GrammarPolishModes::title(GrammarPolishMode::shorten), u"Kürzen"_qs);
    EXPECT_EQ(GrammarPolishModes::header(GrammarPolishMode::shorten), u"Condense wordy sections"_qs);
    EXPECT_EQ(GrammarPolishModes::noChangeSubtitle(GrammarPolishMode::translate), u"Schon in der Sprache."_qs);
    fdn::l10n::resetForTesting();
}

TEST(GrammarPolishTranslationLanguage, MenuOrderCodesAndNames)
{
    const auto cases = fdn::allCases<Language>();
    ASSERT_EQ(cases.size(), 19u);
    EXPECT_EQ(cases.front(), Language::chineseSimplified);
    EXPECT_EQ(cases.back(), Language::ukrainian);
    QSet<QString> codes;
    for (const Language language : cases) {
        EXPECT_EQ(fdn::fromRawValue<Language>(fdn::rawValue(language)), language);
        codes.insert(GrammarPolishTranslationLanguages::code(language));
    }
    EXPECT_EQ(codes.size(), 19) << "every language has its own code";

    const struct
    {
        Language language;
        const char* raw;
        const char* code;
        const char* name;
    } rows[] = {
        {Language::chineseSimplified, "chineseSimplified", "zh-Hans", "Chinese (Simplified)"},
        {Language::german, "german", "de", "German"},
        {Language::englishBritish, "englishBritish", "en-GB", "English (British)"},
        {Language::portuguesePortugal, "portuguesePortugal", "pt-PT", "Portuguese (Portugal)"},
        {Language::spanishArgentina, "spanishArgentina", "es-AR", "Spanish (Argentina)"},
        {Language::indonesian, "indonesian", "id", "Indonesian"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(fdn::rawValue(r.language).toStdString(), r.raw);
        EXPECT_EQ(GrammarPolishTranslationLanguages::code(r.language).toStdString(), r.code);
        EXPECT_EQ(GrammarPolishTranslationLanguages::displayName(r.language).toStdString(), r.name);
    }
    EXPECT_FALSE(fdn::fromRawValue<Language>(u"de").has_value()) << "the code is not the raw value";
}

TEST(GrammarPolishTranslationLanguage, LanguageIdentifiersParsedAsText)
{
    const struct
    {
        const char* identifier;
        std::optional<Language> expected;
    } cases[] = {
        {"en", Language::englishAmerican},
        {"en-AU", Language::englishAmerican},
        {"en-GB", Language::englishBritish},
        {"EN-gb", Language::englishBritish},
        {"en_GB.UTF-8", Language::englishBritish},
        {"en-Latn-GB", Language::englishBritish},
        {"zh-Hant-TW", Language::chineseSimplified},
        {"zh-Hans", Language::chineseSimplified},
        {"zh_TW", Language::chineseSimplified},
        {"pt", Language::portugueseBrazil},
        {"pt-PT", Language::portuguesePortugal},
        {"pt-AO", Language::portugueseBrazil},
        {"es", Language::spanishMexico},
        {"es-419", Language::spanishMexico},
        {"es-ES", Language::spanishSpain},
        {"es-AR", Language::spanishArgentina},
        {"de-AT", Language::german},
        {"de_DE@euro", Language::german},
        {"uk-UA", Language::ukrainian},
        {"ru", std::nullopt},
        {"C", std::nullopt},
        {"", std::nullopt},
        {"-GB", std::nullopt},
        {"e1-GB", std::nullopt},
        {"english", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrammarPolishTranslationLanguages::fromLanguageIdentifier(QString::fromLatin1(c.identifier)),
                  c.expected)
            << c.identifier;
}

TEST(GrammarPolishTranslationLanguage, PreferredIsTheFirstSupportedElseAmericanEnglish)
{
    using GrammarPolishTranslationLanguages::preferred;
    EXPECT_EQ(preferred({u"ru"_qs, u"de-AT"_qs, u"fr"_qs}), Language::german);
    EXPECT_EQ(preferred({u"ru"_qs}), Language::englishAmerican);
    EXPECT_EQ(preferred({}), Language::englishAmerican);
    EXPECT_EQ(preferred({u"x-private"_qs, u"es-AR"_qs}), Language::spanishArgentina);
}

} // namespace
} // namespace GrammarPolishKit
