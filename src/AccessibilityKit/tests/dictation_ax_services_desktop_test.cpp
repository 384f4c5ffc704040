// The dictation services over the real accessibility bus against a GTK3 text field: the
// composition's center, started with the field's application in front, lets dictation judge the
// focused field and read its text.
#include "ax_desktop_write_fixture.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Platform::Accessibility::testing::TextTarget;

constexpr auto settleTimeout = 10s;

class DictationServicesDesktopTest : public testing::DesktopCompositionTest
{
protected:
    void TearDown() override { composition.reset(); }
};

TEST_F(DictationServicesDesktopTest, judgesAndReadsTheFocusedFieldOfTheFrontmostApplication)
{
    TextTarget editor;
    ASSERT_TRUE(startFocused(editor, {QStringLiteral("--text"), QStringLiteral("Dear Sam")}));
    const testing::PollPace eventsOnly{.drain = testing::PollPace::Drain::none};
    auto make = [this] { return composeWith(testing::unavailableWriters(), testing::pendingTreeSessions()); };
    ASSERT_NO_FATAL_FAILURE(startInFront(qint32(editor.processId()), make, settleTimeout, eventsOnly));

    DictationAXServices& dictation = composition->dictationServices();
    const DictationAXFocusState state = QCoro::waitFor(dictation.focusState());
    EXPECT_TRUE(state.hasFocusedField);
    EXPECT_TRUE(state.isEditable);
    EXPECT_EQ(state.security, DictationAXSecurity::notSecure);
    EXPECT_TRUE(state.acceptsDictation);
    EXPECT_EQ(QCoro::waitFor(dictation.fieldValue()), DictationAXFieldValue::value(QStringLiteral("Dear Sam")));

    // Nothing in front: no field, and nothing read.
    frontmost->setFrontmostApplication(std::nullopt);
    EXPECT_EQ(QCoro::waitFor(dictation.focusState()), DictationAXFocusState{});
    EXPECT_EQ(QCoro::waitFor(dictation.fieldValue()).unavailability(),
              DictationAXFieldValueUnavailability::noFocusedField);
    composition->stop();
}

} // namespace
} // namespace AccessibilityKit
