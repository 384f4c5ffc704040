#include "AppUI/floating_panel.h"

#include "AppUI/foreign_panel_view.h"
#include "Platform/PanelSurface/panel_surface.h"

#include "Foundation/log.h"
#include "Foundation/thread_pool.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

namespace AppUI {

namespace {

// As Qt Quick chooses its render loop: OpenGL draws on a thread per window where the platform's
// contexts may move between threads, the software scene graph on the main thread, unless the
// environment names the loop.
bool windowsDrawOnThreadsOfTheirOwn()
{
    const QByteArray loop = qgetenv("QSG_RENDER_LOOP");
    if (loop == "threaded")
        return true;
    if (!loop.isEmpty())
        return false;
    return QQuickWindow::graphicsApi() != QSGRendererInterface::Software && QOpenGLContext::supportsThreadedOpenGL();
}

} // namespace

void makeFloatingPanel(QWindow& window, const QString& name, Qt::WindowFlags extra)
{
    window.setTitle(name);
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                    | extra);
    // The no-focus flag (WM_HINTS input false) keeps the window manager from focusing the window;
    // it is also shown without asking for activation (a zero user time at map).
    window.setProperty("_q_showWithoutActivating", true);
    // On a Wayland compositor with layer surfaces the panel becomes one; elsewhere the flags do it.
    using Platform::PanelSurface::PanelLayer;
    Platform::PanelSurface::sessionPanelSurfaces().adopt(
        window, extra.testFlag(Qt::X11BypassWindowManagerHint) ? PanelLayer::overlay : PanelLayer::aboveWindows);
}

namespace {

bool platformSetsWindowOpacity()
{
    static const bool sets = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    return sets;
}

QQuickItem* drawnRoot(const QWindow& window)
{
    const auto* quick = qobject_cast<const QQuickWindow*>(&window);
    return quick ? quick->contentItem() : nullptr;
}

} // namespace

void setPanelOpacity(QWindow& window, qreal opacity)
{
    if (platformSetsWindowOpacity()) {
        window.setOpacity(opacity);
        return;
    }
    if (QQuickItem* root = drawnRoot(window))
        root->setOpacity(opacity);
}

qreal panelOpacity(const QWindow& window)
{
    if (platformSetsWindowOpacity())
        return window.opacity();
    const QQuickItem* root = drawnRoot(window);
    return root ? root->opacity() : 1.0;
}

void setClickThrough(QWindow& window, bool clickThrough)
{
    window.setFlag(Qt::WindowTransparentForInput, clickThrough);
    Platform::PanelSurface::sessionPanelSurfaces().inputChanged(window);
}

bool canShowFloatingPanel(const QString& panel)
{
    if (!windowsDrawOnThreadsOfTheirOwn() || fdn::threadCanStart())
        return true;
    fdn::Logger(QStringLiteral("com.vorela.ai-assistant.FloatingPanel"))
        .error(QStringLiteral("Floating panel \"%1\" not shown: no thread can start to draw it (the system is out "
                              "of processes)")
                   .arg(panel));
    return false;
}

FloatingPanelSurface::FloatingPanelSurface(QQuickWindow& panel) : m_panel(&panel)
{
    Platform::PanelSurface::PanelSurfaces& surfaces = Platform::PanelSurface::sessionPanelSurfaces();
    if (!surfaces.takesTheKeyboardAsItMaps())
        return;
    if (auto foreign = surfaces.makeForeignPanel(panel.title())) {
        m_foreign = std::make_unique<ForeignPanelView>(panel, std::move(foreign));
        return;
    }
    m_parking = std::make_unique<QWindow>();
    panel.setParent(m_parking.get());
}

FloatingPanelSurface::~FloatingPanelSurface()
{
    m_foreign.reset();
    if (m_parking && m_panel) {
        // Hidden first: a shown window leaving its parent would be made on the session.
        m_panel->setVisible(false);
        m_panel->setParent(nullptr);
    }
}

bool floatingPanelsShowHere()
{
    Platform::PanelSurface::PanelSurfaces& surfaces = Platform::PanelSurface::sessionPanelSurfaces();
    return !surfaces.takesTheKeyboardAsItMaps() || surfaces.hasForeignPanels();
}

QRectF panelUsableArea(const QScreen& screen)
{
    const QRectF available(screen.availableGeometry());
    const std::optional<QRect> workArea = Platform::PanelSurface::sessionPanelSurfaces().workArea();
    if (!workArea)
        return available;
    const QRectF usable = available.intersected(QRectF(*workArea));
    return usable.isEmpty() ? available : usable;
}

} // namespace AppUI
