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
// Whether a pixel is painted in the hint's colour (the hot zone's test).
bool matches(const ColorHint& hint, int red, int green, int blue);
// The picture with its selection painted as ordinary text: the selection colour made white and
// the light text on it (runs of up to `maxGap` pixels between two selection-coloured pixels of a
// row) made dark. The recognizer reads dark text on light only; the geometry is unchanged.
QImage withSelectionAsPlainText(const QImage& image, const ColorHint& hint, int maxGap = 24);
std::optional<HotZone> hotZone(const QImage& image, const ColorHint& hint, int columns, int rows, int sampleWidth);

} // namespace OverlayHighlightKit::SelectionHeatmap
