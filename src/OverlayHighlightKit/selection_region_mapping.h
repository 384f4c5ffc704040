// Where a selection lies among the words recognised on a capture: the region that holds most of
// its distinct words, one unambiguous anchor word there, the pool narrowed around the anchor,
// the heatmap and the best-covered row, then the lexical pass on what is left; with quality
// signals (regressions, a likelihood per pool word) and the ranked candidate regions. Pure.
#pragma once

#include "OverlayHighlightKit/lexical_word_matching.h"
#include "OverlayHighlightKit/selection_mapping_records.h"

#include <QSet>

namespace OverlayHighlightKit::SelectionReplayEngine {

struct SelectionRegionProbe
{
    qint64 sourceIndex = 0;
    QString sourceWord;
    QPointF center;
    qint64 coverage = 0;
};

struct Region
{
    bool present = false;
    QPointF center;
    double halfWidth = 0;
    double halfHeight = 0;
    qint64 coverage = 0;
};

SelectionMappingResult map(const SelectionMappingInput& input, const MappingLog& log = {});

std::vector<SelectionRegionCandidate> rankRegions(const std::vector<SelectionRegionProbe>& probes, qint64 distinctWords,
                                                  const std::optional<QPointF>& heatmapCentroid,
                                                  const std::optional<SelectionPointHint>& pointHint,
                                                  const QRectF& clipRect, double dx, double dy,
                                                  const QPointF& regionCenter, bool regionPresent, int limit);

std::vector<double> computePoolLikelihood(const std::vector<SelectionPoolWord>& pool,
                                          const QSet<QString>& selectionWords,
                                          const std::optional<QSet<qsizetype>>& allowed, const QPointF& regionCenter,
                                          bool regionPresent, double dx, double dy,
                                          const std::optional<QRectF>& heatmapRect,
                                          const std::optional<SelectionPointHint>& pointHint);

} // namespace OverlayHighlightKit::SelectionReplayEngine
