#include "Platform/PanelSurface/panel_surface.h"

#include "Platform/DesktopSession/desktop_session.h"
#include "Platform/PanelSurface/layer_shell_client.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QMetaMethod>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace Platform::PanelSurface {

namespace {

Q_LOGGING_CATEGORY(lcPanelSurface, "vorela.panelsurface")

class OrdinaryWindows final : public PanelSurfaces
{
public:
    explicit OrdinaryWindows(bool onWayland) : m_onWayland(onWayland) {}
    PanelSurfaceKind kind() const override { return PanelSurfaceKind::ordinaryWindow; }
    // X11 window managers honour the no-focus flag; a Wayland compositor has no such hint.
    bool takesTheKeyboardAsItMaps() const override { return m_onWayland; }
    bool adopt(QWindow&, PanelLayer) override { return false; }
    // The flag itself does it.
    void inputChanged(QWindow&) override {}
    std::unique_ptr<ForeignPanel> makeForeignPanel(const QString& name) override
    {
        return m_onWayland ? m_xwayland.make(name) : nullptr;
    }
    bool hasForeignPanels() const override { return m_onWayland && m_xwayland.mayReach(); }
    std::optional<QRect> workArea() const override { return m_onWayland ? m_xwayland.workArea() : std::nullopt; }
    // A window of Qt's takes the keys as it activates; a foreign panel's window never does.
    bool setKeyboardWanted(QWindow& window, bool wanted) override
    {
        ForeignPanel* panel = ForeignPanel::of(window);
        if (!panel)
            return false;
        panel->setKeyboardWanted(wanted);
        return true;
    }
    void prepareKeyboard(QWindow& window) override
    {
        if (ForeignPanel* panel = ForeignPanel::of(window))
            panel->prepareKeyboard();
    }

private:
    const bool m_onWayland;
    XwaylandPanels m_xwayland;
};

void* nativeResource(const char* name, QWindow* window = nullptr)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native)
        return nullptr;
    return window ? native->nativeResourceForWindow(name, window) : native->nativeResourceForIntegration(name);
}

// Qt's own connection; the shell is bound on a queue of ours so that its set-up round trips
// dispatch nothing of Qt's.
struct LayerShellBinding
{
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_proxy* shell = nullptr;
};

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* binding = static_cast<LayerShellBinding*>(data);
    if (binding->shell || std::strcmp(interface, LayerShell::globalName) != 0)
        return;
    binding->shell = static_cast<wl_proxy*>(
        wl_registry_bind(registry, name, &LayerShell::shellInterface, std::min(version, LayerShell::version)));
}

void registryGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

std::optional<LayerShellBinding> bindLayerShell()
{
    LayerShellBinding binding;
    binding.display = static_cast<wl_display*>(nativeResource("wl_display"));
    if (!binding.display)
        return std::nullopt;
    binding.queue = wl_display_create_queue(binding.display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(binding.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), binding.queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &registryListener, &binding);
    wl_display_roundtrip_queue(binding.display, binding.queue);
    wl_registry_destroy(registry);
    if (!binding.shell) {
        wl_event_queue_destroy(binding.queue);
        return std::nullopt;
    }
    return binding;
}

constexpr char adoptedProperty[] = "_vorela_panelSurface";

// With the variable set Qt leaves every window with the bypass flag without a role, not only our
// panels: any other one (which on Wayland the flag does nothing else for) loses the flag before
// Qt shows it, and stays the window it was.
class RoleGuard final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::PlatformSurface && event->type() != QEvent::Show)
            return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && window->flags().testFlag(Qt::BypassWindowManagerHint)
            && !window->property(adoptedProperty).toBool())
            window->setFlag(Qt::BypassWindowManagerHint, false);
        return false;
    }
};

