// Onboarding's practices on a desktop that gives applications no global shortcuts (sway, GNOME),
// where each practice asks for the `vorela --action` command bound in place of its shortcut: a
// signed-in user who closed Vorela at the permissions step comes back, walks on as a screen reader
// walks (each screen's button pressed over the accessibility bus), dictates into the practice chat
// by `dictate-toggle` around their speech, and asks the read-aloud practice with `read`.
#pragma once

#include "dictation_desktop.h"
#include "onboarding_walk.h"

#include "Platform/Accessibility/tests/accessibility_walk.h"

#include "Foundation/bundle.h"
#include "Foundation/user_defaults.h"

#include "Foundation/testing/desktop.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

namespace vorela::e2e {

using namespace std::chrono_literals;

// The running program's onboarding screens as a screen reader finds and presses them: what shows
// only (a hidden item may stay on the bus).
class OnboardingScreens
{
public:
    using Node = Platform::Accessibility::testing::AccessibleNode;

    bool attach(qint64 pid) { return m_host.attach(pid, 30s); }

    // The showing node of that role and name, once there within `timeout`.
    std::optional<Node> find(const QString& roleName, const QString& name, std::chrono::milliseconds timeout)
    {
        std::optional<Node> found;
        m_host.walk(
            [&](const Platform::Accessibility::testing::AccessibleNodes& nodes) {
            for (const Node& node : nodes) {
                if (node.roleName == roleName && node.name == name && showing(node))
                    found = node;
            }
            return found.has_value();
            },
            timeout);
        return found;
    }

    ::testing::AssertionResult shows(const QString& roleName, const QString& name, std::chrono::milliseconds timeout)
    {
        if (find(roleName, name, timeout))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "no " << roleName.toStdString() << " \"" << name.toStdString() << "\" shows; found:\n"
            << tree();
    }
    ::testing::AssertionResult showsHeading(const QString& heading)
    {
        return shows(QStringLiteral("heading"), heading, 30s);
    }

    // Presses the push button `button` until `heading` shows: a button the screen does not open
    // yet takes the press and does nothing.
    ::testing::AssertionResult pressUntil(const QString& button, const QString& heading)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < 30000) {
            if (const std::optional<Node> node = find(QStringLiteral("push button"), button, 5s))
                m_host.press(*node);
            if (find(QStringLiteral("heading"), heading, 1s))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
            << heading.toStdString() << " never came after pressing " << button.toStdString() << "; found:\n"
            << tree();
    }

    // Presses the push button `button` once it shows.
    ::testing::AssertionResult press(const QString& button)
    {
        const std::optional<Node> node = find(QStringLiteral("push button"), button, 20s);
        if (!node)
            return ::testing::AssertionFailure() << "no button \"" << button.toStdString() << "\"; found:\n" << tree();
        if (!m_host.press(*node))
            return ::testing::AssertionFailure() << button.toStdString() << ": " << m_host.error().toStdString();
        return ::testing::AssertionSuccess();
    }

    // What follows `prefix` in the first text shown that begins with it.
    std::optional<QString> textAfter(const QString& prefix)
    {
        for (const Node& node : m_host.walk([](const auto&) { return true; }, 1s)) {
            if (node.name.startsWith(prefix) && showing(node))
                return node.name.mid(prefix.size());
        }
        return std::nullopt;
    }

private:
    static bool showing(const Node& node)
    {
        constexpr uint showingState = 25;
        return !node.states.isEmpty() && (node.states.value(0) & (1u << showingState)) != 0;
    }
    std::string tree()
    {
        return Platform::Accessibility::testing::describe(m_host.walk([](const auto&) { return true; }, 1s));
    }

    Platform::Accessibility::testing::AccessibilityHost m_host;
};

