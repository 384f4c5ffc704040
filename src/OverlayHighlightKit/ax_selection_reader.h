// The reads of one application's selection and of the elements that hold it, over its
// accessibility tree as its target tunes them. Every read blocks on accessibility calls (1 s each
// at most): worker threads only.
#pragma once

#include "OverlayHighlightKit/ax_extraction_context.h"

#include <memory>
#include <optional>
#include <vector>

namespace OverlayHighlightKit {

// Framed entries first, in rows from the top (tops within 1 point are one row, left to right),
// then the unframed ones by their text. Stable.
void sortDebugInfoInReadingOrder(std::vector<AXTextElementDebugInfo>& entries);

class AXSelectionReader
{
public:
    // Debug lines go out through `settings`, which must outlive the reader.
    AXSelectionReader(std::shared_ptr<AXElementReader> reader, std::shared_ptr<const AppTarget> target,
                      AXElementRef appElement, const AXExtractionSettings& settings);

    AXElementReader& reader() const { return *m_reader; }
    const AppTarget& target() const { return *m_target; }
    const AXElementRef& appElement() const { return m_appElement; }

    struct FocusedSelection
    {
        AXElementRef element;
        QString text;
        std::optional<std::pair<qint64, qint64>> range;
    };
    struct ContainingElement
    {
        AXElementRef element;
        QString value;
        qint64 location = 0;
        qint64 length = 0;
    };
    struct LeafTextElement
    {
        AXElementRef element;
        QString value;
        QRectF frame;
    };
    struct SelectionAnchor
    {
        QRectF rect;
        qsizetype prefixLength = 0;
    };

    // "AXFocusedWindow" of the application, else "AXMainWindow".
    std::optional<AXElementRef> focusedWindowElement() const;
    // A local file the element shows, when it is a PDF.
    std::optional<QString> pdfDocumentPath(const AXElementRef& element) const;
    std::optional<FocusedSelection> focusedElementSelection() const;
    std::optional<ContainingElement> elementContainingText(const AXElementRef& element, const QString& probe,
                                                           const std::optional<QRectF>& clip, int depth) const;
    void collectElementsContainingText(const AXElementRef& element, const QString& probe, int depth,
                                       std::vector<ContainingElement>& into) const;
    std::optional<SelectionAnchor> selectionAnchorBounds(const AXElementRef& element, const QString& selection,
                                                         const std::optional<QRectF>& clip) const;
    std::optional<QString> findSelectedText(const AXElementRef& element, int depth) const;
    void collectStaticTextElements(const AXElementRef& element, TextElementList& into, int depth) const;
    // The window's text elements: the target's own list, else its static texts.
    TextElementList windowTextElements(const AXElementRef& window) const;
    void collectValueElements(const AXElementRef& element, const std::optional<QRectF>& clip,
                              const std::optional<QString>& parentValue, int depth,
                              std::vector<LeafTextElement>& into) const;
    std::optional<std::vector<WordInfo>> multiElementSelectionWords(const AXElementRef& element,
                                                                    const QString& selection,
                                                                    const std::optional<QRectF>& clip) const;

    // The window's text elements as debug records, in reading order (the focused or main window
    // when none is given). Other applications' text: shown only through the debug options.
    std::vector<AXTextElementDebugInfo> textElementDebugInfo(
        const std::optional<AXElementRef>& window = std::nullopt) const;

private:
    std::shared_ptr<AXElementReader> m_reader;
    std::shared_ptr<const AppTarget> m_target;
    AXElementRef m_appElement;
    const AXExtractionSettings& m_settings;
};

} // namespace OverlayHighlightKit
