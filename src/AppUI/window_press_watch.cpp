#include "AppUI/window_press_watch.h"

#include <QMouseEvent>

namespace AppUI {

WindowPressWatch::~WindowPressWatch()
{
    remove();
}

void WindowPressWatch::setWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    remove();
    m_window = window;
    if (m_active)
        install();
    Q_EMIT windowChanged();
}

void WindowPressWatch::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        install();
    else
        remove();
    Q_EMIT activeChanged();
}

void WindowPressWatch::install()
{
    if (m_installed || !m_window)
        return;
    m_window->installEventFilter(this);
    m_installed = true;
}

void WindowPressWatch::remove()
{
    if (m_installed && m_window)
        m_window->removeEventFilter(this);
    m_installed = false;
}

bool WindowPressWatch::isOutside(QPointF point, QRectF first, QRectF second)
{
    const auto inside = [&](const QRectF& r) {
        return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
    };
    return !inside(first) && !inside(second);
}

bool WindowPressWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton)
            Q_EMIT pressed(press->scenePosition());
    }
    return false;
}

} // namespace AppUI
