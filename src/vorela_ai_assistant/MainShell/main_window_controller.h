#pragma once
// The signed-in shell's one main window: a window-manager-decorated Qt Quick window made at the
// first show, its frame kept under "VorelaMainWindow", revealed on the current workspace. Closing
// it drops its content and the window (the models live in the shell); the next show makes both
// anew on the same frame. Main thread.

#include "AppUI/window_release.h"
#include "MainShellContracts/main_shell_coordinator.h"

#include "Foundation/heap.h"
#include "Foundation/log.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QRectF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQmlEngine;
class QSettings;

namespace fdn {
class UserDefaults;
}

namespace vorela {

class AppOverlayManager;

// What the window needs of its shell.
class MainShellCoordinating
{
public:
    virtual ~MainShellCoordinating() = default;
    // The window's content, a child of `parent`; null when it cannot be built.
    virtual QQuickItem* makeRootView(QQmlEngine& engine, QQuickItem* parent) = 0;
    virtual AppOverlayManager& overlayManager() = 0;
    virtual void scheduleHomeVisibilitySync() = 0;
    // The window came up or back: the accessibility gate and the announcement trigger look again.
    virtual void windowRevealed() = 0;
    // The application lost the focus: the accessibility gate notes a trip away.
    virtual void applicationResigned() = 0;
    // The content goes: a shown announcement is taken down.
    virtual void contentTearingDown() = 0;
};

// Where the window's frame is kept between launches.
class MainWindowFrameStore
{
public:
    virtual ~MainWindowFrameStore() = default;
    virtual std::optional<QRectF> load() = 0;
    virtual void save(const QRect& frame) = 0;
};

// Under "VorelaMainWindow" in `defaults`, which outlive the store.
std::unique_ptr<MainWindowFrameStore> makeSettingsFrameStore(fdn::UserDefaults& defaults);

namespace MainWindowFrame {
inline constexpr QSize contentSize{1024, 700};
inline constexpr QSize minimumSize{860, 560};
// A stored frame that is four finite numbers of at least the minimum and at most 32768 px;
// anything else is not a frame.
bool isSane(const QRectF& frame);
// Where the window goes: the frame stays when some screen shows at least min(120, width) ×
// min(80, height) of it; else it keeps its size and is centred on the primary screen's (else the
// first screen's) available area, clipped to it; with no screen, the frame as it is.
QRect onScreen(const QRect& frame, const std::vector<QRect>& availableAreas, std::optional<std::size_t> primary);
} // namespace MainWindowFrame

class ShellMainWindowController final : public QObject, public MainWindowController
{
    Q_OBJECT

public:
    struct Dependencies
    {
        // Required.
        std::unique_ptr<MainWindowFrameStore> frames;
        // Required: the process's one QML engine, made at start, which every window is built in.
        // An engine made later waits for its loader thread, which may never start (out of
        // processes).
        QQmlEngine* engine = nullptr;
        // Brings the window to the current workspace and asks the window manager to focus it.
        std::function<void(QQuickWindow&)> reveal;
        // Hands the process's freed heap back to the system.
        std::function<void()> returnFreedHeap = fdn::returnFreedHeapToSystem;
    };

    // After a closed window went (its deletes run first), the heap it freed goes back, unless a
    // new window was made meanwhile.
    static constexpr std::chrono::milliseconds heapReturnDelay{1000};
    // A new window's build (its QML compiled and created, its pipelines made) frees much of what
    // it took; once its first page's fade (150 ms) is over, that heap goes back too.
    static constexpr std::chrono::milliseconds firstFrameHeapReturnDelay{250};

    ShellMainWindowController(MainShellCoordinating& coordinator, Dependencies dependencies);
    ~ShellMainWindowController() override;

    void showWindow() override;
    // As showWindow() when `mayTakeFocus`, asked once the window is built, says so; else behind
    // the application the person is in: not raised, no focus asked for, and the window manager
    // told not to give it the focus as it maps.
    void showWindowTakingFocusIf(const std::function<bool()>& mayTakeFocus);
    bool isWindowVisible() const override;
    // Hides the window and drops it with its content (sign-out); the frame is saved first.
    void tearDownWindowContent();

    QQuickWindow* window() const { return m_window; }
    QQuickItem* rootView() const { return m_root; }

Q_SIGNALS:
    // The first frame of a new window has been drawn (benchmarks, tests).
    void windowCreated(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createWindow();
    void show(const std::function<bool()>& mayTakeFocus);
    // Hides the window, saves its frame and deletes its content; the caller deletes the window.
    QQuickWindow* dropWindow();
    void saveFrame();
    // Takes a dropped window's overlay down, then deletes the window later.
    void letGoOf(QQuickWindow* window);
    void scheduleHeapReturnAfterBuild();

    fdn::Logger m_logger{QStringLiteral("MainWindowController")};
    MainShellCoordinating& m_coordinator;
    Dependencies m_dependencies;

    QPointer<QQuickWindow> m_window;
    // The last closed window until its deletion.
    QPointer<QQuickWindow> m_closedWindow;
    AppUI::WindowRelease m_windowRelease;
    QPointer<QQuickItem> m_root;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace vorela
