#include "window_exposure.h"

#include "Platform/WindowVisibility/window_visibility.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace VRLDesignKit {

namespace {

WindowExposure::CoverWatchFactory& coverWatchFactory()
{
    static WindowExposure::CoverWatchFactory factory = [](WId window) {
        return QGuiApplication::platformName() == QLatin1String("xcb")
            ? Platform::makeX11WindowVisibilityWatch(quint32(window))
            : nullptr;
    };
    return factory;
}

} // namespace

void WindowExposure::setCoverWatchFactory(CoverWatchFactory factory)
{
    coverWatchFactory() = std::move(factory);
}

WindowExposure::WindowExposure(QQuickItem* parent) : QQuickItem(parent)
{
    // Made inside a window's item, it is in that window already: no scene change comes.
    follow(window());
}

WindowExposure::~WindowExposure() = default;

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

void WindowExposure::watchCovering(bool shown)
{
    // A window made anew (closed and shown again) has another id; winId() would make one.
    const WId id = shown && m_window->handle() ? m_window->winId() : 0;
    if (id == m_coverWatched)
        return;
    m_covering = {};
    m_coverWatch.reset();
    m_coverWatched = id;
    if (id == 0)
        return;
    m_coverWatch = coverWatchFactory() ? coverWatchFactory()(id) : nullptr;
    if (m_coverWatch)
        m_covering = m_coverWatch->observeChanges([this](bool) { update(); });
}

void WindowExposure::update()
{
    const bool shown = m_window && m_window->isVisible() && m_window->visibility() != QWindow::Minimized;
    watchCovering(shown);
    const bool exposed = shown && m_window->isExposed() && !(m_coverWatch && m_coverWatch->isCovered());
    if (exposed == m_exposed)
        return;
    m_exposed = exposed;
    Q_EMIT exposedChanged();
}

} // namespace VRLDesignKit
