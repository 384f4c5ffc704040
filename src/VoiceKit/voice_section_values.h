// Language and collection sections of voice pickers: the values, their equality, grouping by
// language and the tiered search.
#pragma once

#include "VMSCore/locale.h"
#include "VoiceKit/voice_observable.h"
#include "VoiceKit/voice_sections.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace voicekit {

using LanguageSectionList = QList<std::shared_ptr<const VoiceLanguageSectionRepresentable>>;
using CollectionSectionList = QList<std::shared_ptr<const VoiceCollectionSectionRepresentable>>;

class VoiceLanguageSection final : public VoiceLanguageSectionRepresentable
{
public:
    explicit VoiceLanguageSection(vms::Language language, VoiceList voices = {});

    // "language::" + language code + "::" + the voice ids joined with ":".
    QString sectionID() const override;
    VoiceList voices() const override { return m_voices; }
    void setVoices(VoiceList voices) override { m_voices = std::move(voices); }
    bool isSameSection(const VoiceSectionRepresentable& other) const override;
    vms::Language language() const override { return m_language; }

    bool operator==(const VoiceLanguageSection& other) const;

private:
    vms::Language m_language;
    VoiceList m_voices;
};

class VoiceCollectionSection final : public VoiceCollectionSectionRepresentable
{
public:
    explicit VoiceCollectionSection(QString collectionID, VoiceList voices = {});

    // "collection::" + collection id + "::" + the voice ids joined with ":".
    QString sectionID() const override;
    VoiceList voices() const override { return m_voices; }
    void setVoices(VoiceList voices) override { m_voices = std::move(voices); }
    bool isSameSection(const VoiceSectionRepresentable& other) const override;
    QString collectionID() const override { return m_collectionID; }

    bool operator==(const VoiceCollectionSection& other) const;

private:
    QString m_collectionID;
    VoiceList m_voices;
};

// Same length and, position by position, the same voice (isSameVoice).
bool areSameVoices(const VoiceList& lhs, const VoiceList& rhs);
bool areSameSections(const LanguageSectionList& lhs, const LanguageSectionList& rhs);
bool areSameSections(const CollectionSectionList& lhs, const CollectionSectionList& rhs);

// Same keys, and under each key the same voice (or the same voice list).
template<typename K>
bool areSameVoices(const QHash<K, VoiceRef>& lhs, const QHash<K, VoiceRef>& rhs)
{
    if (lhs.size() != rhs.size())
        return false;
    for (auto it = lhs.cbegin(); it != lhs.cend(); ++it) {
        const auto other = rhs.constFind(it.key());
        if (other == rhs.cend() || !it.value() || !it.value()->isSameVoice(other.value().get()))
            return false;
    }
    return true;
}

template<typename K>
bool areSameVoices(const QHash<K, VoiceList>& lhs, const QHash<K, VoiceList>& rhs)
{
    if (lhs.size() != rhs.size())
        return false;
    for (auto it = lhs.cbegin(); it != lhs.cend(); ++it) {
        const auto other = rhs.constFind(it.key());
        if (other == rhs.cend() || !areSameVoices(it.value(), other.value()))
            return false;
    }
    return true;
}

// The languages whose sections come first, from the most common voice languages.
inline constexpr std::array<const char16_t*, 16> popularLanguageCodes = {
    u"en", u"es", u"fr", u"zh", u"ar", u"pt", u"hi", u"ja", u"ko", u"fi", u"uk", u"ru", u"he", u"de", u"el", u"is"};

// The user's preferred languages in the system's order (duplicates and the C locale left out);
// read once per process.
const QList<vms::Language>& systemPreferredLanguages();
// The same from a written list of locale identifiers.
QList<vms::Language> preferredLanguagesFrom(const QStringList& identifiers);

// Position in `preferred` by language code; else 100 + position among the popular codes; else 1000.
int languageRank(const vms::Language& language, const QList<vms::Language>& preferred);

struct LanguageSections
{
    LanguageSectionList sections;
    QList<vms::Language> preferredLanguages;
    QList<vms::Language> otherLanguages;
};

// One section per language code, premium voices first; the priority language's section first,
// the others by rank. Pure; any thread.
LanguageSections makeLanguageSections(const VoiceList& voices, const vms::Language& priorityLanguage);
LanguageSections makeLanguageSections(const VoiceList& voices, const vms::Language& priorityLanguage,
                                      const QList<vms::Language>& preferred);

// Hidden voices removed, then the first of four match tiers (whole word, name prefix, name
// substring, any substring) that keeps a section gives the result.
LanguageSectionList filtered(const LanguageSectionList& sections, const QString& searchText,
                             const QStringList& excludingVoiceIDs);
CollectionSectionList filtered(const CollectionSectionList& sections, const QString& searchText,
                               const QStringList& excludingVoiceIDs);

// The locale display names are read in: the application's default locale.
vms::Locale currentDisplayLocale();

// Case-insensitive substring.
bool containsIgnoringCase(const QString& text, const QString& word);
// Case-insensitive, between word boundaries, the word taken literally; an empty word never matches.
bool containsWord(const QString& text, const QString& word);

} // namespace voicekit
