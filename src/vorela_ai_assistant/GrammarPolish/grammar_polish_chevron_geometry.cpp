#include "GrammarPolish/grammar_polish_chevron_geometry.h"

#include <algorithm>
#include <cmath>

namespace vorela::grammarpolish {

namespace {

double usableHeight(double value)
{
    return std::isfinite(value) && value > 0 ? value : 18;
}

double unit(double value)
{
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}

} // namespace

ChevronGeometry chevronGeometry(double height, double railHeight, double progress, bool highlighted, bool reducesMotion)
{
    const double h = usableHeight(height);
    const double r = usableHeight(railHeight);
    const double p = unit(progress);
    const double e = unit((p - 0.52) / 0.48);
    ChevronGeometry g;
    if (reducesMotion) {
        g.railOpacity = 1 - e;
        g.railWidth = 4;
        g.railOffset = 5;
        g.railHeight = r;
        g.pillOpacity = e;
        g.pillWidth = 18;
        g.pillHeight = h;
        g.chevronScale = 1;
        g.glyphOffset = 0;
    } else {
        g.railOpacity = 1 - p;
        g.railWidth = 14 * p + 4;
        g.railOffset = 0;
        g.railHeight = r + (h - r) * p;
        g.pillOpacity = (0.42 * p + 0.58) * p;
        g.pillWidth = 14 * p + 4;
        g.pillHeight = r + (h - r) * p;
        g.chevronScale = 0.26 * e + 0.74;
        g.glyphOffset = 5 * (1 - p);
    }
    g.pillOffset = 0;
    g.chevronOpacity = e;
    g.glyphScale = !reducesMotion && progress >= 0.99 && !highlighted ? 0.96 : 1;
    g.frameHeight = std::max(h, r);
    g.chevronPixelSize = h <= 18 ? 8 : 9;
    return g;
}

} // namespace vorela::grammarpolish
