#include "VRLDesignKit/list_adaptations.h"

#include <QGuiApplication>
#include <QScreen>

namespace VRLDesignKit {

QPainterPath roundedRectPath(const QRectF& rect, RectCorners corners, QSizeF radius)
{
    const double rw = radius.width();
    const double rh = radius.height();
    const double left = rect.left(), right = rect.right(), top = rect.top(), bottom = rect.bottom();
    const double d = 2 * rw;
    QPainterPath path;
    path.moveTo(corners.testFlag(RectCorner::topLeft) ? QPointF(left + rw, top) : QPointF(left, top));
    if (corners.testFlag(RectCorner::topRight)) {
        path.lineTo(right - rw, top);
        path.arcTo(QRectF(right - d, top, d, d), 90, -90);
        path.lineTo(right, top + rh);
    } else {
        path.lineTo(right, top);
    }
    if (corners.testFlag(RectCorner::bottomRight)) {
        path.lineTo(right, bottom - rh);
        path.lineTo(right, bottom - rw);
        path.arcTo(QRectF(right - d, bottom - d, d, d), 0, -90);
    } else {
        path.lineTo(right, bottom);
    }
    if (corners.testFlag(RectCorner::bottomLeft)) {
        path.lineTo(left + rw, bottom);
        path.arcTo(QRectF(left, bottom - d, d, d), 270, -90);
        path.lineTo(left, bottom - rh);
    } else {
        path.lineTo(left, bottom);
    }
    if (corners.testFlag(RectCorner::topLeft)) {
        path.lineTo(left, top + rh);
        path.lineTo(left, top + rw);
        path.arcTo(QRectF(left, top, d, d), 180, -90);
    }
    path.closeSubpath();
    return path;
}

double screenScale()
{
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::primaryScreen()
        : nullptr;
    return screen ? screen->devicePixelRatio() : 1.0;
}

QImage resizedToHeight(const QImage& image, int height)
{
    if (image.isNull() || image.height() <= 0 || height <= 0)
        return {};
    return image.scaledToHeight(height, Qt::SmoothTransformation);
}

} // namespace VRLDesignKit
