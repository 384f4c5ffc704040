// One selection mapping, problem and answer: the selected text, the words found on screen (the
// pool) and the cues where the selection lies go in; for every selection word the pool word it
// maps to, with the scores and regions behind the choice, comes out. Every record has one keyed
// serialised form (JSON here) so that a run can be stored and replayed; absent optionals leave
// their key out, null reads as absent, unknown keys are ignored, and a missing or mistyped
// required key fails the whole record.
#pragma once

#include "OverlayHighlightKit/highlight_geometry.h"

#include <map>
#include <QString>

#include <optional>
#include <vector>

namespace OverlayHighlightKit {

struct SelectionPoolWord
{
    qint64 sourceIndex = 0;
    QString text;
    QString originalText;
    QRectF bounds;
    bool operator==(const SelectionPoolWord&) const = default;
};
FDN_JSON_FIELDS(SelectionPoolWord, sourceIndex, text, originalText, bounds)

struct SelectionPointHint
{
    QPointF point;
    double weight = 1;
    std::optional<double> timestamp;

    // The weight clamped into 0..1; not a number counts as 1. Decoding keeps the stored weight.
    static SelectionPointHint make(QPointF point, double weight, std::optional<double> timestamp = std::nullopt);
    bool operator==(const SelectionPointHint&) const = default;
};
FDN_JSON_FIELDS(SelectionPointHint, point, weight, timestamp)

struct SelectionMappingInput
{
    QString selectionText;
    QRectF clipRect;
    std::vector<SelectionPoolWord> pool;
    std::optional<QRectF> heatmapRect;
    std::optional<QPointF> heatmapCentroid;
    std::optional<SelectionPointHint> pointHint;
    std::optional<std::vector<SelectionPoolWord>> nativeRawPool;
    std::optional<QRectF> contentClipRect;
    bool operator==(const SelectionMappingInput&) const = default;
};
FDN_JSON_FIELDS(SelectionMappingInput, selectionText, clipRect, pool, heatmapRect, heatmapCentroid, pointHint,
                nativeRawPool, contentClipRect)

struct SelectionMappedWord
{
    qint64 selectionIndex = 0;
    QString text;
    std::optional<qint64> sourceIndex;
    std::optional<QRectF> bounds;
    QString reason;
    bool operator==(const SelectionMappedWord&) const = default;
};
FDN_JSON_FIELDS(SelectionMappedWord, selectionIndex, text, sourceIndex, bounds, reason)

struct SelectionRegionScoreComponent
{
    QString heuristic;
    double weight = 0;
    double value = 0;
    double contribution = 0;
    std::optional<QString> note;
    bool operator==(const SelectionRegionScoreComponent&) const = default;
};
FDN_JSON_FIELDS(SelectionRegionScoreComponent, heuristic, weight, value, contribution, note)

struct SelectionRegionCandidate
{
    qint64 rank = 0;
    QPointF center;
    QRectF regionRect;
    std::optional<qint64> sourceIndex;
    std::optional<QString> sourceWord;
    qint64 coverageCount = 0;
    double coverageRatio = 0;
    double totalScore = 0;
    std::vector<SelectionRegionScoreComponent> components;
    bool isSelected = false;
    bool operator==(const SelectionRegionCandidate&) const = default;
};
FDN_JSON_FIELDS(SelectionRegionCandidate, rank, center, regionRect, sourceIndex, sourceWord, coverageCount,
                coverageRatio, totalScore, components, isSelected)

struct SelectionMappingResult
{
    std::vector<QString> selectionWords;
    std::vector<QString> selectionOriginalCase;
    std::vector<SelectionMappedWord> mappedWords;
    qint64 lexicalMatches = 0;
    bool droppedLowConfidence = false;
    std::optional<QPointF> bestRegionCenter;
    qint64 bestRegionCoverage = 0;
    std::optional<qint64> anchorSourceIndex;
    std::optional<std::vector<qint64>> allowedSourceIndices;
    std::vector<qint64> regressionIndices;
    std::vector<double> poolLikelihood;
    std::optional<std::vector<SelectionRegionCandidate>> regionCandidates;
    std::optional<std::map<QString, double>> regionHeuristicSummary;
    bool operator==(const SelectionMappingResult&) const = default;
};
FDN_JSON_FIELDS(SelectionMappingResult, selectionWords, selectionOriginalCase, mappedWords, lexicalMatches,
                droppedLowConfidence, bestRegionCenter, bestRegionCoverage, anchorSourceIndex, allowedSourceIndices,
                regressionIndices, poolLikelihood, regionCandidates, regionHeuristicSummary)

struct SelectionReplayFixture
{
    qint64 schemaVersion = 1;
    QString name;
    QString createdAtISO8601;
    QString targetName;
    QString bundleIdentifier;
    QString extractionPath;
    QString selectionSource;
    std::optional<QString> screenshotPath;
    std::optional<QString> axTreePath;
    SelectionMappingInput input;
    SelectionMappingResult expected;
    bool operator==(const SelectionReplayFixture&) const = default;
};
FDN_JSON_FIELDS(SelectionReplayFixture, schemaVersion, name, createdAtISO8601, targetName, bundleIdentifier,
                extractionPath, selectionSource, screenshotPath, axTreePath, input, expected)

} // namespace OverlayHighlightKit
