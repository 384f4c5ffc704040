#include "VoiceKit/voice_section_values.h"

#include "VMSCore/display_names.h"

#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

namespace voicekit {
namespace {

QString joinedVoiceIDs(const VoiceList& voices)
{
    QStringList ids;
    ids.reserve(voices.size());
    for (const VoiceRef& voice : voices)
        ids.append(voice ? voice->voiceID() : QString());
    return ids.join(QLatin1Char(':'));
}

// Display names do not change while the process runs, and the same few locales recur in every
// search: ICU builds a display-name table per look-up, so each name is looked up once.
struct LocaleTexts
{
    QString languageEnglish;
    QString languageNative;
    QString regionEnglish;
    QString regionNative;
};

struct GenderTexts
{
    QString english;
    QString current;
};

class DisplayNameCache
{
public:
    LocaleTexts localeTexts(const vms::Locale& locale)
    {
        {
            QMutexLocker lock(&m_mutex);
            const auto it = m_locales.constFind(locale.identifier());
            if (it != m_locales.cend())
                return *it;
        }
        LocaleTexts texts{locale.languageDisplayName(), locale.nativeLanguageDisplayName(), locale.regionDisplayName(),
                          locale.nativeRegionDisplayName()};
        QMutexLocker lock(&m_mutex);
        m_locales.insert(locale.identifier(), texts);
        return texts;
    }

    GenderTexts genderTexts(vms::VMSVoiceGender gender)
    {
        const vms::Locale current = currentDisplayLocale();
        const QString key = QString::number(int(gender)) + QLatin1Char('/') + current.identifier();
        {
            QMutexLocker lock(&m_mutex);
            const auto it = m_genders.constFind(key);
            if (it != m_genders.cend())
                return *it;
        }
        GenderTexts texts{vms::englishDisplayName(gender), vms::localizedDisplayName(gender, current)};
        QMutexLocker lock(&m_mutex);
        m_genders.insert(key, texts);
        return texts;
    }

private:
    QMutex m_mutex;
    QHash<QString, LocaleTexts> m_locales;
    QHash<QString, GenderTexts> m_genders;
};

DisplayNameCache& displayNames()
{
    static DisplayNameCache cache;
    return cache;
}

QRegularExpression wordPattern(const QString& word)
{
    return QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(word) + QStringLiteral("\\b"),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::UseUnicodePropertiesOption);
}

// Every Unicode space lies in the basic plane, so UTF-16 units can be tested one by one.
QStringList queryWords(const QString& text)
{
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            words.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

// Runs of letters and numbers, lower-cased.
QStringList nameTokens(const QString& name)
{
    QStringList tokens;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= name.size();) {
        char32_t c = 0;
        qsizetype width = 1;
        if (i < name.size()) {
            c = name.at(i).unicode();
            if (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
                width = 2;
            }
        }
        const bool inToken = i < name.size() && QChar::isLetterOrNumber(c);
        if (!inToken && start >= 0) {
            tokens.append(name.mid(start, i - start).toLower());
            start = -1;
        } else if (inToken && start < 0) {
            start = i;
        }
        i += width;
    }
    return tokens;
}

// The texts a search looks through besides the name (gender, language and region names), and
// what each query word was found to do in them: many voices share them.
struct SharedTexts
{
    GenderTexts gender;
    LocaleTexts locale;
    std::vector<std::optional<bool>> wholeWord;
    std::vector<std::optional<bool>> substring;

    template<typename F>
    bool any(F&& test) const
    {
        return test(gender.english) || test(gender.current) || test(locale.languageEnglish)
            || test(locale.languageNative) || test(locale.regionEnglish) || test(locale.regionNative);
    }
};

// One search: the words, their patterns, and the shared texts of the voices seen so far.
class Search
{
public:
    explicit Search(const QString& text) : m_words(queryWords(text))
    {
        for (const QString& word : std::as_const(m_words)) {
            m_patterns.append(wordPattern(word));
            m_lowerWords.append(word.toLower());
        }
    }

