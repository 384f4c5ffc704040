// Capture targets over the real accessibility bus against the GTK3 and Qt 6 text targets: a
// field's text, caret and selection, its fingerprint, and the same field found again after the
// application replaced its element.
#include "AccessibilityKit/ax_capture_target.h"

#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <gtest/gtest.h>

#include <QThread>

#include <csignal>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Bus::testing::TextTarget;
using namespace std::chrono_literals;

// An application id of a browser family: those rebind replaced fields.
const QString browserId = QStringLiteral("google-chrome");
// UTF-16 and code points differ before the caret.
const QString fieldText = QStringLiteral("😀 héllo wörld");

class AXCaptureTargetDesktopTest : public Bus::testing::DesktopTest
{
protected:
    AXElementRef startTarget(TextTarget& target, const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& environment)
    {
        const std::optional<Bus::testing::FocusedTarget> started = startFocused(target, program, arguments,
                                                                                environment);
        if (!started)
            return {};
        return AXElementRef{{started->field.service, started->field.path.path()}, qint32(target.processId()), 1};
    }

    // The focused text field once it is no longer `old`: while the field is replaced the focus
    // may rest on its window.
    std::optional<AXElementRef> waitForFieldOtherThan(const AXElementRef& old)
    {
        const QDeadlineTimer deadline(5s);
        while (!deadline.hasExpired()) {
            const std::optional<AXElementRef> focused = access.focusedElement();
            if (focused && !focused->isSameElement(old)
                && access.stringAttribute(AXAttribute::role, *focused) == QLatin1String("AXTextField"))
                return focused;
            QThread::msleep(20);
        }
        return std::nullopt;
    }

    void readsAndFindsTheFieldAgain(TextTarget& target, const AXElementRef& field, qint64 caret)
    {
        const AXCaptureTarget captured(field, browserId, AXCaptureTarget::resolverBudget, std::nullopt, access);
        EXPECT_EQ(captured.textSourceKind(), AXCaptureTarget::TextSourceKind::direct);
        EXPECT_EQ(captured.prePasteValue(), fieldText);
        EXPECT_EQ(captured.prePasteSelectionLength(), 0);
        EXPECT_EQ(captured.prePasteSelectionValueRange(), std::nullopt);
        const AXCaptureTarget bounded = captured.withDeadline(AXCaptureTarget::resolverBudget);
        EXPECT_EQ(bounded.currentText(), fieldText);
        EXPECT_EQ(bounded.caretOffset(fieldText), caret);

        ASSERT_TRUE(captured.logicalFieldFingerprint());
        EXPECT_EQ(captured.logicalFieldFingerprint()->role(), QStringLiteral("AXTextField"));
        EXPECT_GT(captured.logicalFieldFingerprint()->frame().size.width, 0);
        const qint32 pid = field.pid;
        EXPECT_EQ(captured.focusOwnership(browserId, pid, browserId), AXCaptureFocusOwnership::confirmed);

        ASSERT_EQ(::kill(pid_t(pid), SIGUSR2), 0);
        ASSERT_TRUE(QCoro::waitFor(target.nextReport(QStringLiteral("replaced"), 5s)));
        const std::optional<AXElementRef> replacement = waitForFieldOtherThan(field);
        ASSERT_TRUE(replacement) << "the new field never took the focus";

        EXPECT_EQ(captured.focusOwnership(browserId, pid, browserId), AXCaptureFocusOwnership::confirmed);
        std::optional<AXCaptureTarget::RefreshFailureReason> reason;
        const std::optional<AXCaptureTarget> refreshed = captured.refreshed(
            [&reason](AXCaptureTarget::RefreshFailureReason r) { reason = r; });
        ASSERT_TRUE(refreshed) << (reason ? AXCaptureTarget::rawValue(*reason).toStdString() : std::string());
        EXPECT_TRUE(refreshed->elementRef().isSameElement(*replacement));
        EXPECT_EQ(refreshed->prePasteValue(), fieldText);
        EXPECT_EQ(refreshed->currentText(), fieldText);
        EXPECT_EQ(refreshed->caretOffset(fieldText), caret);
        // Outside the browser families a replaced field is another field.
        const AXCaptureTarget plain(field, QStringLiteral("org.gnome.TextEditor"), AXCaptureTarget::resolverBudget,
                                    std::nullopt, access);
        EXPECT_EQ(plain.focusOwnership(std::nullopt, pid, std::nullopt), AXCaptureFocusOwnership::changed);
    }

    Bus::AtspiAccessibilityBus bus;
    AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXElementCore core{bus, lanes, [] { return true; }};
    AXImmediateElementAccess access{AXCallSite{&bus, AXTimeouts::messaging}, core, lanes};
};

TEST_F(AXCaptureTargetDesktopTest, gtkFieldIsReadAndFoundAgainAfterItsElementIsReplaced)
{
    TextTarget target;
    const AXElementRef field = startTarget(
        target, QStringLiteral(VORELA_GTK_TEXT_TARGET),
        {QStringLiteral("--text"), fieldText, QStringLiteral("--caret"), QStringLiteral("4")},
        QProcessEnvironment::systemEnvironment());
    ASSERT_FALSE(field.element.isNull());
    // Four code points: the emoji is two UTF-16 units.
    readsAndFindsTheFieldAgain(target, field, 5);
}

TEST_F(AXCaptureTargetDesktopTest, qtFieldIsReadAndFoundAgainAfterItsElementIsReplaced)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    TextTarget target;
    const AXElementRef field = startTarget(target, QStringLiteral(VORELA_QT_TEXT_TARGET),
                                           {QStringLiteral("--text"), fieldText}, environment);
    ASSERT_FALSE(field.element.isNull());
    // A new line edit puts the caret at the end.
    readsAndFindsTheFieldAgain(target, field, fieldText.size());
}

} // namespace
} // namespace AccessibilityKit
