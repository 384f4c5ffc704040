// The shell's window on the test display under a window manager: made at the first show with
// the designed size, centred, the frame kept across a close and a new window, bad stored frames
// ignored, the heap a closed window freed handed back unless a window came again, and the
// Dictation and Dictionary pages in the window.
#include "MainShell/app_overlay_manager.h"
#include "MainShell/main_content_view_model.h"
#include "MainShell/main_shell.h"

#include "Analytics/analytics_service.h"
#include "AppUI/tests/window_manager_session.h"
#include "MainShell/tests/shell_fixture.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/desktop.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vorela;

namespace {

QQuickItem* find(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = find(child, name))
            return found;
    }
    return nullptr;
}

class MainWindowDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override { appui_testing::startWindowManager(windowManager); }
    void TearDown() override
    {
        shell.reset();
        fdn::testing::runUntilIdle();
        windowManager.stop();
    }

    void startShell()
    {
        MainShell::Dependencies dependencies;
        dependencies.analytics = std::make_shared<AnalyticsService>();
        dependencies.center = std::make_shared<fdn::NotificationCenter>();
        dependencies.dictationIntegration = shell_testing::heldDictationFlow(
            shell_testing::fakeDictationServices(journal));
        dependencies.homeVisibility = [this](bool visible) { homeVisible.push_back(visible); };
        dependencies.window = [this, inMemory = shell_testing::windowInMemory(stored)] {
            ShellMainWindowController::Dependencies window = inMemory();
            window.returnFreedHeap = [this] { (this->window() ? heapReturnsShown : heapReturnsClosed) += 1; };
            return window;
        };
        dependencies.publish = [this](const std::shared_ptr<MainShell>& started) {
            entry->setCurrent(started);
            activeFlow = started->dictationFlow();
        };
        shell = MainShell::make(std::move(dependencies));
        shell->start(false);
        ASSERT_TRUE(fdn::testing::eventually([this] { return window() && window()->isExposed(); }));
    }

    QQuickWindow* window() const { return shell ? shell->windowController()->window() : nullptr; }
    QQuickItem* root() const { return shell->windowController()->rootView(); }

    fdn::testing::WindowManager windowManager;
    // The application's current shell and active dictation module, as the shell tells of them.
    std::shared_ptr<CurrentMainShell> entry = std::make_shared<CurrentMainShell>();
    std::weak_ptr<DictationFlow::DictationFlow> activeFlow;
    std::shared_ptr<std::optional<QRectF>> stored = std::make_shared<std::optional<QRectF>>();
    QStringList journal;
    std::vector<bool> homeVisible;
    // The heap handed back with a window shown (after its build) and with none (after a close).
    int heapReturnsShown = 0;
    int heapReturnsClosed = 0;
    std::shared_ptr<MainShell> shell;
};

TEST_F(MainWindowDesktopTest, TheFirstWindowIsCentredAtItsDesignedSizeAndHomeIsOnScreen)
{
    startShell();
    EXPECT_EQ(window()->size(), QSize(1024, 700));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(window()->geometry().center().x() - area.center().x()), 40);
    EXPECT_TRUE(find(root(), QStringLiteral("sidebar")));
    QQuickItem* current = find(root(), QStringLiteral("breadcrumb.current"));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->property("text").toString(), QStringLiteral("Home"));
    // Home is not built: its designed empty page.
    EXPECT_TRUE(find(root(), QStringLiteral("emptyPage")));
    ASSERT_TRUE(fdn::testing::eventually([this] { return !homeVisible.empty() && homeVisible.back(); }));
    EXPECT_EQ(entry->current(), shell);
    EXPECT_EQ(activeFlow.lock(), shell->dictationFlow());
}

