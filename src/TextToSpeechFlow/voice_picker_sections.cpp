#include "TextToSpeechFlow/voice_picker_sections.h"

#include "VMSCore/locale.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <unicode/uloc.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace TextToSpeechFlow {

namespace {

std::optional<QString> icuLanguageName(const QString& code, const QString& displayLocale)
{
    if (code.isEmpty())
        return std::nullopt;
    const QByteArray codeUtf8 = code.toUtf8();
    const QByteArray localeUtf8 = displayLocale.toUtf8();
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(codeUtf8.constData(), localeUtf8.constData(), buffer,
                                                   int32_t(std::size(buffer)), &status);
    // The default warning means the code came back as its own name.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return std::nullopt;
    const QString name = QString(reinterpret_cast<const QChar*>(buffer), length);
    if (name.compare(code, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return name;
}

QCollator collator(const VoiceLocaleServices& services)
{
    QCollator collator{QLocale(services.currentLocale())};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

const QString& localeText(const VoiceOption& voice)
{
    return voice.localeDisplayName.isEmpty() ? voice.localeIdentifier : voice.localeDisplayName;
}

// The words of a normalised query, split at white space.
QStringList queryWords(const QString& normalised)
{
    QStringList words;
    QString word;
    for (const QChar c : normalised) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words << std::exchange(word, QString());
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

QString normaliseSearch(const QString& text)
{
    return foldForSearch(text.trimmed());
}

} // namespace

namespace {
// The program's locale; English for the untranslated "C" locale.
QString programLocale()
{
    const QString name = QLocale().name();
    return name == QLatin1String("C") ? QStringLiteral("en_US") : name;
}
} // namespace

const VoiceLocaleServices& VoiceLocaleServices::system()
{
    static const VoiceLocaleServices services{
        [] { return QLocale::system().uiLanguages(); },
        [](const QString& identifier) { return vms::Locale(identifier).languageCode(); },
        [](const QString& code) { return icuLanguageName(code, programLocale()); },
        programLocale,
    };
    return services;
}

QString foldForSearch(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    }
    return folded.toCaseFolded();
}

QList<VoiceOption> uniqueVoicesByID(const QList<QList<VoiceOption>>& lists)
{
    QList<VoiceOption> unique;
    QSet<QString> taken;
    for (const QList<VoiceOption>& list : lists) {
        for (const VoiceOption& voice : list) {
            if (taken.contains(voice.id))
                continue;
            taken.insert(voice.id);
            unique.append(voice);
        }
    }
    return unique;
}

QSet<QString> preferredLanguageCodes(const QStringList& identifiers, const VoiceLocaleServices& services)
{
    QSet<QString> codes;
    for (const QString& identifier : identifiers) {
        QString code = services.languageCodeOf(identifier);
        if (code.isEmpty()) {
            for (const QString& piece : identifier.split(u'-')) {
                if (!piece.isEmpty()) {
                    code = piece;
                    break;
                }
            }
        }
        if (!code.isEmpty())
            codes.insert(code);
    }
    return codes;
}

QString languageSectionKey(const VoiceOption& voice, const VoiceLocaleServices& services)
{
    if (!voice.languageCode.isEmpty())
        return voice.languageCode;
    if (!voice.localeIdentifier.isEmpty()) {
        const QString code = services.languageCodeOf(voice.localeIdentifier);
        if (!code.isEmpty())
            return code;
    }
    return QStringLiteral("#");
}

QString languageSectionTitle(const QString& key, const QList<VoiceOption>& voices, const VoiceLocaleServices& services)
{
    for (const VoiceOption& voice : voices) {
        if (!voice.languageDisplayName.isEmpty())
            return voice.languageDisplayName;
    }
    if (const std::optional<QString> name = services.languageName(key))
        return vms::capitalized(*name);
    return key.toUpper();
}

QList<VoiceLanguageSection> makeVoiceLanguageSections(const QList<VoiceOption>& voices,
                                                      const QSet<QString>& preferredCodes,
                                                      const VoiceLocaleServices& services)
{
    QList<QString> keys;
    QHash<QString, QList<VoiceOption>> groups;
    for (const VoiceOption& voice : voices) {
        const QString key = languageSectionKey(voice, services);
        auto found = groups.find(key);
        if (found == groups.end()) {
            keys.append(key);
            found = groups.insert(key, {});
        }
        found->append(voice);
    }

    const QCollator compare = collator(services);
    QList<VoiceLanguageSection> sections;
    sections.reserve(keys.size());
    for (const QString& key : keys) {
        QList<VoiceOption> group = groups.value(key);
        VoiceLanguageSection section{key, languageSectionTitle(key, group, services), {}};
        std::stable_sort(group.begin(), group.end(), [&compare](const VoiceOption& a, const VoiceOption& b) {
            if (a.isSystemVoice != b.isSystemVoice)
                return !a.isSystemVoice;
            const int byLocale = compare.compare(localeText(a), localeText(b));
            if (byLocale != 0)
                return byLocale < 0;
            return compare.compare(a.name, b.name) < 0;
        });
        section.voices = std::move(group);
        sections.append(std::move(section));
    }
    std::stable_sort(sections.begin(), sections.end(),
                     [&compare, &preferredCodes](const VoiceLanguageSection& a, const VoiceLanguageSection& b) {
        const bool aPreferred = preferredCodes.contains(a.languageCode);
        const bool bPreferred = preferredCodes.contains(b.languageCode);
        if (aPreferred != bPreferred)
            return aPreferred;
        return compare.compare(a.title, b.title) < 0;
    });
    return sections;
}

VoiceAvailability voiceAvailability(const VoiceOption& voice, TTSEngine engine)
{
    return engine == TTSEngine::localML && !voice.isAvailableLocally() ? VoiceAvailability::cloudOnly
                                                                       : VoiceAvailability::available;
}

QStringList voiceSearchTerms(const VoiceOption& voice, TTSEngine engine)
{
    return {voice.id,
            voice.name,
            voice.languageCode,
            voice.languageDisplayName,
            voice.localeIdentifier,
            voice.localeDisplayName,
            voice.detailText(),
            voice.isPremium ? QStringLiteral("premium") : QString(),
            voice.isSystemVoice ? QStringLiteral("system") : QString(),
            voiceAvailability(voice, engine) == VoiceAvailability::cloudOnly ? QStringLiteral("cloud only vorela cloud")
                                                                             : QString()};
}

QList<VoiceOption> searchVoices(const QList<VoiceOption>& voices, const QString& searchText, TTSEngine engine)
{
    const QStringList words = queryWords(normaliseSearch(searchText));
    if (words.isEmpty())
        return voices;
    QList<VoiceOption> found;
    for (const VoiceOption& voice : voices) {
        QStringList terms = voiceSearchTerms(voice, engine);
        for (QString& term : terms)
            term = normaliseSearch(term);
        const QString haystack = terms.join(u' ');
        const bool matches = std::all_of(words.begin(), words.end(),
                                         [&haystack](const QString& word) { return haystack.contains(word); });
        if (matches)
            found.append(voice);
    }
    return found;
}

QString speedTitle(float speed, bool showAsWordsPerMinute, const VoiceLocaleServices& services)
{
    if (!std::isfinite(speed))
        return {};
    if (showAsWordsPerMinute) {
        const double wordsPerMinute = std::round(double(speed) * 200.0);
        if (!(std::abs(wordsPerMinute) < 9.2e18))
            return {};
        return QString::number(static_cast<long long>(wordsPerMinute)) + QStringLiteral(" WPM");
    }
    const QLocale locale(services.currentLocale());
    QString text = locale.toString(double(speed), 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text + QChar(0x00D7);
}

QList<float> displaySpeeds(const QList<float>& availableSpeeds, float currentSpeed)
{
    QList<float> speeds;
    for (const float speed : availableSpeeds) {
        if (std::isfinite(speed))
            speeds.append(speed);
    }
    if (!std::isfinite(currentSpeed))
        return speeds;
    for (const float speed : speeds) {
        if (std::abs(speed - currentSpeed) < 0.001F)
            return speeds;
    }
    speeds.append(currentSpeed);
    std::sort(speeds.begin(), speeds.end());
    return speeds;
}

VoicePickerContent voicePickerContent(const QList<VoiceOption>& featuredVoices, const QList<VoiceOption>& defaultVoices,
                                      const QList<VoiceOption>& freeVoices, const QString& searchText, TTSEngine engine,
                                      const VoiceLocaleServices& services)
{
    VoicePickerContent content;
    const QSet<QString> preferred = preferredLanguageCodes(services.preferredLanguages(), services);
    if (!searchText.trimmed().isEmpty()) {
        content.isSearching = true;
        const QList<VoiceOption> results = searchVoices(uniqueVoicesByID({featuredVoices, defaultVoices, freeVoices}),
                                                        searchText, engine);
        content.showsNoResults = results.isEmpty();
        if (!results.isEmpty())
            content.sections = makeVoiceLanguageSections(results, preferred, services);
        return content;
    }
    content.featured = featuredVoices;
    QSet<QString> featuredIds;
    for (const VoiceOption& voice : featuredVoices)
        featuredIds.insert(voice.id);
    QList<VoiceOption> remaining;
    for (const VoiceOption& voice : uniqueVoicesByID({defaultVoices, freeVoices})) {
        if (!featuredIds.contains(voice.id))
            remaining.append(voice);
    }
    content.sections = makeVoiceLanguageSections(remaining, preferred, services);
    return content;
}

} // namespace TextToSpeechFlow
