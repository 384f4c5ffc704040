// The live hit test over a fake bus: which window it descends from, and what it answers when a
// busy application leaves a window's own hit test unanswered.
#include "GrammarPolish/Target/grammar_polish_target_access.h"

#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_lane_registry.h"
#include "Foundation/executor.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace vorela::grammar_polish {
namespace {

namespace Bus = Platform::Accessibility;
using AccessibilityKit::AXElementCore;
using AccessibilityKit::AXImmediateElementAccess;
using AccessibilityKit::AXLaneRegistry;
using Kind = AXFailure::Kind;
using HitAnswer = Bus::Reply<std::optional<Bus::ElementHandle>>;

const QString appBus = QStringLiteral(":1.20");
const qint32 appPid = 200;
const Bus::ElementHandle root{appBus, QStringLiteral("/org/a11y/atspi/accessible/root")};
const Bus::ElementHandle window{appBus, QStringLiteral("/window")};
const Bus::ElementHandle field{appBus, QStringLiteral("/field")};
const AXElementRef application{root, appPid, 1};
const QPointF point(120, 110);

HitAnswer child(const Bus::ElementHandle& element)
{
    return HitAnswer{Bus::Status::success, element};
}

// One window over the point, holding a field there; the application itself is no component and
// answers every hit test "unsupported", as Firefox's does.
class GrammarPolishHitTestTest : public ::testing::Test
{
protected:
    GrammarPolishHitTestTest()
    {
        bus.addApplication(appPid, appBus);
        bus.setAttribute(root, QStringLiteral("AXChildren"), QList<Bus::ElementHandle>{window});
        bus.setElementAtPosition(root, HitAnswer::failed(Bus::Status::attributeUnsupported));
        bus.setAttribute(field, QStringLiteral("AXPosition"), Bus::Point{100, 100});
        bus.setAttribute(field, QStringLiteral("AXSize"), Bus::Size{400, 200});
    }
    // The window's frame as the application answers it: the point's, another place, or none.
    enum class Frame { holdsThePoint, missesThePoint, unanswered };
    void setWindowFrame(Frame frame)
    {
        if (frame == Frame::unanswered) {
            bus.setFailure(window, QStringLiteral("AXPosition"), Bus::Status::cannotComplete);
            bus.setFailure(window, QStringLiteral("AXSize"), Bus::Status::cannotComplete);
            return;
        }
        bus.setAttribute(window, QStringLiteral("AXPosition"),
                         frame == Frame::holdsThePoint ? Bus::Point{0, 0} : Bus::Point{2000, 0});
        bus.setAttribute(window, QStringLiteral("AXSize"), Bus::Size{800, 600});
    }

    fdn::EventLoopThread busThread{QStringLiteral("hit-test-bus")};
    Bus::FakeAccessibilityBus bus{busThread.executor()};
    AXLaneRegistry lanes{busThread.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXElementCore core{bus, lanes, [] { return true; }};
    AXImmediateElementAccess immediate{AccessibilityKit::AXCallSite{&bus, 0.25F}, core, lanes,
                                       fdn::Logger(QStringLiteral("AccessibilityKit.Lane")), std::chrono::seconds(10)};
    LiveGrammarPolishElementAccess access{immediate};
};

TEST_F(GrammarPolishHitTestTest, theFieldUnderThePointIsFoundFromItsWindowHoweverTheWindowsFrameIsAnswered)
{
    bus.setElementAtPosition(window, child(field));
    for (const Frame frame : {Frame::holdsThePoint, Frame::missesThePoint, Frame::unanswered}) {
        setWindowFrame(frame);
        const AXHitTestOutcome outcome = access.hitTest(application, point);
        const AXElementRef* hit = std::get_if<AXElementRef>(&outcome);
        ASSERT_TRUE(hit) << int(frame);
        EXPECT_EQ(hit->element, field) << int(frame);
    }
}

// A window whose frame could not be trusted and whose own hit test went unanswered may well hold
// the point: that is undecided, asked again, and no miss. A window answering that it has nothing
// there leaves the point to the application, as before.
TEST_F(GrammarPolishHitTestTest, aWindowThatLeftItsHitTestUnansweredLeavesThePointUndecided)
{
    struct Case
    {
        const char* name;
        Frame frame;
        HitAnswer windowAnswer;
        Kind failure;
    };
    const Case cases[] = {
        {"unanswered frame, unanswered hit test", Frame::unanswered, HitAnswer::failed(Bus::Status::cannotComplete),
         Kind::cannotComplete},
        {"stale frame, unanswered hit test", Frame::missesThePoint, HitAnswer::failed(Bus::Status::cannotComplete),
         Kind::cannotComplete},
        {"stale frame, nothing there", Frame::missesThePoint, HitAnswer{Bus::Status::success, std::nullopt},
         Kind::attributeUnsupported},
    };
    for (const Case& c : cases) {
        setWindowFrame(c.frame);
        bus.setElementAtPosition(window, c.windowAnswer);
        const AXHitTestOutcome outcome = access.hitTest(application, point);
        const AXFailure* failure = std::get_if<AXFailure>(&outcome);
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->kind(), c.failure) << c.name;
    }
}

} // namespace
} // namespace vorela::grammar_polish
