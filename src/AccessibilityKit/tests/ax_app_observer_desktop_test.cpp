// A per-application observer over the real accessibility bus against a GTK3 application: its
// field gaining the focus and its text changing reach the observer's delegate.
#include "AccessibilityKit/ax_app_observer.h"

#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::AccessibleRef;
using Platform::Accessibility::testing::AtspiTestClient;
using Platform::Accessibility::testing::TextTarget;
using Kind = AXNotificationKind;

constexpr auto eventTimeout = 10s;

class RecordingDelegate final : public AXAppObserverDelegate
{
public:
    void receiveNotification(Kind kind, const Bus::ElementHandle& element, AXAppObserver&) override
    {
        received.append(qMakePair(kind, element));
    }
    QList<QPair<Kind, Bus::ElementHandle>> received;
};

class AXAppObserverDesktopTest : public Bus::testing::DesktopTest
{
protected:
    // Whether the delegate hears of `kind` on `element` in time; `poke` runs every half second
    // meanwhile (the applications learn of the subscription a moment after it is made).
    bool waitFor(Kind kind, const Bus::ElementHandle& element, const std::function<void()>& poke)
    {
        const QDeadlineTimer deadline(eventTimeout);
        QDeadlineTimer nextPoke(0);
        while (!deadline.hasExpired()) {
            if (delegate->received.contains(qMakePair(kind, element)))
                return true;
            if (nextPoke.hasExpired()) {
                poke();
                nextPoke.setRemainingTime(500ms);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        return false;
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    Bus::AtspiAccessibilityBus bus;
    AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    std::shared_ptr<AXRefconRegistry> refcons = std::make_shared<AXRefconRegistry>();
};

TEST_F(AXAppObserverDesktopTest, focusAndTextChangesOfTheObservedApplicationReachTheDelegate)
{
    TextTarget editor;
    TextTarget other;
    const auto otherStarted = startFocused(other, {QStringLiteral("--text"), QStringLiteral("other")});
    const auto editorStarted = startFocused(editor, {QStringLiteral("--text"), QStringLiteral("alpha")});
    ASSERT_TRUE(otherStarted && editorStarted);
    const AccessibleRef field = editorStarted->field;
    const Bus::ElementHandle fieldHandle{field.service, field.path.path()};

    AXAppObserver::Dependencies dependencies{
        std::make_shared<AXObserverElementBackend>(bus),
        std::make_shared<SystemAXObserverBackend>(bus, bus.events(), lanes, refcons), &lanes, refcons};
    const std::shared_ptr<AXAppObserver> observer = QCoro::waitFor(
        AXAppObserver::make(qint32(editor.processId()), std::nullopt, dependencies));
    ASSERT_TRUE(observer);
    EXPECT_EQ(observer->appElement().busName, field.service);
    observer->setDelegate(delegate);
    const AXAppObserver::RegistrationResult application = QCoro::waitFor(
        observer->registerKinds({Kind::focusedUIElementChanged}, observer->appElementKey()));
    EXPECT_EQ(application, AXAppObserver::RegistrationResult::registered({Kind::focusedUIElementChanged}));
    const AXAppObserver::RegistrationResult element = QCoro::waitFor(
        observer->registerKinds({Kind::valueChanged}, AXObservedElementKey{fieldHandle}));
    EXPECT_EQ(element, AXAppObserver::RegistrationResult::registered({Kind::valueChanged}));

    const QString editorWindow = editorStarted->window;
    const QString otherWindow = otherStarted->window;
    auto refocus = [&] {
        Bus::testing::focusWindow(otherWindow);
        Bus::testing::focusWindow(editorWindow);
    };
    EXPECT_TRUE(waitFor(Kind::focusedUIElementChanged, fieldHandle, refocus));

    AtspiTestClient atspi(*address, desktopCallTimeout);
    auto insert = [&] { QCoro::waitFor(atspi.insertText(field, 0, QStringLiteral("k"))); };
    EXPECT_TRUE(waitFor(Kind::valueChanged, fieldHandle, insert));
    // Only the observed application's notifications, and only the two kinds asked for.
    for (const auto& [kind, notified] : std::as_const(delegate->received)) {
        EXPECT_EQ(notified.busName, field.service);
        EXPECT_TRUE(kind == Kind::focusedUIElementChanged || kind == Kind::valueChanged);
    }

    observer->invalidate();
    const QDeadlineTimer deadline(2s);
    while (!deadline.hasExpired() && lanes.laneState(field.service))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(lanes.laneState(field.service));
}

} // namespace
} // namespace AccessibilityKit
