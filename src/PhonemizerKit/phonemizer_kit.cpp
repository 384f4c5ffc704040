#include "PhonemizerKit/phonemizer_kit.h"

#include "PhonemizerKit/phonemizer_internals.h"
#include "PhonemizerKit/resource_bundle.h"
#include "Platform/Espeak/espeak_engine.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <mutex>

namespace PhonemizerKit {

namespace {

Q_LOGGING_CATEGORY(lcPhonemizer, "vorela.phonemizer")

struct LanguageRow
{
    Language language;
    const char* rawValue;
    const char* displayName;
};

constexpr LanguageRow kLanguages[] = {
    {Language::english, "en", "English"},
    {Language::englishUS, "en-us", "English (US)"},
    {Language::englishGB, "en-GB-x-rp", "English (UK)"},
    {Language::spanish, "es", "Spanish"},
    {Language::french, "fr", "French"},
    {Language::german, "de", "German"},
    {Language::italian, "it", "Italian"},
    {Language::portuguese, "pt", "Portuguese"},
    {Language::russian, "ru", "Russian"},
    {Language::ukrainian, "uk", "Ukrainian"},
    {Language::polish, "pl", "Polish"},
    {Language::dutch, "nl", "Dutch"},
    {Language::swedish, "sv", "Swedish"},
    {Language::norwegian, "no", "Norwegian"},
    {Language::danish, "da", "Danish"},
    {Language::finnish, "fi", "Finnish"},
};

const LanguageRow& row(Language language)
{
    return kLanguages[static_cast<int>(language)];
}

// The folder handed to the engine: the folder holding "espeak-ng-data" where one is known, else
// empty for espeak-ng's own installed data.
QString resolveDataPath(const std::optional<QString>& given)
{
    if (given) {
        const QFileInfo info(*given);
        if (info.fileName() == QLatin1String("espeak-ng-data"))
            return info.path();
        if (QFileInfo::exists(QDir(*given).filePath(QStringLiteral("phondata"))))
            return info.path();
        return *given;
    }
    const QString bundle = resourceBundlePath();
    if (bundle.isEmpty()) {
        static std::once_flag logged;
        std::call_once(logged,
                       [] { qCWarning(lcPhonemizer) << "unable to find bundle named PhonemizerKit_PhonemizerKit"; });
        return {};
    }
    const QDir dir(bundle);
    if (QFileInfo::exists(dir.filePath(QStringLiteral("espeak-ng-data/phondata")))
        || QFileInfo(dir.filePath(QStringLiteral("espeak-ng-data"))).isDir())
        return bundle;
    // Data files straight in the bundle: the bundle is the data folder itself.
    if (QFileInfo::exists(dir.filePath(QStringLiteral("phondata"))))
        return bundle;
    return {};
}

} // namespace

QString rawValue(Language language)
{
    return QString::fromLatin1(row(language).rawValue);
}

QString displayName(Language language)
{
    return QString::fromLatin1(row(language).displayName);
}

std::optional<Language> languageFromRawValue(const QString& rawValue)
{
    for (const LanguageRow& r : kLanguages) {
        if (rawValue == QLatin1String(r.rawValue))
            return r.language;
    }
    return std::nullopt;
}

const QList<Language>& allLanguages()
{
    static const QList<Language> languages = [] {
        QList<Language> out;
        for (const LanguageRow& r : kLanguages)
            out.append(r.language);
        return out;
    }();
    return languages;
}

PhonemizerError::PhonemizerError(Kind kind, QString payload)
    : m_kind(kind)
    , m_payload(std::move(payload))
    , m_what(errorDescription().toUtf8())
{
}

QString PhonemizerError::errorDescription() const
{
    switch (m_kind) {
    case Kind::invalidLanguage:
        return QStringLiteral("Invalid or unsupported language: ") + m_payload;
    case Kind::phonemizationFailed:
        return QStringLiteral("Failed to phonemize text: ") + m_payload;
    case Kind::resourceNotFound:
        return QStringLiteral("Required resource not found: ") + m_payload;
    case Kind::initializationFailed:
        break;
    }
    return QStringLiteral("Failed to initialize phonemizer");
}

PhonemizerKit::PhonemizerKit(const std::optional<QString>& espeakDataPath)
    : m_espeakDataPath(resolveDataPath(espeakDataPath))
{
    m_engine = Platform::EspeakEngine::acquire(m_espeakDataPath);
    if (!m_engine)
        throw PhonemizerError::initializationFailed();
    if (m_espeakDataPath.isEmpty())
        m_espeakDataPath = m_engine->dataFolder();
}

PhonemizerKit::~PhonemizerKit() = default;

// One request under the engine's lock: voice, text and word phonemes, alignment.
class PhonemizerKit::Request
{
public:
    explicit Request(PhonemizerKit& owner) : m_owner(owner), m_session(owner.m_engine->lock()) {}

