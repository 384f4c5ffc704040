#include "MainShell/main_content_view_model.h"
#include "MainShell/main_shell.h"

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "MainShell/tests/shell_fixture.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/run.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace vorela;

namespace {

// Home's page as the integration makes it; each page it made is counted.
class CountingHomeIntegration final : public HomePageIntegrating
{
public:
    QQuickItem* makePage(const MainContentContext& context) override
    {
        ++pages;
        return new QQuickItem(context.parent);
    }
    QQuickItem* makeHeaderAccessory(const MainContentContext&) override { return nullptr; }
    void setVisible(bool) override {}

    int pages = 0;
};

class MainShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("id"), {});
        MainShell::Dependencies dependencies;
        dependencies.analytics = analytics;
        dependencies.center = center;
        dependencies.dictationIntegration = shell_testing::heldDictationFlow(
            shell_testing::fakeDictationServices(journal));
        dependencies.homeVisibility = [this](bool visible) { homeVisible.push_back(visible); };
        dependencies.openListeningVoicePicker = [this] { ++voicePickerRequests; };
        dependencies.window = shell_testing::windowInMemory();
        dependencies.publish = [this](const std::shared_ptr<MainShell>& started) {
            published.push_back({started->mainWindowController() != nullptr, started->dictationFlow()});
            entry->setCurrent(started);
        };
        shell = MainShell::make(std::move(dependencies));
    }
    void TearDown() override
    {
        shell.reset();
        fdn::testing::runUntilIdle();
    }

    std::shared_ptr<vorela::testing::RecordingAnalyticsBackend> backend =
        std::make_shared<vorela::testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<fdn::NotificationCenter> center = std::make_shared<fdn::NotificationCenter>();
    // What the shell told of itself as it started: whether its window existed yet, and its
    // dictation module then.
    struct Published
    {
        bool hadWindow = false;
        std::shared_ptr<DictationFlow::DictationFlow> dictationFlow;
    };
    std::vector<Published> published;
    // The application's current shell, as the shell's publication sets it.
    std::shared_ptr<CurrentMainShell> entry = std::make_shared<CurrentMainShell>();
    QStringList journal;
    std::vector<bool> homeVisible;
    int voicePickerRequests = 0;
    std::shared_ptr<MainShell> shell;
};

TEST_F(MainShellTest, ManyRouteChangesInOneTurnGiveOneHomeVisibilitySync)
{
    fdn::testing::runUntilIdle();
    homeVisible.clear();
    shell->navigation().navigate(AppRoute::settings);
    shell->navigation().navigate(AppRoute::home);
    shell->navigation().navigate(AppRoute::shortcuts);
    fdn::testing::runUntilIdle();
    // No window: Home is never on screen.
    EXPECT_EQ(homeVisible, std::vector<bool>{false});
}

TEST_F(MainShellTest, PageRequestsWithoutAWindowMoveTheNavigationOnly)
{
    shell->openVoicePicker();
    shell->openVoicePicker();
    EXPECT_EQ(shell->navigation().currentRoute(), AppRoute::textToSpeech);
    EXPECT_EQ(shell->navigation().history().size(), 2U);
    EXPECT_EQ(voicePickerRequests, 2);

    shell->openSettings();
    EXPECT_EQ(shell->navigation().currentRoute(), AppRoute::settings);
    ASSERT_EQ(backend->names(), (QStringList{"Settings Opened", "Settings Tab Opened"}));
    EXPECT_EQ(backend->text(1, "tab_name"), "general");

    shell->show(AppRoute::grammarPolish);
    EXPECT_EQ(shell->navigation().currentRoute(), AppRoute::grammarPolish);
    shell->openDictationPage(true);
    EXPECT_EQ(shell->navigation().currentRoute(), AppRoute::dictation());
    EXPECT_FALSE(shell->mainWindowController());
}

TEST_F(MainShellTest, HomesNotificationsOpenTheSettingsSectionsWithHomeAsParent)
{
    center->post(QStringLiteral("com.vorela.homeOpenDictationSettings"));
    EXPECT_EQ(shell->navigation().currentRoute(), AppRoute::dictation());
    EXPECT_EQ(shell->navigation().trailParent(), AppRoute::home);
    center->post(QStringLiteral("com.vorela.homeReportDictationIssue"));
    EXPECT_FALSE(shell->viewModel().showReportProblemDialog());
    center->post(QStringLiteral("com.vorela.showReportProblemDialog"), nullptr,
                 {{QStringLiteral("sessionId"), QVariant::fromValue(QUuid::createUuid())}});
    EXPECT_TRUE(shell->viewModel().showReportProblemDialog());
}

TEST_F(MainShellTest, StartingTellsOfTheShellAndItsDictationModuleBeforeItsWindow)
{
    EXPECT_TRUE(published.empty());
    shell->start(false);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_FALSE(published[0].hadWindow);
    ASSERT_TRUE(shell->dictationFlow());
    EXPECT_EQ(published[0].dictationFlow, shell->dictationFlow());
    published.clear();
    EXPECT_EQ(entry->current(), shell);
    ASSERT_TRUE(shell->mainWindowController());
    shell->end();
    EXPECT_FALSE(shell->mainWindowController()->isWindowVisible());

    // Once the shell has gone, what resolved the entry reaches nothing, and no stale shell.
    const std::weak_ptr<MainShell> gone = shell;
    shell.reset();
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(entry->mainWindowController());
    entry->openSettings();
    EXPECT_EQ(entry->navigation().currentRoute(), AppRoute::home);
}

