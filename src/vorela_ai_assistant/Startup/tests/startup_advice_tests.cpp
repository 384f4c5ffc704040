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
const QString kdeLine = QStringLiteral("System Settings > Accessibility");
const QString busLine = QStringLiteral(
    "busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
const QString onboardingWay = QStringLiteral("Allow Access in onboarding's permissions step");
const QString trayWay = QStringLiteral("the tray's \"Grant Accessibility Access…\"");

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
        {"onboarding unfinished", {true, false, true}, "", {QStringLiteral("Onboarding is not finished")}, {}},
        // Vorela's own window first, then the one way by hand of this desktop.
        {"accessibility off on GNOME", {true, true, false}, "ubuntu:GNOME", {trayWay, gnomeLine}, {kdeLine, busLine}},
        {"accessibility off on KDE", {true, true, false}, "KDE", {trayWay, kdeLine}, {gnomeLine, busLine}},
        {"accessibility off in a bare X session", {true, true, false}, "", {trayWay, busLine}, {gnomeLine, kdeLine}},
        {"both missing",
         {false, false, false},
         "",
         {QStringLiteral("no one is signed in"), onboardingWay, busLine},
         {trayWay}},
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
        // One paragraph per missing thing, each a single line.
        EXPECT_EQ(advice.size(), int(!c.facts.signedIn || !c.facts.onboarded) + int(!c.facts.accessibilityOn));
        for (const QString& paragraph : advice)
            EXPECT_FALSE(paragraph.contains(QLatin1Char('\n'))) << paragraph.toStdString();
    }
}

// The sign-in advice names the keys that work in this session, or the commands where no key does.
TEST(StartupAdvice, TheSignInAdviceNamesTheKeysOfThisSessionOrTheCommandsToBind)
{
    struct Case
    {
        const char* session;
        const char* dictationKeys;
        const char* readAloudKeys;
        const char* named;
    };
    const Case cases[] = {
        {"X11", "Right Ctrl", "Left Alt+A",
         "the dictation key (hold Right Ctrl) and the read-aloud shortcut (Left Alt+A)"},
        {"KDE's portal", "Ctrl+Alt+Space", "Ctrl+Alt+A",
         "the dictation key (hold Ctrl+Alt+Space) and the read-aloud shortcut (Ctrl+Alt+A)"},
        {"KDE, reading given other keys there", "Ctrl+Alt+Space", "Meta+R",
         "the dictation key (hold Ctrl+Alt+Space) and the read-aloud shortcut (Meta+R)"},
        {"sway or GNOME: no global shortcuts", "", "",
         "the dictation command (vorela --action dictate-toggle) and the read-aloud command (vorela --action read)"},
    };
    for (const Case& c : cases) {
        for (const bool signedIn : {false, true}) {
            ReadinessFacts facts{signedIn, false, true, QString::fromUtf8(c.dictationKeys),
                                 QString::fromUtf8(c.readAloudKeys)};
            const QStringList advice = readinessAdvice(facts, {});
            ASSERT_EQ(advice.size(), 1) << c.session;
            // Signed in, onboarding resumed: its practices take them, so they are not said to do nothing.
            const QString named = QString::fromUtf8(c.named);
            const QString said = signedIn ? QString(QStringLiteral("its practices take ") + named + QLatin1Char('.'))
                                          : QString(named + QStringLiteral(" do nothing"));
            EXPECT_TRUE(advice[0].contains(said)) << c.session << ": " << advice[0].toStdString();
            EXPECT_EQ(advice[0].contains(QStringLiteral("do nothing")), !signedIn) << c.session;
        }
    }
}

