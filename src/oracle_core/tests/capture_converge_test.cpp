// The converge step over a scripted bus: which element of the application it takes as the field,
// including a browser whose focus search from the application lands on a document of another
// window.
#include "oracle_core/capture_poll.h"
#include "oracle_core/tests/off_main_thread.h"

#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace oracle_core::detail {
namespace {

namespace AX = AccessibilityKit;
namespace Bus = Platform::Accessibility;
using testing::offMain;

constexpr qint32 kPid = 4343;
constexpr std::int32_t kOwnPid = 1;
const QString kBusName = QStringLiteral(":1.78");

Bus::ElementHandle handle(const QString& path)
{
    return {kBusName, path};
}

class CaptureConvergeTest : public ::testing::Test
{
protected:
    CaptureConvergeTest()
    {
        bus.addApplication(kPid, kBusName);
        set(application, "AXFocusedWindow", window);
        set(field, "AXRole", QStringLiteral("AXTextArea"));
        set(field, "AXValue", QStringLiteral("Dear zqx"));
        set(document, "AXRole", QStringLiteral("AXWebArea"));
        set(document, "AXValue", QStringLiteral("\uFFFC"));
        context.targetValue = "Dear zqx";
        context.prefix = "Dear ";
        context.expectedPid = kPid;
    }
    ~CaptureConvergeTest() override { busThread.stop(); }

    void set(const Bus::ElementHandle& element, const char* attribute, Bus::RawValue value)
    {
        bus.setAttribute(element, QString::fromLatin1(attribute), std::move(value));
    }

    const Bus::ElementHandle application = handle(QStringLiteral("/org/a11y/atspi/accessible/root"));
    const Bus::ElementHandle window = handle(QStringLiteral("/window"));
    const Bus::ElementHandle field = handle(QStringLiteral("/window/field"));
    const Bus::ElementHandle document = handle(QStringLiteral("/background/document"));

    fdn::EventLoopThread busThread{QStringLiteral("ax-bus")};
    Bus::FakeAccessibilityBus bus{busThread.executor()};
    AX::AXLaneRegistry lanes{busThread.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AX::AXElementCore core{bus, lanes, [] { return true; }, ElementAccess::messagingTimeout, 0.25F};
    std::shared_ptr<ElementAccess> access = std::make_shared<ElementAccess>(
        core,
        [] {
        return std::optional(FrontmostApplication{std::nullopt, kPid, std::nullopt});
        },
        [] { return true; });
    ElementPollTicks ticks{access, kOwnPid};
    PollContext context;
};

TEST_F(CaptureConvergeTest, AFocusedDocumentIsLookedForAgainInTheActiveWindow)
{
    struct Case
    {
        const char* name;
        Bus::ElementHandle applicationFocus;
        Bus::ElementHandle windowFocus;
        bool matches;
        bool asksTheWindow;
    };
    const std::vector<Case> cases = {
        {"the field found first", field, field, true, false},
        {"a background document, the field in the active window", document, field, true, true},
        {"the document is the active window's focus too", document, document, false, true},
    };
    for (const Case& c : cases) {
        set(application, "AXFocusedUIElement", c.applicationFocus);
        set(window, "AXFocusedUIElement", c.windowFocus);
        const std::size_t before = std::size_t(bus.calls().size());
        const ConvergeOutcome outcome = offMain([&] { return ticks.converge(context); });
        EXPECT_EQ(outcome.kind == ConvergeOutcome::Kind::match, c.matches) << c.name;
        if (c.matches) {
            ASSERT_TRUE(outcome.source) << c.name;
            EXPECT_EQ(outcome.source->candidate.ref.element, field) << c.name;
            EXPECT_EQ(outcome.source->focused.ref.element, field) << c.name;
        }
        bool windowAsked = false;
        for (std::size_t i = before; i < std::size_t(bus.calls().size()); ++i)
            windowAsked = windowAsked || bus.calls()[qsizetype(i)].name == QLatin1String("AXFocusedWindow");
        EXPECT_EQ(windowAsked, c.asksTheWindow) << c.name;
    }
}

} // namespace
} // namespace oracle_core::detail
