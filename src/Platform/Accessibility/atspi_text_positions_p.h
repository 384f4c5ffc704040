#pragma once

// A web editor's text positions over the bus: its selection where the words are and written on
// the element of its two positions, and its tree with the texts (and the leaves' frames) read a
// whole level at once. Bus thread only.

#include "Platform/Accessibility/atspi_text_access_p.h"

#include <map>
#include <memory>

namespace Platform::Accessibility {

class AtspiTextPositions
{
public:
    using Timeout = AccessibilityBus::Timeout;

    // Reads of other attributes go through `bus`, as any caller's do.
    AtspiTextPositions(AtspiConnection& connection, AtspiTextAccess& text, AccessibilityBus& bus, Limits limits);
    AtspiTextPositions(const AtspiTextPositions&) = delete;
    AtspiTextPositions& operator=(const AtspiTextPositions&) = delete;

    // The selection as (element, offset) positions; with `descend`, where its words are: inside a
    // web editor's static-text leaf when it lies in one.
    QCoro::Task<Reply<RawValue>> selectedTextPositions(ElementHandle element, Timeout timeout, bool descend);
    // Written on the element of its two positions, or on the nearest element holding both.
    QCoro::Task<Reply<std::monostate>> setSelectedPositions(ElementHandle element, RawValue value, Timeout timeout);
    // Between positions of two elements: the text as written (each embedded element's text in
    // place of its U+FFFC, an image kept as one), and the bounds, both through the nearest element
    // holding the two.
    QCoro::Task<Reply<QString>> textBetween(TextPositionRange range, Timeout timeout);
    QCoro::Task<Reply<RawValue>> boundsBetween(TextPositionRange range, Timeout timeout);
    // The same text in runs, three strings each: the text, the element's markup tag ("" for text
    // of the element holding both ends, "a", "em", "strong"...) and a link's address; none where
    // an embedded element holds an image or further elements.
    QCoro::Task<Reply<RawValue>> inlineRunsBetween(TextPositionRange range, Timeout timeout);
    // What a tree read brings of each element: every element's text ("AXTextTree"), only the
    // static texts' ("AXStaticTextTree"), those with the static texts' frames as well
    // ("AXStaticTextFrameTree"), or every element's text with its markup ("AXTextMarkupTree").
    enum class TextTreeReach { allTexts, leafTexts, leafTextsAndFrames, allTextsWithMarkup };
    static std::optional<TextTreeReach> textTreeReach(const QString& attribute);
    // `root` and its descendants (12 levels, 4,000 elements; none below a static text), parents
    // before children: a string list of bus name, path, parent's index (-1 for the root), role and
    // text for each, with leafTextsAndFrames then the screen x, y, width and height of each of the
    // first 400 static texts in document order (four empty strings for every other element and
    // where a frame cannot be read), with allTextsWithMarkup then its markup tag, its classes (as
    // the page writes them), a link's address and its text's default attributes (sorted
    // "name:value" lines), empty where it has none.
    QCoro::Task<Reply<RawValue>> textTree(ElementHandle root, Timeout timeout, TextTreeReach reach);

private:
    // A child lined up with its parent's text: an embedded one is its one U+FFFC, a static-text
    // one its text inline, and so is a list item's marker, which holds no words.
    struct Part
    {
        ElementHandle child;
        bool embedded = false;
        qint64 start = 0;
        qint64 length = 0;
        bool marker = false;
    };
    // `offset` of a start (or an end) moved off a marker it falls in, to the words after it (or before).
    static qint64 offMarkers(const QList<Part>& parts, qint64 offset, bool isEnd);
    static bool inMarker(const QList<Part>& parts, qint64 offset);
    QCoro::Task<std::optional<QList<Part>>> linedUpChildren(ElementHandle element, QString text, Timeout timeout);
    // An element's text and children lined up with it, read once for one range by element path.
    struct Lined
    {
        QString text;
        std::optional<QList<Part>> parts;
    };
    using LinedReads = std::shared_ptr<std::map<QString, Lined>>;
    QCoro::Task<std::optional<Lined>> linedUp(ElementHandle element, LinedReads reads, Timeout timeout);
    QCoro::Task<std::optional<QString>> ownText(ElementHandle element, Timeout timeout);
    // `text` of `element` within `range`, as written.
    QCoro::Task<std::optional<QString>> textAsWritten(ElementHandle element, QString text, TextRange range, int depth,
                                                      Timeout timeout, std::optional<QList<Part>> parts = std::nullopt);
    // The position in a child's text where it lies in its descendants' leaves: a start goes to
    // the later of two parts it divides, an end to the earlier.
    QCoro::Task<std::optional<TextPosition>> lowered(TextPosition position, bool isEnd, int depth, Timeout timeout);
    // Where the selection starts (or ends) inside `element`: each embedded element holding an end
    // answers its own part of the selection, read down to the words; an element that answers none
    // is lowered to its first or last words. An end before the words of a list item (its marker
    // alone selected) is none, `beforeWords` set: the selection ends before that item.
    QCoro::Task<std::optional<TextPosition>> selectionEnd(ElementHandle element, bool isEnd, int depth, Timeout timeout,
                                                          bool* beforeWords = nullptr);
    // Both ends as offsets of the nearest element holding them.
    struct Lifted
    {
        ElementHandle ancestor;
        QString text;
        TextRange range;
        std::optional<QList<Part>> parts;
    };
    QCoro::Task<std::optional<Lifted>> lifted(TextPositionRange range, Timeout timeout);
    // The element holding `element`, on the same connection.
    QCoro::Task<std::optional<ElementHandle>> parentOf(ElementHandle element, Timeout timeout);
    // A position in `chain`'s first element as an offset of its element `steps` levels up.
    QCoro::Task<std::optional<qint64>> liftedOffset(TextPosition position, QList<ElementHandle> chain, qsizetype steps,
                                                    LinedReads reads, Timeout timeout);

    AtspiConnection& m_connection;
    AtspiTextAccess& m_text;
    AccessibilityBus& m_bus;
    const Limits m_limits;
};

} // namespace Platform::Accessibility
