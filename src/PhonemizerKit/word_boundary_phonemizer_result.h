#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>

namespace PhonemizerKit {

// One word's place: [first, last], both ends inclusive.
using Boundary = std::array<int, 2>;

// The phonemes of a text and, per word, the inclusive range of the phoneme string that speaks it
// and the word's place in `originalText`. The three lists have the same length.
struct WordBoundaryPhonemizerResult
{
    // IPA, tokens separated by single spaces, punctuation marks attached to the token before them.
    QString phonemes;
    // Counts Unicode scalars of `phonemes`. [-1, -1] for every word when `phonemes` is empty,
    // [e, e] for words left over after the last token, [0, 0] for a word that could not be placed.
    QList<Boundary> phonemeWordBoundaries;
    QStringList words;
    // Counts Unicode scalars of `originalText` (UTF-16 code units where the normalizer rewrote it).
    QList<Boundary> wordBoundaries;
    QString originalText;

    friend bool operator==(const WordBoundaryPhonemizerResult&, const WordBoundaryPhonemizerResult&) = default;

    // Exactly the keys "phonemes", "phonemeWordBoundaries", "words", "wordBoundaries", "originalText".
    QVariantMap toDictionary() const;
    // Pretty-printed with sorted keys; "{}" when the text cannot be written as UTF-8.
    QString toJSONString() const;
};

} // namespace PhonemizerKit
