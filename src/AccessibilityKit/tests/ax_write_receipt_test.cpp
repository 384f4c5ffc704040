// Receipts compare their capture targets by value: two captures of the same field are the
// same receipt, whoever holds them.
#include "AccessibilityKit/ax_capture_target.h"
#include "AccessibilityKit/ax_text_writer.h"
#include "AccessibilityKit/tests/ax_field_test_fixture.h"

namespace AccessibilityKit {
namespace {

using namespace testing;

const AXElementRef field = pageElement(QStringLiteral("/field"));

class AXWriteReceiptTest : public FieldAccessTest
{
protected:
    AXCaptureTargetRef capture(const std::optional<AXWriteTargetSnapshot>& before)
    {
        return std::make_shared<const AXCaptureTarget>(field, QStringLiteral("org.example.editor"),
                                                       AXCaptureTarget::resolverBudget, before, access);
    }

    static AXWriteReceipt receiptWith(AXCaptureTargetRef target)
    {
        AXWriteReceipt receipt;
        receipt.outcome = AXWriteOutcome::verified(AXWriteVerificationTier::notification());
        receipt.fallback = AXWriteFallback::copyToClipboard;
        receipt.fallbackEffect = AXWriteFallbackEffect::notNeeded;
        receipt.captureTarget = std::move(target);
        return receipt;
    }
};

TEST_F(AXWriteReceiptTest, captureTargetsCompareByValue)
{
    set(field, "AXRole", QStringLiteral("AXTextField"));
    set(field, "AXValue", QStringLiteral("draft"));
    set(field, "AXSelectedTextRange", Bus::TextRange{5, 0});
    AXWriteTargetSnapshot before;
    before.value = QStringLiteral("draft");
    before.selectionRange = AXRange{5, 0};
    AXWriteTargetSnapshot selected = before;
    selected.selectionRange = AXRange{0, 5};

    const AXCaptureTargetRef first = capture(before);
    const AXCaptureTargetRef again = capture(before);
    ASSERT_NE(first, again);
    EXPECT_EQ(receiptWith(first), receiptWith(again));
    EXPECT_NE(receiptWith(first), receiptWith(capture(selected)));
    EXPECT_NE(receiptWith(first), receiptWith(nullptr));
    EXPECT_EQ(receiptWith(nullptr), receiptWith(nullptr));

    AXWriteReceipt otherEffect = receiptWith(again);
    otherEffect.fallbackEffect = AXWriteFallbackEffect::textLeftOnClipboard;
    EXPECT_NE(receiptWith(first), otherEffect);
}

} // namespace
} // namespace AccessibilityKit
