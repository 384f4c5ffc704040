// The PRIMARY selection read from a real GTK3 window that selected text: the text comes with
// its owner told (process, window class), only when the owner is wanted, and the clipboard
// stays as it was.
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Clipboard/x11_primary_selection.h"

#include "Platform/Accessibility/tests/text_target.h"

#include "Foundation/testing/desktop.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace Platform::Clipboard {
namespace {

using namespace std::chrono_literals;
using Accessibility::testing::TextTarget;

class X11PrimarySelectionDesktopTest : public Accessibility::testing::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(fdn::testing::eventually([this] { return primary.isConnected() && clipboard.isConnected(); }));
    }
    std::optional<SelectionText> read(PrimarySelection::OwnerFilter wanted)
    {
        return QCoro::waitFor(primary.read(std::move(wanted)));
    }

    X11PrimarySelection primary;
    X11Clipboard clipboard;
};

TEST_F(X11PrimarySelectionDesktopTest, readsTheSelectionOfAGtkWindowAndTellsItsOwner)
{
    TextTarget target;
    ASSERT_TRUE(
        startFocused(target,
                     {QStringLiteral("--text"), QStringLiteral("Hello desktop wörld"), QStringLiteral("--caret"),
                      QStringLiteral("6"), QStringLiteral("--select-to"), QStringLiteral("19")}));
    const qint64 clipboardCount = clipboard.changeCount();
    std::optional<SelectionText> found;
    // The field claims the selection once it is shown.
    ASSERT_TRUE(fdn::testing::eventually([&] {
        found = read([](const SelectionOwner&) { return true; });
        return found && found->text == QStringLiteral("desktop wörld");
    })) << (found && found->text ? found->text->toStdString() : "(no text)");
    EXPECT_EQ(found->owner.processId, qint32(target.processId()));
    EXPECT_EQ(found->owner.windowInstance, QStringLiteral("vorela_gtk_text_target"));
    EXPECT_NE(found->owner.window, 0u);

    // An owner that is not wanted gives no text, but is still told.
    int asked = 0;
    const std::optional<SelectionText> refused = read([&asked](const SelectionOwner&) {
        ++asked;
        return false;
    });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, std::nullopt);
    EXPECT_EQ(refused->owner, found->owner);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(clipboard.changeCount(), clipboardCount) << "the clipboard is never touched";
}

// The owner window names no process or class and belongs to another X client than the active
// window: the server still tells the process, so the read can be matched to the application.
TEST_F(X11PrimarySelectionDesktopTest, tellsTheProcessOfABareOwnerWindowOfASecondConnection)
{
    QProcess owner;
    owner.start(QStringLiteral(VORELA_PRIMARY_TEST_OWNER), {QStringLiteral("from a second connection")});
    ASSERT_TRUE(owner.waitForReadyRead(5000));
    ASSERT_TRUE(owner.readAll().startsWith("ready"));
    std::optional<SelectionText> found;
    ASSERT_TRUE(fdn::testing::eventually([&] {
        found = read([](const SelectionOwner&) { return true; });
        return found && found->text == QStringLiteral("from a second connection");
    }));
    EXPECT_EQ(found->owner.processId, qint32(owner.processId()));
    EXPECT_TRUE(found->owner.windowInstance.isEmpty()) << "the bare window names no class";
    EXPECT_FALSE(found->owner.ownedByActiveClient);
    owner.kill();
    owner.waitForFinished(2000);
}

} // namespace
} // namespace Platform::Clipboard
