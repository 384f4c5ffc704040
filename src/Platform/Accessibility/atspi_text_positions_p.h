#pragma once

// A web editor's text positions over the bus: its selection where the words are and written on
// the element of its two positions, and its tree with the texts (and the leaves' frames) read a
// whole level at once. Bus thread only.

#include "Platform/Accessibility/atspi_text_access_p.h"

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
    QCoro::Task<Reply<std::monostate>> setSelectedPositions(ElementHandle element, RawValue value, Timeout timeout);
    // What a tree read brings of each element: every element's text ("AXTextTree"), only the
    // static texts' ("AXStaticTextTree"), or those with the static texts' frames as well
    // ("AXStaticTextFrameTree").
    enum class TextTreeReach { allTexts, leafTexts, leafTextsAndFrames };
    static std::optional<TextTreeReach> textTreeReach(const QString& attribute);
    // `root` and its descendants (12 levels, 4,000 elements; none below a static text), parents
    // before children: a string list of bus name, path, parent's index (-1 for the root), role and
    // text for each, with leafTextsAndFrames then the screen x, y, width and height of each of the
    // first 400 static texts in document order (four empty strings for every other element and
    // where a frame cannot be read).
    QCoro::Task<Reply<RawValue>> textTree(ElementHandle root, Timeout timeout, TextTreeReach reach);

private:
    AtspiConnection& m_connection;
    AtspiTextAccess& m_text;
    AccessibilityBus& m_bus;
    const Limits m_limits;
};

} // namespace Platform::Accessibility