TEST_F(MainWindowDesktopTest, ClosingDropsTheWindowAndTheNextShowIsBuiltInTheSameEngineWithItsFrameAndPage)
{
    startShell();
    shell->navigation().navigate(AppRoute::shortcuts);
    window()->setGeometry(QRect(60, 80, 1100, 760));
    ASSERT_TRUE(fdn::testing::eventually([this] { return window()->size() == QSize(1100, 760); }));
    const QRect before = window()->geometry();
    QPointer<QQuickWindow> first = window();
    const QPointer<QQmlEngine> firstEngine = qmlEngine(root());
    ASSERT_TRUE(firstEngine);
    first->close();
    ASSERT_TRUE(fdn::testing::eventually([&first] { return first.isNull(); }));
    EXPECT_FALSE(shell->windowController()->isWindowVisible());
    ASSERT_TRUE(stored->has_value());
    EXPECT_EQ((*stored)->size().toSize(), QSize(1100, 760));
    ASSERT_TRUE(fdn::testing::eventually([this] { return !homeVisible.empty() && !homeVisible.back(); }));
    ASSERT_TRUE(fdn::testing::eventually([this] { return heapReturnsClosed == 1; }));

    shell->mainWindowController()->showWindow();
    ASSERT_TRUE(fdn::testing::eventually([this] { return window() && window()->isExposed(); }));
    EXPECT_EQ(window()->size(), before.size());
    EXPECT_LE((window()->geometry().topLeft() - before.topLeft()).manhattanLength(), 40);
    // No engine of its own, whose loader thread may never start (out of processes).
    EXPECT_EQ(qmlEngine(root()), firstEngine.data());
    QQuickItem* current = find(root(), QStringLiteral("breadcrumb.current"));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->property("text").toString(), QStringLiteral("Shortcuts"));
}

TEST_F(MainWindowDesktopTest, AnOverlayShownAsTheWindowClosesGoesBeforeTheWindow)
{
    startShell();
    QQmlEngine* engine = qmlEngine(root());
    ASSERT_TRUE(engine);
    auto* card = new QQmlComponent(engine, engine);
    card->setData("import QtQuick\nRectangle { objectName: \"closingCard\"; width: 40; height: 40 }",
                  QUrl(QStringLiteral("qrc:/tests/closing_card.qml")));
    ASSERT_TRUE(shell->overlayManager().present(card));
    QPointer<QQuickItem> shownCard;
    ASSERT_TRUE(fdn::testing::eventually([&] {
        shownCard = find(window()->contentItem(), QStringLiteral("closingCard"));
        return !shownCard.isNull();
    }));
    QPointer<QQuickWindow> first = window();
    bool cardWentFirst = false;
    QObject::connect(first, &QObject::destroyed, [&] { cardWentFirst = shownCard.isNull(); });
    first->close();
    ASSERT_TRUE(fdn::testing::eventually([&] { return first.isNull(); }));
    EXPECT_TRUE(cardWentFirst);
    EXPECT_FALSE(shell->overlayManager().isShown());

    shell->mainWindowController()->showWindow();
    ASSERT_TRUE(fdn::testing::eventually([this] { return window() && window()->isExposed(); }));
    EXPECT_FALSE(find(window()->contentItem(), QStringLiteral("closingCard")));
}

TEST_F(MainWindowDesktopTest, AWindowShownAgainSoonAfterItsCloseKeepsTheHeap)
{
    startShell();
    QPointer<QQuickWindow> first = window();
    first->close();
    ASSERT_TRUE(fdn::testing::eventually([&first] { return first.isNull(); }));
    shell->mainWindowController()->showWindow();
    ASSERT_TRUE(fdn::testing::eventually([this] { return window() && window()->isExposed(); }));
    fdn::testing::eventually([] { return false; },
                             ShellMainWindowController::heapReturnDelay + std::chrono::milliseconds(500));
    EXPECT_EQ(heapReturnsClosed, 0);
}

