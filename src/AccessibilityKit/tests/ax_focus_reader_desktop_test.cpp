// The focus reader over the real accessibility bus against GTK3 applications: the focused
// entry of one, the password field of another.
#include "AccessibilityKit/ax_focus_reader.h"
#include "AccessibilityKit/ax_in_process_bus.h"

#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::TextTarget;

class AXFocusReaderDesktopTest : public Bus::testing::DesktopTest
{
protected:
    // Starts a target, gives its window the focus and answers the field the bus sees focused.
    Bus::ElementHandle focusedField(TextTarget& target, const QStringList& arguments)
    {
        const std::optional<Bus::testing::FocusedTarget> started = startFocused(target, arguments);
        if (!started)
            return {};
        return {started->field.service, started->field.path.path()};
    }

    AXFocusSnapshot readFocus(qint64 pid)
    {
        const AXFocusReadOutcome outcome = QCoro::waitFor(reader.read({qint32(pid), bundleId}));
        EXPECT_EQ(outcome.kind(), AXFocusReadOutcome::Kind::focused) << int(outcome.failure()->kind());
        return outcome.snapshot() ? *outcome.snapshot() : AXFocusSnapshot();
    }

    const QString bundleId = QStringLiteral("org.vorela.TextTarget");
    Bus::AtspiAccessibilityBus bus;
    AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXWakeOutcomeLedger wakeOutcomes;
    AXInProcessBus ownProcessBus;
    SystemAXFocusReader reader{bus,
                               lanes,
                               ownProcessBus,
                               wakeOutcomes,
                               SystemAXFocusReader::defaultElementTimeout,
                               SystemAXFocusReader::defaultBudget,
                               fdn::SystemClock::instance()};
};

TEST_F(AXFocusReaderDesktopTest, readsTheFocusedEntryAndAPasswordField)
{
    wakeOutcomes.record(QStringLiteral("awake"), bundleId);

    TextTarget editor;
    const Bus::ElementHandle entry = focusedField(editor, {QStringLiteral("--text"), QStringLiteral("alpha")});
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
    const Bus::ElementHandle secret = focusedField(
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
