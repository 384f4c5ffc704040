#include "AppUI/pointer_hover.h"

#include <cmath>

namespace AppUI {

qreal HoverLift::tintOpacity(bool isHovering, bool isEnabled)
{
    return isHovering && isEnabled ? hoverOpacity : 0.0;
}

qreal PointerPlainButton::plateOpacity(bool isHovered)
{
    return isHovered ? hoverOpacity : 0.0;
}

int scaledFontPixelSize(qreal size, qreal fontScale)
{
    if (!std::isfinite(fontScale) || fontScale <= 0)
        fontScale = 1;
    if (!std::isfinite(size) || size < 1)
        size = 1;
    // Bounded before the conversion so that no product can overflow an int.
    const double scaled = std::min(std::round(double(size) * double(fontScale)), 4096.0);
    return std::max(1, static_cast<int>(scaled));
}

Qt::WindowFlags firstClickHostFlags()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
}

FirstClickHostView::FirstClickHostView(QQmlEngine* engine, QWindow* parent) : QQuickView(engine, parent)
{
    Q_ASSERT(engine);
    setFlags(firstClickHostFlags());
    setResizeMode(QQuickView::SizeRootObjectToView);
}

} // namespace AppUI