// One panel window's layer surface: made on each new wl_surface of the window (Qt makes one per
// show) before Qt's first frame on it, moved and sized with the window.
class LayerSurfaceBinder final : public QObject
{
    Q_OBJECT
public:
    LayerSurfaceBinder(QWindow& window, const LayerShellBinding& shell, PanelLayer layer)
        : QObject(&window)
        , m_window(&window)
        , m_shell(shell)
        , m_layer(layer)
    {
        setObjectName(QString::fromLatin1(binderName));
        window.installEventFilter(this);
        connect(&window, &QWindow::xChanged, this, &LayerSurfaceBinder::place);
        connect(&window, &QWindow::yChanged, this, &LayerSurfaceBinder::place);
        connect(&window, &QWindow::widthChanged, this, &LayerSurfaceBinder::place);
        connect(&window, &QWindow::heightChanged, this, &LayerSurfaceBinder::place);
        connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                release();
        });
    }

    ~LayerSurfaceBinder() override { release(); }

    static LayerSurfaceBinder* of(QWindow& window)
    {
        // Only a binder carries the name.
        return static_cast<LayerSurfaceBinder*>(
            window.findChild<QObject*>(QString::fromLatin1(binderName), Qt::FindDirectChildrenOnly));
    }

    // Qt on Wayland does nothing for Qt::WindowTransparentForInput: an empty input region lets the
    // clicks through to the window below.
    void applyInput()
    {
        if (!m_surface)
            return;
        const bool clickThrough = m_window->flags().testFlag(Qt::WindowTransparentForInput);
        if (clickThrough == m_clickThrough)
            return;
        m_clickThrough = clickThrough;
        if (!clickThrough) {
            wl_surface_set_input_region(m_surface, nullptr);
            return;
        }
        auto* compositor = static_cast<wl_compositor*>(nativeResource("compositor"));
        if (!compositor)
            return;
        wl_region* nothing = wl_compositor_create_region(compositor);
        wl_surface_set_input_region(m_surface, nothing);
        wl_region_destroy(nothing);
    }

    void inputChanged()
    {
        if (!m_layerSurface)
            return;
        applyInput();
        wl_surface_commit(m_surface);
    }

    void setKeyboardWanted(bool wanted)
    {
        m_keyboardWanted = wanted;
        if (!m_layerSurface)
            return;
        LayerShell::setKeyboardInteractivity(m_layerSurface, keyboardInteractivity());
        wl_surface_commit(m_surface);
        if (wanted)
            return;
        // KWin 5.27 leaves the keyboard on a surface that stopped asking for it, until the surface
        // goes: a panel still holding it then shows again on a new surface, and the keys go back
        // to the window that had them.
        QTimer::singleShot(keyboardReturnGrace, this, [this] {
            if (m_keyboardWanted || !m_window || !m_window->isVisible() || !m_window->isActive())
                return;
            qCInfo(lcPanelSurface) << "The compositor kept the keyboard on panel" << m_window->title()
                                   << "- shown again to give it back";
            m_window->hide();
            m_window->show();
        });
    }

    static constexpr char binderName[] = "vorela-layer-surface";
    // Long enough for the compositor's leave to reach Qt on a loaded machine.
    static constexpr std::chrono::milliseconds keyboardReturnGrace{250};

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        // Bound before Qt can draw into the surface: as the window shows (its first wl_surface
        // exists from its creation) and as Qt makes each later one. The expose only checks.
        if (event->type() == QEvent::Show) {
            followSurfaces();
            bind();
        } else if (event->type() == QEvent::Expose && m_window->isVisible()) {
            bind();
        }
        return false;
    }

private Q_SLOTS:
    void surfaceCreated()
    {
        if (m_window && m_window->isVisible())
            bind();
    }

