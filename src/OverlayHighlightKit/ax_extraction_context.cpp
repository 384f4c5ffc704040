#include "OverlayHighlightKit/ax_extraction_context.h"

#include <cstdio>
#include <thread>

namespace OverlayHighlightKit {

void AXExtractionSettings::debugLine(int members, const QString& line) const
{
    if (!debugOptions.intersects(members))
        return;
    if (debugSink) {
        debugSink(line);
        return;
    }
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

std::optional<QString> AXExtractionSettings::trimmedSelectedTextOverride() const
{
    if (!selectedTextOverride)
        return std::nullopt;
    const QString trimmed = selectedTextOverride->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<SelectionPointHint> AXExtractionSettings::selectionPointHint() const
{
    if (!selectionOriginHint)
        return std::nullopt;
    const double age = absoluteTimeNow() - selectionOriginHint->timestamp;
    double weight = 1;
    if (age >= 1) {
        if (age > 6)
            return std::nullopt;
        weight = 1 - (age - 1) / 5;
        if (weight <= 0)
            return std::nullopt;
        weight = std::min(weight, 1.0);
    }
    return SelectionPointHint{selectionOriginHint->point, weight, selectionOriginHint->timestamp};
}

void AXExtractionSettings::pause(std::chrono::milliseconds duration) const
{
    if (sleep)
        sleep(duration);
    else
        std::this_thread::sleep_for(duration);
}

} // namespace OverlayHighlightKit
