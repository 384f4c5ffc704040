// Where a capture is painted in the target's selection colour: a band of grid cells scored by
// how close each pixel's hue is to the colour, reported as a rectangle and a centroid in
// fractions of the image. Pure.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <optional>

namespace OverlayHighlightKit::SelectionHeatmap {

struct ColorHint
{
    int targetHue = 0;
    int hueTolerance = 12;
    int minChroma = 8;

    static ColorHint fromRGB(quint32 rgb, int hueTolerance, int minChroma);
};

struct HotZone
{
    QRectF normalizedRect;
    int peakScore = 0;
    float coverage = 0;
    QPointF centroid;
};

int hue(int red, int green, int blue);
std::optional<HotZone> hotZone(const QImage& image, const ColorHint& hint, int columns, int rows, int sampleWidth);

} // namespace OverlayHighlightKit::SelectionHeatmap
