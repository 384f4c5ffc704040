#include "OverlayHighlightKit/selection_mapping_records.h"

#include <cmath>

namespace OverlayHighlightKit {

SelectionPointHint SelectionPointHint::make(QPointF point, double weight, std::optional<double> timestamp)
{
    const double clamped = std::isnan(weight) ? 1.0 : std::clamp(weight, 0.0, 1.0);
    return {point, clamped, timestamp};
}

} // namespace OverlayHighlightKit
