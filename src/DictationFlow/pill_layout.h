#pragma once
// The pill's seven looks and their sizes, shared by the pill view, its panel and the pointer
// tracking.

#include <QSizeF>
#include <QString>

namespace DictationFlow {

enum class PillVisualState { inactive, hoveredLogo, hoveredTooltip, talking, processing, cancelled, dragging };

// "idle", "recording", "processing", "cancelled" or "dragging": appended to "dictation.pill.state.".
QString identifierName(PillVisualState state);
bool isExpanded(PillVisualState state);

namespace PillLayout {

// The body's corner radius is the smallest of half its width, half its height and this.
inline constexpr qreal maxCornerRadius = 99;
// The pill panel's content and the pill view's frame; the body sits bottom-centred in it.
inline constexpr QSizeF panelSize{400, 94};

QSizeF size(PillVisualState state, bool isHandsFree);
qreal cornerRadius(QSizeF body);

} // namespace PillLayout

} // namespace DictationFlow
