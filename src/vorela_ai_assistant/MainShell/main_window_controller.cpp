#include "MainShell/main_window_controller.h"

#include "MainShell/app_overlay_manager.h"

#include "AppUI/termination_policy.h"
#include "Platform/Workspace/window_reveal.h"

#include "Foundation/user_defaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace vorela {

namespace {

const QString frameKey = QStringLiteral("VorelaMainWindow");
constexpr double largestSide = 32768;

class UserDefaultsFrameStore final : public MainWindowFrameStore
{
public:
    explicit UserDefaultsFrameStore(fdn::UserDefaults& defaults) : m_defaults(defaults) {}

    std::optional<QRectF> load() override
    {
        const std::optional<QJsonValue> stored = m_defaults.object(frameKey);
        if (!stored || !stored->isArray())
            return std::nullopt;
        const QJsonArray numbers = stored->toArray();
        if (numbers.size() != 4)
            return std::nullopt;
        for (const QJsonValue& number : numbers) {
            if (!number.isDouble())
                return std::nullopt;
        }
        return QRectF(numbers[0].toDouble(), numbers[1].toDouble(), numbers[2].toDouble(), numbers[3].toDouble());
    }
    void save(const QRect& frame) override
    {
        m_defaults.set(frameKey, QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()});
    }

private:
    fdn::UserDefaults& m_defaults;
};

} // namespace

std::unique_ptr<MainWindowFrameStore> makeSettingsFrameStore(fdn::UserDefaults& defaults)
{
    return std::make_unique<UserDefaultsFrameStore>(defaults);
}

namespace MainWindowFrame {

bool isSane(const QRectF& frame)
{
    for (const double value : {frame.x(), frame.y(), frame.width(), frame.height()}) {
        if (!std::isfinite(value))
            return false;
    }
    return frame.width() >= minimumSize.width() && frame.height() >= minimumSize.height()
        && frame.width() <= largestSide && frame.height() <= largestSide && std::abs(frame.x()) <= largestSide
        && std::abs(frame.y()) <= largestSide;
}

QRect onScreen(const QRect& frame, const std::vector<QRect>& availableAreas, std::optional<std::size_t> primary)
{
    const int wantedWidth = std::min(120, frame.width());
    const int wantedHeight = std::min(80, frame.height());
    for (const QRect& area : availableAreas) {
        const QRect shown = frame.intersected(area);
        if (!shown.isEmpty() && shown.width() >= wantedWidth && shown.height() >= wantedHeight)
            return frame;
    }
    if (availableAreas.empty())
        return frame;
    const QRect& area = availableAreas[primary && *primary < availableAreas.size() ? *primary : 0];
    const int width = std::min(frame.width(), area.width());
    const int height = std::min(frame.height(), area.height());
    QRect moved = frame;
    moved.moveTopLeft(QPoint(area.center().x() + 1 - width / 2, area.center().y() + 1 - height / 2));
    return moved;
}

} // namespace MainWindowFrame

namespace {

std::vector<QRect> availableAreas(std::optional<std::size_t>& primary)
{
    std::vector<QRect> areas;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen == QGuiApplication::primaryScreen())
            primary = areas.size();
        areas.push_back(screen->availableGeometry());
    }
    return areas;
}

} // namespace

ShellMainWindowController::ShellMainWindowController(MainShellCoordinating& coordinator, Dependencies dependencies)
    : m_coordinator(coordinator)
    , m_dependencies(std::move(dependencies))
    // The shared engine keeps a closed window's compiled components and script objects until
    // told; the panels' own stay, as they are in use.
    , m_windowRelease({.delay = heapReturnDelay,
                       .engine = m_dependencies.engine,
                       .returnFreedHeap = m_dependencies.returnFreedHeap})
{
    Q_ASSERT(m_dependencies.engine);
    if (!m_dependencies.reveal)
        m_dependencies.reveal = [](QQuickWindow& window) { Platform::revealOnCurrentWorkspace(window); };
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_connections.push_back(connect(app, &QGuiApplication::applicationStateChanged, this,
                                        [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                if (isWindowVisible())
                    m_coordinator.windowRevealed();
            } else {
                m_coordinator.applicationResigned();
            }
        }));
    }
}

ShellMainWindowController::~ShellMainWindowController()
{
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_windowRelease.cancel();
    // No event loop may follow (the process ends): the window goes now, and a closed one still
    // waiting for its deletion with it, each with its engine.
    delete dropWindow();
    delete m_closedWindow.data();
}

void ShellMainWindowController::showWindow()
{
    show({});
}

void ShellMainWindowController::showWindowTakingFocusIf(const std::function<bool()>& mayTakeFocus)
{
    show(mayTakeFocus);
}

