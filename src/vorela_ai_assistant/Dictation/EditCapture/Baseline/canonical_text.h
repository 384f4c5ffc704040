#pragma once
// Text as edit capture compares it: whole characters (extended grapheme clusters), and
// canonically equivalent forms as one text (NFC on both sides, offsets mapped back).

#include <QString>

#include <vector>

namespace vorela {

// A range of whole characters, in UTF-16 offsets.
struct CharacterRange
{
    qsizetype lower = 0;
    qsizetype upper = 0;
    friend bool operator==(const CharacterRange&, const CharacterRange&) = default;
};

QString slice(const QString& text, qsizetype from, qsizetype to);
bool canonicallyEqual(const QString& a, const QString& b);
// The offsets that start a character, then the text's end: one more than its character count.
std::vector<qsizetype> characterBoundaries(const QString& text);
bool isBoundary(const std::vector<qsizetype>& bounds, qsizetype offset);

// A text with its NFC form, whose character boundaries map back to the text's own. NFC never
// reaches across a character boundary, so each character is composed alone.
class CanonicalText
{
public:
    explicit CanonicalText(const QString& text);

    const std::vector<qsizetype>& bounds() const { return m_bounds; }

    // Hits of `needle` in ascending order, whole characters only; each next search starts one
    // character after the last hit's start, so hits may overlap.
    std::vector<CharacterRange> occurrences(const QString& needle, int limit) const;

private:
    std::vector<qsizetype> m_bounds;
    QString m_composed;
    std::vector<qsizetype> m_composedBounds;
};

} // namespace vorela
