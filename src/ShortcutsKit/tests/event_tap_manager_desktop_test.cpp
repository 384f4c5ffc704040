// The tap manager over the X11 keyboard layer: keys typed by another client, a window of
// another client logging what reaches it. A registered combination is kept from the window and
// reported; an unregistered one reaches the window and is reported too.

#include "ShortcutsKit/event_tap_manager.h"

#include "Platform/Keyboard/testing/keyboard_test_client.h"

#include "tap_test_support.h"

#include "Foundation/task.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/stream_reading.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ShortcutsKit {
namespace {

namespace Keyboard = Platform::Keyboard;
using namespace std::chrono_literals;
using fdn::testing::eventually;

// X key codes of the server's PC keyboard.
constexpr int xLeftControl = 37;
constexpr int xRightControl = 105;
constexpr int xSpace = 65;
constexpr int xA = 38;
constexpr int kSpace = 49;
constexpr int kA = 0;

// A window of its own process that has the input focus and prints the keys it receives.
class LoggingWindow
{
public:
    LoggingWindow()
    {
        const QString name = QStringLiteral("vorela-taps-%1").arg(QCoreApplication::applicationPid());
        m_process.start(QStringLiteral("xev"),
                        {QStringLiteral("-event"), QStringLiteral("keyboard"), QStringLiteral("-name"), name});
        if (!m_process.waitForStarted(5000))
            return;
        // Only a mapped window takes the focus: one found before it is mapped fails with BadMatch.
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), name, QStringLiteral("windowfocus"), QStringLiteral("--sync")});
        m_ready = search.waitForFinished(10000) && search.exitCode() == 0;
    }
    ~LoggingWindow()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool ready() const { return m_ready; }

    // Key codes of the presses received so far, in order.
    std::vector<int> presses()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        static const QRegularExpression press(
            QStringLiteral("KeyPress event,[^\\n]*\\n[^\\n]*\\n[^\\n]*keycode (\\d+)"));
        std::vector<int> keycodes;
        for (auto it = press.globalMatch(m_output); it.hasNext();)
            keycodes.push_back(it.next().captured(1).toInt());
        return keycodes;
    }

private:
    QProcess m_process;
    QString m_output;
    bool m_ready = false;
};

// Types through XTest from its own process: our own process's synthetic keys are skipped.
using Typist = Keyboard::testing::KeyboardTestClient;

TEST(EventTapManagerDesktopTest, RegisteredCombinationIsSwallowedAndAnUnregisteredOneReachesTheWindow)
{
    if (!fdn::testing::hasXDisplay())
        GTEST_SKIP() << "no X display";
    const std::unique_ptr<Keyboard::KeyboardLayer> keyboard = Keyboard::createX11KeyboardLayer();
    ASSERT_TRUE(EventTapCapability::canCreateEventTap(*keyboard));

    fdn::testing::Collection<InternalEvent> received;
    EventTapManager manager(nullptr, std::make_shared<FlagsChangedTapContext>(nullptr), *keyboard);
    manager.startEventProcessing = [&](fdn::AsyncStream<InternalEvent> stream) {
        received = fdn::testing::collect(std::move(stream));
    };
    manager.startMainTap();
    ASSERT_NE(manager.eventTap(), nullptr);
    manager.startFlagsChangedTap();
    ASSERT_TRUE(manager.hasFlagsChangedTap());
    // Right Control is the fn key: Right Control+Space is the registered combination.
    manager.setConsumedCombinations({ConsumedCombo{kSpace, CarbonModifier::fn}}, {});

    LoggingWindow window;
    ASSERT_TRUE(window.ready());
    Typist typist(Keyboard::testing::typing({{xRightControl, true},
                                             {xSpace, true},
                                             {xSpace, false},
                                             {xRightControl, false},
                                             {xLeftControl, true},
                                             {xSpace, true}}));
    ASSERT_TRUE(typist.ready());
    // Left Control's Space is given back to the window a moment after it came, Control still held
    // as a hand holds it.
    ASSERT_TRUE(eventually([&] {
        const std::vector<int> presses = window.presses();
        return std::count(presses.begin(), presses.end(), xSpace) == 1;
    }));
    Typist rest(Keyboard::testing::typing({{xSpace, false}, {xLeftControl, false}, {xA, true}, {xA, false}}));
    ASSERT_TRUE(rest.ready());

    const auto keyDowns = [&] {
        std::vector<InternalEvent::KeyDown> downs;
        for (const InternalEvent& event : received) {
            if (const auto* down = event.as<InternalEvent::KeyDown>())
                downs.push_back(*down);
        }
        return downs;
    };
    ASSERT_TRUE(eventually([&] { return keyDowns().size() >= 3; }));
    ASSERT_TRUE(eventually([&] {
        const std::vector<int> presses = window.presses();
        return !presses.empty() && presses.back() == xA;
    }));

    // The window never saw Right Control's Space; Left Control's Space and the plain key came.
    const std::vector<int> presses = window.presses();
    EXPECT_EQ(std::count(presses.begin(), presses.end(), xSpace), 1);
    EXPECT_EQ(std::count(presses.begin(), presses.end(), xA), 1);

    // The tap reported all three presses, each once, with its modifiers.
    const std::vector<InternalEvent::KeyDown> downs = keyDowns();
    ASSERT_EQ(downs.size(), 3u) << ::testing::PrintToString(received.values());
    EXPECT_EQ(downs[0].keyCode, kSpace);
    EXPECT_EQ(downs[0].carbonModifiers, CarbonModifier::fn);
    EXPECT_EQ(downs[1].keyCode, kSpace);
    EXPECT_EQ(downs[1].carbonModifiers, CarbonModifier::control);
    EXPECT_EQ(downs[2].keyCode, kA);
    EXPECT_EQ(downs[2].carbonModifiers, 0);
    // Modifier changes came from the session view: Right Control (fn) and Left Control, each
    // down and up. That view runs on a thread of its own, behind the main tap.
    const auto flagsChanges = [&] {
        return std::count_if(received.begin(), received.end(), [](const InternalEvent& event) {
            return event.as<InternalEvent::FlagsChanged>() != nullptr;
        });
    };
    ASSERT_TRUE(manager.waitForFlagsChangedTap(std::chrono::seconds(5))) << "the session view did not catch up";
    EXPECT_TRUE(eventually([&] { return flagsChanges() >= 4; })) << ::testing::PrintToString(received.values());
    EXPECT_EQ(flagsChanges(), 4);

    manager.stopMainTap();
    manager.stopFlagsChangedTap();
    EXPECT_TRUE(eventually([&] { return received.ended(); })) << "stopping ends the stream";
}

} // namespace
} // namespace ShortcutsKit
