// Proves the headless test desktop end to end: a GTK application's focused text field is found,
// read and written over the accessibility bus, and the application itself sees the change.
#include "atspi_test_client.h"
#include "text_target.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace Platform::Accessibility::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto callTimeout = 1s;

TEST(DesktopEnvironment, editsTheFocusedFieldOfAnotherApplicationOverTheAccessibilityBus)
{
    // Outside the test desktop there may be nothing to talk to; inside it, that is a failure.
    const bool insideTestDesktop = qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (insideTestDesktop)
            FAIL() << "no DISPLAY inside scripts/headless-desktop";
        GTEST_SKIP() << "no DISPLAY: run under scripts/headless-desktop";
    }
    const std::optional<QString> address = QCoro::waitFor(AtspiTestClient::busAddress(callTimeout));
    if (!address) {
        if (insideTestDesktop)
            FAIL() << "no accessibility bus inside scripts/headless-desktop";
        GTEST_SKIP() << "no accessibility bus on the session bus: run under scripts/headless-desktop";
    }
    AtspiTestClient atspi(*address, callTimeout);
    ASSERT_TRUE(atspi.isConnected()) << address->toStdString();

    TextTarget target;
    ASSERT_TRUE(target.start(
        {QStringLiteral("--text"), QStringLiteral("Hello world"), QStringLiteral("--caret"), QStringLiteral("5")}));
    const std::optional<QString> window = QCoro::waitFor(target.nextReport(QStringLiteral("window "), startTimeout));
    ASSERT_TRUE(window) << "the target never mapped its window";
    ASSERT_TRUE(focusWindow(*window));

    const std::optional<AccessibleRef> application = QCoro::waitFor(
        atspi.waitForApplication(target.processId(), startTimeout));
    ASSERT_TRUE(application) << "the target never registered: " << atspi.lastError().toStdString();
    const std::optional<AccessibleRef> field = QCoro::waitFor(atspi.waitForFocused(*application, startTimeout));
    ASSERT_TRUE(field) << "no focused element in the target: " << atspi.lastError().toStdString();

    EXPECT_EQ(QCoro::waitFor(atspi.text(*field)), QStringLiteral("Hello world"));
    EXPECT_EQ(QCoro::waitFor(atspi.caretOffset(*field)), 5);

    ASSERT_EQ(QCoro::waitFor(atspi.insertText(*field, 5, QStringLiteral(","))), true)
        << atspi.lastError().toStdString();
    EXPECT_EQ(QCoro::waitFor(target.nextReport(QStringLiteral("text "), startTimeout)), QStringLiteral("Hello, world"));
    EXPECT_EQ(QCoro::waitFor(atspi.text(*field)), QStringLiteral("Hello, world"));
}

} // namespace
} // namespace Platform::Accessibility::testing
