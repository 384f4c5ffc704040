// The write-target reader over the real accessibility bus against GTK3 applications: a text
// field's value, caret and facts, and a password field that its facts mark as secure.
#include "AccessibilityKit/ax_focus_reader.h"
#include "AccessibilityKit/ax_write_target_reader.h"

#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::TextTarget;
using Tier = AXVerificationReadTier;

class AXWriteTargetReaderDesktopTest : public Bus::testing::DesktopTest
{
protected:
    AXElementRef startTarget(TextTarget& target, const QStringList& arguments)
    {
        const std::optional<Bus::testing::FocusedTarget> started = startFocused(target, arguments);
        if (!started)
            return {};
        return AXElementRef{{started->field.service, started->field.path.path()}, qint32(target.processId()), 1};
    }

    AXWriteTargetSnapshot read(const AXElementRef& field, QList<Tier> tiers, AXWriteReadTiming timing)
    {
        const AXResult<AXWriteTargetSnapshot> result = QCoro::waitFor(reader.snapshot(field, tiers, timing));
        const AXFailure* failure = failureOf(result);
        EXPECT_FALSE(failure) << int(failure->kind());
        return failure ? AXWriteTargetSnapshot() : std::get<AXWriteTargetSnapshot>(result);
    }

    Bus::AtspiAccessibilityBus bus;
    AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXSystemWriteTargetReader reader{bus, lanes, [] { return true; }};
};

TEST_F(AXWriteTargetReaderDesktopTest, readsAFieldsSnapshotAndAPasswordFieldAsSecure)
{
    TextTarget editor;
    const AXElementRef field = startTarget(
        editor,
        {QStringLiteral("--text"), QStringLiteral("héllo 😀 world"), QStringLiteral("--caret"), QStringLiteral("6")});
    ASSERT_FALSE(field.element.isNull());

    const AXWriteTargetSnapshot before = read(field, {Tier::selectedTextAdjacency, Tier::textMarker},
                                              AXWriteReadTiming::preWrite);
    EXPECT_EQ(before.value, QStringLiteral("héllo 😀 world"));
    EXPECT_EQ(before.selectionRange, (AXRange{6, 0}));
    EXPECT_FALSE(before.hasSelection());
    EXPECT_EQ(before.selectedTextOfSelection(), QString());
    ASSERT_TRUE(before.focusedElementFacts);
    EXPECT_EQ(before.focusedElementFacts->role, QStringLiteral("AXTextField"));
    EXPECT_EQ(before.focusedElementFacts->editableFlag, true);
    EXPECT_EQ(SystemAXFocusReader::secureInput(*before.focusedElementFacts), AXSecureInputAssessment::notSecure());

    const AXWriteTargetSnapshot during = read(field, {Tier::containment}, AXWriteReadTiming::verificationWindow);
    EXPECT_EQ(during.value, before.value);
    EXPECT_EQ(during.selectionRange, before.selectionRange);
    EXPECT_EQ(during.focusedElementFacts, std::nullopt);

    TextTarget login;
    const AXElementRef secret = startTarget(
        login,
        {QStringLiteral("--text"), QStringLiteral("hunter2"), QStringLiteral("--password"), QStringLiteral("1")});
    ASSERT_FALSE(secret.element.isNull());
    const AXWriteTargetSnapshot password = read(secret, {Tier::containment}, AXWriteReadTiming::preWrite);
    ASSERT_TRUE(password.focusedElementFacts);
    EXPECT_EQ(password.focusedElementFacts->role, QStringLiteral("AXTextField"));
    EXPECT_EQ(password.focusedElementFacts->subrole, QStringLiteral("AXSecureTextField"));
    const AXSecureInputAssessment assessment = SystemAXFocusReader::secureInput(*password.focusedElementFacts);
    EXPECT_TRUE(assessment.treatsAsSecure());
    EXPECT_EQ(assessment.assessmentLabel(), QStringLiteral("secureField"));
}

} // namespace
} // namespace AccessibilityKit
