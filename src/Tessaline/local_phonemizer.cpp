#include "Tessaline/local_phonemizer.h"

#include "Foundation/user_perceived_characters.h"
#include "PhonemizerKit/phonemizer_kit.h"
#include "Tessaline/framework_log.h"
#include "Tessaline/text_positions.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <unicode/brkiter.h>
#include <unicode/numfmt.h>
#include <unicode/rbnf.h>

#include <algorithm>
#include <exception>

namespace Tessaline {

namespace {

using detail::characterIndex;
using detail::fromIcu;
using detail::graphemeBoundaries;
using detail::toIcu;

enum class LexicalClass { number, punctuation, other };

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

struct Token
{
    qint64 start = 0; // UTF-16
    qint64 end = 0;
    LexicalClass lexicalClass = LexicalClass::other;
};

// Words, numbers and the runs between them, as the word-break rules see them.
std::vector<Token> tokenize(const QString& text)
{
    std::vector<Token> tokens;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale("en_US"), status));
    if (U_FAILURE(status) || !words)
        return tokens;
    const icu::UnicodeString icuText = toIcu(text);
    words->setText(icuText);
    int32_t start = words->first();
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; start = end, end = words->next()) {
        const int32_t rule = words->getRuleStatus();
        LexicalClass lexicalClass = LexicalClass::other;
        if (rule >= UBRK_WORD_NONE && rule < UBRK_WORD_NONE_LIMIT)
            lexicalClass = LexicalClass::punctuation;
        else if (rule >= UBRK_WORD_NUMBER && rule < UBRK_WORD_NUMBER_LIMIT)
            lexicalClass = LexicalClass::number;
        tokens.push_back({start, end, lexicalClass});
    }
    return tokens;
}

qint64 characterCount(const QString& text)
{
    return fdn::userPerceivedCharacterCount(text);
}

// The number a whole token spells, read and then spoken in English (US); one formatter pair per
// thread, since making them is slow and they are not safe to share.
std::optional<QString> spellOutNumber(const QString& token)
{
    struct Formatters
    {
        std::unique_ptr<icu::NumberFormat> parser;
        std::unique_ptr<icu::RuleBasedNumberFormat> spellOut;
    };
    thread_local Formatters formatters = [] {
        Formatters made;
        UErrorCode status = U_ZERO_ERROR;
        made.parser.reset(icu::NumberFormat::createInstance(icu::Locale("en_US"), status));
        if (U_FAILURE(status))
            made.parser.reset();
        status = U_ZERO_ERROR;
        made.spellOut = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale("en_US"), status);
        if (U_FAILURE(status))
            made.spellOut.reset();
        return made;
    }();
    if (!formatters.parser || !formatters.spellOut)
        return std::nullopt;
    const icu::UnicodeString text = toIcu(token);
    icu::Formattable number;
    icu::ParsePosition position(0);
    formatters.parser->parse(text, number, position);
    if (position.getIndex() != text.length() || position.getErrorIndex() >= 0)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const double value = number.getDouble(status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::UnicodeString words;
    formatters.spellOut->format(value, words);
    if (words.isEmpty())
        return std::nullopt;
    return fromIcu(words);
}

std::optional<QString> pronunciation(const LocalPhonemizer::Phoneme& entry, LexicalClass lexicalClass)
{
    if (!entry.posDictionary.isEmpty()) {
        // The word-break rules tell numbers from other words only.
        const QString key = lexicalClass == LexicalClass::number ? QStringLiteral("CD") : QStringLiteral("unknown");
        const auto it = entry.posDictionary.constFind(key);
        if (it != entry.posDictionary.constEnd())
            return *it;
    }
    return entry.universalValue;
}

class FallbackBuilder
{
public:
    explicit FallbackBuilder(QString text) { m_result.originalText = std::move(text); }