// The window's content keeps the page makers it was built with for its whole life, however the
// shell put them together for it: pages made long after the window opened come from them too.
TEST(MainShellWindowContent, PagesOpenedAfterTheWindowComeFromTheirMakersWithHomeIntegrated)
{
    QStringList journal;
    QStringList made;
    const auto page = [&made](const QString& name) {
        return [&made, name](const MainContentContext& context) {
            made.append(name);
            auto* item = new QQuickItem(context.parent);
            item->setObjectName(name);
            return item;
        };
    };
    auto home = std::make_shared<CountingHomeIntegration>();
    MainShell::Dependencies dependencies;
    dependencies.analytics = std::make_shared<AnalyticsService>();
    dependencies.center = std::make_shared<fdn::NotificationCenter>();
    dependencies.dictationIntegration = shell_testing::heldDictationFlow(shell_testing::fakeDictationServices(journal));
    dependencies.window = shell_testing::windowInMemory();
    dependencies.slots.textToSpeech = page(QStringLiteral("listening"));
    dependencies.slots.shortcuts = page(QStringLiteral("shortcuts"));
    dependencies.homeIntegration = [home] { return home; };
    auto shell = MainShell::make(std::move(dependencies));
    shell->start(false);
    fdn::testing::runUntilIdle();
    ASSERT_EQ(home->pages, 1);

    shell->navigation().navigate(AppRoute::textToSpeech);
    shell->navigation().navigate(AppRoute::shortcuts);
    shell->navigation().navigate(AppRoute::home);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(made, (QStringList{QStringLiteral("listening"), QStringLiteral("shortcuts")}));
    EXPECT_EQ(home->pages, 2);

    shell->end();
    shell.reset();
    fdn::testing::runUntilIdle();
}

// A scheduled first window is built when its turn comes, not at start; a reveal asked for before
// then is not repeated, and a shell gone by then builds nothing. Shown while the person is in
// another application, it is not revealed (raised and focused); a later show is.
TEST(MainShellFirstWindow, IsBuiltWhenTheScheduleRunsItOnce)
{
    struct Case
    {
        const char* name;
        bool revealBefore;
        bool goneBefore;
        bool mayTakeFocus = true;
    };
    for (const Case& c : {Case{"scheduled", false, false}, Case{"revealed before", true, false},
                          Case{"gone before", false, true}, Case{"turned away", false, false, false}}) {
        SCOPED_TRACE(c.name);
        QStringList journal;
        std::function<void()> held;
        MainShell::Dependencies dependencies;
        dependencies.analytics = std::make_shared<AnalyticsService>();
        dependencies.dictationIntegration = shell_testing::heldDictationFlow(
            shell_testing::fakeDictationServices(journal));
        auto reveals = std::make_shared<int>(0);
        dependencies.window = [reveals, inMemory = shell_testing::windowInMemory()] {
            ShellMainWindowController::Dependencies window = inMemory();
            window.reveal = [reveals](QQuickWindow&) { ++*reveals; };
            return window;
        };
        dependencies.firstWindowMayTakeFocus = [&c] { return c.mayTakeFocus; };
        auto home = std::make_shared<CountingHomeIntegration>();
        dependencies.homeIntegration = [home] { return home; };
        dependencies.scheduleFirstWindow = [&held](std::function<void()> show) { held = std::move(show); };
        dependencies.center = std::make_shared<fdn::NotificationCenter>();
        auto shell = MainShell::make(std::move(dependencies));
        shell->start(false);
        fdn::testing::runUntilIdle();
        ASSERT_TRUE(held);
        EXPECT_FALSE(shell->mainWindowController()->isWindowVisible());
        EXPECT_EQ(home->pages, 0);
        if (c.revealBefore) {
            shell->mainWindowController()->showWindow();
            EXPECT_EQ(home->pages, 1);
        }
        const std::weak_ptr<MainShell> weak = shell;
        if (c.goneBefore) {
            shell->end();
            shell.reset();
            fdn::testing::runUntilIdle();
            ASSERT_TRUE(weak.expired());
        }
        held();
        fdn::testing::runUntilIdle();
        EXPECT_EQ(home->pages, c.goneBefore ? 0 : 1);
        EXPECT_EQ(*reveals, c.goneBefore || !c.mayTakeFocus ? 0 : 1);
        if (shell) {
            EXPECT_TRUE(shell->mainWindowController()->isWindowVisible());
            shell->mainWindowController()->showWindow();
            EXPECT_EQ(*reveals, c.mayTakeFocus ? 2 : 1);
            shell->end();
            shell.reset();
            fdn::testing::runUntilIdle();
        }
    }
}

} // namespace