    bool passes(int tier, const VoiceRepresentable& voice)
    {
        for (qsizetype i = 0; i < m_words.size(); ++i) {
            if (!wordMatches(tier, size_t(i), voice))
                return false;
        }
        return true;
    }

private:
    bool wordMatches(int tier, size_t i, const VoiceRepresentable& voice)
    {
        switch (tier) {
        case 1: {
            if (m_patterns[qsizetype(i)].match(voice.name()).hasMatch())
                return true;
            SharedTexts& shared = sharedTexts(voice);
            if (!shared.wholeWord[i])
                shared.wholeWord[i] = shared.any(
                    [&](const QString& text) { return m_patterns[qsizetype(i)].match(text).hasMatch(); });
            return *shared.wholeWord[i];
        }
        case 2: {
            const QString& word = m_lowerWords[qsizetype(i)];
            const QStringList tokens = nameTokens(voice.name());
            return std::any_of(tokens.cbegin(), tokens.cend(),
                               [&](const QString& token) { return token.startsWith(word); });
        }
        case 3:
            return containsIgnoringCase(voice.name(), m_words[qsizetype(i)]);
        default: {
            const QString& word = m_words[qsizetype(i)];
            if (containsIgnoringCase(voice.name(), word))
                return true;
            SharedTexts& shared = sharedTexts(voice);
            if (!shared.substring[i])
                shared.substring[i] = shared.any([&](const QString& text) { return containsIgnoringCase(text, word); });
            return *shared.substring[i];
        }
        }
    }

    SharedTexts& sharedTexts(const VoiceRepresentable& voice)
    {
        const auto known = m_byVoice.find(&voice);
        if (known != m_byVoice.end())
            return *known->second;
        const vms::Locale locale = voice.locale();
        const QString key = QString::number(int(voice.gender())) + QLatin1Char('/') + locale.identifier();
        auto it = m_shared.find(key);
        if (it == m_shared.end()) {
            SharedTexts texts{displayNames().genderTexts(voice.gender()), displayNames().localeTexts(locale), {}, {}};
            texts.wholeWord.resize(size_t(m_words.size()));
            texts.substring.resize(size_t(m_words.size()));
            it = m_shared.emplace(key, std::move(texts)).first;
        }
        m_byVoice.emplace(&voice, &it->second);
        return it->second;
    }

    QStringList m_words;
    QStringList m_lowerWords;
    QList<QRegularExpression> m_patterns;
    // Node-based: the per-voice entries point into it.
    std::unordered_map<QString, SharedTexts> m_shared;
    std::unordered_map<const VoiceRepresentable*, SharedTexts*> m_byVoice;
};

bool isVisible(const VoiceRef& voice, const QSet<QString>& hidden)
{
    return voice && !hidden.contains(voice->voiceID());
}

template<typename Section, typename Copy>
QList<std::shared_ptr<const Section>> filterSections(const QList<std::shared_ptr<const Section>>& sections,
                                                     const QString& searchText, const QStringList& excludingVoiceIDs,
                                                     Copy copyWith)
{
    using List = QList<std::shared_ptr<const Section>>;
    const QSet<QString> hidden(excludingVoiceIDs.cbegin(), excludingVoiceIDs.cend());
    const bool noQuery = searchText.trimmed().isEmpty();
    if (noQuery && hidden.isEmpty())
        return sections;

    // Each section with its hidden voices removed; sections left empty drop out here.
    QList<std::pair<std::shared_ptr<const Section>, VoiceList>> visible;
    for (const auto& section : sections) {
        if (!section)
            continue;
        VoiceList voices;
        for (const VoiceRef& voice : section->voices()) {
            if (isVisible(voice, hidden))
                voices.append(voice);
        }
        if (!voices.isEmpty())
            visible.append({section, std::move(voices)});
    }
    if (noQuery) {
        List result;
        for (const auto& [section, voices] : visible)
            result.append(copyWith(*section, voices));
        return result;
    }

    Search search(searchText);
    for (int tier = 1; tier <= 4; ++tier) {
        List result;
        for (const auto& [section, voices] : visible) {
            VoiceList passing;
            for (const VoiceRef& voice : voices) {
                if (search.passes(tier, *voice))
                    passing.append(voice);
            }
            if (!passing.isEmpty())
                result.append(copyWith(*section, passing));
        }
        if (!result.isEmpty())
            return result;
    }
    return {};
}

} // namespace