// Only a Wayland desktop without the global shortcuts portal leaves the shortcuts silent: there the
// commands to bind take their place, with where the desktop binds them.
TEST(StartupAdvice, AWaylandDesktopWithoutGlobalShortcutsIsToldTheCommandsToBind)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> variables;
        bool portal;
        const char* where; // null: no advice
    };
    const std::vector<Case> cases{
        {"GNOME on Wayland",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
         false,
         "Settings > Keyboard > Keyboard Shortcuts > Custom Shortcuts"},
        {"another Wayland desktop", {{"XDG_SESSION_TYPE", "wayland"}}, false, "the desktop's keyboard settings"},
        {"sway", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "sway"}}, false, "bindsym Ctrl+Alt+a exec"},
        {"KDE on Wayland with the portal",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
         true,
         nullptr},
        {"X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto advice = waylandSessionAdvice(environmentWith(c.variables), c.portal);
        ASSERT_EQ(advice.has_value(), c.where != nullptr);
        if (!advice)
            continue;
        EXPECT_TRUE(advice->contains(QLatin1String(c.where))) << advice->toStdString();
        for (const char* action : {"vorela --action read ", "vorela --action screenshot ",
                                   "vorela --action dictate-toggle ", "vorela --action pause-toggle "})
            EXPECT_TRUE(advice->contains(QLatin1String(action))) << action;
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
        e.keysOf = [this](ShortcutFeature feature) {
            return feature == ShortcutFeature::holdToDictate ? dictationKeys : readAloudKeys;
        };
        e.hasGlobalShortcutsPortal = [this]() -> QCoro::Task<bool> {
            ++portalAsked;
            co_return globalShortcutsPortal;
        };
        e.process = std::move(process);
        e.say = [this](const QString& advice) { said << advice; };
        e.notify = [this](const QString& advice) { notified << advice; };
        e.clock = &clock;
        return e;
    }

    fdn::FakeClock clock;
    bool signedIn = false;
    bool accessibilityOn = false;
    bool globalShortcutsPortal = false;
    QString dictationKeys;
    QString readAloudKeys;
    int portalAsked = 0;
    QStringList said;
    QStringList notified;
};

TEST_F(StartupAdviceIntegrationTest, SaysTheWaylandNoticeAtOnceAndTheRestOnceAfterTheStartSettled)
{
    StartupAdviceIntegration integration(environment(environmentWith({{"WAYLAND_DISPLAY", "w"}})));
    integration.onInit();
    fdn::testing::runUntilIdle();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QLatin1String("vorela --action read")));
    // The user binds the commands on the desktop: the desktop's notifications tell them too.
    EXPECT_EQ(notified, QStringList{said[0]});

    fdn::testing::runTask(integration.onDelayedInit());
    fdn::testing::runUntilIdle();
    clock.advance(std::chrono::seconds(4));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(said.size(), 1) << "the kept session may still be restoring";
    clock.advance(std::chrono::seconds(1));
    fdn::testing::runUntilIdle();
    ASSERT_EQ(said.size(), 3);
    EXPECT_TRUE(said[1].contains(QLatin1String("no one is signed in")));
    EXPECT_TRUE(said[1].contains(QLatin1String("the dictation command (vorela --action dictate-toggle)")));
    EXPECT_TRUE(said[2].contains(busLine));

    clock.advance(std::chrono::minutes(5));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(said.size(), 3) << "said once";
    EXPECT_EQ(notified.size(), 1) << "only the Wayland advice is a notification";
}

// Where the portal gives global shortcuts (KDE) nothing is said of Wayland; an X11 session never
// asks the portal.
TEST_F(StartupAdviceIntegrationTest, AWaylandDesktopWithGlobalShortcutsAndAnX11SessionHearNothingOfWayland)
{
    signedIn = true;
    accessibilityOn = true;
    globalShortcutsPortal = true;
    {
        StartupAdviceIntegration wayland(environment(environmentWith({{"WAYLAND_DISPLAY", "w"}})));
        wayland.onInit();
        fdn::testing::runUntilIdle();
        EXPECT_EQ(portalAsked, 1);
    }
    StartupAdviceIntegration x11(environment(environmentWith({{"DISPLAY", ":1"}})));
    x11.onInit();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(portalAsked, 1);
    EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
    EXPECT_TRUE(notified.isEmpty());
}

TEST_F(StartupAdviceIntegrationTest, TheSignInAdviceNamesTheKeysTheSessionGives)
{
    accessibilityOn = true;
    dictationKeys = QStringLiteral("Right Ctrl");
    readAloudKeys = QStringLiteral("Left Alt+A");
    StartupAdviceIntegration integration(environment(environmentWith({{"DISPLAY", ":1"}})));
    integration.onInit();
    fdn::testing::runTask(integration.onDelayedInit());
    fdn::testing::runUntilIdle();
    clock.advance(std::chrono::seconds(5));
    fdn::testing::runUntilIdle();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QLatin1String("the dictation key (hold Right Ctrl) and the read-aloud shortcut "
                                               "(Left Alt+A) do nothing")))
        << said[0].toStdString();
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
