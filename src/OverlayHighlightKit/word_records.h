// The small values the bridge, its extraction paths, the engines and the overlay pass between
// them: a located word and how its screen rectangle is derived live, the selection gesture, the
// debug switches, a text element's debug record, a recognised word and the native engine's
// records. Rectangles are in the X11 root space (origin top left of the virtual desktop, y down),
// which is also the space the accessibility bus reports in.
#pragma once

#include "OverlayHighlightKit/ax_element_helpers.h"
#include "OverlayHighlightKit/selection_mapping_records.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace OverlayHighlightKit {

// Placed by override (overrideBounds), by range (rangeLocation/rangeLength in UTF-16 units of
// the element's text) or by offset (offsetX/offsetY from the element's position, width/height).
struct WordInfo
{
    QString text;
    AXElementRef element;
    qint64 rangeLocation = 0;
    qint64 rangeLength = 0;
    double offsetX = 0;
    double offsetY = 0;
    double width = 0;
    double height = 0;
    QString originalText;
    std::optional<QRectF> overrideBounds;

    // Read again each time, so a word placed by range or offset follows its element.
    std::optional<QRectF> accessibilityFrame(AXElementReader& reader) const;
    // The frames of many words at once, by the same rule: their range reads sent together.
    static std::vector<std::optional<QRectF>> accessibilityFrames(const std::vector<WordInfo>& words,
                                                                  AXElementReader& reader);
};

struct SelectionOriginHint
{
    QPointF point;
    // Seconds since 1 January 2001 (the replay records' clock).
    double timestamp = 0;
};

// Seconds since 1 January 2001 now.
double absoluteTimeNow();

struct AXBridgeDebugOptions
{
    enum Member : int {
        diagnostics = 1,
        selectionText = 2,
        ocrWords = 4,
        mappingTrace = 8,
        wordPool = 16,
        textElements = 32,
    };
    int rawValue = 0;

    static constexpr AXBridgeDebugOptions standard() { return {diagnostics}; }
    static constexpr AXBridgeDebugOptions verbose() { return {diagnostics | selectionText | mappingTrace}; }
    static constexpr AXBridgeDebugOptions all() { return {63}; }
    constexpr bool contains(int members) const { return (rawValue & members) == members; }
    constexpr bool intersects(int members) const { return (rawValue & members) != 0; }
    constexpr AXBridgeDebugOptions united(AXBridgeDebugOptions other) const { return {rawValue | other.rawValue}; }
    constexpr AXBridgeDebugOptions intersected(AXBridgeDebugOptions other) const { return {rawValue & other.rawValue}; }
    bool operator==(const AXBridgeDebugOptions&) const = default;
};

struct AXTextElementDebugInfo
{
    QString role;
    std::optional<QString> identifier;
    std::optional<QString> description;
    QString value;
    std::optional<QRectF> frame;
};

struct OCRWord
{
    QString text;
    QRectF rect;

    // A recogniser box (fractions, origin bottom left) carried into `capture` (origin top left).
    static QRectF fromNormalizedBox(const QRectF& box, const QRectF& capture);
};

struct NativeSelectionPoolWord
{
    qint64 sourceIndex = 0;
    QString text;
    QString originalText;
    QRectF bounds;
    bool operator==(const NativeSelectionPoolWord&) const = default;
};
FDN_JSON_FIELDS(NativeSelectionPoolWord, sourceIndex, text, originalText, bounds)

struct NativeSelectionMappingResult
{
    std::vector<QString> selectionWords;
    std::vector<QString> selectionOriginalCase;
    std::vector<SelectionMappedWord> mappedWords;
    qint64 lexicalMatches = 0;
    std::vector<qint64> regressionIndices;
    bool operator==(const NativeSelectionMappingResult&) const = default;
};
FDN_JSON_FIELDS(NativeSelectionMappingResult, selectionWords, selectionOriginalCase, mappedWords, lexicalMatches,
                regressionIndices)

std::optional<std::pair<qint64, qint64>> selectedTextRange(AXElementReader& reader, const AXElementRef& element);
bool containsAlphanumeric(QStringView text);

} // namespace OverlayHighlightKit
