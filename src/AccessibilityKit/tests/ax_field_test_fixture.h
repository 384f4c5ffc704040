// Other applications' fields on the text-aware fake bus, served on a bus thread of their own as
// in the product (the main thread really waits), read through an immediate access whose
// collective deadline runs on a fake clock.
#pragma once

#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/tests/ax_field_test_bus.h"
#include "AccessibilityKit/tests/ax_test_support.h"

#include "Foundation/fake_clock.h"

#include <gtest/gtest.h>

namespace AccessibilityKit::testing {

namespace Bus = Platform::Accessibility;
using namespace std::chrono_literals;

inline const QString pageBus = QStringLiteral(":1.20");
inline const QString otherBus = QStringLiteral(":1.21");
constexpr qint32 pagePid = 200;
constexpr qint32 otherPid = 201;
constexpr qint32 registryPid = 1;

inline AXElementRef pageElement(const QString& path, quint64 generation = 1)
{
    return AXElementRef{{pageBus, path}, pagePid, generation};
}

class FieldAccessTest : public ::testing::Test
{
protected:
    FieldAccessTest()
    {
        bus.fake.addApplication(pagePid, pageBus);
        bus.fake.addApplication(otherPid, otherBus);
        bus.fake.addApplication(registryPid, bus.systemWideElement().busName);
    }
    ~FieldAccessTest() override { waitForLanesToDrain(); }

public:
    void set(const AXElementRef& element, const char* attribute, Bus::RawValue value)
    {
        bus.fake.setAttribute(element.element, QString::fromLatin1(attribute), std::move(value));
    }
    void fail(const AXElementRef& element, const char* attribute, std::int32_t status)
    {
        bus.fake.setFailure(element.element, QString::fromLatin1(attribute), status);
    }

    // The element the desktop reports focused; nothing focused without one.
    void focus(const std::optional<AXElementRef>& element)
    {
        const Bus::ElementHandle root = bus.systemWideElement();
        if (element)
            bus.fake.setAttribute(root, QStringLiteral("AXFocusedUIElement"), element->element);
        else
            bus.fake.setFailure(root, QStringLiteral("AXFocusedUIElement"), Bus::Status::noValue);
    }

protected:
    void waitForLanesToDrain()
    {
        auto idle = [this] {
            for (const QString& app : {pageBus, otherBus, bus.systemWideElement().busName}) {
                const std::optional<AXLaneRegistry::LaneState> state = lanes.laneState(app);
                if (state && state->inFlight > 0)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(pumpUntil(idle));
    }
    // The names read of `element`, in order.
    QStringList readsOf(const AXElementRef& element)
    {
        waitForLanesToDrain();
        QStringList names;
        for (const Bus::FakeAccessibilityBus::Call& call : bus.fake.calls()) {
            if (call.element == element.element)
                names.append(call.name);
        }
        return names;
    }
    qsizetype callCount()
    {
        waitForLanesToDrain();
        return bus.fake.calls().size();
    }

    fdn::FakeClock clock;
    fdn::EventLoopThread busThread{QStringLiteral("ax-bus")};
    FieldTestBus bus{busThread.executor(), clock};
    AXLaneRegistry lanes{busThread.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXElementCore core{bus, lanes, [] { return true; }};
    // An hour of collective time: only the tests that move the fake clock use it up.
    AXImmediateElementAccess access{AXCallSite{&bus, 0.25F},
                                    core,
                                    lanes,
                                    fdn::Logger(QStringLiteral("AccessibilityKit.Lane")),
                                    AXImmediateElementAccess::defaultCallBudget,
                                    AXReadDeadline(clock.continuousNow(), std::chrono::hours(1), clock)};
};

} // namespace AccessibilityKit::testing
