#include "DictationFlow/pill_layout.h"

#include <algorithm>

namespace DictationFlow {

QString identifierName(PillVisualState state)
{
    switch (state) {
    case PillVisualState::inactive:
    case PillVisualState::hoveredLogo:
    case PillVisualState::hoveredTooltip:
        return QStringLiteral("idle");
    case PillVisualState::talking:
        return QStringLiteral("recording");
    case PillVisualState::processing:
        return QStringLiteral("processing");
    case PillVisualState::cancelled:
        return QStringLiteral("cancelled");
    case PillVisualState::dragging:
        break;
    }
    return QStringLiteral("dragging");
}

bool isExpanded(PillVisualState state)
{
    return state != PillVisualState::inactive && state != PillVisualState::cancelled;
}

namespace PillLayout {

QSizeF size(PillVisualState state, bool isHandsFree)
{
    switch (state) {
    case PillVisualState::inactive:
    case PillVisualState::cancelled:
        return {52, 10};
    case PillVisualState::talking:
        return {isHandsFree ? 110.0 : 70.0, 28};
    case PillVisualState::processing:
        return {88, 28};
    case PillVisualState::hoveredLogo:
    case PillVisualState::hoveredTooltip:
    case PillVisualState::dragging:
        break;
    }
    return {70, 28};
}

qreal cornerRadius(QSizeF body)
{
    return std::min({body.width() / 2, body.height() / 2, maxCornerRadius});
}

} // namespace PillLayout

} // namespace DictationFlow
