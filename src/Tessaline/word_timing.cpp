#include "Tessaline/word_timing.h"

#include "PhonemizerKit/phonemizer_kit.h"
#include "Tessaline/text_positions.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

using detail::characterIndex;
using detail::graphemeBoundaries;

qint64 scalarCount(const QString& text)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

} // namespace

std::vector<double> durationsInSeconds(const std::vector<float>& frames)
{
    std::vector<double> seconds;
    seconds.reserve(frames.size());
    for (float frame : frames)
        seconds.push_back(static_cast<double>(frame * frameSeconds));
    return seconds;
}

std::vector<Word> mapPhonemeDurationsToWords(const QString& text, const std::vector<double>& durations,
                                             const std::vector<IntRange>& phonemeBoundaries, const QStringList& words)
{
    std::vector<Word> result;
    if (text.isEmpty() || words.isEmpty())
        return result;
    const QString normalized = PhonemizerKit::PhonemizerKit::normalizePunctuation(text);

    // A broken model can give negative or non-finite durations; they count as nothing so that
    // times never run backwards.
    std::vector<double> cumulative{0.0};
    cumulative.reserve(durations.size() + 1);
    for (double duration : durations)
        cumulative.push_back(cumulative.back() + (std::isfinite(duration) && duration > 0 ? duration : 0.0));
    const auto timeAt = [&](qint64 position) {
        if (position < 0 || position >= static_cast<qint64>(cumulative.size()))
            return cumulative.back();
        return cumulative[static_cast<size_t>(position)];
    };

    if (phonemeBoundaries.empty())
        return result;
    const qint64 length = text.size();
    qsizetype searchFrom = 0;
    for (size_t i = 0; i < phonemeBoundaries.size(); ++i) {
        const qint64 startPosition = std::max<qint64>(0, phonemeBoundaries[i].lowerBound);
        const qint64 endPosition = i + 1 < phonemeBoundaries.size() ? phonemeBoundaries[i + 1].lowerBound
                                                                    : static_cast<qint64>(durations.size());
        if (static_cast<qsizetype>(i) >= words.size())
            throw SpeechError(SpeechError::Kind::phonemizationFailedToMapWords);
        const double startTime = timeAt(startPosition);
        // Ranges that share or reverse their starts give an empty word rather than a negative one.
        const double endTime = std::max(startTime, timeAt(endPosition));
        if (searchFrom >= normalized.size())
            break;
        const QString needle = PhonemizerKit::PhonemizerKit::normalizePunctuation(words[static_cast<qsizetype>(i)]);
        const qsizetype found = normalized.indexOf(needle, searchFrom, Qt::CaseSensitive);
        if (found < 0)
            break;
        const qint64 location = std::min<qint64>(found, length);
        const qint64 foundLength = std::min<qint64>(needle.size(), length - location);
        result.push_back(Word{endTime, location + foundLength, static_cast<qint64>(i), startTime, location,
                              words[static_cast<qsizetype>(i)]});
        searchFrom = found + needle.size();
    }
    return result;
}

std::vector<Word> offsetChunkWords(const std::vector<Word>& words, const QString& chunkText, const QString& inputText,
                                   const CharacterRange& sourceRange, double timeOffset)
{
    const auto [base, sourceEnd] = utf16Span(inputText, sourceRange);
    const QString source = inputText.mid(base, sourceEnd - base);
    const auto sourceBounds = graphemeBoundaries(source);
    const auto chunkBounds = graphemeBoundaries(chunkText);
    const auto sourceLength = static_cast<double>(sourceBounds.size() - 1);
    const auto chunkLength = static_cast<double>(chunkBounds.size() - 1);

    // Track points are UTF-16 offsets in the chunk; the scaling works in characters so that text
    // outside the basic plane lands on the same character of the source.
    const auto place = [&, start = base](qint64 trackPoint) -> qint64 {
        if (chunkLength <= 0)
            return start;
        const qint64 character = characterIndex(chunkBounds, trackPoint);
        const auto scaled = static_cast<qint64>(static_cast<double>(character) * sourceLength / chunkLength);
        const qint64 clamped = std::clamp<qint64>(scaled, 0, static_cast<qint64>(sourceBounds.size()) - 1);
        return start + sourceBounds[static_cast<size_t>(clamped)];
    };

    std::vector<Word> shifted;
    shifted.reserve(words.size());
    for (const auto& word : words) {
        Word moved = word;
        moved.startTime += timeOffset;
        moved.endTime += timeOffset;
        moved.startTrackPoint = place(word.startTrackPoint);
        moved.endTrackPoint = std::max(moved.startTrackPoint, place(word.endTrackPoint));
        shifted.push_back(std::move(moved));
    }
    return shifted;
}

std::optional<std::vector<qint64>> locateChunk(const QString& chunkText, const QString& inputText, qint64 from)
{
    std::vector<qint64> located;
    located.reserve(static_cast<size_t>(chunkText.size()) + 1);
    qsizetype at = std::clamp<qint64>(from, 0, inputText.size());
    for (const QChar unit : chunkText) {
        while (at < inputText.size() && inputText[at] != unit)
            ++at;
        if (at == inputText.size())
            return std::nullopt;
        located.push_back(at++);
    }
    located.push_back(located.empty() ? at : located.back() + 1);
    return located;
}

std::vector<Word> placeChunkWords(const std::vector<Word>& words, const std::vector<qint64>& located, double timeOffset)
{
    const auto last = static_cast<qint64>(located.size()) - 1;
    const auto startOf = [&](qint64 trackPoint) {
        return located[static_cast<size_t>(std::clamp<qint64>(trackPoint, 0, last))];
    };
    std::vector<Word> placed;
    placed.reserve(words.size());
    for (const auto& word : words) {
        Word moved = word;
        moved.startTime += timeOffset;
        moved.endTime += timeOffset;
        moved.startTrackPoint = startOf(word.startTrackPoint);
        // Just past the word's last code unit, so dropped text after it is not included.
        moved.endTrackPoint = word.endTrackPoint > word.startTrackPoint ? startOf(word.endTrackPoint - 1) + 1
                                                                        : moved.startTrackPoint;
        placed.push_back(std::move(moved));
    }
    return placed;
}

void appendChunkOutput(PhonemizerOutput& combined, const PhonemizerOutput& chunk, qint64 textOffset)
{
    if (!chunk.phonemes.isEmpty()) {
        if (!combined.phonemes.isEmpty())
            combined.phonemes += QLatin1Char(' ');
        // The synthesizer reads one scalar per symbol, so phoneme ranges shift by scalars.
        const qint64 shift = scalarCount(combined.phonemes);
        combined.phonemes += chunk.phonemes;
        for (const auto& range : chunk.phonemeBoundaries)
            combined.phonemeBoundaries.push_back({range.lowerBound + shift, range.upperBound + shift});
    }
    combined.words += chunk.words;
    for (const auto& range : chunk.wordBoundaries)
        combined.wordBoundaries.push_back({range.lowerBound + textOffset, range.upperBound + textOffset});
}

void alignWordsWithAudio(std::vector<Word>& words, qint64 sampleCount)
{
    if (words.empty())
        return;
    if (std::abs(words.front().startTime) > 0.000001)
        words.front().startTime = 0;
    const double duration = static_cast<double>(sampleCount) / modelSampleRate;
    // Never before the word's own start: a last word placed past short audio stays empty.
    if (std::abs(words.back().endTime - duration) > 0.001)
        words.back().endTime = std::max(duration, words.back().startTime);
}

} // namespace Tessaline