    void append(const QString& pronunciation, const QString& word, PhonemizerKit::Boundary textBounds)
    {
        // An empty pronunciation would give a backwards range; such a word is left out.
        if (pronunciation.isEmpty())
            return;
        const qint64 n = m_length;
        const qint64 m = characterCount(pronunciation);
        m_result.phonemes += pronunciation;
        m_length += m;
        if (!m_result.phonemes.endsWith(QLatin1Char(' '))) {
            m_result.phonemes += QLatin1Char(' ');
            ++m_length;
        }
        m_result.phonemeWordBoundaries.push_back({static_cast<int>(n), static_cast<int>(n + m - 1)});
        m_result.words.append(word);
        m_result.wordBoundaries.push_back(textBounds);
    }

    WordBoundaryPhonemizerResult finish()
    {
        if (m_result.phonemes.endsWith(QLatin1Char(' ')))
            m_result.phonemes.chop(1);
        return std::move(m_result);
    }

private:
    WordBoundaryPhonemizerResult m_result;
    qint64 m_length = 0;
};

} // namespace

namespace {

class EspeakWordBoundaryPhonemizer : public WordBoundaryPhonemizer
{
public:
    WordBoundaryPhonemizerResult phonemizeWithWordBoundaries(const QString& text) override
    {
        return m_kit.phonemizeWithWordBoundaries(text, PhonemizerKit::Language::englishUS, true);
    }

private:
    PhonemizerKit::PhonemizerKit m_kit;
};

} // namespace

WordBoundaryPhonemizerFactory espeakWordBoundaryPhonemizer()
{
    return []() -> std::unique_ptr<WordBoundaryPhonemizer> { return std::make_unique<EspeakWordBoundaryPhonemizer>(); };
}

LocalPhonemizer::LocalPhonemizer(const WordBoundaryPhonemizerFactory& makeEngine)
{
    try {
        if (!makeEngine)
            throw std::runtime_error("no phonemizer engine");
        m_engine = makeEngine();
        if (!m_engine)
            throw std::runtime_error("no phonemizer engine");
        logInfo(QStringLiteral("LocalPhonemizer: Using PhonemizerKit (eSpeak-ng) — full phonemization quality"));
    } catch (...) {
        m_engine.reset();
        logError(QStringLiteral("LocalPhonemizer: PhonemizerKit unavailable — falling back to "
                                "NLTagger+gruut_phonemes.json. Audio quality may be reduced. Error: %1")
                     .arg(describe(std::current_exception())));
    }
}

LocalPhonemizer::~LocalPhonemizer() = default;

PhonemizerOutput LocalPhonemizer::phonemize(const QString& text)
{
    const WordBoundaryPhonemizerResult result = phonemizeWithWordBoundaries(text);
    const auto halfOpen = [](const QList<PhonemizerKit::Boundary>& bounds) {
        std::vector<IntRange> ranges;
        ranges.reserve(bounds.size());
        for (const auto& pair : bounds)
            ranges.push_back({pair[0], std::max<qint64>(pair[0], qint64(pair[1]) + 1)});
        return ranges;
    };
    PhonemizerOutput output{result.phonemes, halfOpen(result.phonemeWordBoundaries), result.words,
                            halfOpen(result.wordBoundaries)};
    logDebug(QStringLiteral("LocalPhonemizer: phonemes=%1").arg(output.phonemes));
    QStringList printed;
    for (const auto& range : output.phonemeBoundaries)
        printed.append(QStringLiteral("[%1, %2]").arg(range.lowerBound).arg(range.upperBound));
    logDebug(QStringLiteral("LocalPhonemizer: phonemeBoundaries=[%1]").arg(printed.join(QStringLiteral(", "))));
    return output;
}

std::vector<PhonemizerOutput> LocalPhonemizer::phonemize(const QStringList& texts)
{
    std::vector<PhonemizerOutput> outputs;
    outputs.reserve(static_cast<size_t>(texts.size()));
    for (QString text : texts) {
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        outputs.push_back(phonemize(text));
    }
    return outputs;
}

WordBoundaryPhonemizerResult LocalPhonemizer::phonemizeWithWordBoundaries(const QString& input)
{
    QString text = input;
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (m_engine) {
        try {
            return m_engine->phonemizeWithWordBoundaries(text);
        } catch (...) {
            logError(QStringLiteral("LocalPhonemizer: PhonemizerKit failed on this input, using NLTagger fallback "
                                    "(reduced quality). Error: %1")
                         .arg(describe(std::current_exception())));
        }
    }
    return fallbackPhonemize(text);
}

