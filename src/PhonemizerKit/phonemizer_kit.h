#pragma once

#include "PhonemizerKit/word_boundary_phonemizer_result.h"

#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace Platform {
class EspeakEngine;
}

namespace PhonemizerKit {

// The languages, each named by its espeak-ng voice.
enum class Language {
    english,
    englishUS,
    englishGB,
    spanish,
    french,
    german,
    italian,
    portuguese,
    russian,
    ukrainian,
    polish,
    dutch,
    swedish,
    norwegian,
    danish,
    finnish,
};

// The espeak-ng voice name ("en-us").
QString rawValue(Language language);
QString displayName(Language language);
// Exact, case-sensitive match of a voice name; nothing otherwise.
std::optional<Language> languageFromRawValue(const QString& rawValue);
// All languages in declaration order.
const QList<Language>& allLanguages();

class PhonemizerError : public std::exception
{
public:
    enum class Kind { invalidLanguage, phonemizationFailed, resourceNotFound, initializationFailed };

    static PhonemizerError invalidLanguage(const QString& code) { return {Kind::invalidLanguage, code}; }
    static PhonemizerError phonemizationFailed(const QString& text) { return {Kind::phonemizationFailed, text}; }
    static PhonemizerError resourceNotFound(const QString& name) { return {Kind::resourceNotFound, name}; }
    static PhonemizerError initializationFailed() { return {Kind::initializationFailed, {}}; }

    Kind kind() const { return m_kind; }
    // The language code, text or resource name the error is about ("" for initializationFailed).
    const QString& payload() const { return m_payload; }
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    PhonemizerError(Kind kind, QString payload);
    Kind m_kind;
    QString m_payload;
    QByteArray m_what;
};

// Turns text into IPA phonemes with word boundaries through the process's espeak-ng engine. Every
// request runs under the engine's lock, so instances and threads are served one at a time.
class PhonemizerKit
{
public:
    // Finds the data folder (the given one, else the module's resource bundle, else espeak-ng's
    // installed data) and takes a use of the engine. Throws initializationFailed when the folder
    // lacks the engine's data or the engine refuses to start.
    explicit PhonemizerKit(const std::optional<QString>& espeakDataPath = std::nullopt);
    ~PhonemizerKit();
    PhonemizerKit(const PhonemizerKit&) = delete;
    PhonemizerKit& operator=(const PhonemizerKit&) = delete;

    // The folder handed to the engine (the one holding "espeak-ng-data", or that folder itself).
    QString espeakDataPath() const { return m_espeakDataPath; }

    static const QList<Language>& supportedLanguages() { return allLanguages(); }
    static bool isLanguageSupported(const QString& code) { return languageFromRawValue(code).has_value(); }

    // Opening quotes become spaces, closing ones vanish, parentheses become commas, colons,
    // semicolons, dashes and ellipses become full stops, curly apostrophes straight ones.
    static QString normalizePunctuation(const QString& text);

    // Throws invalidLanguage when espeak-ng has no voice for the language.
    WordBoundaryPhonemizerResult phonemizeWithWordBoundaries(const QString& text, Language language);
    // With `useNormalizer` numbers, dates and symbols are spoken as words, and the words and
    // boundaries refer to the caller's text.
    WordBoundaryPhonemizerResult phonemizeWithWordBoundaries(const QString& text, Language language,
                                                             bool useNormalizer);

    // Each word's phonemes alone, as the alignment sees them (cached per language). Throws
    // invalidLanguage when espeak-ng has no voice for the language.
    QStringList phonemizeWords(const QStringList& words, Language language);

    // How many times a single word went to the engine (each is cached per language).
    int engineWordCalls() const { return m_engineWordCalls; }

private:
    class Request;
    friend class Request;

    QString m_espeakDataPath;
    std::unique_ptr<Platform::EspeakEngine> m_engine;
    QHash<QString, QString> m_wordPhonemeCache;
    std::optional<Language> m_currentLanguage;
    int m_engineWordCalls = 0;
};

} // namespace PhonemizerKit
