#include "OverlayHighlightKit/selection_diagnostics_renderer.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <cmath>

namespace OverlayHighlightKit::SelectionDiagnosticsRenderer {

namespace {

const QString errorDomain = QStringLiteral("SelectionDiagnosticsRenderer");

// The standard palette's system colours.
const QColor orange(255, 149, 0);
const QColor cyan(50, 173, 230);
const QColor blue(0, 122, 255);
const QColor green(52, 199, 89);
const QColor red(255, 59, 48);
const QColor pink(255, 45, 85);

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

// From capture space to the picture's pixels.
class Mapping
{
public:
    Mapping(const QRectF& frame, QSize pixels)
        : m_origin(frame.topLeft())
        , m_sx(pixels.width() / std::max(1.0, std::abs(frame.width())))
        , m_sy(pixels.height() / std::max(1.0, std::abs(frame.height())))
    {
    }
    QPointF point(const QPointF& p) const { return {(p.x() - m_origin.x()) * m_sx, (p.y() - m_origin.y()) * m_sy}; }
    QRectF rect(const QRectF& r) const { return {point(r.topLeft()), QSizeF(r.width() * m_sx, r.height() * m_sy)}; }

private:
    QPointF m_origin;
    double m_sx;
    double m_sy;
};

bool visible(const QRectF& r, double least)
{
    return r.width() > least && r.height() > least;
}

void fillCircle(QPainter& painter, const QPointF& centre, double radius, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
}

void strokeRect(QPainter& painter, const QRectF& r, const QColor& colour, double width)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, width));
    painter.drawRect(r);
}

void fillRect(QPainter& painter, const QRectF& r, const QColor& colour)
{
    painter.fillRect(r, colour);
}

struct Errors
{
    int context;
    int image;
    int encode;
    const char* contextText;
    const char* imageText;
    const char* encodeText;
};

std::optional<SelectionDiagnosticsError> render(const SelectionDiagnosticsRenderInput& input, const QString& path,
                                                const Errors& errors,
                                                const std::function<void(QPainter&, const Mapping&)>& marks)
{
    const QSize size = input.screenshot.size();
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    QImage canvas(size, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        return SelectionDiagnosticsError{errorDomain, errors.context, QString::fromLatin1(errors.contextText)};
    canvas.fill(Qt::transparent);
    {
        QPainter painter;
        if (!painter.begin(&canvas))
            return SelectionDiagnosticsError{errorDomain, errors.context, QString::fromLatin1(errors.contextText)};
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawImage(QRect(QPoint(0, 0), size), input.screenshot);
        marks(painter, Mapping(input.captureSpaceFrame, size));
        if (!painter.end())
            return SelectionDiagnosticsError{errorDomain, errors.image, QString::fromLatin1(errors.imageText)};
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG") || png.isEmpty())
        return SelectionDiagnosticsError{errorDomain, errors.encode, QString::fromLatin1(errors.encodeText)};
    // Replaced whole: written beside it and renamed over it (a link there is replaced, not followed).
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(png) != png.size() || !file.commit()) {
        return SelectionDiagnosticsError{QStringLiteral("File"), int(file.error()), file.errorString()};
    }
    return std::nullopt;
}

} // namespace

std::optional<SelectionDiagnosticsError> renderSelectionDiagnostics(const SelectionDiagnosticsRenderInput& input,
                                                                    const QString& path)
{
    static const Errors errors{
        1, 2, 3, "Could not create bitmap context", "Failed to create output image", "Failed to encode PNG"};
    return render(input, path, errors, [&input](QPainter& painter, const Mapping& map) {
        const auto& pool = input.mappingInput.pool;
        const auto& likelihood = input.mappingResult.poolLikelihood;
        for (size_t i = 0; i < likelihood.size() && i < pool.size(); ++i) {
            const double l = likelihood[i];
            if (l > 0.01)
                fillCircle(painter, map.point(pool[i].bounds.center()), 10 * l + 2,
                           withOpacity(orange, 0.3 * l + 0.08));
        }
        for (const AXTreeSnapshotNode& node : input.axTreeNodes) {
            if (!node.frame)
                continue;
            const QRectF r = map.rect(*node.frame);
            if (visible(r, 0.5))
                strokeRect(painter, r, withOpacity(cyan, std::max(0.03, 0.18 - 0.012 * double(node.depth))), 1);
        }
        for (const AXTextElementDebugInfo& element : input.textElements) {
            if (!element.frame)
                continue;
            const QRectF r = map.rect(*element.frame);
            if (visible(r, 0.5))
                strokeRect(painter, r, withOpacity(blue, 0.4), 2);
        }
        for (const SelectionMappedWord& word : input.mappingResult.mappedWords) {
            if (!word.bounds)
                continue;
            const QRectF r = map.rect(*word.bounds);
            if (!visible(r, 0.5))
                continue;
            fillRect(painter, r, withOpacity(green, 0.2));
            strokeRect(painter, r, withOpacity(green, 0.8), 1.6);
        }
        if (const auto& zone = input.mappingInput.heatmapRect) {
            const QRectF r = map.rect(*zone);
            fillRect(painter, r, withOpacity(red, 0.12));
            strokeRect(painter, r, withOpacity(red, 0.75), 2.4);
        }
        if (const auto& centroid = input.mappingInput.heatmapCentroid)
            fillCircle(painter, map.point(*centroid), 4, withOpacity(red, 0.9));
        if (const auto& hint = input.mappingInput.pointHint) {
            const QPointF p = map.point(hint->point);
            QPainterPath cross;
            cross.moveTo(p.x() - 8, p.y());
            cross.lineTo(p.x() + 8, p.y());
            cross.moveTo(p.x(), p.y() - 8);
            cross.lineTo(p.x(), p.y() + 8);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(withOpacity(pink, std::min(0.45 * hint->weight, 0.45) + 0.45), 2));
            painter.drawPath(cross);
        }
    });
}

std::optional<SelectionDiagnosticsError> renderRegionRanking(const SelectionDiagnosticsRenderInput& input,
                                                             const QString& path, int maxCandidates)
{
    static const Errors errors{4,
                               5,
                               6,
                               "Could not create region-ranking context",
                               "Failed to create region-ranking image",
                               "Failed to encode region-ranking PNG"};
    return render(input, path, errors, [&input, maxCandidates](QPainter& painter, const Mapping& map) {
        const auto& candidates = input.mappingResult.regionCandidates;
        if (!candidates || candidates->empty())
            return;
        const qsizetype n = std::min<qsizetype>(qsizetype(candidates->size()), std::max(1, maxCandidates));
        for (qsizetype i = 0; i < n; ++i) {
            const SelectionRegionCandidate& candidate = (*candidates)[size_t(i)];
            const QRectF r = map.rect(candidate.regionRect);
            if (!visible(r, 1))
                continue;
            const double hue = std::clamp(
                0.36 - 0.3 * double(candidate.rank - 1) / double(std::max<qsizetype>(1, n - 1)), 0.0, 1.0);
            const bool selected = candidate.isSelected;
            const QColor stroke = QColor::fromHsvF(float(hue), 0.9F, 1.0F, selected ? 0.95F : 0.65F);
            const QColor fill = QColor::fromHsvF(float(hue), 0.8F, 0.95F, selected ? 0.14F : 0.08F);
            fillRect(painter, r, fill);
            strokeRect(painter, r, stroke, selected ? 3 : 1.6);
            fillCircle(painter, map.point(candidate.center), selected ? 5 : 3, stroke);
        }
    });
}

} // namespace OverlayHighlightKit::SelectionDiagnosticsRenderer