WordBoundaryPhonemizerResult LocalPhonemizer::fallbackPhonemize(const QString& text)
{
    FallbackBuilder builder(text);
    const auto bounds = graphemeBoundaries(text);
    for (const Token& token : tokenize(text)) {
        if (token.lexicalClass == LexicalClass::punctuation)
            continue;
        const QString word = text.mid(token.start, token.end - token.start);
        const PhonemizerKit::Boundary textBounds{static_cast<int>(characterIndex(bounds, token.start)),
                                                 static_cast<int>(characterIndex(bounds, token.end) - 1)};
        if (token.lexicalClass == LexicalClass::number) {
            if (const auto spoken = spellOutNumber(word)) {
                for (const Token& part : tokenize(*spoken)) {
                    const auto entry = lookupPhoneme(spoken->mid(part.start, part.end - part.start).toLower());
                    if (!entry)
                        continue;
                    const auto cardinal = entry->posDictionary.constFind(QStringLiteral("CD"));
                    if (cardinal != entry->posDictionary.constEnd())
                        builder.append(*cardinal, word, textBounds);
                    else if (entry->universalValue)
                        builder.append(*entry->universalValue, word, textBounds);
                }
                continue;
            }
        }
        const auto entry = lookupPhoneme(word.toLower());
        if (!entry)
            continue;
        if (const auto spoken = pronunciation(*entry, token.lexicalClass))
            builder.append(*spoken, word, textBounds);
    }
    return builder.finish();
}

std::optional<LocalPhonemizer::Phoneme> LocalPhonemizer::lookupPhoneme(const QString& word)
{
    const auto& lexicon = phonemes();
    const auto it = lexicon.constFind(word);
    if (it == lexicon.constEnd())
        return std::nullopt;
    return *it;
}

const QHash<QString, LocalPhonemizer::Phoneme>& LocalPhonemizer::phonemes()
{
    std::call_once(m_lexiconOnce, [this] {
        const auto path = ResourceBundle::resource(m_fileName, QStringLiteral("json"));
        if (!path) {
            logFault(QStringLiteral("LocalPhonemizer: Bundle resource '%1.json' not found - phonemization will use "
                                    "basic fallback")
                         .arg(m_fileName));
            return;
        }
        QFile file(*path);
        QString failure;
        QJsonObject root;
        if (!file.open(QIODevice::ReadOnly)) {
            failure = file.errorString();
        } else {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
            if (error.error != QJsonParseError::NoError)
                failure = error.errorString();
            else if (!document.isObject())
                failure = QStringLiteral("the lexicon is not an object");
            else
                root = document.object();
        }
        QHash<QString, Phoneme> lexicon;
        for (auto member = root.constBegin(); failure.isEmpty() && member != root.constEnd(); ++member) {
            if (!member->isObject()) {
                failure = QStringLiteral("entry '%1' is not an object").arg(member.key());
                break;
            }
            Phoneme entry{member.key(), std::nullopt, {}};
            const QJsonObject values = member->toObject();
            for (auto value = values.constBegin(); value != values.constEnd(); ++value) {
                if (!value->isString()) {
                    failure = QStringLiteral("entry '%1' has a value that is not a string").arg(member.key());
                    break;
                }
                entry.posDictionary.insert(value.key(), value->toString());
            }
            if (entry.posDictionary.contains(QStringLiteral("*"))) {
                entry.universalValue = entry.posDictionary.value(QStringLiteral("*"));
                entry.posDictionary.clear();
            }
            lexicon.insert(entry.key, std::move(entry));
        }
        if (!failure.isEmpty()) {
            logFault(QStringLiteral("LocalPhonemizer: Failed to decode phoneme data: %1").arg(failure));
            return;
        }
        m_lexicon = std::move(lexicon);
    });
    return m_lexicon;
}

} // namespace Tessaline
