#include "ReadAloud/Panels/panel_geometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace vorela::readaloud {

std::optional<QRect> screenUnderPointer(QPoint pointer, const QList<QRect>& screens,
                                        const std::optional<QRect>& mainScreen)
{
    for (const QRect& screen : screens) {
        // QRect's right and bottom are its last pixels, so this leaves those edges out.
        if (screen.contains(pointer))
            return screen;
    }
    if (mainScreen)
        return mainScreen;
    if (!screens.isEmpty())
        return screens.first();
    return std::nullopt;
}

QRect tooltipFrame(const QRect& screen, QSize fitting)
{
    const QSize size(std::max(fitting.width(), 1), std::max(fitting.height(), 1));
    const int x = screen.x() + screen.width() - size.width() - tooltipMargin;
    const int y = screen.y() + tooltipMargin;
    return QRect(QPoint(x, y), size);
}

QScreen* mainScreen()
{
    if (QWindow* active = QGuiApplication::focusWindow(); active && active->screen())
        return active->screen();
    if (QScreen* under = QGuiApplication::screenAt(QCursor::pos()))
        return under;
    return QGuiApplication::primaryScreen();
}

bool inResizeHandle(QPointF local, QSizeF size, bool isAbovePlayer, bool isOnLeftSide)
{
    const bool horizontal = isOnLeftSide ? local.x() > size.width() - resizeCornerSize : local.x() < resizeCornerSize;
    const bool vertical = isAbovePlayer ? local.y() < resizeCornerSize : local.y() > size.height() - resizeCornerSize;
    return horizontal && vertical;
}

namespace {
qreal clampSide(qreal value, qreal low, qreal high)
{
    if (!std::isfinite(value))
        return low;
    return std::min(high, std::max(low, value));
}
} // namespace

QRectF resizedFrame(const QRectF& initial, QPointF delta, bool isAbovePlayer, bool isOnLeftSide)
{
    qreal x = 0;
    qreal width = 0;
    if (isOnLeftSide) {
        width = clampSide(initial.width() + delta.x(), resizeMinSize.width(), resizeMaxSize.width());
        x = initial.left();
    } else {
        width = clampSide(initial.width() - delta.x(), resizeMinSize.width(), resizeMaxSize.width());
        x = initial.right() - width;
    }
    qreal y = 0;
    qreal height = 0;
    if (isAbovePlayer) {
        // The bottom edge faces the player and stays; the top follows the pointer.
        height = clampSide(initial.height() - delta.y(), resizeMinSize.height(), resizeMaxSize.height());
        y = initial.bottom() - height;
    } else {
        height = clampSide(initial.height() + delta.y(), resizeMinSize.height(), resizeMaxSize.height());
        y = initial.top();
    }
    return QRectF(x, y, width, height);
}

} // namespace vorela::readaloud

namespace vorela::readaloud {

QSize storedSubtitlesSize(double width, double height)
{
    const auto side = [](double value, int fallback, qreal low, qreal high) {
        if (!(value > 0))
            return fallback;
        return static_cast<int>(std::lround(std::min<double>(high, std::max<double>(low, value))));
    };
    return QSize(side(width, defaultSubtitlesSize.width(), resizeMinSize.width(), resizeMaxSize.width()),
                 side(height, defaultSubtitlesSize.height(), resizeMinSize.height(), resizeMaxSize.height()));
}

} // namespace vorela::readaloud
