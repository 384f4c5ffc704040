// The write of an accepted suggestion on GNOME's own compositor without its Shell, which lends
// other programs neither a keyboard nor the clipboard: a selection in a GTK3 text view, with the
// writers the application makes for its session, is written over the accessibility bus after the
// paste and the typed keys reach nothing, verified and read back.
#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"

#include "AccessibilityKit/ax_writer.h"
#include "AccessibilityKit/tests/ax_desktop_write_fixture.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/text_target.h"
#include "Platform/Clipboard/session_clipboard.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/Input/tests/mutter_keys.h"
#include "live_target_services.h"

#include <gtest/gtest.h>

namespace vorela::grammar_polish {
namespace {

using namespace std::chrono_literals;
using namespace AccessibilityKit;
namespace Bus = Platform::Accessibility;

class GrammarPolishTargetGnomeTest : public AccessibilityKit::testing::DesktopCompositionTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QStringLiteral("GNOME")
            || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            GTEST_FAIL() << "needs scripts/headless-desktop --gnome";
        address = QCoro::waitFor(Bus::testing::AtspiTestClient::busAddress(desktopCallTimeout));
        ASSERT_TRUE(address);
        ASSERT_TRUE(Bus::testing::setAccessibilityEnabled(true));
        // Mutter gives a new window the focus only after some input from the user.
        ASSERT_TRUE(keys.start()) << "mutter's remote desktop gave no keys";
    }

    void TearDown() override
    {
        if (composition)
            composition->stop();
    }

    // The GTK view holding `text` with [from, to) selected, in front for the kit, and the writers
    // of this session: its clipboard and its keyboard, as the application makes them.
    void start(const QString& text, int from, int to)
    {
        ASSERT_TRUE(target.start({QStringLiteral("--view"), QStringLiteral("1"), QStringLiteral("--text"), text,
                                  QStringLiteral("--caret"), QString::number(from), QStringLiteral("--select-to"),
                                  QString::number(to)}));
        pid = qint32(target.processId());
        Bus::testing::AtspiTestClient atspi(*address, 2s);
        ASSERT_TRUE(QCoro::waitFor(atspi.waitForApplication(pid, Bus::testing::startTimeout)));
        const std::shared_ptr<Platform::Input::KeyboardInput> keyboard = Platform::Input::makeSessionKeyboardInput();
        frontmost->setFrontmostApplication(AXFrontmostApplication{pid, QStringLiteral("org.example.Editor")});
        composition = composeWith(desktopTextWriterFactory(*bus, access.immediate(), frontmostApplication(),
                                                           Platform::Clipboard::makeSessionClipboard(), keyboard),
                                  AccessibilityKit::testing::pendingTreeSessions());
        composition->start();
        testing::useLiveServices(
            services, keystrokes,
            {access.immediate(), frontmost, composition, pid, QStringLiteral("org.example.Editor")}, keyboard);
    }

    Platform::Input::testing::MutterKeys keys;
    Bus::testing::TextTarget target;
    qint32 pid = 0;
    std::shared_ptr<AXKeystrokeWriter> keystrokes;
    GrammarPolishTargetServices services;
};

TEST_F(GrammarPolishTargetGnomeTest, aSelectionIsWrittenOverTheAccessibilityBusWhereNoPasteOrKeyReachesIt)
{
    const QString original = QStringLiteral("Their is a mistak here.");
    ASSERT_NO_FATAL_FAILURE(start(original, 0, int(original.size())));
    std::optional<GrammarPolishTarget> resolved;
    ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] {
        resolved = GrammarPolishSelectionTarget::currentTarget(services, true);
        return resolved && resolved->selectedRange == GrammarPolishUTF16Range{0, original.size()};
        },
        20s));

    const QString fixed = QStringLiteral("There is a mistake here.");
    const GrammarPolishReplaceOutcome outcome = fdn::testing::runTask(
        GrammarPolishWriteBack::replace(services, *resolved, fixed, GrammarPolishReplacementSource::selection,
                                        GrammarPolishWriteTraceContext{QStringLiteral("t"), QStringLiteral("test")}, {},
                                        GrammarPolishWriteBack::livePreflightClient(services)),
        fdn::testing::Guard{30000ms, true});
    EXPECT_EQ(outcome.path, GrammarPolishReplacePath::accessibility);
    EXPECT_FALSE(outcome.unwritable);
    std::optional<QString> text;
    const AXElementRef field = resolved->element;
    EXPECT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] { return (text = services.access->stringValue(AXAttribute::value, field)) == fixed; }, 10s))
        << text.value_or(QString()).toStdString();
}

} // namespace
} // namespace vorela::grammar_polish
