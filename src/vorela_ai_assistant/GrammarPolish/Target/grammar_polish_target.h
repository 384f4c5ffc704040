#pragma once
// The values target resolution and write-back pass around: the resolved rewrite target with its
// ranges (UTF-16 units), geometry (accessibility screen space, origin top left), context and the
// proof that makes a later write to a hovered paragraph safe; the answers of a hover resolution,
// the window records of the own-window test and the outcome of a write. Plain values, any thread.

#include "AccessibilityKit/ax_values.h"
#include "GrammarPolishKit/grammar_polish_apply_verdict.h"
#include "GrammarPolishKit/grammar_polish_geometry.h"
#include "GrammarPolishKit/grammar_polish_range_math.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace vorela::grammar_polish {

struct GrammarPolishEditorDocument;

using AccessibilityKit::AXElementRef;
using AccessibilityKit::AXOpaqueValueRef;
using GrammarPolishKit::GrammarPolishAnchor;
using GrammarPolishKit::GrammarPolishApplyVerdict;
using GrammarPolishKit::GrammarPolishUTF16Range;

enum class SelectionReadOutcome { good, punt, missing };

struct GrammarPolishTextMarkerSegment
{
    AXOpaqueValueRef markerRange;
    GrammarPolishUTF16Range paragraphRange;
    bool operator==(const GrammarPolishTextMarkerSegment&) const = default;
};

enum class GrammarPolishDiscoverySource { pointer, focusedFallback };
QString rawValue(GrammarPolishDiscoverySource source);

enum class GrammarPolishAmbientWriteProof { exactMarker, authoritativeSelectionRange, requiresRematerialization };
QString rawValue(GrammarPolishAmbientWriteProof proof);
// Exact spelling only.
std::optional<GrammarPolishAmbientWriteProof> ambientWriteProofFromRawValue(const QString& raw);

struct GrammarPolishAmbientContentProbeResult
{
    enum class Kind { unavailable, notRequired, clear, blockingContent };
    Kind kind = Kind::notRequired;
    // `unavailable` only.
    bool blocksRewrite = false;

    static GrammarPolishAmbientContentProbeResult unavailable(bool blocksRewrite)
    {
        return {Kind::unavailable, blocksRewrite};
    }
    static GrammarPolishAmbientContentProbeResult notRequired() { return {Kind::notRequired, false}; }
    static GrammarPolishAmbientContentProbeResult clear() { return {Kind::clear, false}; }
    static GrammarPolishAmbientContentProbeResult blockingContent() { return {Kind::blockingContent, false}; }

    bool operator==(const GrammarPolishAmbientContentProbeResult& other) const
    {
        return kind == other.kind && (kind != Kind::unavailable || blocksRewrite == other.blocksRewrite);
    }
};

struct GrammarPolishAmbientEditorIdentity
{
    qint32 processIdentifier = 0;
    quint64 token = 0;
    bool operator==(const GrammarPolishAmbientEditorIdentity&) const = default;
};

inline size_t qHash(const GrammarPolishAmbientEditorIdentity& identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.processIdentifier, identity.token);
}

struct GrammarPolishAmbientTargetContext
{
    QPointF accessibilityPoint;
    qint32 hostProcessIdentifier = 0;
    GrammarPolishAmbientEditorIdentity editorIdentity;
    GrammarPolishDiscoverySource discoverySource = GrammarPolishDiscoverySource::pointer;
    int ancestorHopCount = 0;
    bool usedStructuralLeafMapping = false;
    GrammarPolishAmbientWriteProof writeProof = GrammarPolishAmbientWriteProof::requiresRematerialization;
    bool operator==(const GrammarPolishAmbientTargetContext&) const = default;
};

struct GrammarPolishParagraphDescriptor
{
    QString text;
    int matchingOrdinal = 0;
    bool operator==(const GrammarPolishParagraphDescriptor&) const = default;
};

struct GrammarPolishAmbientParagraphIdentity
{
    std::optional<GrammarPolishParagraphDescriptor> enclosingParagraph;
    std::optional<int> matchingParagraphOrdinal;
    std::optional<GrammarPolishParagraphDescriptor> selectableOccurrence;
    bool operator==(const GrammarPolishAmbientParagraphIdentity&) const = default;
};

