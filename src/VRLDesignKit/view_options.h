#pragma once
// The logic of the kit's small views: elevation shadows, the loading skeleton's bars, sheet and
// popover options, and the first-wins size preference.

#include <QSizeF>

#include <array>
#include <cmath>
#include <optional>

namespace VRLDesignKit {

// Black drop shadows; radius and offsets in logical pixels, y down.
struct ShadowLayer
{
    double opacity;
    double radius;
    double x;
    double y;
    friend bool operator==(const ShadowLayer&, const ShadowLayer&) = default;
};

enum class Shadow { shadow1, shadow2, shadow3, shadow4 };

// The second layer is cast by the view together with its first shadow.
std::array<ShadowLayer, 2> shadowLayers(Shadow shadow);

// The loading placeholder's bars.
class SkeletonLayout
{
public:
    static constexpr double secondLineWidthRatio = 0.6;

    // A given line count and the fallback are at least 1.
    SkeletonLayout(std::optional<int> lines, int fallbackLines, double barHeight, double barSpacing);

    std::optional<int> lines() const { return m_lines; }
    int fallbackLines() const { return m_fallbackLines; }
    double barHeight() const { return m_barHeight; }
    double barSpacing() const { return m_barSpacing; }

    // The fixed count, else as many bars as fit the offered height (at least 1), else (no
    // positive height) the fallback.
    int barCount(double offeredHeight) const;
    // The height asked for when the container wants the ideal size: the fixed count's bars, or
    // the fallback's.
    double idealHeight() const;
    // A lone bar is 0.75 wide; of several, the last is 0.6 and the others full.
    static double widthRatio(int index, int count);
    // 0.8 with reduced motion; else 1.0 while pulsing and 0.6 before.
    static double opacity(bool reduceMotion, bool pulse);

private:
    std::optional<int> m_lines;
    int m_fallbackLines;
    double m_barHeight;
    double m_barSpacing;
};

struct SmartSheetDetent
{
    enum class Kind { height, fraction, medium, large, fitContent };
    Kind kind = Kind::large;
    double value = 0; // for height and fraction

    static SmartSheetDetent height(double points) { return {Kind::height, points}; }
    static SmartSheetDetent fraction(double share) { return {Kind::fraction, share}; }
    static SmartSheetDetent medium() { return {Kind::medium, 0}; }
    static SmartSheetDetent large() { return {Kind::large, 0}; }
    static SmartSheetDetent fitContent() { return {Kind::fitContent, 0}; }

    friend bool operator==(const SmartSheetDetent& a, const SmartSheetDetent& b)
    {
        if (a.kind != b.kind)
            return false;
        if (a.kind == Kind::height || a.kind == Kind::fraction)
            return a.value == b.value; // a NaN never equals
        return true;
    }
};

struct SmartSheetPreferredCornerRadius
{
    double fullScreen = 10;
    double nonFullScreen = 24;

    static SmartSheetPreferredCornerRadius defaultRadius() { return {10, 24}; }
    static SmartSheetPreferredCornerRadius moderate() { return {10, 16}; }
    friend bool operator==(const SmartSheetPreferredCornerRadius&, const SmartSheetPreferredCornerRadius&) = default;
};

// Sizes gathered from several views: the first one wins.
class SizePreference
{
public:
    QSizeF value() const { return m_value.value_or(QSizeF(0, 0)); }
    void reduce(QSizeF next)
    {
        if (!m_value)
            m_value = next;
    }

private:
    std::optional<QSizeF> m_value;
};

// A popover's content size from the optional fixed and ideal sizes; an absent axis is left to
// the content (`fallback`).
struct OptionalSize
{
    std::optional<double> width;
    std::optional<double> height;
};
QSizeF popoverContentSize(const std::optional<OptionalSize>& fixed, const std::optional<OptionalSize>& ideal,
                          QSizeF fallback);

} // namespace VRLDesignKit
