#pragma once
// Where the pill panel takes the pointer and what each pointer move does to its click-through and
// hover. Runs for every pointer move on the desktop: arithmetic only, nothing allocated. Points are
// in the panel's own coordinates (Qt's, y down from its top-left corner).

#include "DictationFlow/dictation_state_types.h"
#include "DictationFlow/pill_layout.h"

#include <QPointF>
#include <QRectF>

#include <optional>

namespace DictationFlow {

class DictationPillViewModel;

// What the hit test needs of the view model.
struct PillHitInputs
{
    PillVisualState visualState = PillVisualState::inactive;
    bool isHandsFree = false;
    DictationState::Case stateCase = DictationState::Case::idle;
    std::optional<DictationTooltip> tooltip;
    bool canReportProblem = false;

    static PillHitInputs of(const DictationPillViewModel& model);
};

namespace PillHitTest {

// The tooltip band above the body, 44 high, its bottom 32 above the panel's bottom; as much
// higher as a tall tooltip grew the panel above its 94 points.
QRectF tooltipBand(QSizeF panelSize = PillLayout::panelSize);
// The band of a tooltip laid below the body: from 2 above the tooltip to the panel's bottom.
QRectF tooltipBandBelow(QSizeF panelSize);
// The body, bottom-centred, grown by 2 on every side.
QRectF bodyHitRect(QSizeF body, QSizeF panelSize = PillLayout::panelSize);
// Whether the tooltip band takes the pointer: an idle instruction, a cancelled pill, an
// actionable tooltip, or an error that offers a problem report.
bool tooltipBandCounts(const PillHitInputs& inputs);
// A panel whose tooltip lies below the body keeps the body in its 400 x 94 box at the top.
bool isInteractivePoint(QPointF point, const PillHitInputs& inputs, QSizeF panelSize = PillLayout::panelSize,
                        bool tooltipBelow = false);
// Within a rounded rectangle whose radius is the smallest of half its width, 99 and half its height.
bool inCapsule(QPointF point, const QRectF& rect);

} // namespace PillHitTest

// What one pointer move does to the panel.
enum class PillPassthrough {
    unchanged,
    // Stop ignoring the pointer.
    capture,
    // Stop ignoring it and begin hovering (idle pill, not hovering yet).
    captureAndHover,
    // Ignore it again and end hovering.
    release
};

struct PillPassthroughInputs
{
    bool isVisible = false;
    bool isDragging = false;
    bool inside = false;
    bool ignoresPointer = true;
    bool isIdle = true;
    bool isHovering = false;
};

PillPassthrough decidePassthrough(const PillPassthroughInputs& inputs);
// A drag whose mouse-up never reached us: the primary button is up while the view still drags.
inline bool lostMouseUp(bool isDragging, unsigned pressedButtonsMask)
{
    return isDragging && (pressedButtonsMask & 1u) == 0;
}

} // namespace DictationFlow
