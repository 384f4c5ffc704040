// Cutting a text into pieces the models take in one pass. Lengths and positions count characters
// as a reader sees them (grapheme clusters).
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace Tessaline {

struct CharacterRange
{
    qint64 start = 0;
    qint64 length = 0;
    qint64 end() const { return start + length; }
    friend bool operator==(const CharacterRange&, const CharacterRange&) = default;
};

// A sentence or a prepared chunk: its text and a range of the text it was taken from.
struct TextPiece
{
    QString text;
    CharacterRange range;
    friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

// Trimmed sentences with their untrimmed ranges, in text order.
std::vector<TextPiece> splitTextIntoSentences(const QString& text);

// Consecutive pieces of at most maxLength characters (maxLength >= 1) that together give the text
// back, cut after the last sentence mark, else clause mark, else word mark of each window.
QStringList splitTextIntoChunks(const QString& text, qint64 maxLength);

// Sentences without stray periods, cut to the bound; the ranges of a cut sentence share its span.
std::vector<TextPiece> sanitizeTextForSynthesis(const QString& text, qint64 maxLength);

// The UTF-16 offsets of a character range of `text`: {start, end}.
std::pair<qint64, qint64> utf16Span(const QString& text, const CharacterRange& range);

} // namespace Tessaline
