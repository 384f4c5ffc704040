#include "window_exposure.h"

#include <QQuickWindow>

namespace VRLDesignKit {

WindowExposure::WindowExposure(QQuickItem* parent) : QQuickItem(parent)
{
    // Made inside a window's item, it is in that window already: no scene change comes.
    follow(window());
}

void WindowExposure::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemSceneChange)
        follow(data.window);
    QQuickItem::itemChange(change, data);
}

void WindowExposure::follow(QQuickWindow* window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    disconnect(m_visibility);
    m_window = window;
    if (m_window) {
        // The expose events come after the window system's own answer is in isExposed().
        m_window->installEventFilter(this);
        m_visibility = connect(m_window, &QWindow::visibilityChanged, this, &WindowExposure::update);
    }
    update();
}

bool WindowExposure::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window
        && (event->type() == QEvent::Expose || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        // After the window's own handling: a hide unexposes it only once it has gone.
        QMetaObject::invokeMethod(this, &WindowExposure::update, Qt::QueuedConnection);
    return false;
}

void WindowExposure::update()
{
    const bool exposed = m_window && m_window->isVisible() && m_window->isExposed()
        && m_window->visibility() != QWindow::Minimized;
    if (exposed == m_exposed)
        return;
    m_exposed = exposed;
    Q_EMIT exposedChanged();
}

} // namespace VRLDesignKit
