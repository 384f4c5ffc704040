// The adapter's one field read against a real GTK3 field over the accessibility bus: it tells a
// field that now holds exactly the inserted text, and it gives up within its budget when the
// target application stops answering.
#include "Dictation/Insertion/dictation_text_insertion_adapter.h"

#include "Dictation/Insertion/tests/accessibility_desktop_test.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace vorela {
namespace {

namespace Bus = Platform::Accessibility;
using namespace AccessibilityKit;
using namespace std::chrono_literals;

class DictationTextInsertionAdapterDesktopTest : public testing::AccessibilityDesktopTest
{
protected:
    // The GTK field now holding `now`, captured as if it had held `before` with the caret at its end.
    AXCaptureTargetRef captureField(Bus::testing::TextTarget& target, const QString& now, const QString& before)
    {
        const std::optional<Bus::testing::FocusedTarget> started = startFocused(target,
                                                                                {QStringLiteral("--text"), now});
        if (!started)
            return {};
        const AXElementRef field{{started->field.service, started->field.path.path()}, qint32(target.processId()), 1};
        AXWriteTargetSnapshot snapshot;
        snapshot.value = before;
        snapshot.selectionRange = AXRange{before.size(), 0};
        return std::make_shared<const AXCaptureTarget>(field, QStringLiteral("vorela_gtk_text_target"),
                                                       AXCaptureTarget::resolverBudget, snapshot, access);
    }

    static AXWriteReceipt verifiedInto(AXCaptureTargetRef target)
    {
        AXWriteReceipt receipt;
        receipt.outcome = AXWriteOutcome::verified(
            AXWriteVerificationTier::read(AXVerificationReadTier::locationAnchoredValue));
        receipt.captureTarget = std::move(target);
        return receipt;
    }
};

TEST_F(DictationTextInsertionAdapterDesktopTest, TheFieldReadTellsAFieldHoldingExactlyTheText)
{
    Bus::testing::TextTarget target;
    const AXCaptureTargetRef field = captureField(target, QStringLiteral("héllo wörld"), QStringLiteral("older"));
    ASSERT_TRUE(field);
    ASSERT_EQ(field->prePasteValue(), QStringLiteral("older"));
    ASSERT_EQ(field->prePasteSelectionLength(), 0);

    DictationTextInsertionAdapter adapter;
    const InsertionReport replaced = adapter.makeReport(verifiedInto(field), QStringLiteral("héllo wörld"));
    EXPECT_EQ(replaced.localPreInsertionText, QString()) << "the field holds only the inserted text";
    EXPECT_FALSE(replaced.localPreInsertionFieldWasLogicallyEmpty) << "it held other text before";

    const InsertionReport added = adapter.makeReport(verifiedInto(field), QStringLiteral("wörld"));
    EXPECT_EQ(added.localPreInsertionText, QStringLiteral("older"));
    EXPECT_FALSE(added.localPreInsertionFieldWasLogicallyEmpty);
}

TEST_F(DictationTextInsertionAdapterDesktopTest, AFieldThatNeverAnswersCostsNoMoreThanTheBudget)
{
    Bus::testing::TextTarget target;
    const AXCaptureTargetRef field = captureField(target, QStringLiteral("hello"), QStringLiteral("older"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(target.hang());

    QElapsedTimer elapsed;
    elapsed.start();
    const InsertionReport report = DictationTextInsertionAdapter().makeReport(verifiedInto(field),
                                                                              QStringLiteral("hello"));
    const qint64 spent = elapsed.elapsed();
    EXPECT_EQ(report.localPreInsertionText, QStringLiteral("older")) << "an unanswered read proves nothing";
    // The budget, with room for a loaded machine; an unbounded read would wait for ever.
    EXPECT_LT(spent, 3 * wholeMilliseconds(DictationTextInsertionAdapter::fieldReadBudget) + 500);
}

} // namespace
} // namespace vorela
