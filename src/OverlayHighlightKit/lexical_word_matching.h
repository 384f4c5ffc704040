// The word mapping cascade: each selection word, in reading order, onto a word of an on-screen
// pool: the same text near where reading continues, then looser textual matches, then a purely
// geometric neighbour, else the last placement repeated; every entry says why. Pure.
#pragma once

#include "OverlayHighlightKit/selection_mapping_records.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace OverlayHighlightKit {

using MappingLog = std::function<void(const QString&)>;

namespace LexicalMatching {

inline constexpr double strictCostLimit = 6000;
inline constexpr double geometryCostLimit = 9000;
inline constexpr double wideCostLimit = 24000;

struct Candidate
{
    qsizetype position = -1;
    double cost = 0;
};

std::optional<Candidate> findExactCandidate(const std::optional<QString>& word,
                                            const std::optional<QString>& originalCase,
                                            const std::vector<SelectionPoolWord>& pool, const QSet<qsizetype>& used,
                                            const std::optional<QSet<qsizetype>>& allowed,
                                            const std::optional<QRectF>& previousRect, bool allowConfusable,
                                            std::optional<double> costLimit);
std::optional<qsizetype> findEditDistanceCandidate(const QString& word, const std::vector<SelectionPoolWord>& pool,
                                                   const QSet<qsizetype>& used,
                                                   const std::optional<QSet<qsizetype>>& allowed,
                                                   const std::optional<QRectF>& previousRect, double costLimit);
std::optional<qsizetype> findContainsCandidate(const QString& word, const std::vector<SelectionPoolWord>& pool,
                                               const QSet<qsizetype>& used,
                                               const std::optional<QSet<qsizetype>>& allowed,
                                               const std::optional<QRectF>& previousRect, double costLimit);

struct CascadeResult
{
    std::vector<SelectionMappedWord> mappedWords;
    qint64 lexicalMatches = 0;
};

// How the native engine runs the same cascade.
struct CascadeVariant
{
    QString linePrefix = QStringLiteral("Map");
    bool logsNoMatchAndBackfill = true;
    bool reversesTrailingBackfill = false;
    // Replaces the first match's position of the exact, fuzzy and part passes made without a
    // previous rectangle: (word, chosen position, word index, used positions) -> position.
    std::function<qsizetype(const QString&, qsizetype, qsizetype, const QSet<qsizetype>&)> anchor;
};

CascadeResult runCascade(const std::vector<QString>& selectionWords, const std::vector<QString>& selectionOriginalCase,
                         const std::vector<SelectionPoolWord>& pool, const std::optional<QSet<qsizetype>>& allowed,
                         const std::optional<QRectF>& startRect, const MappingLog& log,
                         const CascadeVariant& variant = {});

inline CascadeResult lexicalPass(const std::vector<QString>& selectionWords,
                                 const std::vector<QString>& selectionOriginalCase,
                                 const std::vector<SelectionPoolWord>& pool,
                                 const std::optional<QSet<qsizetype>>& allowed, const std::optional<QRectF>& startRect,
                                 const MappingLog& log)
{
    return runCascade(selectionWords, selectionOriginalCase, pool, allowed, startRect, log);
}

} // namespace LexicalMatching
} // namespace OverlayHighlightKit
