// The text elements of a window as debug records.
#include "OverlayHighlightKit/ax_bridge.h"

#include <algorithm>
#include <cmath>

namespace OverlayHighlightKit {

using namespace AccessibilityKit;

void sortDebugInfoInReadingOrder(std::vector<AXTextElementDebugInfo>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AXTextElementDebugInfo& a, const AXTextElementDebugInfo& b) {
        if (a.frame && !b.frame)
            return true;
        if (!a.frame && !b.frame)
            return a.value < b.value;
        if (!a.frame || !b.frame)
            return false;
        if (std::abs(a.frame->y() - b.frame->y()) < 1)
            return a.frame->x() < b.frame->x();
        return a.frame->y() < b.frame->y();
    });
}

std::vector<AXTextElementDebugInfo> AXBridge::textElementDebugInfo(const std::optional<AXElementRef>& given)
{
    const std::optional<AXElementRef> window = given ? given : focusedWindowElement();
    if (!window)
        return {};
    TextElementList elements;
    if (auto own = target().textElements(reader(), *window))
        elements = std::move(*own);
    else
        collectStaticTextElements(*window, elements, 40);
    std::vector<AXTextElementDebugInfo> entries;
    for (const auto& [element, text] : elements)
        entries.push_back({elementRole(reader(), element).value_or(QStringLiteral("?")),
                           stringAttribute(reader(), element, AXAttribute::identifier),
                           stringAttribute(reader(), element, AXAttribute::description), text,
                           elementFrame(reader(), element)});
    sortDebugInfoInReadingOrder(entries);
    return entries;
}

} // namespace OverlayHighlightKit