    void selectVoice(Language language)
    {
        if (!m_session.setVoice(rawValue(language).toUtf8()))
            throw PhonemizerError::invalidLanguage(rawValue(language));
        m_owner.m_currentLanguage = language;
    }

    QString phonemizeText(const QString& text)
    {
        const QString joined = m_session.phonemeClauses(detail::engineSafeText(text)).join(u' ');
        if (!joined.isEmpty())
            return detail::removeLanguageSwitchMarkers(joined);
        // Nothing from the engine: word by word, spelled where need be.
        QStringList words;
        for (const QString& word : detail::tokenizeWords(text).words)
            words.append(phonemizeWord(word));
        return detail::removeLanguageSwitchMarkers(words.join(u' '));
    }

    QString phonemizeWord(const QString& word)
    {
        const QString language = m_owner.m_currentLanguage ? rawValue(*m_owner.m_currentLanguage) : QString();
        const QString lower = word.toLower();
        const QString key = language + u':' + lower;
        const auto cached = m_owner.m_wordPhonemeCache.constFind(key);
        if (cached != m_owner.m_wordPhonemeCache.cend())
            return *cached;
        ++m_owner.m_engineWordCalls;
        QString phonemes = m_session.firstClausePhonemes(detail::engineSafeText(word));
        if (phonemes.isEmpty()) {
            for (QChar c : lower)
                phonemes += detail::letterToPhoneme(c);
        }
        phonemes = detail::removeLanguageSwitchMarkers(phonemes);
        m_owner.m_wordPhonemeCache.insert(key, phonemes);
        return phonemes;
    }

    QList<Boundary> computePhonemeWordBoundaries(const QString& phonemes, const QStringList& words)
    {
        QStringList wordPhonemes;
        wordPhonemes.reserve(words.size());
        for (const QString& word : words)
            wordPhonemes.append(phonemizeWord(word));
        return detail::alignPhonemeTokens(words, wordPhonemes, detail::phonemeTokens(phonemes), phonemes);
    }

    // The common core; the text is already punctuation-normalized.
    WordBoundaryPhonemizerResult phonemizeWithBoundaries(const QString& text)
    {
        const detail::Segments cut = detail::splitAtPunctuation(text);
        QStringList segmentPhonemes;
        segmentPhonemes.reserve(cut.segments.size());
        for (const QString& segment : cut.segments)
            segmentPhonemes.append(segment.trimmed().isEmpty() ? QString() : phonemizeText(segment));
        const detail::Words words = detail::tokenizeWords(text);
        WordBoundaryPhonemizerResult out;
        out.phonemes = detail::joinPhonemeSegments(segmentPhonemes, cut.marks);
        out.phonemeWordBoundaries = computePhonemeWordBoundaries(out.phonemes, words.words);
        out.words = words.words;
        out.wordBoundaries = words.boundaries;
        out.originalText = text;
        return out;
    }

private:
    PhonemizerKit& m_owner;
    Platform::EspeakEngine::Session m_session;
};

WordBoundaryPhonemizerResult PhonemizerKit::phonemizeWithWordBoundaries(const QString& text, Language language)
{
    return phonemizeWithWordBoundaries(text, language, false);
}

WordBoundaryPhonemizerResult PhonemizerKit::phonemizeWithWordBoundaries(const QString& text, Language language,
                                                                        bool useNormalizer)
{
    Request request(*this);
    if (text.isEmpty()) {
        WordBoundaryPhonemizerResult empty;
        empty.originalText = text;
        return empty;
    }
    request.selectVoice(language);
    if (!useNormalizer)
        return request.phonemizeWithBoundaries(normalizePunctuation(text));
    const NormalizerKit::NormalizerResult normalized = NormalizerKit::Normalizer().normalize(
        text, NormalizerKit::Normalizer::Language::english);
    const WordBoundaryPhonemizerResult core = request.phonemizeWithBoundaries(
        normalizePunctuation(normalized.normalizedText));
    return detail::adjustBoundariesForNormalizedText(core, normalized, text);
}

QStringList PhonemizerKit::phonemizeWords(const QStringList& words, Language language)
{
    Request request(*this);
    request.selectVoice(language);
    QStringList out;
    out.reserve(words.size());
    for (const QString& word : words)
        out.append(request.phonemizeWord(word));
    return out;
}

} // namespace PhonemizerKit