TEST_F(MainWindowDesktopTest, EachWindowsBuildHandsItsFreedHeapBackOnceItHasDrawn)
{
    startShell();
    ASSERT_TRUE(fdn::testing::eventually([this] { return heapReturnsShown == 1; }));
    QPointer<QQuickWindow> first = window();
    first->close();
    ASSERT_TRUE(fdn::testing::eventually([&first] { return first.isNull(); }));
    shell->mainWindowController()->showWindow();
    ASSERT_TRUE(fdn::testing::eventually([this] { return heapReturnsShown == 2; }));
    fdn::testing::eventually([] { return false; },
                             ShellMainWindowController::firstFrameHeapReturnDelay + std::chrono::milliseconds(500));
    EXPECT_EQ(heapReturnsShown, 2) << "once a window, not at every frame";
}

TEST_F(MainWindowDesktopTest, AStoredFrameThatIsNoFrameIsIgnored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const QRectF& bad : {QRectF(nan, 10, 1024, 700), QRectF(10, 10, inf, 700), QRectF(10, 10, 20, 20),
                              QRectF(10, 10, 1e9, 700), QRectF(-1e12, 0, 1024, 700)}) {
        *stored = bad;
        startShell();
        EXPECT_EQ(window()->size(), QSize(1024, 700)) << bad.x() << " " << bad.width();
        shell.reset();
        fdn::testing::runUntilIdle();
    }
}

TEST_F(MainWindowDesktopTest, TheDictationPagesJoinTheWindowWithTheirBreadcrumb)
{
    startShell();
    shell->openDictationPage(false);
    ASSERT_TRUE(fdn::testing::eventually([this] { return find(root(), QStringLiteral("dictation.page")); }));
    shell->navigation().navigate(AppRoute::dictation(DictationFlow::DictationSubRoute::dictionary),
                                 AppRoute::dictation());
    ASSERT_TRUE(fdn::testing::eventually([this] { return find(root(), QStringLiteral("dictation.dictionary.page")); }));
    EXPECT_TRUE(fdn::testing::eventually([this] { return !find(root(), QStringLiteral("dictation.page")); }));
    QQuickItem* parentCrumb = find(root(), QStringLiteral("breadcrumb.parent"));
    ASSERT_TRUE(parentCrumb);
    QQuickItem* accessorySlot = find(root(), QStringLiteral("headerAccessorySlot"));
    ASSERT_TRUE(accessorySlot);
    EXPECT_FALSE(accessorySlot->childItems().isEmpty());

    shell->viewModel().navigateToTrailParent();
    ASSERT_TRUE(fdn::testing::eventually([this] { return find(root(), QStringLiteral("dictation.page")); }));
    EXPECT_FALSE(find(root(), QStringLiteral("breadcrumb.parent")));
    EXPECT_TRUE(accessorySlot->childItems().isEmpty());
}

TEST_F(MainWindowDesktopTest, ARouteChangeFadesTheNewPageInOverTheOneThatGoes)
{
    startShell();
    shell->openDictationPage(false);
    ASSERT_TRUE(fdn::testing::eventually([this] { return find(root(), QStringLiteral("dictation.page")); }));
    ASSERT_TRUE(
        fdn::testing::eventually([this] { return find(root(), QStringLiteral("dictation.page"))->opacity() == 1.0; }));
    QPointer<QQuickItem> going = find(root(), QStringLiteral("dictation.page"));

    shell->navigation().navigate(AppRoute::dictation(DictationFlow::DictationSubRoute::dictionary),
                                 AppRoute::dictation());
    QQuickItem* coming = find(root(), QStringLiteral("dictation.dictionary.page"));
    ASSERT_TRUE(coming);
    ASSERT_TRUE(going);
    // Both are there while the transition runs; only the new page takes input.
    EXPECT_LT(coming->opacity(), 1.0);
    EXPECT_FALSE(going->isEnabled());
    EXPECT_TRUE(coming->isEnabled());
    ASSERT_TRUE(fdn::testing::eventually([&going] { return going.isNull(); }));
    EXPECT_EQ(coming->opacity(), 1.0);
}

} // namespace
