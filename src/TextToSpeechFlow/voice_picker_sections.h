#pragma once
// The voice picker's list: which voices it shows, grouped into language sections in which order,
// how a search matches, whether a voice can be used with the chosen engine, and the text of one
// speed. Pure functions of their arguments and of the locale services given; nothing is cached.

#include "TextToSpeechFlow/text_to_speech_flow_types.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QCollator;

namespace TextToSpeechFlow {

struct VoiceLanguageSection
{
    // The section's key; never empty.
    QString languageCode;
    QString title;
    // In display order; never empty.
    QList<VoiceOption> voices;

    bool operator==(const VoiceLanguageSection&) const = default;
};

enum class VoiceAvailability { available, cloudOnly };

// What the list takes from the user's locale settings. The defaults read the system's.
struct VoiceLocaleServices
{
    // The user's preferred language identifiers, in order.
    std::function<QStringList()> preferredLanguages;
    // The language part of a locale identifier ("fr" of "fr-CA"); empty when it names none.
    std::function<QString(const QString& identifier)> languageCodeOf;
    // The name of a language code in the current locale; none when the locale data has none.
    std::function<std::optional<QString>(const QString& code)> languageName;
    // The locale of comparisons and numbers ("de_DE", ...).
    std::function<QString()> currentLocale;

    static const VoiceLocaleServices& system();
};

// Case- and diacritic-insensitive form: decomposed, marks dropped, case folded.
QString foldForSearch(const QString& text);

// The lists concatenated, each id taken once, from its first list.
QList<VoiceOption> uniqueVoicesByID(const QList<QList<VoiceOption>>& lists);
QSet<QString> preferredLanguageCodes(const QStringList& identifiers,
                                     const VoiceLocaleServices& services = VoiceLocaleServices::system());
QString languageSectionKey(const VoiceOption& voice,
                           const VoiceLocaleServices& services = VoiceLocaleServices::system());
QString languageSectionTitle(const QString& key, const QList<VoiceOption>& voices,
                             const VoiceLocaleServices& services = VoiceLocaleServices::system());
QList<VoiceLanguageSection> makeVoiceLanguageSections(
    const QList<VoiceOption>& voices, const QSet<QString>& preferredCodes,
    const VoiceLocaleServices& services = VoiceLocaleServices::system());
VoiceAvailability voiceAvailability(const VoiceOption& voice, TTSEngine engine);
// Exactly ten terms: id, name, the four language and locale texts, detailText, then "premium",
// "system" and "cloud only vorela cloud" where they apply, empty otherwise.
QStringList voiceSearchTerms(const VoiceOption& voice, TTSEngine engine);
QList<VoiceOption> searchVoices(const QList<VoiceOption>& voices, const QString& searchText, TTSEngine engine);
// "200 WPM" or "1.5×" in the current locale; empty for a speed that is not finite or whose
// words per minute do not fit.
QString speedTitle(float speed, bool showAsWordsPerMinute,
                   const VoiceLocaleServices& services = VoiceLocaleServices::system());
// The available speeds, with the current one in its place when none is within 0.001 of it; a
// current speed that is not finite is never offered.
QList<float> displaySpeeds(const QList<float>& availableSpeeds, float currentSpeed);

// The two modes of the picker's list.
struct VoicePickerContent
{
    // Browse mode only.
    QList<VoiceOption> featured;
    QList<VoiceLanguageSection> sections;
    bool isSearching = false;
    // Search mode with no match.
    bool showsNoResults = false;
};
VoicePickerContent voicePickerContent(const QList<VoiceOption>& featuredVoices, const QList<VoiceOption>& defaultVoices,
                                      const QList<VoiceOption>& freeVoices, const QString& searchText, TTSEngine engine,
                                      const VoiceLocaleServices& services = VoiceLocaleServices::system());

} // namespace TextToSpeechFlow
