#include "Dictation/EditCapture/Baseline/canonical_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace vorela {

QString slice(const QString& text, qsizetype from, qsizetype to)
{
    return text.mid(from, to - from);
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

std::vector<qsizetype> characterBoundaries(const QString& text)
{
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at != -1; at = finder.toNextBoundary())
        bounds.push_back(at);
    if (bounds.empty() || bounds.back() != text.size())
        bounds.push_back(text.size());
    return bounds;
}

bool isBoundary(const std::vector<qsizetype>& bounds, qsizetype offset)
{
    return std::binary_search(bounds.begin(), bounds.end(), offset);
}

CanonicalText::CanonicalText(const QString& text) : m_bounds(characterBoundaries(text))
{
    m_composedBounds.reserve(m_bounds.size());
    m_composedBounds.push_back(0);
    for (std::size_t i = 0; i + 1 < m_bounds.size(); ++i) {
        m_composed += slice(text, m_bounds[i], m_bounds[i + 1]).normalized(QString::NormalizationForm_C);
        m_composedBounds.push_back(m_composed.size());
    }
}

std::vector<CharacterRange> CanonicalText::occurrences(const QString& needle, int limit) const
{
    std::vector<CharacterRange> hits;
    if (needle.isEmpty() || limit < 1)
        return hits;
    const QString composedNeedle = needle.normalized(QString::NormalizationForm_C);
    const auto begin = m_composedBounds.begin();
    const auto end = m_composedBounds.end();
    std::size_t from = 0;
    while (int(hits.size()) < limit && from < m_composedBounds.size()) {
        const qsizetype at = m_composed.indexOf(composedNeedle, m_composedBounds[from]);
        if (at < 0)
            break;
        const auto lower = std::lower_bound(begin, end, at);
        const auto upper = std::lower_bound(begin, end, at + composedNeedle.size());
        if (lower != end && *lower == at && upper != end && *upper == at + composedNeedle.size()) {
            hits.push_back({m_bounds[std::size_t(lower - begin)], m_bounds[std::size_t(upper - begin)]});
            from = std::size_t(lower - begin) + 1;
        } else {
            // A hit inside a character is no hit; go on from the next character.
            from = std::size_t(std::upper_bound(begin, end, at) - begin);
        }
    }
    return hits;
}

} // namespace vorela
