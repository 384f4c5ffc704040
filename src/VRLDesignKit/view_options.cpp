#include "VRLDesignKit/view_options.h"

#include <algorithm>
#include <limits>

namespace VRLDesignKit {

std::array<ShadowLayer, 2> shadowLayers(Shadow shadow)
{
    switch (shadow) {
    case Shadow::shadow1:
        return {{{0.08, 4, 0, 1}, {0.09, 3.5, 0, 5}}};
    case Shadow::shadow2:
        return {{{0.05, 8, 0, 2}, {0.09, 6, 0, 4}}};
    case Shadow::shadow3:
        return {{{0.12, 16, 0, 12}, {0.08, 8, 0, 6}}};
    case Shadow::shadow4:
        return {{{0.10, 20, 0, 20}, {0.09, 40, 0, 80}}};
    }
    return {};
}

SkeletonLayout::SkeletonLayout(std::optional<int> lines, int fallbackLines, double barHeight, double barSpacing)
    : m_lines(lines ? std::optional<int>(std::max(*lines, 1)) : std::nullopt)
    , m_fallbackLines(std::max(fallbackLines, 1))
    , m_barHeight(barHeight)
    , m_barSpacing(barSpacing)
{
}

int SkeletonLayout::barCount(double offeredHeight) const
{
    if (m_lines)
        return *m_lines;
    if (!(offeredHeight > 0))
        return m_fallbackLines;
    const double fit = std::floor((offeredHeight + m_barSpacing) / (m_barHeight + m_barSpacing));
    // A zero or broken bar size would give an infinite or NaN count.
    if (!std::isfinite(fit))
        return m_fallbackLines;
    if (fit < 1)
        return 1;
    // Bounded: a huge offer never builds millions of bars.
    return int(std::min(fit, 10000.0));
}

double SkeletonLayout::idealHeight() const
{
    const int bars = m_lines.value_or(m_fallbackLines);
    return bars * m_barHeight + std::max(bars - 1, 0) * m_barSpacing;
}

double SkeletonLayout::widthRatio(int index, int count)
{
    if (count == 1)
        return 0.75;
    return index == count - 1 ? secondLineWidthRatio : 1.0;
}

double SkeletonLayout::opacity(bool reduceMotion, bool pulse)
{
    if (reduceMotion)
        return 0.8;
    return pulse ? 1.0 : 0.6;
}

QSizeF popoverContentSize(const std::optional<OptionalSize>& fixed, const std::optional<OptionalSize>& ideal,
                          QSizeF fallback)
{
    QSizeF size = fallback;
    if (ideal) {
        if (ideal->width)
            size.setWidth(*ideal->width);
        if (ideal->height)
            size.setHeight(*ideal->height);
    }
    if (fixed) {
        if (fixed->width)
            size.setWidth(*fixed->width);
        if (fixed->height)
            size.setHeight(*fixed->height);
    }
    return size;
}

} // namespace VRLDesignKit
