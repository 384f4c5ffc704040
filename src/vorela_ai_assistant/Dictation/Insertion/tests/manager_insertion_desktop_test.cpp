// The session manager's insertion of the final text, reported by the real insertion adapter:
// a write into a GTK3 field in front is reported verified, with its tier, target and timings.
#include "Dictation/Insertion/dictation_text_insertion_adapter.h"
#include "Dictation/Insertion/final_text_insertion.h"

#include "AccessibilityKit/ax_writer.h"
#include "AccessibilityKit/tests/ax_desktop_write_fixture.h"
#include "Foundation/testing/run.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using Platform::Accessibility::testing::TextTarget;

class ManagerInsertionDesktopTest : public AccessibilityKit::testing::DesktopCompositionTest
{
protected:
    void TearDown() override { composition.reset(); }

    // `field`, when given, gets the target's focused field.
    void startInFront(TextTarget& editor, const QString& text,
                      std::optional<Platform::Accessibility::testing::AccessibleRef>* field = nullptr)
    {
        const std::optional<Platform::Accessibility::testing::FocusedTarget> started = startFocused(
            editor, {QStringLiteral("--text"), text});
        ASSERT_TRUE(started);
        if (field)
            *field = started->field;
        auto make = [this] {
            return composeWith(
                AccessibilityKit::desktopTextWriterFactory(*bus, access.immediate(), frontmostApplication(),
                                                           std::make_shared<Platform::Clipboard::X11Clipboard>(),
                                                           Platform::Input::makeX11KeyboardInput()),
                AccessibilityKit::testing::pendingTreeSessions());
        };
        DesktopCompositionTest::startInFront(qint32(editor.processId()), make, 10s);
    }

    InsertionReport insert(const FinalTextInsertion& insertion, const QString& text)
    {
        return fdn::testing::runTask(insertion(text, true, InsertionPlace::caretOrSelection, std::nullopt),
                                     fdn::testing::Guard{10000ms, true});
    }
};

TEST_F(ManagerInsertionDesktopTest, theAdaptersReportOfAWriteIntoAGtkFieldIsVerified)
{
    TextTarget editor;
    ASSERT_NO_FATAL_FAILURE(startInFront(editor, QStringLiteral("Dear ")));

    const InsertionReport report = insert(
        accessibilityInsertion(std::make_shared<DictationTextInsertionAdapter>(), composition->dictationServices()),
        QStringLiteral("Sam, thanks"));
    EXPECT_TRUE(report.success);
    EXPECT_EQ(report.outcome, InsertionOutcome::verified);
    EXPECT_TRUE(report.verified);
    EXPECT_TRUE(report.verificationTier.has_value());
    EXPECT_EQ(report.targetProcessIdentifier, std::optional<std::int32_t>(qint32(editor.processId())));
    EXPECT_TRUE(report.timingBreakdown.has_value());
    composition->stop();
}

TEST_F(ManagerInsertionDesktopTest, withoutAnAdapterTheReceiptAloneCallsTheSameWriteLikely)
{
    TextTarget editor;
    ASSERT_NO_FATAL_FAILURE(startInFront(editor, QStringLiteral("Dear ")));

    const InsertionReport report = insert(accessibilityInsertion(nullptr, composition->dictationServices()),
                                          QStringLiteral("Sam"));
    EXPECT_TRUE(report.success);
    EXPECT_EQ(report.outcome, InsertionOutcome::unverifiedButLikely);
    composition->stop();
}

// The space before a transcript is decided by the field written into, here alone: a transcript
// joined for a field that ended in a word (the one the dictation began in) loses its space in an
// empty one, and one given as the words alone (an on-device one) gets it after a word or a
// sentence's end, and none after a space.
TEST_F(ManagerInsertionDesktopTest, theSpaceBeforeTheTextIsTheFieldsItIsWrittenInto)
{
    struct Case
    {
        const char* field;
        const char* transcript;
        const char* written;
    };
    for (const Case& c : {Case{"", " Please call Stella.", "Please call Stella."}, Case{"Dear ", " Sam", "Dear Sam"},
                          Case{"Dear", "Sam", "Dear Sam"}, Case{"Dear", " Sam", "Dear Sam"},
                          Case{"Turn on the light.", "the end", "Turn on the light. the end"},
                          Case{"turn on the light ", "open", "turn on the light open"}}) {
        SCOPED_TRACE(c.field + std::string("|") + c.transcript);
        TextTarget editor;
        std::optional<Platform::Accessibility::testing::AccessibleRef> field;
        ASSERT_NO_FATAL_FAILURE(startInFront(editor, QString::fromUtf8(c.field), &field));
        const InsertionReport report = insert(
            accessibilityInsertion(std::make_shared<DictationTextInsertionAdapter>(), composition->dictationServices()),
            QString::fromUtf8(c.transcript));
        EXPECT_TRUE(report.success);
        EXPECT_EQ(waitForText(*field, QString::fromUtf8(c.written)).toStdString(), c.written);
        composition->stop();
        composition.reset();
    }
}

} // namespace
} // namespace vorela
