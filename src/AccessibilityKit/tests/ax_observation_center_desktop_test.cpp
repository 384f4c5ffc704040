// The observation center over the real accessibility bus against two GTK3 applications: started
// with one of them in front it knows that one's focused field, follows the focus to the other
// and back, and tells our own announced write from a change nobody announced.
#include "AccessibilityKit/ax_observation_center_system.h"

#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::AccessibleRef;
using Platform::Accessibility::testing::AtspiTestClient;
using Platform::Accessibility::testing::TextTarget;
using Kind = AXNotificationKind;

constexpr auto settleTimeout = 10s;

// Hands no events of its own: the test tells the center who is in front.
class QuietLifecycleSource final : public AXApplicationLifecycleSource
{
public:
    void start(Handler) override {}
    void stop() override {}
};

class AXObservationCenterDesktopTest : public Bus::testing::DesktopTest
{
protected:
    struct Started
    {
        QString window;
        Bus::ElementHandle field;
        AccessibleRef fieldRef;
        qint32 pid = 0;
    };

    std::optional<Started> start(TextTarget& target, const QString& text)
    {
        const std::optional<Bus::testing::FocusedTarget> focused = startFocused(target,
                                                                                {QStringLiteral("--text"), text});
        if (!focused)
            return std::nullopt;
        startedApplications.append(focused->field.service);
        return Started{focused->window, Bus::ElementHandle{focused->field.service, focused->field.path.path()},
                       focused->field, qint32(target.processId())};
    }

    // Runs the main loop until `done` holds; `poke` every half second meanwhile.
    static bool waitUntil(const std::function<bool()>& done, const std::function<void()>& poke = {})
    {
        const QDeadlineTimer deadline(settleTimeout);
        QDeadlineTimer nextPoke(500ms);
        while (!deadline.hasExpired()) {
            if (done())
                return true;
            if (poke && nextPoke.hasExpired()) {
                poke();
                nextPoke.setRemainingTime(500ms);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        return done();
    }

    bool isFocusedOn(const Started& started) const
    {
        const AXFocusSnapshot focus = center->currentFocus();
        return focus.pid == started.pid && focus.element && focus.element->element == started.field;
    }

    // A stopped center's observers hand their removals and lane releases to the main thread, over
    // the lanes and the bus below: those jobs end here, before the fixture's members do.
    void TearDown() override
    {
        if (!center)
            return;
        center->stop();
        EXPECT_TRUE(waitUntil([&] {
            return !lanes.hasJobsInFlight()
                && std::none_of(startedApplications.cbegin(), startedApplications.cend(),
                                [&](const QString& application) { return lanes.laneState(application).has_value(); });
        })) << "the stopped center's tear-down did not end";
    }

    void makeCenter()
    {
        center = std::make_unique<AXObservationCenter>(
            systemObservationDependencies(bus, bus.events(), lanes, frontmost, nullptr,
                                          std::make_shared<AXWakeOutcomeLedger>()),
            &source);
    }
    void bringToFront(const Started& started)
    {
        frontmost->setFrontmostApplication(AXFrontmostApplication{started.pid, std::nullopt});
    }

    Bus::AtspiAccessibilityBus bus;
    AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    std::shared_ptr<AXFrontmostApplicationTracker> frontmost = std::make_shared<AXFrontmostApplicationTracker>(nullptr);
    QuietLifecycleSource source;
    std::unique_ptr<AXObservationCenter> center;
    QStringList startedApplications;
};

TEST_F(AXObservationCenterDesktopTest, followsTheFocusAndAttributesAnAnnouncedWriteAsOurs)
{
    TextTarget other;
    TextTarget editor;
    const auto otherStarted = start(other, QStringLiteral("other"));
    const auto editorStarted = start(editor, QStringLiteral("alpha"));
    ASSERT_TRUE(otherStarted && editorStarted);

    // Started with the editor in front: its focused field is known.
    bringToFront(*editorStarted);
    makeCenter();
    center->start();
    ASSERT_TRUE(waitUntil([&] { return isFocusedOn(*editorStarted); }));
    EXPECT_TRUE(center->isObserving(editorStarted->pid));
    EXPECT_TRUE(center->currentFocus().isEditable);

    // The other application comes to the front.
    ASSERT_TRUE(Bus::testing::focusWindow(otherStarted->window));
    bringToFront(*otherStarted);
    QCoro::waitFor(center->handleLifecycleEvent(AXApplicationActivated{otherStarted->pid, std::nullopt}));
    ASSERT_TRUE(waitUntil([&] { return isFocusedOn(*otherStarted); }));

    // Back to the editor: its focus notification alone brings the focus back.
    bringToFront(*editorStarted);
    auto refocus = [&] {
        Bus::testing::focusWindow(otherStarted->window);
        Bus::testing::focusWindow(editorStarted->window);
    };
    Bus::testing::focusWindow(editorStarted->window);
    EXPECT_TRUE(waitUntil([&] { return isFocusedOn(*editorStarted); }, refocus));

    // Our announced write is ours; the same change unannounced is external.
    AtspiTestClient atspi(*address, desktopCallTimeout);
    const AXElementRef field{editorStarted->field, editorStarted->pid, 0};
    QString expected = QStringLiteral("alpha");
    auto attributionOfInsert = [&](bool announced) -> std::optional<bool> {
        for (int attempt = 0; attempt < 10; ++attempt) {
            auto ticket = center->expectNotification(field, {Kind::valueChanged}, 1s);
            expected.prepend(QLatin1Char('k'));
            std::optional<AXOwnWriteToken> token;
            if (announced)
                token = center->beginOwnWrite(field, expected, std::nullopt);
            QCoro::waitFor(atspi.insertText(editorStarted->fieldRef, 0, QStringLiteral("k")));
            if (token)
                center->endOwnWrite(*token);
            waitUntil([&] { return ticket->hasResolved(); });
            const std::optional<AXObservedEvent> event = QCoro::waitFor(ticket->value());
            if (event)
                return event->isExternalWrite;
            // The application had not yet heard of the registration: try again.
            waitUntil([&] { return !center->hasPendingOwnWrites(); });
        }
        return std::nullopt;
    };
    const std::optional<bool> ownIsExternal = attributionOfInsert(true);
    ASSERT_TRUE(ownIsExternal.has_value());
    EXPECT_FALSE(*ownIsExternal);
    ASSERT_TRUE(waitUntil([&] { return !center->hasPendingOwnWrites(); }));
    const std::optional<bool> unannouncedIsExternal = attributionOfInsert(false);
    ASSERT_TRUE(unannouncedIsExternal.has_value());
    EXPECT_TRUE(*unannouncedIsExternal);

    center->stop();
    EXPECT_TRUE(center->observedPids().isEmpty());
    EXPECT_TRUE(center->teardownPids().isEmpty());
}

} // namespace
} // namespace AccessibilityKit
