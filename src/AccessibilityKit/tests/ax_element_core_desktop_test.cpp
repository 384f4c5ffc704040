// The element core over the real accessibility bus against GTK3 applications: the focused
// field's facts, and a hung application that costs its own callers their budget and another
// application's readers nothing. Prints the measured latencies.
#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/tests/ax_test_support.h"

#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>

namespace AccessibilityKit {
namespace {

using testing::taskValue;
using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::TextTarget;

QList<AXAttributeRequest> focusedElementFacts()
{
    return {{QStringLiteral("AXRole"), AXAttributeKind::string},
            {QStringLiteral("AXSubrole"), AXAttributeKind::string},
            {QStringLiteral("AXIsEditable"), AXAttributeKind::boolean},
            {QStringLiteral("AXIdentifier"), AXAttributeKind::string},
            {QStringLiteral("AXPlaceholderValue"), AXAttributeKind::string}};
}

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(double(samples.size()) * fraction))];
}

class AXElementCoreDesktopTest : public Bus::testing::DesktopTest
{
protected:
    // Starts a target and returns its focused field.
    AXElementRef startTarget(TextTarget& target, const QString& text)
    {
        const std::optional<Bus::testing::FocusedTarget> started = startFocused(target,
                                                                                {QStringLiteral("--text"), text});
        if (!started)
            return {};
        return AXElementRef{{started->field.service, started->field.path.path()}, qint32(target.processId()), 0};
    }

    // Reads the facts `count` times; the latencies in milliseconds.
    std::vector<double> readFacts(const AXElementRef& field, int count)
    {
        std::vector<double> latencies;
        for (int i = 0; i < count; ++i) {
            QElapsedTimer timer;
            timer.start();
            const AXResult<AXAttributeValues> result = QCoro::waitFor(core.values(focusedElementFacts(), field));
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
            const AXFailure* failure = failureOf(result);
            EXPECT_FALSE(failure) << int(failure->kind()) << " " << failure->code();
            if (failure)
                break;
        }
        return latencies;
    }

    Bus::AtspiAccessibilityBus bus;
    AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXElementCore core{bus, lanes, [] { return true; }};
};

TEST_F(AXElementCoreDesktopTest, readsTheFocusedFieldsFactsAndIsolatesAHungApplication)
{
    TextTarget hung;
    TextTarget editor;
    const AXElementRef hungField = startTarget(hung, QStringLiteral("beta"));
    const AXElementRef field = startTarget(editor, QStringLiteral("alpha"));
    ASSERT_FALSE(field.element.isNull());
    ASSERT_FALSE(hungField.element.isNull());

    const AXResult<AXAttributeValues> facts = QCoro::waitFor(core.values(focusedElementFacts(), field));
    ASSERT_FALSE(failureOf(facts));
    const AXAttributeValues& values = std::get<AXAttributeValues>(facts);
    EXPECT_EQ(values.string(QStringLiteral("AXRole")), QStringLiteral("AXTextField"));
    EXPECT_EQ(values.boolean(QStringLiteral("AXIsEditable")), true);
    EXPECT_EQ(values.failure(QStringLiteral("AXSubrole")), AXFailure(AXFailure::Kind::noValue));

    // The focused application is the one with the active window; its focused element the field.
    const AXResult<AXElementRef> focused = QCoro::waitFor(core.focusedElement());
    ASSERT_FALSE(failureOf(focused)) << int(failureOf(focused)->kind());
    EXPECT_TRUE(std::get<AXElementRef>(focused).isSameElement(field));

    readFacts(field, 20); // warm-up
    const std::vector<double> calm = readFacts(field, 300);

    // The hung application's two reads each end at their own 100 ms budget.
    ASSERT_TRUE(hung.hang());
    QElapsedTimer hungTimer;
    hungTimer.start();
    std::vector<qint64> hungTook;
    std::vector<fdn::TaskHandle<AXResult<AXAttributeValues>>> hungReads;
    for (int i = 0; i < 2; ++i) {
        auto read = [this, hungField]() { return core.values(focusedElementFacts(), hungField, 100ms); };
        hungReads.push_back(fdn::spawn(fdn::mainExecutor(), std::move(read)));
        hungReads.back().onFinished([&hungTook, &hungTimer] { hungTook.push_back(hungTimer.elapsed()); });
    }
    const std::vector<double> beside = readFacts(field, 300);
    while (hungTook.size() < 2)
        QCoro::waitFor(fdn::sleep(5ms));
    for (const auto& read : hungReads) {
        const auto result = QCoro::waitFor(taskValue(read));
        ASSERT_TRUE(failureOf(result));
        EXPECT_EQ(*failureOf(result), AXFailure(AXFailure::Kind::timedOut));
    }
    for (const qint64 took : hungTook) {
        EXPECT_GE(took, 99);
        EXPECT_LE(took, 150);
    }
    std::cout << "facts p50/p95 ms: " << percentile(calm, 0.5) << " / " << percentile(calm, 0.95)
              << "; beside a hung application: " << percentile(beside, 0.5) << " / " << percentile(beside, 0.95)
              << "; hung reads ended at ms: " << hungTook[0] << ", " << hungTook[1] << std::endl;
    EXPECT_LT(percentile(beside, 0.95), 50.0);
}

} // namespace
} // namespace AccessibilityKit
