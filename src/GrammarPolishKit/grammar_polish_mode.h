// What a grammar polish request asks for: the rewrite the user picked and the language translate
// mode writes into, with their fixed texts. Constant tables; any thread.
#pragma once

#include "Foundation/raw_value.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string_view>

namespace GrammarPolishKit {

// Declaration order is the order of the mode tabs.
enum class GrammarPolishMode { improve, rephrase, shorten, translate, friendly };

constexpr std::array<std::string_view, 5> fdnRawValues(const GrammarPolishMode*)
{
    return {"improve", "rephrase", "shorten", "translate", "friendly"};
}

// Declaration order is the order of the language menu. The raw value (the case name) identifies a
// language inside the program; its code is what the rewrite service and analytics receive.
enum class GrammarPolishTranslationLanguage {
    chineseSimplified,
    dutch,
    englishAmerican,
    englishBritish,
    french,
    german,
    indonesian,
    italian,
    japanese,
    korean,
    polish,
    portugueseBrazil,
    portuguesePortugal,
    spanishArgentina,
    spanishMexico,
    spanishSpain,
    swedish,
    turkish,
    ukrainian,
};

constexpr std::array<std::string_view, 19> fdnRawValues(const GrammarPolishTranslationLanguage*)
{
    return {"chineseSimplified",
            "dutch",
            "englishAmerican",
            "englishBritish",
            "french",
            "german",
            "indonesian",
            "italian",
            "japanese",
            "korean",
            "polish",
            "portugueseBrazil",
            "portuguesePortugal",
            "spanishArgentina",
            "spanishMexico",
            "spanishSpain",
            "swedish",
            "turkish",
            "ukrainian"};
}

namespace GrammarPolishModes {

// The string table the texts are looked up in (fdn::l10n); a missing entry gives the English default.
inline constexpr const char* kStringTable = "GrammarPolishKit";

// Looked up when read, so a table loaded later is honoured.
QString title(GrammarPolishMode mode);
QString header(GrammarPolishMode mode);
QString noChangeTitle(GrammarPolishMode mode);
// Only translate mode has one.
std::optional<QString> noChangeSubtitle(GrammarPolishMode mode);

} // namespace GrammarPolishModes

namespace GrammarPolishTranslationLanguages {

QString code(GrammarPolishTranslationLanguage language);
// A fixed English name, not localised.
QString displayName(GrammarPolishTranslationLanguage language);

// One locale language identifier ("en-GB", "zh_Hant_TW", "pt-PT"), parsed as text: the script is
// never consulted, code and region are compared without regard to case. None for an unsupported
// language or a text without a language code.
std::optional<GrammarPolishTranslationLanguage> fromLanguageIdentifier(QStringView identifier);

// The first supported language of the list, else englishAmerican.
GrammarPolishTranslationLanguage preferred(const QStringList& languageIdentifiers);

} // namespace GrammarPolishTranslationLanguages

} // namespace GrammarPolishKit
