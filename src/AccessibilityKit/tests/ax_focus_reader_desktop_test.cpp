// The focus reader over the real accessibility bus against GTK3 applications: the focused
// entry of one, the password field of another.
#include "AccessibilityKit/ax_focus_reader.h"

#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::AtspiTestClient;
using Platform::Accessibility::testing::TextTarget;

constexpr auto callTimeout = 1s;

class AXFocusReaderDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        address = QCoro::waitFor(AtspiTestClient::busAddress(callTimeout));
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !address) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << "no DISPLAY or accessibility bus inside scripts/headless-desktop";
            GTEST_SKIP() << "no desktop: run under scripts/headless-desktop";
        }
    }

    // Starts a target, gives its window the focus and answers the field the bus sees focused.
    Bus::ElementHandle startFocused(TextTarget& target, const QStringList& arguments)
    {
        EXPECT_TRUE(target.start(arguments));
        const auto window = QCoro::waitFor(target.nextReport(QStringLiteral("window "), Bus::testing::startTimeout));
        EXPECT_TRUE(window && Bus::testing::focusWindow(*window));
        AtspiTestClient atspi(*address, callTimeout);
        const auto application = QCoro::waitFor(
            atspi.waitForApplication(target.processId(), Bus::testing::startTimeout));
        EXPECT_TRUE(application);
        if (!application)
            return {};
        const auto focused = QCoro::waitFor(atspi.waitForFocused(*application, Bus::testing::startTimeout));
        EXPECT_TRUE(focused);
        if (!focused)
            return {};
        return {focused->service, focused->path.path()};
    }

    AXFocusSnapshot readFocus(qint64 pid)
    {
        const AXFocusReadOutcome outcome = QCoro::waitFor(reader.read({qint32(pid), bundleId}));
        EXPECT_EQ(outcome.kind(), AXFocusReadOutcome::Kind::focused) << int(outcome.failure()->kind());
        return outcome.snapshot() ? *outcome.snapshot() : AXFocusSnapshot();
    }

    const QString bundleId = QStringLiteral("org.vorela.TextTarget");
    std::optional<QString> address;
    Bus::AtspiAccessibilityBus bus;
    AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXWakeOutcomeLedger wakeOutcomes;
    SystemAXFocusReader reader{bus,
                               lanes,
                               SystemAXFocusReader::defaultElementTimeout,
                               SystemAXFocusReader::defaultBudget,
                               wakeOutcomes,
                               fdn::SystemClock::instance()};
};

TEST_F(AXFocusReaderDesktopTest, readsTheFocusedEntryAndAPasswordField)
{
    wakeOutcomes.record(QStringLiteral("awake"), bundleId);

    TextTarget editor;
    const Bus::ElementHandle entry = startFocused(editor, {QStringLiteral("--text"), QStringLiteral("alpha")});
    ASSERT_FALSE(entry.isNull());
    const AXFocusSnapshot plain = readFocus(editor.processId());
    ASSERT_TRUE(plain.element);
    EXPECT_EQ(plain.element->element, entry);
    EXPECT_EQ(plain.element->pid, editor.processId());
    EXPECT_TRUE(plain.hadFocusedElement);
    EXPECT_TRUE(plain.isEditable);
    EXPECT_EQ(plain.secureInput, AXSecureInputAssessment::evaluated(false, false));
    ASSERT_TRUE(plain.focusedElementHash);
    EXPECT_EQ(plain.focusedElementHash->size(), 16);
    EXPECT_EQ(plain.electronAXEnablement, QStringLiteral("awake"));
    // The same field read again: the same fingerprint, a new generation.
    const AXFocusSnapshot again = readFocus(editor.processId());
    EXPECT_EQ(again.focusedElementHash, plain.focusedElementHash);
    ASSERT_TRUE(again.element);
    EXPECT_GT(again.element->generation, plain.element->generation);

    TextTarget login;
    const Bus::ElementHandle secret = startFocused(
        login,
        {QStringLiteral("--text"), QStringLiteral("hunter2"), QStringLiteral("--password"), QStringLiteral("1")});
    ASSERT_FALSE(secret.isNull());
    const AXFocusSnapshot password = readFocus(login.processId());
    ASSERT_TRUE(password.element);
    EXPECT_EQ(password.element->element, secret);
    EXPECT_TRUE(password.isEditable);
    EXPECT_EQ(password.secureInput,
              AXSecureInputAssessment::evaluated(true, false, AXSecureFieldAssessment::secureField));
    EXPECT_TRUE(password.isPossiblySecure());
    EXPECT_TRUE(password.writeTarget().treatsAsSecure());
    ASSERT_TRUE(password.focusedElementHash);
    EXPECT_NE(password.focusedElementHash, plain.focusedElementHash);
}

} // namespace
} // namespace AccessibilityKit
