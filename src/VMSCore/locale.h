// Locale values over ICU: identifier forms, language codes, display names and region flags.
#pragma once

#include <QString>

#include <optional>

namespace vms {

// A language: a language code with an optional script and region ("en", "zh_Hans", "en_US").
class Language
{
public:
    Language() = default;
    explicit Language(const QString& identifier);

    const QString& identifier() const { return m_identifier; }
    QString languageCode() const; // empty when the identifier names none
    QString regionCode() const;
    // The likely-subtags minimum ("und_Hant_TW" -> "zh_TW").
    QString minimalIdentifier() const;

    QString displayName() const;
    QString nativeDisplayName() const;
    QString displayName(const class Locale& displayLocale) const;
    QString displayName(const Language& inLanguage) const;

    bool operator==(const Language& other) const { return m_identifier == other.m_identifier; }

private:
    QString m_identifier;
};

class Locale
{
public:
    Locale() = default;
    // Kept as given; ICU reads hyphens and underscores alike.
    explicit Locale(const QString& identifier) : m_identifier(identifier) {}

    const QString& identifier() const { return m_identifier; }
    QString languageCode() const;
    QString regionCode() const;
    Language language() const;

    QString bcp47Identifier() const;
    Locale bcp47Locale() const { return Locale(bcp47Identifier()); }
    QString cldrIdentifier() const;
    Locale cldrLocale() const { return Locale(cldrIdentifier()); }
    QString regionCodeOrLanguageCode() const;

    QString languageDisplayName() const;
    QString nativeLanguageDisplayName() const;
    QString languageDisplayName(const Locale& displayLocale) const;
    QString regionDisplayName() const;
    QString nativeRegionDisplayName() const;
    QString regionDisplayName(const Locale& displayLocale) const;

    std::optional<QString> flagEmoji() const;

    bool operator==(const Locale& other) const { return m_identifier == other.m_identifier; }

private:
    QString m_identifier;
};

size_t qHash(const Locale& locale, size_t seed = 0);
size_t qHash(const Language& language, size_t seed = 0);

// The language code text of a language; the first two characters of its minimal identifier
// when it has no language code, and the undetermined language's code when that has none either.
// A code that does not read back as itself counts as none.
QString languageCode(const Language& language);

// Canonical underscore form of any written identifier ("en-us" -> "en_US").
QString canonicalLocaleIdentifier(const QString& identifier);
bool isAvailableLocaleIdentifier(const QString& canonicalIdentifier);

// "en_US_POSIX": the locale every English display name comes from.
const Locale& englishReferenceLocale();

// Short region names that replace the platform's: region code in lower case -> language code -> name.
std::optional<QString> regionNameOverride(const QString& regionCode, const QString& languageCode);

// First letter of each word in upper case, the rest in lower case.
QString capitalized(const QString& text);

} // namespace vms
