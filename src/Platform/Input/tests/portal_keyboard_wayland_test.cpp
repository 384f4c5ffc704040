// Keys into a real GTK 3 entry on a Wayland desktop, read back over the accessibility bus: through
// the desktop portal's remote desktop on KDE, through a virtual keyboard of our own on sway (the
// program runs on both). Typed text arrives once, at the caret, through one session however many
// users of keys there are, and a chord acts as one.
#include "Platform/Input/keyboard_input.h"

#include "Platform/Accessibility/tests/text_target.h"
#include "Platform/Portal/testing/desktop_portal_start.h"

#include "Foundation/testing/log_capture.h"

#include <gtest/gtest.h>

#include <QThread>

namespace Platform::Input {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility::testing;

// The log lines of this program, from its first test on.
std::shared_ptr<fdn::testing::CapturedLogLines> capturedLog()
{
    static const auto captured = [] {
        auto lines = std::make_shared<fdn::testing::CapturedLogLines>();
        fdn::LoggingSystem::bootstrap(
            [lines](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(lines); });
        return lines;
    }();
    return captured;
}

qsizetype sessionsStarted()
{
    const QStringList lines = capturedLog()->lines();
    return lines.filter(QStringLiteral("keyboard session started")).size()
        + lines.filter(QStringLiteral("Virtual keyboard: made")).size();
}

class PortalKeyboardWaylandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capturedLog();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            << "no Wayland desktop: run under scripts/headless-desktop --wayland";
        address = QCoro::waitFor(Bus::AtspiTestClient::busAddress(1s));
        ASSERT_TRUE(address) << "no accessibility bus on the Wayland desktop";
        Portal::testing::startTheDesktopPortal();
    }

    // The entry of a started target, focused by the compositor as it shows.
    std::optional<Bus::AccessibleRef> startFocused(const QStringList& arguments)
    {
        if (!target.start(arguments)
            || !QCoro::waitFor(target.nextReport(QStringLiteral("window "), Bus::startTimeout)))
            return std::nullopt;
        Bus::AtspiTestClient atspi(*address, 1s);
        const auto application = QCoro::waitFor(atspi.waitForApplication(target.processId(), Bus::startTimeout));
        if (!application)
            return std::nullopt;
        return QCoro::waitFor(atspi.waitForFocused(*application, Bus::startTimeout));
    }

    QString waitForText(const Bus::AccessibleRef& field, const QString& expected)
    {
        Bus::AtspiTestClient atspi(*address, 1s);
        QString text;
        for (QElapsedTimer timer; !timer.isValid() || timer.elapsed() < 5000;) {
            if (!timer.isValid())
                timer.start();
            text = QCoro::waitFor(atspi.text(field)).value_or(QString());
            if (text == expected)
                break;
            QThread::msleep(20);
        }
        return text;
    }

    std::optional<QString> address;
    Bus::TextTarget target;
    std::unique_ptr<KeyboardInput> input = makeSessionKeyboardInput();
};

TEST_F(PortalKeyboardWaylandTest, TypedTextArrivesOnceAtTheCaret)
{
    const auto field = startFocused(
        {QStringLiteral("--text"), QStringLiteral("<>"), QStringLiteral("--caret"), QStringLiteral("1")});
    ASSERT_TRUE(field);

    const qsizetype sessionsBefore = sessionsStarted();
    // Two users of keys, as the application has several: one session, made on first use.
    const std::unique_ptr<KeyboardInput> other = makeSessionKeyboardInput();
    EXPECT_EQ(sessionsStarted(), sessionsBefore);
    EXPECT_TRUE(QCoro::waitFor(input->perform({KeyAction::type(QStringLiteral("hel"))})));
    EXPECT_TRUE(QCoro::waitFor(other->perform({KeyAction::type(QStringLiteral("lo"))})));

    EXPECT_EQ(waitForText(*field, QStringLiteral("<hello>")).toStdString(), "<hello>");
    EXPECT_EQ(sessionsStarted(), sessionsBefore + 1);
    // Nothing more arrives late: no repeated or lost keys.
    QThread::msleep(300);
    EXPECT_EQ(waitForText(*field, QStringLiteral("<hello>")).toStdString(), "<hello>");
}

TEST_F(PortalKeyboardWaylandTest, ControlASelectsAllAndTheTextReplacesIt)
{
    const auto field = startFocused({QStringLiteral("--text"), QStringLiteral("old words")});
    ASSERT_TRUE(field);

    EXPECT_TRUE(QCoro::waitFor(input->perform({KeyAction::key(Keysyms::controlLeft, true), KeyAction::key(0x61, true),
                                               KeyAction::key(0x61, false), KeyAction::key(Keysyms::controlLeft, false),
                                               KeyAction::type(QStringLiteral("Hi! 5\u20ac"))})));

    // Control came up before the text: it arrived as text. The euro sign is off the key map: sent as a symbol, which
    // the desktop finds a key for (the portal), or bound to a spare key of our own map for its press (sway).
    EXPECT_EQ(waitForText(*field, QStringLiteral("Hi! 5\u20ac")).toStdString(), "Hi! 5\u20ac");
}

} // namespace
} // namespace Platform::Input
