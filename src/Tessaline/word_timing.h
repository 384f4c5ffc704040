// Word timings of a synthesis: per-phoneme durations become one timed word per phonemized word,
// with its place in the input text.
#pragma once

#include "Tessaline/phonemizer_output.h"
#include "Tessaline/speech_types.h"
#include "Tessaline/text_preparation.h"

#include <optional>
#include <vector>

namespace Tessaline {

// Seconds of one model frame as the timing uses it (256 / 22050 rounded to 32 bits).
inline constexpr float frameSeconds = 0.011609977f;
inline constexpr double exactFrameSeconds = 0.011609977324263039;
inline constexpr int modelSampleRate = 22050;

// Frames to seconds: a 32-bit product widened afterwards.
std::vector<double> durationsInSeconds(const std::vector<float>& frames);

// Each word runs from the start of its phonemes to the start of the next word's phonemes; words
// are found in order in the text. Throws SpeechError(phonemizationFailedToMapWords) when there
// are more phoneme boundaries than words; stops early when a word is not found.
std::vector<Word> mapPhonemeDurationsToWords(const QString& text, const std::vector<double>& durations,
                                             const std::vector<IntRange>& phonemeBoundaries, const QStringList& words);

// A chunk's words placed in the input text and after `timeOffset`: track points are scaled from
// the chunk text onto its source range, counting characters.
std::vector<Word> offsetChunkWords(const std::vector<Word>& words, const QString& chunkText, const QString& inputText,
                                   const CharacterRange& sourceRange, double timeOffset);

// Where the chunk text lies in the input text: the input offset (UTF-16) of each code unit of the
// chunk, then one past the last. The chunk is matched in order from `from`, passing over what the
// chunking dropped (white space around sentences, stray periods). Nothing when it does not match.
std::optional<std::vector<qint64>> locateChunk(const QString& chunkText, const QString& inputText, qint64 from);

// A chunk's words placed at their own characters of the input text and after `timeOffset`.
std::vector<Word> placeChunkWords(const std::vector<Word>& words, const std::vector<qint64>& located,
                                  double timeOffset);

// Adds a chunk's output (with at least one word) to the combined output: phonemes joined by one
// space, phoneme ranges shifted by the symbols before, word ranges by `textOffset` (UTF-16).
void appendChunkOutput(PhonemizerOutput& combined, const PhonemizerOutput& chunk, qint64 textOffset);

// The first word starts at 0 and the last ends with the audio (`sampleCount` at the model rate).
void alignWordsWithAudio(std::vector<Word>& words, qint64 sampleCount);

} // namespace Tessaline
