#include "Platform/Workspace/linux_workspace_applications.h"

#include "Foundation/testing/run.h"
#include "Platform/Workspace/fake_workspace_system_reader.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using Platform::ActiveWindowFacts;
using Platform::RunningApplication;
using Platform::WorkspaceApplicationNotification;

TEST(ApplicationIdFromControlGroups, readsTheIdOfTheUnitTheDesktopStartedTheApplicationIn)
{
    const std::pair<QByteArray, std::optional<QString>> cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.TextEditor-4711.scope\n",
         QStringLiteral("org.gnome.TextEditor")},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-org.gnome.Epiphany-12345.scope\n",
         QStringLiteral("org.gnome.Epiphany")},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-firefox-99.scope\n",
         QStringLiteral("firefox")},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-kde-org.kde.kate-3c2a.scope\n",
         QStringLiteral("org.kde.kate")},
        // An id's own dashes are escaped in the unit name.
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-google\\x2dchrome-88.scope\n",
         QStringLiteral("google-chrome")},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Nautilus@5.service\n",
         QStringLiteral("org.gnome.Nautilus")},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-code.service\n", QStringLiteral("code")},
        // A process in a group below its unit.
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Terminal-7.scope/tab-2\n",
         QStringLiteral("org.gnome.Terminal")},
        // cgroup v1: the systemd hierarchy.
        {"12:cpu:/\n1:name=systemd:/user.slice/user-1000.slice/user@1000.service/app-gnome-gedit-5.scope\n",
         QStringLiteral("gedit")},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app.slice\n", std::nullopt},
        {"0::/\n", std::nullopt},
        {"0::/app-.scope\n", std::nullopt},
        {"", std::nullopt},
        {"garbage without colons", std::nullopt},
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(Platform::applicationIdFromControlGroups(text), id) << text.constData();
}

TEST(ApplicationIdOf, prefersTheGtkIdThenTheUnitThenTheWindowClass)
{
    const QByteArray unit = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-gedit-5.scope\n";
    const QString gtk = QStringLiteral("org.gnome.gedit");
    const QString windowClass = QStringLiteral("Gedit");
    EXPECT_EQ(Platform::applicationIdOf({1, gtk, windowClass}, unit), gtk);
    EXPECT_EQ(Platform::applicationIdOf({1, {}, windowClass}, unit), QStringLiteral("gedit"));
    EXPECT_EQ(Platform::applicationIdOf({1, {}, windowClass}, "0::/\n"), windowClass);
    EXPECT_EQ(Platform::applicationIdOf({1, {}, {}}, "0::/\n"), std::nullopt);
}

TEST(BusNameProcesses, answersTheProcessWhenItsLastConnectionGoes)
{
    Platform::BusNameProcesses names(3);
    names.remember(QStringLiteral(":1.1"), 10);
    names.remember(QStringLiteral(":1.2"), 10);
    names.remember(QStringLiteral(":1.3"), 20);
    names.remember(QStringLiteral(":1.4"), 30);
    EXPECT_EQ(names.size(), 3) << "a full table remembers no new name";

    EXPECT_EQ(names.forget(QStringLiteral(":1.1")), std::nullopt) << "process 10 still has :1.2";
    EXPECT_EQ(names.forget(QStringLiteral(":1.2")), 10);
    EXPECT_EQ(names.forget(QStringLiteral(":1.2")), std::nullopt) << "forgotten already";
    EXPECT_EQ(names.forget(QStringLiteral(":1.4")), std::nullopt) << "never remembered";
    EXPECT_EQ(names.forget(QStringLiteral(":1.3")), 20);
}

class LinuxWorkspaceApplicationsTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    struct Notice
    {
        WorkspaceApplicationNotification kind;
        std::optional<RunningApplication> application;
        bool operator==(const Notice&) const = default;
        friend void PrintTo(const Notice& notice, std::ostream* out)
        {
            *out << (notice.kind == WorkspaceApplicationNotification::didActivateApplication ? "activated"
                                                                                             : "terminated");
            if (notice.application)
                *out << "(" << notice.application->processIdentifier << ", "
                     << notice.application->applicationId.value_or(QStringLiteral("-")).toStdString() << ")";
        }
    };

    void SetUp() override
    {
        applications = std::make_unique<Platform::LinuxWorkspaceApplications>(reader, false);
        for (const auto kind : {WorkspaceApplicationNotification::didActivateApplication,
                                WorkspaceApplicationNotification::didTerminateApplication})
            subscriptions.push_back(applications->observe(kind,
                                                          [this, kind](const std::optional<RunningApplication>& app) {
                seen.push_back({kind, app});
            }));
        settle();
    }

    // Everything the watcher has done so far has reached the main thread.
    void settle()
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        applications->onWatcherThread([done] { fdn::mainExecutor().post([done] { *done = true; }); });
        fdn::testing::detail::pumpUntil([&] { return done->load(); }, {.clock = &clock});
    }

    // The window system reads the active window when it hears of the change, so each change is
    // seen through before the next.
    void activate(std::optional<ActiveWindowFacts> window)
    {
        reader->activate(std::move(window));
        settle();
    }

    static Notice activated(qint32 pid, std::optional<QString> id)
    {
        return {WorkspaceApplicationNotification::didActivateApplication, RunningApplication{pid, std::move(id)}};
    }
    static Notice terminated(qint32 pid)
    {
        return {WorkspaceApplicationNotification::didTerminateApplication, RunningApplication{pid, std::nullopt}};
    }

    std::shared_ptr<Platform::FakeWorkspaceSystemReader> reader =
        std::make_shared<Platform::FakeWorkspaceSystemReader>();
    std::unique_ptr<Platform::LinuxWorkspaceApplications> applications;
    std::vector<fdn::Subscription> subscriptions;
    std::vector<Notice> seen;
};