private:
    static void configured(void* data, wl_proxy* layerSurface, uint32_t serial, uint32_t, uint32_t)
    {
        auto* self = static_cast<LayerSurfaceBinder*>(data);
        self->m_configured = true;
        LayerShell::ackConfigure(layerSurface, serial);
    }

    static void closed(void* data, wl_proxy*)
    {
        // The compositor took the surface away (its output went). The wl_surface has had frames,
        // so it cannot take the role again: the panel comes back with the next show's surface.
        auto* self = static_cast<LayerSurfaceBinder*>(data);
        qCInfo(lcPanelSurface) << "The compositor closed the panel surface of" << self->m_window->title();
        LayerShell::destroySurface(self->m_layerSurface);
        self->m_layerSurface = nullptr;
    }

    static const LayerShell::SurfaceListener listener;

    void bind()
    {
        auto* surface = static_cast<wl_surface*>(nativeResource("surface", m_window));
        if (!surface || surface == m_surface)
            return;
        release();
        if (!m_window->flags().testFlag(Qt::BypassWindowManagerHint)) {
            // Qt gave this surface a window role of its own: it stays an ordinary window.
            qCWarning(lcPanelSurface) << "Panel" << m_window->title() << "lost its layer surface flag";
            return;
        }
        auto* output = m_window->screen()
            ? static_cast<wl_output*>(
                QGuiApplication::platformNativeInterface()->nativeResourceForScreen("output", m_window->screen()))
            : nullptr;
        m_surface = surface;
        m_layerSurface = LayerShell::getLayerSurface(
            m_shell.shell, surface, output, m_layer == PanelLayer::aboveWindows ? LayerShell::top : LayerShell::overlay,
            "vorela-panel");
        // libwayland takes a listener as its table of function pointers.
        wl_proxy_add_listener(m_layerSurface,
                              reinterpret_cast<void (**)(void)>(const_cast<LayerShell::SurfaceListener*>(&listener)),
                              this);
        LayerShell::setKeyboardInteractivity(m_layerSurface, keyboardInteractivity());
        LayerShell::setAnchor(m_layerSurface, LayerShell::anchorTop | LayerShell::anchorLeft);
        // Placed against the whole output, as the window's position is, not beside other panels.
        LayerShell::setExclusiveZone(m_layerSurface, -1);
        applyGeometry(m_window->geometry());
        applyInput();
        wl_surface_commit(surface);
        // The first configure must be acknowledged before Qt attaches a frame.
        m_configured = false;
        for (int i = 0; i < 3 && !m_configured; ++i) {
            if (wl_display_roundtrip_queue(m_shell.display, m_shell.queue) < 0)
                break;
        }
        if (!m_configured)
            qCWarning(lcPanelSurface) << "No configure for the panel surface of" << m_window->title();
        // Later configures arrive with Qt's own events, on the main thread.
        wl_proxy_set_queue(m_layerSurface, nullptr);
    }

    // Qt's Wayland window announces each new wl_surface with a signal of its own, emitted before
    // the surface is used; a direct connection binds it there.
    void followSurfaces()
    {
        auto* platformWindow = dynamic_cast<QObject*>(m_window->handle());
        if (!platformWindow || platformWindow == m_followed)
            return;
        m_followed = platformWindow;
        const int signal = platformWindow->metaObject()->indexOfSignal("wlSurfaceCreated()");
        if (signal < 0) {
            qCWarning(lcPanelSurface) << "Qt's Wayland window announces no new surfaces";
            return;
        }
        const int slot = metaObject()->indexOfSlot("surfaceCreated()");
        QObject::connect(platformWindow, platformWindow->metaObject()->method(signal), this, metaObject()->method(slot),
                         Qt::DirectConnection);
    }

    // 1: exclusive, the keyboard is the surface's while it is set; the on-demand form would wait
    // for a click the field's opening does not make.
    uint32_t keyboardInteractivity() const { return m_layer == PanelLayer::captureOverlay || m_keyboardWanted ? 1 : 0; }

    void applyGeometry(const QRect& frame)
    {
        const QRect screen = m_window->screen() ? m_window->screen()->geometry() : QRect();
        LayerShell::setSize(m_layerSurface, static_cast<uint32_t>(std::max(1, frame.width())),
                            static_cast<uint32_t>(std::max(1, frame.height())));
        LayerShell::setMargin(m_layerSurface, frame.y() - screen.y(), 0, 0, frame.x() - screen.x());
    }

    void place()
    {
        if (!m_layerSurface)
            return;
        applyGeometry(m_window->geometry());
        wl_surface_commit(m_surface);
    }

    void release()
    {
        if (m_layerSurface)
            LayerShell::destroySurface(m_layerSurface);
        m_layerSurface = nullptr;
        m_surface = nullptr;
        // A new wl_surface takes every point until told otherwise.
        m_clickThrough = false;
    }

    QPointer<QWindow> m_window;
    LayerShellBinding m_shell;
    PanelLayer m_layer;
    wl_surface* m_surface = nullptr;
    wl_proxy* m_layerSurface = nullptr;
    bool m_configured = false;
    bool m_clickThrough = false;
    bool m_keyboardWanted = false;
    QPointer<QObject> m_followed;
};

