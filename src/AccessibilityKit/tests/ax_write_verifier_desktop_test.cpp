// The write verifier over the real accessibility bus against the GTK3 text target: text that
// arrives in the field, set over the bus or pasted with the real paste chord, is verified by
// reading it back; text that never arrives is not.
#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_observation_center.h"
#include "AccessibilityKit/ax_write_target_reader.h"
#include "AccessibilityKit/ax_write_verifier.h"

#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/Input/tests/desktop_keyboard_support.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::AccessibleRef;
using Platform::Accessibility::testing::AtspiTestClient;
using Platform::Accessibility::testing::TextTarget;

// Reads alone decide here: no notification wait is armed.
class NoWaits final : public AXWriteObserving
{
public:
    std::shared_ptr<AXWaitTicket> expectNotification(const AXElementRef&, const QSet<AXNotificationKind>&,
                                                     fdn::Duration) override
    {
        ADD_FAILURE() << "a read-only policy armed a wait";
        return nullptr;
    }
    AXOwnWriteToken beginOwnWrite(const AXElementRef&, std::optional<fdn::Duration>) override { return {}; }
    void endOwnWrite(const AXOwnWriteToken&) override {}
};

class SteadyEnvironment final : public AXWriteEnvironmentProbing
{
public:
    AXWriteEnvironment probe(const std::optional<QString>& focusedElementHash) override
    {
        AXWriteEnvironment environment = AXWriteEnvironment::neutral();
        environment.clipboardLength = 5;
        environment.focusedElementHash = focusedElementHash;
        return environment;
    }
};

class AXWriteVerifierDesktopTest : public Bus::testing::DesktopTest
{
protected:
    AXWriteVerificationRequest request(const AXElementRef& element, const QString& text,
                                       const AXWriteTargetSnapshot& before)
    {
        AXWriteVerificationRequest request;
        request.element = element;
        request.policy.readTiers = {AXVerificationReadTier::containment};
        request.policy.extendedReverifyWindow = std::chrono::milliseconds(300);
        request.text = text;
        request.before = before;
        request.isEditableFocus = true;
        request.environmentBefore = environment.probe(QStringLiteral("field"));
        request.focusedElementHash = QStringLiteral("field");
        return request;
    }

    AXWriteTargetSnapshot readBefore(const AXElementRef& element)
    {
        const AXResult<AXWriteTargetSnapshot> result = QCoro::waitFor(
            reader.snapshot(element, {AXVerificationReadTier::containment}, AXWriteReadTiming::preWrite));
        EXPECT_FALSE(failureOf(result));
        return failureOf(result) ? AXWriteTargetSnapshot() : std::get<AXWriteTargetSnapshot>(result);
    }

    Bus::AtspiAccessibilityBus bus;
    AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    // The verdicts over the real bus are under test here, not the 20 ms the design gives each call
    // in the verification window: a GTK target on a loaded machine misses that now and then, and
    // its read then ends the write as the target being busy. Verification reads get the pre-write
    // reads' 250 ms.
    AXSystemWriteTargetReader reader{bus, lanes, [] { return true; },
                                     AXSystemWriteTargetReader::preWriteMessagingTimeout};
    NoWaits observation;
    SteadyEnvironment environment;
    AXWriteVerifier verifier{observation, reader, environment};
};

TEST_F(AXWriteVerifierDesktopTest, textThatArrivesIsVerifiedAndTextThatDoesNotIsNot)
{
    TextTarget editor;
    const std::optional<Bus::testing::FocusedTarget> started = startFocused(
        editor, {QStringLiteral("--text"), QStringLiteral("notes: "), QStringLiteral("--caret"), QStringLiteral("7")});
    ASSERT_TRUE(started);
    const AXElementRef field{{started->field.service, started->field.path.path()}, qint32(editor.processId()), 1};
    const AccessibleRef fieldRef = started->field;
    AtspiTestClient atspi(*address, desktopCallTimeout);

    const QString text = QStringLiteral("buy milk");
    AXPasteAction insert = [&atspi, fieldRef, text]() -> QCoro::Task<bool> {
        const std::optional<bool> inserted = co_await atspi.insertText(fieldRef, 7, text);
        co_return inserted.value_or(false);
    };
    const AXWriteVerificationResult landed = QCoro::waitFor(
        verifier.verify(request(field, text, readBefore(field)), std::move(insert)));
    EXPECT_EQ(landed.outcome,
              AXWriteOutcome::verified(AXWriteVerificationTier::read(AXVerificationReadTier::containment)))
        << landed.outcome.label().toStdString();
    EXPECT_TRUE(landed.signals.isEmpty());

    // Keystrokes posted that the field never took.
    AXPasteAction lost = []() -> QCoro::Task<bool> { co_return true; };
    const AXWriteVerificationResult missing = QCoro::waitFor(
        verifier.verify(request(field, QStringLiteral("call mom"), readBefore(field)), std::move(lost)));
    EXPECT_EQ(missing.outcome, AXWriteOutcome::unverified(AXWriteUnverifiedReason::extendedVerificationWindowElapsed))
        << missing.outcome.label().toStdString();
    EXPECT_TRUE(missing.signals.isEmpty());
}

TEST_F(AXWriteVerifierDesktopTest, thePasteChordsTextIsVerifiedByReadingItBack)
{
    TextTarget editor;
    const std::optional<Bus::testing::FocusedTarget> started = startFocused(
        editor, {QStringLiteral("--text"), QStringLiteral("to do: "), QStringLiteral("--caret"), QStringLiteral("7")});
    ASSERT_TRUE(started);
    const AXElementRef field{{started->field.service, started->field.path.path()}, qint32(editor.processId()), 1};
    const QString text = QStringLiteral("water the plants");
    Platform::Input::testing::ClipboardOwner owner(text);
    ASSERT_TRUE(Platform::Input::testing::ClipboardOwner::holds(text));
    std::shared_ptr<Platform::Input::KeyboardInput> input = Platform::Input::makeX11KeyboardInput();
    AXKeystrokeWriter keys{std::make_shared<SystemKeyEventSink>(input),
                           std::make_shared<SystemHeldModifierProbe>(input),
                           [] { return AXSecureInputAssessment::notSecure(); }};

    AXPasteAction paste = [&keys]() -> QCoro::Task<bool> {
        const bool posted = co_await keys.sendPaste(AXAppFamily::unknown);
        co_return posted;
    };
    AXWriteVerificationRequest pasted = request(field, text, readBefore(field));
    pasted.policy.extendedReverifyWindow = std::chrono::seconds(2);
    const AXWriteVerificationResult result = QCoro::waitFor(verifier.verify(std::move(pasted), std::move(paste)));

    // The keystrokes arrive some time after they were posted: the first read or a later one sees them.
    ASSERT_TRUE(result.outcome.isVerified()) << result.outcome.label().toStdString();
    EXPECT_EQ(result.outcome.verificationTier()->readTier, AXVerificationReadTier::containment);
    EXPECT_TRUE(result.signals.isEmpty());
}

} // namespace
} // namespace AccessibilityKit
