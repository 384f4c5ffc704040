#include "DictationFlow/pill_hit_test.h"

#include "DictationFlow/dictation_pill_view_model.h"

#include <algorithm>

namespace DictationFlow {

PillHitInputs PillHitInputs::of(const DictationPillViewModel& model)
{
    return {model.visualState(), model.isHandsFree(), model.dictationState().stateCase(), model.currentTooltip(),
            model.canReportProblem()};
}

namespace PillHitTest {

namespace {
constexpr qreal bandBottomAbovePanelBottom = 32;
constexpr qreal bandHeight = 44;
constexpr qreal hitOutset = 2;
} // namespace

QRectF tooltipBand(QSizeF panelSize)
{
    // A panel grown for a tall tooltip grows the band with it.
    const qreal growth = std::max(0.0, panelSize.height() - PillLayout::panelSize.height());
    return {0, panelSize.height() - bandBottomAbovePanelBottom - bandHeight - growth, panelSize.width(),
            bandHeight + growth};
}

QRectF tooltipBandBelow(QSizeF panelSize)
{
    // The tooltip starts 6 below the box; the band overlaps it by the 2 the band above does.
    const qreal top = PillLayout::panelSize.height() + 4;
    return {0, top, panelSize.width(), std::max(0.0, panelSize.height() - top)};
}

QRectF bodyHitRect(QSizeF body, QSizeF panelSize)
{
    return {(panelSize.width() - body.width()) / 2 - hitOutset, panelSize.height() - body.height() - hitOutset,
            body.width() + 2 * hitOutset, body.height() + 2 * hitOutset};
}

bool tooltipBandCounts(const PillHitInputs& inputs)
{
    if (inputs.stateCase == DictationState::Case::cancelled)
        return true;
    if (!inputs.tooltip)
        return false;
    using Case = DictationTooltip::Case;
    switch (inputs.tooltip->tooltipCase()) {
    case Case::instruction:
        return inputs.stateCase == DictationState::Case::idle;
    case Case::copyOffer:
    case Case::clipboardFallback:
    case Case::clipboardNotGivenBack:
    case Case::noMicrophoneAvailable:
    case Case::offlineModelNotAvailable:
    case Case::speechRecognitionPermissionDenied:
    case Case::retryTranscription:
    case Case::noSpeech:
        return true;
    case Case::error:
        return inputs.canReportProblem && inputs.tooltip->dictationError() != DictationError::noMicSignal;
    case Case::secureInputBlocked:
    case Case::silence:
    case Case::microphoneDisconnected:
    case Case::noMicSignal:
    case Case::notKept:
    case Case::partialText:
        break;
    }
    return false;
}

bool inCapsule(QPointF point, const QRectF& rect)
{
    if (rect.isEmpty() || point.x() < rect.left() || point.x() > rect.right() || point.y() < rect.top()
        || point.y() > rect.bottom())
        return false;
    const qreal r = std::min({rect.width() / 2, PillLayout::maxCornerRadius, rect.height() / 2});
    // The nearest point of the inner rectangle whose corners are the arcs' centres.
    const qreal cx = std::clamp(point.x(), rect.left() + r, rect.right() - r);
    const qreal cy = std::clamp(point.y(), rect.top() + r, rect.bottom() - r);
    const qreal dx = point.x() - cx;
    const qreal dy = point.y() - cy;
    return dx * dx + dy * dy <= r * r;
}

bool isInteractivePoint(QPointF point, const PillHitInputs& inputs, QSizeF panelSize, bool tooltipBelow)
{
    const QRectF band = tooltipBelow ? tooltipBandBelow(panelSize) : tooltipBand(panelSize);
    if (tooltipBandCounts(inputs) && band.contains(point))
        return true;
    const QSizeF box = tooltipBelow ? PillLayout::panelSize : panelSize;
    return inCapsule(point, bodyHitRect(PillLayout::size(inputs.visualState, inputs.isHandsFree), box));
}

} // namespace PillHitTest

PillPassthrough decidePassthrough(const PillPassthroughInputs& in)
{
    if (!in.isVisible || in.isDragging)
        return PillPassthrough::unchanged;
    if (in.inside && in.ignoresPointer)
        return in.isIdle && !in.isHovering ? PillPassthrough::captureAndHover : PillPassthrough::capture;
    if (!in.inside && !in.ignoresPointer)
        return PillPassthrough::release;
    return PillPassthrough::unchanged;
}

} // namespace DictationFlow
