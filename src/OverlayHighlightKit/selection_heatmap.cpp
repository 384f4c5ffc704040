#include "OverlayHighlightKit/selection_heatmap.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace OverlayHighlightKit::SelectionHeatmap {

ColorHint ColorHint::fromRGB(quint32 rgb, int hueTolerance, int minChroma)
{
    return {
        hue(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF)),
        hueTolerance, minChroma};
}

int hue(int r, int g, int b)
{
    const int max = std::max({r, g, b});
    const int min = std::min({r, g, b});
    const int chroma = max - min;
    if (chroma == 0)
        return 0;
    int h = 0;
    if (r >= g && r >= b)
        h = (g - b) * 60 / chroma + (g < b ? 360 : 0);
    else if (g >= b)
        h = (b - r) * 60 / chroma + 120;
    else
        h = (r - g) * 60 / chroma + 240;
    return h % 360;
}

bool matches(const ColorHint& hint, int r, int g, int b)
{
    const int max = std::max({r, g, b});
    if (max < 21 || max - std::min({r, g, b}) <= hint.minChroma)
        return false;
    int d = std::abs(hue(r, g, b) - hint.targetHue);
    if (d >= 181)
        d = 360 - d;
    return d <= hint.hueTolerance;
}

QImage withSelectionAsPlainText(const QImage& image, const ColorHint& hint, int maxGap)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    const int width = out.width();
    std::vector<bool> selected(static_cast<size_t>(width));
    const auto chromaOf = [](QRgb p) {
        return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
    };
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
            selected[static_cast<size_t>(x)] = matches(hint, qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
        int x = 0;
        while (x < width) {
            if (!selected[static_cast<size_t>(x)]) {
                ++x;
                continue;
            }
            // One span: selection-coloured pixels with gaps of at most maxGap between them.
            const int first = x;
            int last = x;
            for (int next = x + 1; next < width && next - last - 1 <= maxGap; ++next) {
                if (selected[static_cast<size_t>(next)])
                    last = next;
            }
            // Its background: the most saturated selection-coloured pixel (text drawn over the
            // selection blends toward the text's colour and loses saturation).
            int background = 0;
            int bestChroma = -1;
            for (int i = first; i <= last; ++i) {
                if (selected[static_cast<size_t>(i)] && chromaOf(line[i]) > bestChroma) {
                    bestChroma = chromaOf(line[i]);
                    background = qGray(line[i]);
                }
            }
            // Distance from the background's brightness, either way, becomes darkness.
            const double range = std::max(1, std::max(background, 255 - background));
            for (int i = first; i <= last; ++i) {
                const double distance = std::min(1.0, std::abs(qGray(line[i]) - background) / range);
                const int grey = static_cast<int>(std::lround(255 * (1 - distance)));
                line[i] = qRgb(grey, grey, grey);
            }
            x = last + 1;
        }
    }
    return out;
}

std::optional<HotZone> hotZone(const QImage& image, const ColorHint& hint, int columns, int rows, int sampleWidth)
{
    if (image.width() == 0 || image.height() == 0 || columns <= 0 || rows <= 0 || sampleWidth <= 0)
        return std::nullopt;
    int sampledHeight = static_cast<int>(static_cast<qint64>(sampleWidth) * image.height() / image.width());
    if (sampledHeight < 2)
        sampledHeight = 1;
    const QImage sampled = image.scaled(sampleWidth, sampledHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                               .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (sampled.isNull() || sampled.constBits() == nullptr)
        return std::nullopt;
    std::vector<qint32> grid(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
    for (int k = 0; k < sampled.height(); ++k) {
        const uchar* line = sampled.constScanLine(k);
        const int gridRow = k * rows / sampled.height();
        for (int c = 0; c < sampled.width(); ++c) {
            const int r = line[4 * c];
            const int g = line[4 * c + 1];
            const int b = line[4 * c + 2];
            const int max = std::max({r, g, b});
            if (max < 21)
                continue;
            const int chroma = max - std::min({r, g, b});
            if (chroma <= hint.minChroma)
                continue;
            int d = std::abs(hue(r, g, b) - hint.targetHue);
            if (d >= 181)
                d = 360 - d;
            if (d > hint.hueTolerance)
                continue;
            const int weight = chroma * (hint.hueTolerance - d + 1) / (hint.hueTolerance + 1);
            grid[static_cast<size_t>(gridRow * columns + c * columns / sampleWidth)] += weight;
        }
    }
    const int peak = *std::max_element(grid.begin(), grid.end());
    if (peak <= 0)
        return std::nullopt;
    const int threshold = peak * 25 < 100 ? 1 : peak * 25 / 100;
    int peakRow = 0;
    qint64 bestTotal = -1;
    for (int row = 0; row < rows; ++row) {
        qint64 total = 0;
        for (int column = 0; column < columns; ++column)
            total += grid[static_cast<size_t>(row * columns + column)];
        if (total > bestTotal) {
            bestTotal = total;
            peakRow = row;
        }
    }
    const int first = std::max(0, peakRow - 3);
    const int last = std::min(peakRow + 3, rows - 1);
    int minColumn = columns;
    int maxColumn = -1;
    int minRow = rows;
    int maxRow = -1;
    int hot = 0;
    double weight = 0;
    double wx = 0;
    double wy = 0;
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int score = grid[static_cast<size_t>(row * columns + column)];
            if (score <= threshold)
                continue;
            ++hot;
            minColumn = std::min(minColumn, column);
            maxColumn = std::max(maxColumn, column);
            minRow = std::min(minRow, row);
            maxRow = std::max(maxRow, row);
            weight += score;
            wx += score * (column + 0.5);
            wy += score * (row + 0.5);
        }
    }
    if (hot == 0)
        return std::nullopt;
    HotZone zone;
    zone.normalizedRect = QRectF(double(minColumn) / columns, double(minRow) / rows,
                                 double(maxColumn - minColumn + 1) / columns, double(maxRow - minRow + 1) / rows);
    zone.centroid = weight > 0 ? QPointF(wx / weight / columns, wy / weight / rows) : zone.normalizedRect.center();
    zone.coverage = static_cast<float>(hot) / static_cast<float>((last - first + 1) * columns);
    zone.peakScore = peak;
    return zone;
}

} // namespace OverlayHighlightKit::SelectionHeatmap
