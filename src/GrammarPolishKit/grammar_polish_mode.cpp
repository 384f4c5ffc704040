#include "GrammarPolishKit/grammar_polish_mode.h"

#include "Foundation/l10n.h"

#include <QRegularExpression>

namespace GrammarPolishKit {

namespace {

struct ModeTexts
{
    const char* titleKey;
    const char* title;
    const char* headerKey;
    const char* header;
    const char* noChangeTitleKey;
    const char* noChangeTitle;
};

// In case order.
constexpr std::array<ModeTexts, 5> kModeTexts = {{
    {"grammarPolish.mode.improve.title", "Improve", "grammarPolish.mode.improve.header", "Improved clarity and grammar",
     "grammarPolish.mode.improve.noChangeTitle", "This text is well-written"},
    {"grammarPolish.mode.rephrase.title", "Rephrase", "grammarPolish.mode.rephrase.header", "Improve clarity and flow",
     "grammarPolish.mode.rephrase.noChangeTitle", "This text already reads well"},
    {"grammarPolish.mode.shorten.title", "Shorten", "grammarPolish.mode.shorten.header", "Condense wordy sections",
     "grammarPolish.mode.shorten.noChangeTitle", "This text is already concise"},
    {"grammarPolish.mode.translate.title", "Translate", "grammarPolish.mode.translate.header", "Translate",
     "grammarPolish.mode.translate.noChangeTitle", "No translation needed"},
    {"grammarPolish.mode.friendly.title", "Friendly", "grammarPolish.mode.friendly.header",
     "Use a more empathetic and encouraging tone", "grammarPolish.mode.friendly.noChangeTitle",
     "This text already sounds friendly"},
}};

struct LanguageTexts
{
    const char* code;
    const char* displayName;
};

// In case order.
constexpr std::array<LanguageTexts, 19> kLanguageTexts = {{
    {"zh-Hans", "Chinese (Simplified)"},
    {"nl", "Dutch"},
    {"en-US", "English (American)"},
    {"en-GB", "English (British)"},
    {"fr", "French"},
    {"de", "German"},
    {"id", "Indonesian"},
    {"it", "Italian"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"pl", "Polish"},
    {"pt-BR", "Portuguese (Brazil)"},
    {"pt-PT", "Portuguese (Portugal)"},
    {"es-AR", "Spanish (Argentina)"},
    {"es-MX", "Spanish (Mexico)"},
    {"es-ES", "Spanish (Spain)"},
    {"sv", "Swedish"},
    {"tr", "Turkish"},
    {"uk", "Ukrainian"},
}};

// The languages that ignore the region.
constexpr std::array<std::pair<std::string_view, GrammarPolishTranslationLanguage>, 11> kPlainLanguages = {{
    {"de", GrammarPolishTranslationLanguage::german},
    {"fr", GrammarPolishTranslationLanguage::french},
    {"nl", GrammarPolishTranslationLanguage::dutch},
    {"it", GrammarPolishTranslationLanguage::italian},
    {"ja", GrammarPolishTranslationLanguage::japanese},
    {"ko", GrammarPolishTranslationLanguage::korean},
    {"pl", GrammarPolishTranslationLanguage::polish},
    {"sv", GrammarPolishTranslationLanguage::swedish},
    {"tr", GrammarPolishTranslationLanguage::turkish},
    {"uk", GrammarPolishTranslationLanguage::ukrainian},
    {"id", GrammarPolishTranslationLanguage::indonesian},
}};

const ModeTexts& textsOf(GrammarPolishMode mode)
{
    return kModeTexts[static_cast<std::size_t>(mode)];
}

QString lookUp(const char* key, const char* englishDefault)
{
    const QString name = QString::fromLatin1(key);
    const QString text = fdn::l10n::string(QString::fromLatin1(GrammarPolishModes::kStringTable), name);
    // The table answers its key when it has no entry.
    if (text == name)
        return QString::fromUtf8(englishDefault);
    return text;
}

bool isAsciiLetters(QStringView text)
{
    for (const QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

bool isAsciiDigits(QStringView text)
{
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

struct LanguageTag
{
    QString language;
    QString region;
};

// Language code, optional script, optional region, in BCP 47 or POSIX spelling ("de_DE.UTF-8@euro").
std::optional<LanguageTag> parse(QStringView identifier)
{
    qsizetype end = identifier.size();
    for (const QChar stop : {QChar(u'.'), QChar(u'@')}) {
        const qsizetype at = identifier.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    const QStringView tag = identifier.first(end);
    QList<QStringView> subtags;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == u'-' || tag[i] == u'_') {
            subtags.append(tag.sliced(start, i - start));
            start = i + 1;
        }
    }
    const QStringView language = subtags.value(0);
    if (language.size() < 2 || language.size() > 8 || !isAsciiLetters(language))
        return std::nullopt;
    LanguageTag result{language.toString().toLower(), {}};
    qsizetype next = 1;
    if (next < subtags.size() && subtags[next].size() == 4 && isAsciiLetters(subtags[next]))
        ++next; // the script
    if (next < subtags.size()) {
        const QStringView region = subtags[next];
        if ((region.size() == 2 && isAsciiLetters(region)) || (region.size() == 3 && isAsciiDigits(region)))
            result.region = region.toString().toUpper();
    }
    return result;
}

} // namespace

namespace GrammarPolishModes {

QString title(GrammarPolishMode mode)
{
    return lookUp(textsOf(mode).titleKey, textsOf(mode).title);
}

QString header(GrammarPolishMode mode)
{
    return lookUp(textsOf(mode).headerKey, textsOf(mode).header);
}

QString noChangeTitle(GrammarPolishMode mode)
{
    return lookUp(textsOf(mode).noChangeTitleKey, textsOf(mode).noChangeTitle);
}

std::optional<QString> noChangeSubtitle(GrammarPolishMode mode)
{
    if (mode != GrammarPolishMode::translate)
        return std::nullopt;
    return lookUp("grammarPolish.noChange.subtitle.translate", "The text already matches the selected language.");
}

} // namespace GrammarPolishModes

namespace GrammarPolishTranslationLanguages {

QString code(GrammarPolishTranslationLanguage language)
{
    return QString::fromLatin1(kLanguageTexts[static_cast<std::size_t>(language)].code);
}

QString displayName(GrammarPolishTranslationLanguage language)
{
    return QString::fromLatin1(kLanguageTexts[static_cast<std::size_t>(language)].displayName);
}

std::optional<GrammarPolishTranslationLanguage> fromLanguageIdentifier(QStringView identifier)
{
    using Language = GrammarPolishTranslationLanguage;
    const std::optional<LanguageTag> tag = parse(identifier);
    if (!tag)
        return std::nullopt;
    const QString& language = tag->language;
    const QString& region = tag->region;
    if (language == u"en")
        return region == u"GB" ? Language::englishBritish : Language::englishAmerican;
    if (language == u"zh")
        return Language::chineseSimplified;
    if (language == u"pt")
        return region == u"PT" ? Language::portuguesePortugal : Language::portugueseBrazil;
    if (language == u"es") {
        if (region == u"ES")
            return Language::spanishSpain;
        if (region == u"AR")
            return Language::spanishArgentina;
        return Language::spanishMexico;
    }
    for (const auto& [name, plain] : kPlainLanguages) {
        if (language == QLatin1String(name.data(), qsizetype(name.size())))
            return plain;
    }
    return std::nullopt;
}

GrammarPolishTranslationLanguage preferred(const QStringList& languageIdentifiers)
{
    for (const QString& identifier : languageIdentifiers) {
        if (const std::optional<GrammarPolishTranslationLanguage> language = fromLanguageIdentifier(identifier))
            return *language;
    }
    return GrammarPolishTranslationLanguage::englishAmerican;
}

} // namespace GrammarPolishTranslationLanguages

} // namespace GrammarPolishKit