// The user of `SignedInUser` back in an onboarding they left at its permissions step, with both
// uses chosen and the steps before it done, in `vorela` started in `environment`. Their walk from
// the greeting on: the permissions, the microphone test (the phrase at `phrase` said into
// `microphone`), the dictation shortcut, whose step says which command to bind, then the dictation
// demo's chat, where `dictate-toggle` starts the practice's dictation and ends it around the phrase
// and the transcript `expected` shows in the practice's field; on through the read-aloud steps to
// its practice, where `read` with nothing selected there is answered by the practice itself. `run`
// runs a command as the desktop's key binding does. No command is refused.
inline void walkThePracticesByTheirCommands(Application& vorela, const QProcessEnvironment& environment,
                                            const std::function<bool(const QString&)>& run,
                                            SpeechMicrophone& microphone, const QString& phrase,
                                            const QString& expected)
{
    fdn::UserDefaults& standard = *fdn::UserDefaults::suite(fdn::Bundle::identifier());
    standard.remove(QStringLiteral("didFinishWithOnboarding"));
    ASSERT_NO_FATAL_FAILURE(storeOnboardingProgress(
        QStringLiteral("permissions"),
        {"welcome", "authentication", "intro", "cross_applications", "survey", "language_selection"},
        {QStringLiteral("dictate"), QStringLiteral("listen")}));
    ASSERT_TRUE(vorela.start(environment));
    OnboardingScreens screens;
    ASSERT_TRUE(screens.attach(vorela.processId())) << vorela.output().toStdString();
    const auto speak = [&] {
        EXPECT_TRUE(microphone.startSpeaking(phrase));
        EXPECT_TRUE(microphone.waitUntilSpoken(20s));
    };

    ASSERT_TRUE(screens.shows(QStringLiteral("heading"), QStringLiteral("Let\u2019s pick up where you left off"), 60s));
    ASSERT_TRUE(screens.press(QStringLiteral("Continue")));
    ASSERT_TRUE(screens.showsHeading(QStringLiteral("Enable permissions to use Vorela")));
    ASSERT_TRUE(screens.pressUntil(QStringLiteral("Next"), QStringLiteral("Test your microphone")));
    speak();
    ASSERT_TRUE(screens.pressUntil(QStringLiteral("Next"), QStringLiteral("Hold the dictation shortcut to try it")));
    ASSERT_TRUE(screens.pressUntil(QStringLiteral("Continue"), QStringLiteral("Now try it for real")));
    ASSERT_TRUE(screens.pressUntil(QStringLiteral("Next"), QStringLiteral("Reply to a chat message")));
    ASSERT_TRUE(screens.press(QStringLiteral("Click here to reply")));
    settle(500ms);

    ASSERT_TRUE(run(QStringLiteral("dictate-toggle")));
    settle(400ms);
    speak();
    settle(300ms);
    ASSERT_TRUE(run(QStringLiteral("dictate-toggle")));
    const QString field = QStringLiteral("Message field: ");
    std::optional<QString> shown;
    EXPECT_TRUE(fdn::testing::eventually([&] { return (shown = screens.textAfter(field)) == expected; }, 20s))
        << "the practice chat shows \"" << shown.value_or(QStringLiteral("nothing")).toStdString() << "\"";

    ASSERT_TRUE(screens.pressUntil(QStringLiteral("Skip"), QStringLiteral("Write an e-mail")));
    ASSERT_TRUE(screens.pressUntil(QStringLiteral("Skip"), QStringLiteral("Speaking is 4x faster than typing")));
    ASSERT_TRUE(screens.pressUntil(QStringLiteral("Next"), QStringLiteral("Hold the read-aloud shortcut to try it")));
    ASSERT_TRUE(screens.pressUntil(QStringLiteral("Continue"), QStringLiteral("Choose a voice")));
    ASSERT_TRUE(screens.pressUntil(QStringLiteral("Next"), QStringLiteral("Pick your reading speed")));
    ASSERT_TRUE(screens.pressUntil(QStringLiteral("Next"), QStringLiteral("Hear it read aloud")));
    settle(1s);
    // No pointer can select the passage here; the practice asks for a selection when its shortcut
    // comes without one.
    ASSERT_TRUE(run(QStringLiteral("read")));
    EXPECT_TRUE(screens.shows(QStringLiteral("push button"), QStringLiteral("Please select some text to listen"), 3s));
    EXPECT_FALSE(vorela.ownLogs().contains("ignored: not signed in or set up")) << "a command was refused";
}

} // namespace vorela::e2e