vms::Locale currentDisplayLocale()
{
    // QLocale only names the locale; the C locale reads as English.
    const QString name = QLocale().name();
    if (name.isEmpty() || name == QLatin1String("C"))
        return vms::englishReferenceLocale();
    return vms::Locale(name);
}

VoiceLanguageSection::VoiceLanguageSection(vms::Language language, VoiceList voices)
    : m_language(std::move(language))
    , m_voices(std::move(voices))
{
}

QString VoiceLanguageSection::sectionID() const
{
    return QStringLiteral("language::") + vms::languageCode(m_language) + QStringLiteral("::")
        + joinedVoiceIDs(m_voices);
}

bool VoiceLanguageSection::isSameSection(const VoiceSectionRepresentable& other) const
{
    const auto* language = dynamic_cast<const VoiceLanguageSectionRepresentable*>(&other);
    return language && sectionID() == other.sectionID() && m_language == language->language()
        && areSameVoices(m_voices, other.voices());
}

bool VoiceLanguageSection::operator==(const VoiceLanguageSection& other) const
{
    return sectionID() == other.sectionID() && areSameVoices(m_voices, other.m_voices);
}

VoiceCollectionSection::VoiceCollectionSection(QString collectionID, VoiceList voices)
    : m_collectionID(std::move(collectionID))
    , m_voices(std::move(voices))
{
}

QString VoiceCollectionSection::sectionID() const
{
    return QStringLiteral("collection::") + m_collectionID + QStringLiteral("::") + joinedVoiceIDs(m_voices);
}

bool VoiceCollectionSection::isSameSection(const VoiceSectionRepresentable& other) const
{
    const auto* collection = dynamic_cast<const VoiceCollectionSectionRepresentable*>(&other);
    return collection && sectionID() == other.sectionID() && m_collectionID == collection->collectionID()
        && areSameVoices(m_voices, other.voices());
}

bool VoiceCollectionSection::operator==(const VoiceCollectionSection& other) const
{
    return sectionID() == other.sectionID() && areSameVoices(m_voices, other.m_voices);
}

bool areSameVoices(const VoiceList& lhs, const VoiceList& rhs)
{
    if (lhs.size() != rhs.size())
        return false;
    for (qsizetype i = 0; i < lhs.size(); ++i) {
        if (!rhs[i] || !rhs[i]->isSameVoice(lhs[i].get()))
            return false;
    }
    return true;
}

namespace {
template<typename List>
bool sameSectionLists(const List& lhs, const List& rhs)
{
    if (lhs.size() != rhs.size())
        return false;
    for (qsizetype i = 0; i < lhs.size(); ++i) {
        if (!lhs[i] || !rhs[i] || !lhs[i]->isSameSection(*rhs[i]))
            return false;
    }
    return true;
}
} // namespace

bool areSameSections(const LanguageSectionList& lhs, const LanguageSectionList& rhs)
{
    return sameSectionLists(lhs, rhs);
}

bool areSameSections(const CollectionSectionList& lhs, const CollectionSectionList& rhs)
{
    return sameSectionLists(lhs, rhs);
}

QList<vms::Language> preferredLanguagesFrom(const QStringList& identifiers)
{
    QList<vms::Language> languages;
    QSet<QString> seen;
    for (const QString& identifier : identifiers) {
        // The C locale names no language.
        if (identifier.isEmpty() || identifier == QLatin1String("C") || identifier == QLatin1String("POSIX"))
            continue;
        vms::Language language(identifier);
        if (seen.contains(language.identifier()))
            continue;
        seen.insert(language.identifier());
        languages.append(std::move(language));
    }
    return languages;
}

const QList<vms::Language>& systemPreferredLanguages()
{
    static const QList<vms::Language> languages = preferredLanguagesFrom(QLocale::system().uiLanguages());
    return languages;
}

int languageRank(const vms::Language& language, const QList<vms::Language>& preferred)
{
    const QString code = vms::languageCode(language);
    for (qsizetype i = 0; i < preferred.size(); ++i) {
        if (vms::languageCode(preferred[i]) == code)
            return int(i);
    }
    for (size_t i = 0; i < popularLanguageCodes.size(); ++i) {
        if (code == QStringView(popularLanguageCodes[i]))
            return 100 + int(i);
    }
    return 1000;
}

