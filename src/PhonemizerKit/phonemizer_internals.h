// The pure steps of word-boundary phonemization, apart from the engine so they can be tested alone.
#pragma once

#include "NormalizerKit/normalizer.h"
#include "PhonemizerKit/word_boundary_phonemizer_result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace PhonemizerKit::detail {

// Unicode scalars of a text; a lone surrogate counts as one.
int scalarCount(QStringView text);
// For every UTF-16 position of the text (and its end), the number of scalars before it.
std::vector<int> scalarOffsets(QStringView text);

// The text with every letter that makes espeak-ng 1.51 switch from English to another language,
// and then read memory it has freed, as one space (same length).
QString engineSafeText(const QString& text);
// Parenthesized language-switch markers ("(en)", "(en-us)") removed, runs of spaces made one.
QString removeLanguageSwitchMarkers(const QString& phonemes);
// Phonemes of one lower-case letter a-z; "" for anything else.
QString letterToPhoneme(QChar letter);

struct Segments
{
    QStringList segments; // one more than marks
    QStringList marks;
};
// Cuts the text at every mark that is neither a word character, white space, apostrophe, hyphen
// nor ampersand, except a full stop between two digits.
Segments splitAtPunctuation(const QString& text);

struct Words
{
    QStringList words;
    QList<Boundary> boundaries; // Unicode scalars
};
Words tokenizeWords(const QString& text);

QString joinPhonemeSegments(const QStringList& segmentPhonemes, const QStringList& marks);

bool containsNonPunctuation(QStringView text);
Boundary phonemeTokenRange(int index, const QString& phonemes, bool skipPunctuationTokens);
float similarityDistance(const QString& a, const QString& b);
int bestMergeLength(int wordIndex, int tokenIndex, const QStringList& words, const QStringList& wordPhonemes,
                    const QStringList& tokens);
QList<Boundary> alignPhonemeTokens(const QStringList& words, const QStringList& wordPhonemes, const QStringList& tokens,
                                   const QString& phonemes);
// The tokens the alignment walks: pieces between spaces that are not only punctuation.
QStringList phonemeTokens(const QString& phonemes);

// Words of the caller's text with every rewritten span made one word.
Words mergeSourceWords(const QString& text, const QList<NormalizerKit::Alignment>& alignments);
WordBoundaryPhonemizerResult adjustBoundariesForNormalizedText(const WordBoundaryPhonemizerResult& phonemizerResult,
                                                               const NormalizerKit::NormalizerResult& normalizerResult,
                                                               const QString& originalText);

} // namespace PhonemizerKit::detail