struct GrammarPolishTarget
{
    AXElementRef element;
    // The selection (its blank tail trimmed) or the hovered paragraph.
    QString text;
    // The element's whole value when it was resolved.
    QString fullText;
    std::optional<GrammarPolishUTF16Range> selectedRange;
    // Where `text` lies in `fullText`.
    std::optional<GrammarPolishUTF16Range> valueRange;
    std::optional<AXOpaqueValueRef> selectedTextMarkerRange;
    QList<GrammarPolishTextMarkerSegment> selectedTextMarkerSegments;
    // As first read, before the trim: the live selection is compared with it before a write.
    qsizetype capturedSelectionLengthUTF16 = 0;
    GrammarPolishAnchor anchor = GrammarPolishAnchor::field({});
    QRectF elementFrame;
    SelectionReadOutcome readOutcome = SelectionReadOutcome::missing;
    QString contextBefore;
    QString contextAfter;
    bool exceedsLimit = false;
    bool containsNonTextContent = false;
    bool usesElectronTextSanitization = false;
    std::optional<QString> normalizedTextForPolish;
    GrammarPolishAmbientContentProbeResult ambientContentProbeResult;
    std::optional<GrammarPolishAmbientTargetContext> ambientContext;
    std::optional<GrammarPolishAmbientParagraphIdentity> ambientParagraphIdentity;
    // A web editor's document as it was read with the target (with its markup at Insert); none
    // for any other field.
    std::shared_ptr<const GrammarPolishEditorDocument> document = {};
};

struct GrammarPolishHoverResolution
{
    enum class Kind { target, definitiveMiss, inconclusive, unresolved };
    Kind kind = Kind::definitiveMiss;
    std::optional<GrammarPolishTarget> target;

    static GrammarPolishHoverResolution found(GrammarPolishTarget target) { return {Kind::target, std::move(target)}; }
    static GrammarPolishHoverResolution definitiveMiss() { return {Kind::definitiveMiss, std::nullopt}; }
    static GrammarPolishHoverResolution inconclusive() { return {Kind::inconclusive, std::nullopt}; }
    static GrammarPolishHoverResolution unresolved() { return {Kind::unresolved, std::nullopt}; }
};

// One on-screen window as the window system stacks them.
struct GrammarPolishWindowServerWindow
{
    qint32 ownerProcessIdentifier = 0;
    QRectF bounds;
    double alpha = 1;
    bool operator==(const GrammarPolishWindowServerWindow& other) const
    {
        return ownerProcessIdentifier == other.ownerProcessIdentifier && alpha == other.alpha
            && bounds.x() == other.bounds.x() && bounds.y() == other.bounds.y()
            && bounds.width() == other.bounds.width() && bounds.height() == other.bounds.height();
    }
};

// Front to back: whether the first visible window holding `point` is one of `ownPid`'s.
bool isPointOverOwnWindow(const QList<GrammarPolishWindowServerWindow>& frontToBack, QPointF point, qint32 ownPid);

struct GrammarPolishFrontmostApplicationSnapshot
{
    qint32 processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    bool operator==(const GrammarPolishFrontmostApplicationSnapshot&) const = default;
};

struct GrammarPolishWriteTraceContext
{
    QString id;
    QString source;
};

struct GrammarPolishAmbientTraceContext
{
    QString sessionId;
    int attempt = 0;
};

enum class GrammarPolishReplacementSource { selection, ambientParagraph };

enum class GrammarPolishReplacePath { accessibility, paste, typing, failed };
// Why a write was given up: the field's text or selection changed since the card was made
// (`textChanged`), the rewrite would join or split the web editor's blocks it runs across
// (`joinsOrSplitsBlocks`), a write went out whose landing could not be told
// (`unconfirmed`), the web editor's blocks would not keep their kind or formatting (refused, or
// written, read back otherwise and undone: `changesFormatting`), or anything else that wrote
// nothing (`other`).
enum class GrammarPolishWriteFailure { other, textChanged, joinsOrSplitsBlocks, unconfirmed, changesFormatting };
QString rawValue(GrammarPolishReplacePath path);

struct GrammarPolishReplaceOutcome
{
    GrammarPolishReplacePath path = GrammarPolishReplacePath::failed;
    std::optional<GrammarPolishApplyVerdict> axSetVerdict;
    bool axSetFirst = false;
    // Failed with every way tried and none of them changing the field: nothing here can write it.
    bool unwritable = false;
    // Not written: written, the rewrite would lose a link or an emphasis it runs across.
    bool losesElements = false;
    // Why a failed write was given up, where neither of the above says it.
    GrammarPolishWriteFailure failure = GrammarPolishWriteFailure::other;
    // With `losesElements`, where known: the words of the link or emphasis the rewrite changes;
    // with `changesFormatting`, where known: the words of the block whose formatting no write keeps.
    QString lostWords = {};
    bool operator==(const GrammarPolishReplaceOutcome&) const = default;
};

// "none", or location ":" length: how logs name a range.
QString rangeDescription(const std::optional<GrammarPolishUTF16Range>& range);

} // namespace vorela::grammar_polish
