#include "OverlayHighlightKit/selection_region_mapping.h"

#include "OverlayHighlightKit/selection_tokenizer.h"
#include "OverlayHighlightKit/word_matching_primitives.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <map>

namespace OverlayHighlightKit::SelectionReplayEngine {

using namespace WordMatching;

namespace {

// Minimum edges inclusive, maximum edges exclusive.
bool containsPoint(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

QRectF grownHeatmap(const QRectF& heatmap)
{
    return heatmap.adjusted(-30, -25, 30, 25);
}

QString whole(double value)
{
    return QString::number(static_cast<qint64>(value));
}

QString f0(double value)
{
    return QString::number(value, 'f', 0);
}

double proximity(QPointF c, QPointF to, double dx, double dy)
{
    const double x = std::abs(c.x() - to.x()) / std::max(dx, 1.0);
    const double y = std::abs(c.y() - to.y()) / std::max(dy, 1.0);
    return std::clamp(1 - std::hypot(x, y), 0.0, 1.0);
}

} // namespace

std::vector<SelectionRegionCandidate> rankRegions(const std::vector<SelectionRegionProbe>& probes, qint64 distinctWords,
                                                  const std::optional<QPointF>& heatmapCentroid,
                                                  const std::optional<SelectionPointHint>& pointHint,
                                                  const QRectF& clipRect, double dx, double dy,
                                                  const QPointF& regionCenter, bool regionPresent, int limit)
{
    std::vector<SelectionRegionCandidate> candidates;
    if (probes.empty())
        return candidates;
    const qint64 u = std::max<qint64>(1, distinctWords);
    limit = std::max(1, limit);
    // Ordered by key so that ties keep a deterministic order.
    std::map<QString, SelectionRegionProbe> cells;
    for (const SelectionRegionProbe& probe : probes) {
        const QString key = QString::number(static_cast<qint64>(probe.center.x() / 12)) + QLatin1Char(':')
            + QString::number(static_cast<qint64>(probe.center.y() / 12));
        const auto found = cells.find(key);
        if (found == cells.end())
            cells.emplace(key, probe);
        else if (probe.coverage > found->second.coverage
                 || (probe.coverage == found->second.coverage && probe.center.x() > found->second.center.x()))
            found->second = probe;
    }
    struct Interim
    {
        SelectionRegionProbe probe;
        double totalScore = 0;
        std::vector<SelectionRegionScoreComponent> components;
        QRectF regionRect;
    };
    std::vector<Interim> interims;
    for (const auto& [key, probe] : cells) {
        Q_UNUSED(key);
        const QPointF c = probe.center;
        Interim interim{probe, 0, {}, {}};
        const double coverage = double(probe.coverage) / double(u);
        interim.components.push_back(
            {QStringLiteral("coverage_ratio"), 0.72, coverage, 0.72 * coverage,
             QStringLiteral("%1/%2 unique selection words nearby").arg(probe.coverage).arg(u)});
        double rightward = c.x() - clipRect.left();
        if (clipRect.width() >= 1)
            rightward /= clipRect.width();
        rightward = std::clamp(rightward, 0.0, 1.0);
        interim.components.push_back({QStringLiteral("rightward_bias"), 0.08, rightward, 0.08 * rightward,
                                      QStringLiteral("Tiebreaker preference for main-content regions")});
        if (heatmapCentroid) {
            const double value = proximity(c, *heatmapCentroid, dx, dy);
            interim.components.push_back({QStringLiteral("heatmap_proximity"), 0.12, value, 0.12 * value,
                                          QStringLiteral("Closer to selection-color centroid")});
        } else {
            interim.components.push_back(
                {QStringLiteral("heatmap_proximity"), 0.12, 0, 0, QStringLiteral("No heatmap available")});
        }
        if (pointHint) {
            const double weight = 0.18 * pointHint->weight;
            const double value = proximity(c, pointHint->point, dx, dy);
            interim.components.push_back({QStringLiteral("selection_hint_proximity"), weight, value, value * weight,
                                          QStringLiteral("Closer to click/drag-end hint")});
        } else {
            interim.components.push_back(
                {QStringLiteral("selection_hint_proximity"), 0, 0, 0, QStringLiteral("No selection-origin hint")});
        }
        for (const auto& component : interim.components)
            interim.totalScore += component.contribution;
        const QRectF around(c.x() - dx, c.y() - dy, 2 * dx, 2 * dy);
        const QRectF clipped = around.intersected(clipRect);
        interim.regionRect = clipped.isEmpty() ? around : clipped;
        interims.push_back(std::move(interim));
    }
    std::stable_sort(interims.begin(), interims.end(), [](const Interim& a, const Interim& b) {
        if (std::abs(a.totalScore - b.totalScore) > 0.0001)
            return a.totalScore > b.totalScore;
        if (a.probe.coverage != b.probe.coverage)
            return a.probe.coverage > b.probe.coverage;
        return a.probe.center.x() > b.probe.center.x();
    });
    const size_t count = std::min(interims.size(), static_cast<size_t>(limit));
    bool anySelected = false;
    for (size_t i = 0; i < count; ++i) {
        const Interim& interim = interims[i];
        const QPointF delta = interim.probe.center - regionCenter;
        const bool selected = regionPresent && delta.x() * delta.x() + delta.y() * delta.y() <= 324;
        anySelected = anySelected || selected;
        candidates.push_back({static_cast<qint64>(i + 1), interim.probe.center, interim.regionRect,
                              interim.probe.sourceIndex, interim.probe.sourceWord, interim.probe.coverage,
                              double(interim.probe.coverage) / double(u), interim.totalScore, interim.components,
                              selected});
    }
    if (regionPresent && !anySelected && !candidates.empty()) {
        size_t nearest = 0;
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < candidates.size(); ++i) {
            const double distance = std::hypot(candidates[i].center.x() - regionCenter.x(),
                                               candidates[i].center.y() - regionCenter.y());
            if (distance < best) {
                best = distance;
                nearest = i;
            }
        }
        candidates[nearest].isSelected = true;
    }
    return candidates;
}

std::vector<double> computePoolLikelihood(const std::vector<SelectionPoolWord>& pool, const QSet<QString>& words,
                                          const std::optional<QSet<qsizetype>>& allowed, const QPointF& regionCenter,
                                          bool regionPresent, double dx, double dy,
                                          const std::optional<QRectF>& heatmapRect,
                                          const std::optional<SelectionPointHint>& pointHint)
{
    std::vector<double> likelihood;
    likelihood.reserve(pool.size());
    const double reach = std::max({80.0, dx, dy});
    for (qsizetype p = 0; p < static_cast<qsizetype>(pool.size()); ++p) {
        const SelectionPoolWord& entry = pool[static_cast<size_t>(p)];
        const QPointF c = entry.bounds.center();
        double score = 0;
        if (words.contains(entry.text))
            score += 0.35;
        if (regionPresent) {
            double u = std::abs(c.x() - regionCenter.x());
            if (dx >= 1)
                u /= dx;
            double v = std::abs(c.y() - regionCenter.y());
            if (dy >= 1)
                v /= dy;
            score += 0.45 * std::max(0.0, 1 - u * u - v * v);
        }
        if (allowed && !allowed->isEmpty() && allowed->contains(p))
            score += 0.25;
        if (heatmapRect && containsPoint(grownHeatmap(*heatmapRect), c))
            score += 0.2;
        if (pointHint && pointHint->weight > 0) {
            const double distance = std::hypot(c.x() - pointHint->point.x(), c.y() - pointHint->point.y());
            score += pointHint->weight * 0.2 * std::max(0.0, 1 - distance / reach);
        }
        likelihood.push_back(std::max(0.0, std::min(1.0, score)));
    }
    return likelihood;
}

SelectionMappingResult map(const SelectionMappingInput& input, const MappingLog& log)
{
    const SelectionTokens tokens = tokenizeSelectionText(input.selectionText);
    SelectionMappingResult result;
    result.selectionWords = tokens.selectionWords;
    result.selectionOriginalCase = tokens.selectionOriginalCase;
    const std::vector<SelectionPoolWord>& pool = input.pool;
    if (tokens.selectionWords.empty() || pool.empty()) {
        result.poolLikelihood = std::vector<double>(pool.size(), 0.0);
        return result;
    }
    const auto n = static_cast<qint64>(tokens.selectionWords.size());

    // Step 2.
    QHash<QString, int> occurrences;
    QHash<QString, QString> originalCase;
    std::vector<QString> distinctOrdered;
    for (size_t i = 0; i < tokens.selectionWords.size(); ++i) {
        const QString& word = tokens.selectionWords[i];
        if (!occurrences.contains(word)) {
            distinctOrdered.push_back(word);
            if (i < tokens.selectionOriginalCase.size())
                originalCase.insert(word, tokens.selectionOriginalCase[i]);
        }
        ++occurrences[word];
    }
    const QSet<QString> distinct(distinctOrdered.begin(), distinctOrdered.end());
    const auto u = static_cast<qint64>(distinct.size());
    QHash<QString, std::vector<QPointF>> centres;
    for (const SelectionPoolWord& entry : pool) {
        if (distinct.contains(entry.text))
            centres[entry.text].push_back(entry.bounds.center());
    }
    const double dx = std::min(350.0, 0.25 * input.clipRect.width());
    const double dy = std::min(600.0, 0.65 * input.clipRect.height());

    // Step 3.
    std::vector<SelectionRegionProbe> probes;
    probes.reserve(pool.size());
    const auto coverageAround = [&](QPointF c) {
        qint64 count = 0;
        for (auto it = centres.constBegin(); it != centres.constEnd(); ++it) {
            for (const QPointF& other : it.value()) {
                if (std::abs(other.x() - c.x()) < dx && std::abs(other.y() - c.y()) < dy) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    };
    std::optional<SelectionRegionProbe> best;
    for (const SelectionPoolWord& entry : pool) {
        if (!distinct.contains(entry.text))
            continue;
        SelectionRegionProbe probe{entry.sourceIndex, entry.text, entry.bounds.center(),
                                   coverageAround(entry.bounds.center())};
        if (!best || probe.coverage > best->coverage
            || (probe.coverage == best->coverage && probe.center.x() > best->center.x()))
            best = probe;
        probes.push_back(std::move(probe));
    }
    Region region;
    if (best)
        region = {true, best->center, dx, dy, best->coverage};

    // Step 4.
    if (input.heatmapRect && input.heatmapCentroid) {
        const QRectF& h = *input.heatmapRect;
        region.present = true;
        region.center = *input.heatmapCentroid;
        region.coverage = std::max<qint64>(region.coverage, 4);
        region.halfWidth = std::max(100.0, 0.6 * h.width() + 50);
        region.halfHeight = std::min(std::max(180.0, 12.0 * double(n)), std::max(60.0, 0.6 * h.height() + 30));
        if (log)
            log(QStringLiteral("Heatmap replay: rect (%1,%2,%3,%4), centroid (%5,%6)")
                    .arg(f0(h.x()), f0(h.y()), f0(h.width()), f0(h.height()), f0(input.heatmapCentroid->x()),
                         f0(input.heatmapCentroid->y())));
    }
    // Step 5.
    if (input.pointHint && input.pointHint->weight > 0) {
        const double w = input.pointHint->weight;
        region.present = true;
        region.center = input.pointHint->point;
        region.coverage = std::max<qint64>(region.coverage, 4);
        region.halfWidth = 250 * w + (1 - w) * dx;
        region.halfHeight = 150 * w + (1 - w) * dy;
        if (log)
            log(QStringLiteral("Selection origin replay: (%1,%2), weight=%3, radius (dx=%4, dy=%5)")
                    .arg(f0(region.center.x()), f0(region.center.y()), QString::number(w, 'f', 2), f0(region.halfWidth),
                         f0(region.halfHeight)));
    }
    result.bestRegionCoverage = region.coverage;
    if (region.present)
        result.bestRegionCenter = region.center;
    // Step 6.
    result.regionHeuristicSummary = std::map<QString, double>{{QStringLiteral("coverage_ratio"), 0.72},
                                                              {QStringLiteral("rightward_bias"), 0.08},
                                                              {QStringLiteral("heatmap_proximity"), 0.12},
                                                              {QStringLiteral("selection_hint_proximity"), 0.18}};

    // Step 7: the anchor.
    const qsizetype minimumLength = n > 60 ? 5 : 4;
    std::optional<qsizetype> anchor;
    std::vector<bool> passes;
    if (region.coverage >= 4)
        passes = {true, false};
    else
        passes = {false};
    for (const bool filtered : passes) {
        double bestScore = -std::numeric_limits<double>::infinity();
        std::optional<qsizetype> found;
        for (const QString& word : tokens.selectionWords) {
            if (occurrences.value(word) != 1 || characterCount(word) < minimumLength || isLowSignalToken(word)
                || !centres.contains(word))
                continue;
            const auto m = static_cast<double>(centres.value(word).size());
            for (qsizetype p = 0; p < static_cast<qsizetype>(pool.size()); ++p) {
                const SelectionPoolWord& entry = pool[static_cast<size_t>(p)];
                if (entry.text != word)
                    continue;
                const QPointF c = entry.bounds.center();
                const double ddx = std::abs(c.x() - region.center.x());
                const double ddy = std::abs(c.y() - region.center.y());
                if (filtered && region.present && !(ddx < region.halfWidth && ddy < region.halfHeight))
                    continue;
                double score = 0;
                const auto original = originalCase.constFind(word);
                if (original != originalCase.constEnd() && !entry.originalText.isEmpty()
                    && entry.originalText == *original)
                    score += 8;
                if (m == 1)
                    score += 14;
                score += 4.0 * double(characterCount(word));
                score -= 2.8 * (m - 1);
                if (filtered && region.present)
                    score += std::max(0.0, 6 - (ddx + ddy) / 100);
                if (score > bestScore) {
                    bestScore = score;
                    found = p;
                }
            }
        }
        if (found) {
            anchor = found;
            if (filtered && region.present && log)
                log(QStringLiteral("Region filter: best coverage ") + QString::number(region.coverage)
                    + QLatin1Char('/') + QString::number(u) + QStringLiteral(" near (") + whole(region.center.x())
                    + QLatin1Char(',') + whole(region.center.y()) + QLatin1Char(')'));
            break;
        }
    }

    // Step 8: the anchor window.
    std::optional<QSet<qsizetype>> allowed;
    if (anchor) {
        const double lines = std::max(1.0, std::ceil(double(n) / 8.0));
        const double halfWidth = std::min({std::max(260.0, 80 * lines + 340), 0.95 * input.clipRect.width(), 1200.0});
        const double halfHeight = std::min({std::max(180.0, 36 * lines + 90), 0.9 * input.clipRect.height(), 1600.0});
        const QPointF a = pool[static_cast<size_t>(*anchor)].bounds.center();
        QSet<qsizetype> set;
        for (qsizetype p = 0; p < static_cast<qsizetype>(pool.size()); ++p) {
            const QPointF c = pool[static_cast<size_t>(p)].bounds.center();
            if (std::abs(c.x() - a.x()) <= halfWidth && std::abs(c.y() - a.y()) <= halfHeight)
                set.insert(p);
        }
        allowed = set;
        if (log)
            log(QStringLiteral("Anchor: \"") + pool[static_cast<size_t>(*anchor)].text
                + QStringLiteral("\" filtered pool to ") + QString::number(set.size()) + QLatin1Char('/')
                + QString::number(pool.size()) + QStringLiteral(" entries (maxDx=") + whole(halfWidth)
                + QStringLiteral(" maxDy=") + whole(halfHeight) + QStringLiteral(" lines≈") + whole(lines)
                + QLatin1Char(')'));
    }

    // Step 9: the heatmap.
    if (input.heatmapRect) {
        const QRectF grown = grownHeatmap(*input.heatmapRect);
        QSet<qsizetype> inside;
        for (qsizetype p = 0; p < static_cast<qsizetype>(pool.size()); ++p) {
            if (containsPoint(grown, pool[static_cast<size_t>(p)].bounds.center()))
                inside.insert(p);
        }
        if (!inside.isEmpty()) {
            if (!allowed) {
                allowed = inside;
                if (log)
                    log(QStringLiteral("Heatmap set allowedIndices: ") + QString::number(inside.size())
                        + QLatin1Char('/') + QString::number(pool.size()));
            } else {
                const QSet<qsizetype> both = QSet<qsizetype>(*allowed).intersect(inside);
                if (!both.isEmpty()) {
                    if (log)
                        log(QStringLiteral("Heatmap tightened allowedIndices: ") + QString::number(allowed->size())
                            + QStringLiteral(" → ") + QString::number(both.size()));
                    allowed = both;
                }
            }
        }
    }

    // Step 10: the row that holds most of the selection.
    std::optional<QRectF> startRect;
    if (region.coverage >= 4 && region.present && allowed) {
        double band = std::max(100.0, 3.0 * double(n) + 60);
        QList<qsizetype> ordered(allowed->begin(), allowed->end());
        std::sort(ordered.begin(), ordered.end());
        QSet<qint64> seenRows;
        std::optional<std::pair<double, qint64>> bestRow;
        for (const qsizetype p : ordered) {
            const SelectionPoolWord& entry = pool[static_cast<size_t>(p)];
            if (!distinct.contains(entry.text))
                continue;
            const double y = entry.bounds.center().y();
            const auto key = static_cast<qint64>(y / 8);
            if (seenRows.contains(key))
                continue;
            seenRows.insert(key);
            qint64 coverage = 0;
            for (auto it = centres.constBegin(); it != centres.constEnd(); ++it) {
                for (const QPointF& c : it.value()) {
                    if (std::abs(c.x() - region.center.x()) < dx && std::abs(c.y() - y) < band / 2) {
                        ++coverage;
                        break;
                    }
                }
            }
            if (!bestRow || coverage > bestRow->second)
                bestRow = std::pair{y, coverage};
        }
        if (bestRow && bestRow->second >= 3) {
            band += 40;
            QSet<qsizetype> refined;
            for (const qsizetype p : std::as_const(*allowed)) {
                if (std::abs(pool[static_cast<size_t>(p)].bounds.center().y() - bestRow->first) < band)
                    refined.insert(p);
            }
            if (!refined.isEmpty()) {
                if (log)
                    log(QStringLiteral("Message refinement: ") + QString::number(refined.size()) + QLatin1Char('/')
                        + QString::number(allowed->size()) + QStringLiteral(" entries near y=") + whole(bestRow->first)
                        + QStringLiteral(" (coverage ") + QString::number(bestRow->second) + QLatin1Char('/')
                        + QString::number(u) + QLatin1Char(')'));
                allowed = refined;
                QList<qsizetype> refinedOrdered(refined.begin(), refined.end());
                std::sort(refinedOrdered.begin(), refinedOrdered.end());
                for (size_t i = 0; i < std::min<size_t>(5, tokens.selectionWords.size()) && !startRect; ++i) {
                    const QString& word = tokens.selectionWords[i];
                    if (isLowSignalToken(word))
                        continue;
                    std::optional<std::pair<double, qsizetype>> nearest;
                    for (const qsizetype p : refinedOrdered) {
                        const SelectionPoolWord& entry = pool[static_cast<size_t>(p)];
                        if (entry.text != word)
                            continue;
                        const QPointF c = entry.bounds.center();
                        const double distance = std::abs(c.y() - bestRow->first) + std::abs(c.x() - region.center.x());
                        if (!nearest || distance < nearest->first)
                            nearest = std::pair{distance, p};
                    }
                    if (nearest) {
                        const QRectF& b = pool[static_cast<size_t>(nearest->second)].bounds;
                        startRect = QRectF(b.x() - 10, b.y(), 1, b.height());
                    }
                }
            }
        }
    }
    // Step 11.
    if (!startRect && region.coverage >= 4 && region.present)
        startRect = QRectF(region.center.x() - 10, region.center.y() - 10, 1, 20);

    // Step 12: the lexical pass.
    LexicalMatching::CascadeResult pass = LexicalMatching::lexicalPass(
        tokens.selectionWords, tokens.selectionOriginalCase, pool, allowed, startRect, log);
    if (allowed && double(pass.lexicalMatches) / double(std::max<qint64>(n, 1)) < 0.35) {
        if (log)
            log(QStringLiteral("Anchor-filtered lexical coverage was low (") + QString::number(pass.lexicalMatches)
                + QLatin1Char('/') + QString::number(n) + QStringLiteral("); retrying without anchor filter"));
        pass = LexicalMatching::lexicalPass(tokens.selectionWords, tokens.selectionOriginalCase, pool, std::nullopt,
                                            startRect, log);
    }
    // Step 13.
    result.lexicalMatches = pass.lexicalMatches;
    if (n >= 18 && double(pass.lexicalMatches) / double(n) < 0.18) {
        if (log)
            log(QStringLiteral("Selection mapping confidence too low (") + QString::number(pass.lexicalMatches)
                + QLatin1Char('/') + QString::number(n) + QStringLiteral("); dropping OCR result"));
        result.droppedLowConfidence = true;
    } else {
        result.mappedWords = std::move(pass.mappedWords);
        if (log)
            log(QStringLiteral("Selection mapping: ") + QString::number(result.mappedWords.size()) + QLatin1Char('/')
                + QString::number(n) + QStringLiteral(" words (") + QString::number(result.lexicalMatches)
                + QStringLiteral(" lexical matches)"));
    }
    // Step 14.
    result.regressionIndices = readingOrderRegressions(result.mappedWords);
    if (!result.droppedLowConfidence && log) {
        if (result.regressionIndices.empty()) {
            log(QStringLiteral("Reading-order regressions: none"));
        } else {
            QStringList shown;
            for (size_t i = 0; i < std::min<size_t>(12, result.regressionIndices.size()); ++i)
                shown.append(QString::number(result.regressionIndices[i]));
            log(QStringLiteral("Reading-order regressions detected at indices: ") + shown.join(QStringLiteral(", "))
                + (result.regressionIndices.size() > 12 ? QStringLiteral(", ...") : QString()));
        }
    }
    result.poolLikelihood = computePoolLikelihood(pool, distinct, allowed, region.center, region.present, dx, dy,
                                                  input.heatmapRect, input.pointHint);
    // Step 15.
    if (anchor)
        result.anchorSourceIndex = pool[static_cast<size_t>(*anchor)].sourceIndex;
    if (allowed) {
        std::vector<qint64> indices;
        for (const qsizetype p : std::as_const(*allowed))
            indices.push_back(pool[static_cast<size_t>(p)].sourceIndex);
        std::sort(indices.begin(), indices.end());
        result.allowedSourceIndices = indices;
    }
    // Step 16.
    result.regionCandidates = rankRegions(probes, u, input.heatmapCentroid, input.pointHint, input.clipRect, dx, dy,
                                          region.center, region.present, 24);
    if (!result.regionCandidates->empty() && log) {
        const SelectionRegionCandidate& first = result.regionCandidates->front();
        log(QStringLiteral("Region rank #1 score=%1 coverage=%2 center=(%3,%4)%5")
                .arg(QString::number(first.totalScore, 'f', 3), QString::number(first.coverageCount),
                     f0(first.center.x()), f0(first.center.y()),
                     first.isSelected ? QStringLiteral(" [selected]") : QString()));
    }
    return result;
}

} // namespace OverlayHighlightKit::SelectionReplayEngine