const LayerShell::SurfaceListener LayerSurfaceBinder::listener{LayerSurfaceBinder::configured,
                                                               LayerSurfaceBinder::closed};

class LayerShellPanels final : public PanelSurfaces
{
public:
    explicit LayerShellPanels(LayerShellBinding binding) : m_binding(binding)
    {
        // Qt then gives windows with the bypass flag no window role, which leaves the role to us.
        qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
        QCoreApplication::instance()->installEventFilter(new RoleGuard(QCoreApplication::instance()));
    }

    PanelSurfaceKind kind() const override { return PanelSurfaceKind::layerSurface; }
    bool takesTheKeyboardAsItMaps() const override { return false; }

    bool adopt(QWindow& window, PanelLayer layer) override
    {
        if (window.handle() && window.isVisible()) {
            qCWarning(lcPanelSurface) << "Panel" << window.title() << "was shown before it got its surface";
            return false;
        }
        window.setProperty(adoptedProperty, true);
        window.setFlag(Qt::BypassWindowManagerHint, true);
        new LayerSurfaceBinder(window, m_binding, layer);
        return true;
    }

    void inputChanged(QWindow& window) override
    {
        if (LayerSurfaceBinder* binder = LayerSurfaceBinder::of(window))
            binder->inputChanged();
    }

    bool setKeyboardWanted(QWindow& window, bool wanted) override
    {
        LayerSurfaceBinder* binder = LayerSurfaceBinder::of(window);
        if (!binder)
            return false;
        binder->setKeyboardWanted(wanted);
        return true;
    }

private:
    LayerShellBinding m_binding;
};

} // namespace

void keepWindowPositions()
{
    if (DesktopSession::sessionKind() == DesktopSession::SessionKind::wayland)
        qputenv("QT_WAYLAND_DISABLE_FIXED_POSITIONS", "1");
}

std::unique_ptr<PanelSurfaces> makePanelSurfaces()
{
    if (DesktopSession::sessionKind() != DesktopSession::SessionKind::wayland
        || QGuiApplication::platformName() != QLatin1String("wayland"))
        return std::make_unique<OrdinaryWindows>(false);
    if (auto binding = bindLayerShell())
        return std::make_unique<LayerShellPanels>(*binding);
    auto panels = std::make_unique<OrdinaryWindows>(true);
    if (panels->hasForeignPanels())
        qCInfo(lcPanelSurface).noquote() << QStringLiteral("The compositor offers no layer surfaces: panels are "
                                                           "windows of the session's Xwayland (DISPLAY %1), which "
                                                           "it neither focuses nor moves")
                                                .arg(qEnvironmentVariable("DISPLAY"));
    else
        qCInfo(lcPanelSurface) << "The compositor offers no layer surfaces and the session has no X display: panels "
                                  "are not shown, and their notices come as desktop notifications";
    return panels;
}

PanelSurfaces& sessionPanelSurfaces()
{
    static const std::unique_ptr<PanelSurfaces> surfaces = makePanelSurfaces();
    return *surfaces;
}

} // namespace Platform::PanelSurface

#include "panel_surface.moc"