TEST_F(LinuxWorkspaceApplicationsTest, activeWindowChangesBecomeActivationsWithTheProcessAndItsId)
{
    ASSERT_TRUE(reader->isWatched());
    reader->setControlGroups(
        200, "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Epiphany-3.scope\n");

    activate(ActiveWindowFacts{100, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Gnome-text-editor")});
    activate(ActiveWindowFacts{200, {}, QStringLiteral("Epiphany")});
    activate(ActiveWindowFacts{300, {}, QStringLiteral("Xterm")});
    activate(ActiveWindowFacts{400, {}, {}});
    settle();

    EXPECT_EQ(seen,
              (std::vector<Notice>{activated(100, QStringLiteral("org.gnome.TextEditor")),
                                   activated(200, QStringLiteral("org.gnome.Epiphany")),
                                   activated(300, QStringLiteral("Xterm")), activated(400, std::nullopt)}));
    EXPECT_EQ(reader->controlGroupReads(), 3) << "a GTK id needs no look at the process";
}

TEST_F(LinuxWorkspaceApplicationsTest, theWindowInFrontWhenWatchingStartsIsTheFirstActivation)
{
    auto front = std::make_shared<Platform::FakeWorkspaceSystemReader>();
    front->activate(ActiveWindowFacts{100, {}, QStringLiteral("Chromium")});
    applications = std::make_unique<Platform::LinuxWorkspaceApplications>(front, false);
    subscriptions.push_back(applications->observe(WorkspaceApplicationNotification::didActivateApplication,
                                                  [this](const std::optional<RunningApplication>& app) {
        seen.push_back({WorkspaceApplicationNotification::didActivateApplication, app});
    }));
    settle();
    EXPECT_EQ(seen, (std::vector<Notice>{activated(100, QStringLiteral("Chromium"))}));
}

TEST_F(LinuxWorkspaceApplicationsTest, aWindowWithoutProcessOrNoWindowGivesANoticeWithoutApplication)
{
    activate(ActiveWindowFacts{100, {}, QStringLiteral("A")});
    activate(ActiveWindowFacts{std::nullopt, {}, QStringLiteral("Unnamed")});
    activate(std::nullopt);
    activate(ActiveWindowFacts{100, {}, QStringLiteral("A")});
    settle();

    const Notice none{WorkspaceApplicationNotification::didActivateApplication, std::nullopt};
    EXPECT_EQ(seen,
              (std::vector<Notice>{activated(100, QStringLiteral("A")), none, activated(100, QStringLiteral("A"))}))
        << "no window after a window without process is no change; the application coming back is";
}

TEST_F(LinuxWorkspaceApplicationsTest, anotherWindowOfTheActiveApplicationIsNoNewActivation)
{
    activate(ActiveWindowFacts{100, {}, QStringLiteral("A")});
    activate(ActiveWindowFacts{100, {}, QStringLiteral("A")});
    activate(ActiveWindowFacts{200, {}, QStringLiteral("B")});
    settle();
    EXPECT_EQ(seen, (std::vector<Notice>{activated(100, QStringLiteral("A")), activated(200, QStringLiteral("B"))}));
}

TEST_F(LinuxWorkspaceApplicationsTest, anApplicationTerminatesWhenItsLastBusConnectionGoes)
{
    applications->accessibilityBusNameIdentified(QStringLiteral(":1.7"), 700);
    applications->accessibilityBusNameIdentified(QStringLiteral(":1.8"), 700);
    applications->accessibilityBusNameIdentified(QStringLiteral(":1.9"), 900);
    applications->accessibilityBusNameVanished(QStringLiteral(":1.7"));
    applications->accessibilityBusNameVanished(QStringLiteral(":1.42"));
    settle();
    EXPECT_TRUE(seen.empty());

    applications->accessibilityBusNameVanished(QStringLiteral(":1.9"));
    applications->accessibilityBusNameVanished(QStringLiteral(":1.8"));
    settle();
    EXPECT_EQ(seen, (std::vector<Notice>{terminated(900), terminated(700)}));
}

TEST_F(LinuxWorkspaceApplicationsTest, activationsAndTerminationsKeepTheirOrder)
{
    applications->accessibilityBusNameIdentified(QStringLiteral(":1.1"), 100);
    activate(ActiveWindowFacts{100, {}, QStringLiteral("A")});
    applications->accessibilityBusNameVanished(QStringLiteral(":1.1"));
    activate(ActiveWindowFacts{200, {}, QStringLiteral("B")});
    settle();
    EXPECT_EQ(seen,
              (std::vector<Notice>{activated(100, QStringLiteral("A")), terminated(100),
                                   activated(200, QStringLiteral("B"))}));
}

// A change the watcher relays while its owner goes reaches no one, and nothing crashes.
TEST_F(LinuxWorkspaceApplicationsTest, noticesStopWhenTheSourceGoes)
{
    reader->activate(ActiveWindowFacts{100, {}, QStringLiteral("A")});
    applications->accessibilityBusNameIdentified(QStringLiteral(":1.1"), 100);
    applications->accessibilityBusNameVanished(QStringLiteral(":1.1"));
    applications.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(seen.empty());
}

TEST(LinuxWorkspaceApplications, withoutAWindowSystemOnlyTheBusSpeaks)
{
    auto reader = std::make_shared<Platform::FakeWorkspaceSystemReader>();
    reader->setHasWindowSystem(false);
    Platform::LinuxWorkspaceApplications applications(reader, false);
    std::vector<RunningApplication> terminated;
    auto subscription = applications.observe(WorkspaceApplicationNotification::didTerminateApplication,
                                             [&](const std::optional<RunningApplication>& app) {
        if (app)
            terminated.push_back(*app);
    });
    applications.accessibilityBusNameIdentified(QStringLiteral(":1.5"), 5);
    applications.accessibilityBusNameVanished(QStringLiteral(":1.5"));
    fdn::testing::detail::pumpUntil([&] { return !terminated.empty(); }, {});
    EXPECT_EQ(terminated, (std::vector<RunningApplication>{{5, std::nullopt}}));
}

} // namespace
