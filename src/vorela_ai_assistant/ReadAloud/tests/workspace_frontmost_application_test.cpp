#include "ReadAloud/workspace_frontmost_application.h"

#include "Platform/Workspace/fake_workspace_system_reader.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela::readaloud {
namespace {

class WorkspaceFrontmostApplicationTest : public ::testing::Test
{
protected:
    // The reader's change notices hold it by a plain pointer: they run before it goes.
    ~WorkspaceFrontmostApplicationTest() override { fdn::testing::runUntilIdle(); }

    std::shared_ptr<Platform::FakeWorkspaceSystemReader> reader =
        std::make_shared<Platform::FakeWorkspaceSystemReader>();
    WorkspaceFrontmostApplicationProvider provider{reader};
};

TEST_F(WorkspaceFrontmostApplicationTest, watchesTheActiveWindowFromTheStart)
{
    EXPECT_TRUE(reader->isWatched());
}

TEST_F(WorkspaceFrontmostApplicationTest, namesTheActiveWindowsApplication)
{
    struct Case
    {
        const char* name;
        Platform::ActiveWindowFacts window;
        QByteArray controlGroups;
        std::optional<QString> bundleIdentifier;
        std::optional<QString> localizedName;
    };
    const Case cases[] = {
        {"gtk application id",
         {412, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Gnome-text-editor")},
         {},
         QStringLiteral("org.gnome.TextEditor"),
         QStringLiteral("Gnome-text-editor")},
        {"systemd unit",
         {412, {}, QStringLiteral("firefox")},
         "0::/user.slice/app-firefox-12.scope\n",
         QStringLiteral("firefox"),
         QStringLiteral("firefox")},
        {"window class only", {412, {}, QStringLiteral("XTerm")}, {}, QStringLiteral("XTerm"), QStringLiteral("XTerm")},
        {"no class",
         {412, QStringLiteral("org.example.Tool"), {}},
         {},
         QStringLiteral("org.example.Tool"),
         QStringLiteral("org.example.Tool")},
        {"nothing to name it by", {412, {}, {}}, {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        reader->activate(c.window);
        reader->setControlGroups(412, c.controlGroups);
        const std::optional<FrontmostApplication> application = provider.frontmostApplication();
        ASSERT_TRUE(application) << c.name;
        EXPECT_EQ(application->processIdentifier, 412) << c.name;
        EXPECT_EQ(application->bundleIdentifier, c.bundleIdentifier) << c.name;
        EXPECT_EQ(application->localizedName, c.localizedName) << c.name;
    }
}

// The terminal look-up reads both parts of the window class.
TEST_F(WorkspaceFrontmostApplicationTest, keepsBothWindowClassParts)
{
    reader->activate(Platform::ActiveWindowFacts{412, {}, QStringLiteral("MyShell"), QStringLiteral("xterm")});
    const std::optional<FrontmostApplication> application = provider.frontmostApplication();
    ASSERT_TRUE(application);
    EXPECT_EQ(application->bundleIdentifier, QStringLiteral("MyShell"));
    EXPECT_EQ(application->windowClassNames, (QStringList{QStringLiteral("xterm"), QStringLiteral("MyShell")}));
}

TEST_F(WorkspaceFrontmostApplicationTest, noActiveWindowOrNoProcessIsNoApplication)
{
    reader->activate(std::nullopt);
    EXPECT_EQ(provider.frontmostApplication(), std::nullopt);
    reader->activate(Platform::ActiveWindowFacts{std::nullopt, QStringLiteral("org.gnome.TextEditor"), {}});
    EXPECT_EQ(provider.frontmostApplication(), std::nullopt);
    reader->activate(Platform::ActiveWindowFacts{0, QStringLiteral("org.gnome.TextEditor"), {}});
    EXPECT_EQ(provider.frontmostApplication(), std::nullopt);
}

// What follows the application in front hears of each switch, and reads the new one as it hears.
TEST_F(WorkspaceFrontmostApplicationTest, aChangeOfTheActiveWindowIsAnnouncedWithTheNewApplicationInFront)
{
    std::vector<std::optional<qint32>> heard;
    std::optional<fdn::Subscription> following = provider.observeChanges([&] {
        const std::optional<FrontmostApplication> front = provider.frontmostApplication();
        heard.push_back(front ? std::optional<qint32>(front->processIdentifier) : std::nullopt);
    });
    reader->activate(Platform::ActiveWindowFacts{412, QStringLiteral("org.gnome.TextEditor"), {}});
    fdn::testing::runUntilIdle();
    reader->activate(std::nullopt);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::optional<qint32>>{412, std::nullopt}));
    following.reset();
    reader->activate(Platform::ActiveWindowFacts{413, QStringLiteral("org.gnome.TextEditor"), {}});
    fdn::testing::runUntilIdle();
    EXPECT_EQ(heard.size(), 2u) << "heard after the subscription ended";
}

} // namespace
} // namespace vorela::readaloud