void ShellMainWindowController::show(const std::function<bool()>& mayTakeFocus)
{
    if (!m_window) {
        m_logger.info(QStringLiteral("showWindow: creating main window"));
        createWindow();
    } else {
        m_logger.info(QStringLiteral("showWindow: revealing existing window (wasVisible: %1)")
                          .arg(isWindowVisible() ? QStringLiteral("true") : QStringLiteral("false")));
    }
    if (!m_window)
        return;
    // Asked this late: the person may have turned away while the window was built.
    const bool takeFocus = !mayTakeFocus || mayTakeFocus();
    m_logger.info(takeFocus ? QStringLiteral("revealWindow: ordering front + activating")
                            : QStringLiteral("revealWindow: shown without taking the focus"));
    std::optional<std::size_t> primary;
    const std::vector<QRect> areas = availableAreas(primary);
    const QRect placed = MainWindowFrame::onScreen(m_window->geometry(), areas, primary);
    if (placed != m_window->geometry())
        m_window->setGeometry(placed);
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    if (takeFocus) {
        m_window->show();
        m_dependencies.reveal(*m_window);
    } else {
        // Read by the platform window as it maps: a user time of 0 tells the window manager
        // not to focus it. Cleared after, so that a later reveal activates it.
        m_window->setProperty("_q_showWithoutActivating", true);
        m_window->show();
        m_window->setProperty("_q_showWithoutActivating", QVariant());
    }
    m_coordinator.windowRevealed();
    m_coordinator.scheduleHomeVisibilitySync();
}

bool ShellMainWindowController::isWindowVisible() const
{
    return m_window && m_window->isVisible() && !(m_window->windowStates() & Qt::WindowMinimized);
}

void ShellMainWindowController::tearDownWindowContent()
{
    m_coordinator.contentTearingDown();
    if (QQuickWindow* window = dropWindow())
        letGoOf(window);
    m_coordinator.scheduleHomeVisibilitySync();
}

void ShellMainWindowController::letGoOf(QQuickWindow* window)
{
    // An overlay's item hangs under the window without being its child: it goes first, so that
    // every item goes while the window's engine (its child) is still there.
    m_coordinator.overlayManager().attach(nullptr);
    m_closedWindow = window;
    m_windowRelease.letGo(window);
}

void ShellMainWindowController::scheduleHeapReturnAfterBuild()
{
    QTimer::singleShot(firstFrameHeapReturnDelay, this, [this] {
        if (m_window && m_dependencies.returnFreedHeap)
            m_dependencies.returnFreedHeap();
    });
}

void ShellMainWindowController::createWindow()
{
    // What the last window freed is in use again.
    m_windowRelease.cancel();
    auto* window = new QQuickWindow();
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setTitle(QCoreApplication::translate("Vorela", "Vorela"));
    window->setMinimumSize(MainWindowFrame::minimumSize);
    window->setColor(Qt::transparent);
    AppUI::allowAppTermination(window);

    std::optional<std::size_t> primary;
    const std::vector<QRect> areas = availableAreas(primary);
    const std::optional<QRectF> stored = m_dependencies.frames->load();
    if (stored && MainWindowFrame::isSane(*stored)) {
        window->setGeometry(stored->toRect());
    } else {
        if (stored)
            m_logger.info(QStringLiteral("showWindow: stored frame ignored"));
        QRect frame(QPoint(0, 0), MainWindowFrame::contentSize);
        if (!areas.empty())
            frame.moveCenter(areas[primary.value_or(0)].center());
        window->setGeometry(frame);
    }

    m_window = window;
    m_root = m_coordinator.makeRootView(*m_dependencies.engine, window->contentItem());
    if (m_root) {
        m_root->setSize(window->contentItem()->size());
        QObject::connect(window->contentItem(), &QQuickItem::widthChanged, m_root,
                         [root = m_root.data(), window] { root->setWidth(window->contentItem()->width()); });
        QObject::connect(window->contentItem(), &QQuickItem::heightChanged, m_root,
                         [root = m_root.data(), window] { root->setHeight(window->contentItem()->height()); });
    }
    window->installEventFilter(this);
    QObject::connect(window, &QWindow::windowStateChanged, this,
                     [this] { m_coordinator.scheduleHomeVisibilitySync(); });
    QObject::connect(window, &QWindow::visibleChanged, this, [this] { m_coordinator.scheduleHomeVisibilitySync(); });
    // Read by windows made on the same turn (the pill's), which wait for this frame.
    window->setProperty("firstFramePending", true);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, window] {
        window->setProperty("firstFramePending", QVariant());
        m_logger.info(QStringLiteral("Main window: first frame shown"));
        scheduleHeapReturnAfterBuild();
        Q_EMIT windowCreated(window);
        },
        Qt::SingleShotConnection);
    m_coordinator.overlayManager().attach(window);
}

QQuickWindow* ShellMainWindowController::dropWindow()
{
    if (!m_window)
        return nullptr;
    saveFrame();
    QQuickWindow* window = m_window;
    m_window.clear();
    window->removeEventFilter(this);
    window->hide();
    // The content first: its bindings still read the window while they go.
    delete m_root.data();
    m_root.clear();
    return window;
}

void ShellMainWindowController::saveFrame()
{
    if (m_window && m_window->isVisible())
        m_dependencies.frames->save(m_window->geometry());
}

bool ShellMainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        // The window goes with its content; the shell's models stay for the next show.
        if (QQuickWindow* window = dropWindow())
            letGoOf(window);
        m_coordinator.scheduleHomeVisibilitySync();
        return false;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vorela