LanguageSections makeLanguageSections(const VoiceList& voices, const vms::Language& priorityLanguage)
{
    return makeLanguageSections(voices, priorityLanguage, systemPreferredLanguages());
}

LanguageSections makeLanguageSections(const VoiceList& voices, const vms::Language& priorityLanguage,
                                      const QList<vms::Language>& preferred)
{
    // Voices of one locale share a code: ICU is asked once per locale.
    QHash<QString, QString> codeOfLocale;
    QHash<QString, qsizetype> groupOfCode;
    QStringList codes;
    QList<VoiceList> groups;
    for (const VoiceRef& voice : voices) {
        if (!voice)
            continue;
        const vms::Locale locale = voice->locale();
        auto code = codeOfLocale.constFind(locale.identifier());
        if (code == codeOfLocale.cend())
            code = codeOfLocale.insert(locale.identifier(), vms::languageCode(locale.language()));
        auto group = groupOfCode.constFind(*code);
        if (group == groupOfCode.cend()) {
            group = groupOfCode.insert(*code, groups.size());
            codes.append(*code);
            groups.append(VoiceList());
        }
        groups[*group].append(voice);
    }

    QStringList preferredCodes;
    for (const vms::Language& language : preferred)
        preferredCodes.append(vms::languageCode(language));
    const QString priorityCode = vms::languageCode(priorityLanguage);

    struct Group
    {
        QString code;
        int rank;
        VoiceList voices;
    };
    std::vector<Group> ordered;
    ordered.reserve(size_t(groups.size()));
    for (qsizetype i = 0; i < groups.size(); ++i) {
        VoiceList& list = groups[i];
        std::stable_partition(list.begin(), list.end(), [](const VoiceRef& voice) { return voice->isPremium(); });
        const qsizetype preferredAt = preferredCodes.indexOf(codes[i]);
        int rank = 1000;
        if (preferredAt >= 0) {
            rank = int(preferredAt);
        } else {
            for (size_t p = 0; p < popularLanguageCodes.size(); ++p) {
                if (codes[i] == QStringView(popularLanguageCodes[p])) {
                    rank = 100 + int(p);
                    break;
                }
            }
        }
        ordered.push_back(Group{codes[i], rank, std::move(list)});
    }
    std::stable_sort(ordered.begin(), ordered.end(), [&](const Group& a, const Group& b) {
        if (a.code == priorityCode)
            return true;
        if (b.code == priorityCode)
            return false;
        return a.rank < b.rank;
    });

    LanguageSections result;
    for (Group& group : ordered) {
        vms::Language language(group.code);
        if (preferredCodes.contains(group.code))
            result.preferredLanguages.append(language);
        else
            result.otherLanguages.append(language);
        result.sections.append(
            std::make_shared<const VoiceLanguageSection>(std::move(language), std::move(group.voices)));
    }
    return result;
}

LanguageSectionList filtered(const LanguageSectionList& sections, const QString& searchText,
                             const QStringList& excludingVoiceIDs)
{
    return filterSections(sections, searchText, excludingVoiceIDs,
                          [](const VoiceLanguageSectionRepresentable& section, const VoiceList& voices) {
        return std::shared_ptr<const VoiceLanguageSectionRepresentable>(
            std::make_shared<const VoiceLanguageSection>(section.language(), voices));
    });
}

CollectionSectionList filtered(const CollectionSectionList& sections, const QString& searchText,
                               const QStringList& excludingVoiceIDs)
{
    return filterSections(sections, searchText, excludingVoiceIDs,
                          [](const VoiceCollectionSectionRepresentable& section, const VoiceList& voices) {
        return std::shared_ptr<const VoiceCollectionSectionRepresentable>(
            std::make_shared<const VoiceCollectionSection>(section.collectionID(), voices));
    });
}

bool containsIgnoringCase(const QString& text, const QString& word)
{
    return text.contains(word, Qt::CaseInsensitive);
}

bool containsWord(const QString& text, const QString& word)
{
    if (word.isEmpty())
        return false;
    return wordPattern(word).match(text).hasMatch();
}

} // namespace voicekit
