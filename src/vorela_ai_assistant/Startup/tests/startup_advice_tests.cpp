#include "Startup/startup_advice.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

QProcessEnvironment environmentWith(const std::vector<std::pair<const char*, const char*>>& variables)
{
    QProcessEnvironment environment;
    for (const auto& [name, value] : variables)
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return environment;
}

const QString gnomeLine = QStringLiteral("gsettings set org.gnome.desktop.interface toolkit-accessibility true");
const QString kdeLine = QStringLiteral("KDE: System Settings > Accessibility");
const QString busLine = QStringLiteral(
    "busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");

TEST(StartupAdvice, SaysWhatIsMissingAndHowToSwitchAccessibilityOnForTheDesktopInUse)
{
    struct Case
    {
        const char* name;
        ReadinessFacts facts;
        const char* desktop;
        QStringList expected; // a part of each paragraph, in order
        QStringList absent;
    };
    const ReadinessFacts ready{true, true, true};
    const std::vector<Case> cases{
        {"everything ready", ready, "GNOME", {}, {}},
        {"signed out", {false, true, true}, "GNOME", {QStringLiteral("no one is signed in")}, {gnomeLine}},
        {"onboarding unfinished", {true, false, true}, "", {QStringLiteral("onboarding is not finished")}, {}},
        // GNOME's way first, then the others'; the D-Bus way always.
        {"accessibility off on GNOME", {true, true, false}, "ubuntu:GNOME", {gnomeLine, kdeLine, busLine}, {}},
        {"accessibility off on KDE", {true, true, false}, "KDE", {kdeLine, gnomeLine, busLine}, {}},
        {"accessibility off in a bare X session",
         {true, true, false},
         "",
         {QStringLiteral("at-spi-bus-launcher"), busLine, QStringLiteral("gdbus call --session --dest org.a11y.Bus")},
         {gnomeLine, kdeLine}},
        {"both missing", {false, false, false}, "", {QStringLiteral("no one is signed in"), busLine}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList advice = readinessAdvice(c.facts, environmentWith({{"XDG_CURRENT_DESKTOP", c.desktop}}));
        const QString all = advice.join(QLatin1Char('\n'));
        qsizetype at = 0;
        for (const QString& part : c.expected) {
            const qsizetype found = all.indexOf(part, at);
            EXPECT_GE(found, at) << part.toStdString() << " in:\n" << all.toStdString();
            at = std::max(at, found + 1);
        }
        for (const QString& part : c.absent)
            EXPECT_FALSE(all.contains(part)) << part.toStdString();
        EXPECT_EQ(advice.isEmpty(), c.expected.isEmpty());
        // One paragraph per missing thing.
        EXPECT_EQ(advice.size(), int(!c.facts.signedIn || !c.facts.onboarded) + int(!c.facts.accessibilityOn));
    }
}

TEST(StartupAdvice, AWaylandSessionOnItsXDisplayIsToldOnlyX11ApplicationsAreReached)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> variables;
        bool advised;
    };
    const std::vector<Case> cases{
        {"Wayland display and X display", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, true},
        {"Wayland session type and X display", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, true},
        {"X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false},
        {"no X display", {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto advice = waylandSessionAdvice(environmentWith(c.variables));
        ASSERT_EQ(advice.has_value(), c.advised);
        if (advice) {
            EXPECT_TRUE(advice->contains(QLatin1String("only in X11 applications"))) << advice->toStdString();
        }
    }
}

class StartupAdviceIntegrationTest : public ::testing::Test
{
protected:
    void TearDown() override { fdn::testing::runUntilIdle(); }

    StartupAdviceEnvironment environment(QProcessEnvironment process)
    {
        StartupAdviceEnvironment e;
        e.isSignedIn = [this] { return signedIn; };
        e.isOnboarded = [] { return true; };
        e.isAccessibilityOn = [this] { return accessibilityOn; };
        e.process = std::move(process);
        e.say = [this](const QString& advice) { said << advice; };
        e.clock = &clock;
        return e;
    }

    fdn::FakeClock clock;
    bool signedIn = false;
    bool accessibilityOn = false;
    QStringList said;
};

TEST_F(StartupAdviceIntegrationTest, SaysTheWaylandNoticeAtOnceAndTheRestOnceAfterTheStartSettled)
{
    StartupAdviceIntegration integration(environment(environmentWith({{"WAYLAND_DISPLAY", "w"}, {"DISPLAY", ":1"}})));
    integration.onInit();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QLatin1String("Wayland")));

    fdn::testing::runTask(integration.onDelayedInit());
    fdn::testing::runUntilIdle();
    clock.advance(std::chrono::seconds(4));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(said.size(), 1) << "the kept session may still be restoring";
    clock.advance(std::chrono::seconds(1));
    fdn::testing::runUntilIdle();
    ASSERT_EQ(said.size(), 3);
    EXPECT_TRUE(said[1].contains(QLatin1String("no one is signed in")));
    EXPECT_TRUE(said[2].contains(busLine));

    clock.advance(std::chrono::minutes(5));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(said.size(), 3) << "said once";
}

TEST_F(StartupAdviceIntegrationTest, SaysNothingWhenTheSessionAndAccessibilityAnswerWhileStarting)
{
    StartupAdviceIntegration integration(environment(environmentWith({{"DISPLAY", ":1"}})));
    integration.onInit();
    fdn::testing::runTask(integration.onDelayedInit());
    fdn::testing::runUntilIdle();
    clock.advance(std::chrono::seconds(2));
    signedIn = true;
    accessibilityOn = true;
    clock.advance(std::chrono::seconds(3));
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
}

TEST_F(StartupAdviceIntegrationTest, TerminationBeforeTheStartSettledSaysNothing)
{
    StartupAdviceIntegration integration(environment(environmentWith({{"DISPLAY", ":1"}})));
    fdn::testing::runTask(integration.onDelayedInit());
    fdn::testing::runUntilIdle();
    integration.willTerminate();
    clock.advance(std::chrono::seconds(10));
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(said.isEmpty());
}

} // namespace
} // namespace vorela
