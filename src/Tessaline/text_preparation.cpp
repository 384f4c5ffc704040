#include "Tessaline/text_preparation.h"

#include "Tessaline/framework_log.h"
#include "Tessaline/text_positions.h"

#include <unicode/brkiter.h>
#include <unicode/filteredbrk.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace Tessaline {

namespace {

using detail::characterIndex;
using detail::fromIcu;
using detail::graphemeBoundaries;
using detail::toIcu;

bool inSet(const QString& character, QStringView set)
{
    return character.size() == 1 && set.contains(character.front());
}

const QString sentenceMarks = QStringLiteral(".!?;\n");
const QString clauseMarks = QStringLiteral(",:()[]");
const QString wordMarks = QStringLiteral(" '\u2018\u2019");

QString removeStrayPeriods(const QString& sentence)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString(u"(?<!\\d)\\.(?!\\d)(?!\\s*$)"), 0, parseError, status));
    if (U_FAILURE(status)) {
        logError(QStringLiteral("Failed to sanitize text for synthesis: ") + QString::fromLatin1(u_errorName(status)));
        return sentence;
    }
    const icu::UnicodeString input = toIcu(sentence);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    const icu::UnicodeString output = matcher->replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status)) {
        logError(QStringLiteral("Failed to sanitize text for synthesis: ") + QString::fromLatin1(u_errorName(status)));
        return sentence;
    }
    return fromIcu(output);
}

// The locale's own list of abbreviations that end no sentence, plus "Dr.", which it leaves out
// (it may also stand for "Drive"), although a title before a name is far more often meant.
std::unique_ptr<icu::BreakIterator> sentenceIterator(UErrorCode& status)
{
    const icu::Locale locale("en_US");
    std::unique_ptr<icu::BreakIterator> plain(icu::BreakIterator::createSentenceInstance(locale, status));
    std::unique_ptr<icu::FilteredBreakIteratorBuilder> builder(
        icu::FilteredBreakIteratorBuilder::createInstance(locale, status));
    if (U_FAILURE(status))
        return nullptr;
    builder->suppressBreakAfter(icu::UnicodeString(u"Dr."), status);
    std::unique_ptr<icu::BreakIterator> filtered(builder->wrapIteratorWithFilter(plain.release(), status));
    if (U_FAILURE(status))
        return nullptr;
    return filtered;
}

} // namespace

std::vector<TextPiece> splitTextIntoSentences(const QString& text)
{
    std::vector<TextPiece> sentences;
    if (text.isEmpty())
        return sentences;
    const auto bounds = graphemeBoundaries(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> iterator = sentenceIterator(status);
    if (iterator) {
        const icu::UnicodeString input = toIcu(text);
        iterator->setText(input);
        int32_t start = iterator->first();
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
            const QString trimmed = text.mid(start, end - start).trimmed();
            if (trimmed.isEmpty())
                continue;
            const qint64 first = characterIndex(bounds, start);
            const qint64 last = characterIndex(bounds, end);
            sentences.push_back({trimmed, {first, last - first}});
        }
    }
    if (sentences.empty()) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            sentences.push_back({trimmed, {0, static_cast<qint64>(bounds.size()) - 1}});
    }
    return sentences;
}

QStringList splitTextIntoChunks(const QString& text, qint64 maxLength)
{
    QStringList chunks;
    if (text.isEmpty())
        return chunks;
    maxLength = std::max<qint64>(maxLength, 1);
    const auto bounds = graphemeBoundaries(text);
    const qint64 count = static_cast<qint64>(bounds.size()) - 1;
    const auto character = [&](qint64 i) { return text.mid(bounds[i], bounds[i + 1] - bounds[i]); };
    qint64 start = 0;
    while (start < count) {
        const qint64 hardEnd = std::min(start + maxLength, count);
        qint64 end = hardEnd;
        if (hardEnd < count) {
            for (const QString* set : {&sentenceMarks, &clauseMarks, &wordMarks}) {
                qint64 found = -1;
                for (qint64 i = hardEnd - 1; i >= start; --i) {
                    if (inSet(character(i), *set)) {
                        found = i;
                        break;
                    }
                }
                if (found >= 0) {
                    end = found + 1;
                    break;
                }
            }
        }
        chunks.append(text.mid(bounds[start], bounds[end] - bounds[start]));
        start = end;
    }
    return chunks;
}

std::vector<TextPiece> sanitizeTextForSynthesis(const QString& text, qint64 maxLength)
{
    std::vector<TextPiece> prepared;
    for (const auto& sentence : splitTextIntoSentences(text)) {
        const QString cleaned = removeStrayPeriods(sentence.text);
        const QStringList chunks = splitTextIntoChunks(cleaned, maxLength);
        if (chunks.size() <= 1) {
            prepared.push_back({cleaned, sentence.range});
            continue;
        }
        const qint64 n = chunks.size();
        const qint64 step = sentence.range.length / n;
        for (qint64 i = 0; i < n; ++i) {
            const qint64 start = std::min(sentence.range.start + i * step, sentence.range.end());
            const qint64 end = i + 1 == n ? sentence.range.end() : std::min(start + step, sentence.range.end());
            prepared.push_back({chunks[i], {start, end - start}});
        }
    }
    return prepared;
}

std::pair<qint64, qint64> utf16Span(const QString& text, const CharacterRange& range)
{
    const auto bounds = graphemeBoundaries(text);
    const auto at = [&](qint64 i) { return bounds[std::clamp<qint64>(i, 0, static_cast<qint64>(bounds.size()) - 1)]; };
    return {at(range.start), at(range.end())};
}

} // namespace Tessaline
