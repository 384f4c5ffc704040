// Letting windows go for good: each hidden, deleted later or at once, and one return of the freed
// memory after the last, unless a window is built again first; the engine's garbage goes with it,
// and a return under way outlives its owner.
#include "AppUI/window_release.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <optional>

namespace AppUI {
namespace {

using namespace std::chrono_literals;

class WindowReleaseTest : public fdn::testing::FakeClockTest
{
protected:
    // A wait just begun reaches the clock once the loop runs: before the time moves on.
    void wait(fdn::Duration d)
    {
        fdn::testing::runUntilIdle();
        clock.advance(d);
        fdn::testing::runUntilIdle();
    }

    static QQuickWindow* shownWindow()
    {
        auto* window = new QQuickWindow;
        window->resize(40, 30);
        window->show();
        return window;
    }

    int returns = 0;
    WindowRelease release{{.clock = &clock, .returnFreedHeap = [this] { ++returns; }}};
};

TEST_F(WindowReleaseTest, EachWindowGoesAndTheFreedHeapGoesBackOnceADelayAfterTheLast)
{
    QPointer<QQuickWindow> running = shownWindow();
    release.letGo(running.data());
    EXPECT_FALSE(running->isVisible()) << "hidden at once";
    ASSERT_FALSE(running.isNull()) << "deleted only once its own handlers are over";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(running.isNull());
    wait(500ms);

    QPointer<QQuickWindow> idle = shownWindow();
    release.letGo(std::unique_ptr<QWindow>(idle.data()));
    EXPECT_TRUE(idle.isNull()) << "a window running nothing goes at once";
    wait(999ms);
    EXPECT_EQ(returns, 0) << "the second let-go starts the delay again";
    wait(1ms);
    EXPECT_EQ(returns, 1);
    wait(10s);
    EXPECT_EQ(returns, 1) << "once for both";
}

TEST_F(WindowReleaseTest, AWindowBuiltAgainBeforeTheDelayKeepsTheHeap)
{
    release.letGo(shownWindow());
    wait(500ms);
    release.cancel();
    wait(10s);
    EXPECT_EQ(returns, 0);
    // The next release asks again.
    release.letGo(shownWindow());
    wait(1s);
    EXPECT_EQ(returns, 1);
}

TEST_F(WindowReleaseTest, TheEnginesGarbageGoesWithTheHeapAndTheReturnOutlivesItsOwner)
{
    QQmlEngine engine;
    QPointer<QObject> scriptOwned;
    {
        QJSValue value = engine.newQObject(new QObject);
        scriptOwned = value.toQObject();
    }
    ASSERT_EQ(QJSEngine::objectOwnership(scriptOwned), QJSEngine::JavaScriptOwnership);
    std::optional<WindowRelease> owner{
        WindowRelease::Options{.clock = &clock, .engine = &engine, .returnFreedHeap = [this] { ++returns; }}};
    // A copy, as a fade's end that outlives the owner lets its panel go.
    std::function<void()> fadeEnd = [copy = *owner]() mutable { copy.letGo(shownWindow()); };
    owner.reset();
    fadeEnd();
    fadeEnd = {};
    wait(500ms);
    EXPECT_FALSE(scriptOwned.isNull()) << "nothing collected before the return";
    wait(500ms);
    EXPECT_EQ(returns, 1);
    EXPECT_TRUE(scriptOwned.isNull()) << "the engine's garbage was not collected";
}

} // namespace
} // namespace AppUI
