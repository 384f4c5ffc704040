#include "MainShell/main_content_view_model.h"

#include "Analytics/testing/analytics_service_recording_backend.h"

#include "Foundation/testing/run.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vorela;
using DictationFlow::DictationSubRoute;

namespace {

class RecordingReport final : public ReportProblemStarting
{
public:
    QObject* object() override { return &holder; }
    void prepareReport(std::optional<QUuid> sessionId) override { prepared.push_back(sessionId); }
    void pageShown(const QString& page) override { pages.push_back(page); }
    QObject holder;
    std::vector<std::optional<QUuid>> prepared;
    QStringList pages;
};

class MainContentViewModelTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override { analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("id"), {}); }

    std::unique_ptr<MainContentViewModel> make(bool grammarPolish = true)
    {
        MainContentViewModel::Dependencies dependencies;
        dependencies.analytics = analytics;
        dependencies.reportProblem = report;
        dependencies.isGrammarPolishAvailable = grammarPolish;
        dependencies.requestDictationHistoryScroll = [this] { ++dictationScrolls; };
        dependencies.clock = &clock;
        return std::make_unique<MainContentViewModel>(navigation, std::move(dependencies));
    }

    std::shared_ptr<vorela::testing::RecordingAnalyticsBackend> backend =
        std::make_shared<vorela::testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<RecordingReport> report = std::make_shared<RecordingReport>();
    AppNavigationModel navigation;
    int dictationScrolls = 0;
};

TEST_F(MainContentViewModelTest, TheSidebarOffersGrammarPolishOnlyWhileItsFlagIsOn)
{
    const auto on = make(true);
    EXPECT_EQ(on->sidebarItems(),
              (QStringList{"home", "dictation", "textToSpeech", "grammarPolish", "shortcuts", "dictionary"}));
    const auto off = make(false);
    EXPECT_EQ(off->sidebarItems(), (QStringList{"home", "dictation", "textToSpeech", "shortcuts", "dictionary"}));
}

TEST_F(MainContentViewModelTest, GrammarPolishSwitchedOffWhileItsPageIsShownGoesHome)
{
    const auto model = make(true);
    navigation.navigate(AppRoute::grammarPolish, AppRoute::settings);
    QSignalSpy changed(model.get(), &MainContentViewModel::isGrammarPolishAvailableChanged);
    model->setGrammarPolishAvailable(true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(navigation.currentRoute(), AppRoute::grammarPolish);

    model->setGrammarPolishAvailable(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(navigation.currentRoute(), AppRoute::home);
    EXPECT_FALSE(navigation.trailParent());

    // On another page an off value only hides the item.
    model->setGrammarPolishAvailable(true);
    navigation.navigate(AppRoute::shortcuts);
    model->setGrammarPolishAvailable(false);
    EXPECT_EQ(navigation.currentRoute(), AppRoute::shortcuts);
}

TEST_F(MainContentViewModelTest, TheRemoteFlagsAvailabilityIsFollowedUntilTheModelGoes)
{
    std::vector<fdn::StreamContinuation<bool>> gates;
    MainContentViewModel::Dependencies dependencies;
    dependencies.analytics = analytics;
    dependencies.isGrammarPolishAvailable = true;
    dependencies.grammarPolishAvailability = [&gates] {
        auto [stream, continuation] = fdn::makeStream<bool>(fdn::Buffering::unbounded());
        continuation.yield(true);
        gates.push_back(continuation);
        return std::move(stream);
    };
    auto model = std::make_unique<MainContentViewModel>(navigation, std::move(dependencies));
    fdn::testing::runUntilIdle();
    ASSERT_EQ(gates.size(), 1u);
    navigation.navigate(AppRoute::grammarPolish);

    // Switched off remotely while its page is shown: Home, and the item goes.
    gates.front().yield(false);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(navigation.currentRoute(), AppRoute::home);
    EXPECT_FALSE(model->sidebarItems().contains(QStringLiteral("grammarPolish")));
    gates.front().yield(true);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(model->sidebarItems().contains(QStringLiteral("grammarPolish")));

    // A refresh after the model went reaches nothing.
    model.reset();
    gates.front().yield(false);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(navigation.currentRoute(), AppRoute::home);
}

TEST_F(MainContentViewModelTest, TabEventsFollowTheSidebarItemOfTheRoute)
{
    const auto model = make();
    model->contentShown();
    navigation.navigate(AppRoute::dictation());
    navigation.navigate(AppRoute::dictation(DictationSubRoute::dictionary), AppRoute::dictation());
    // The same route again, and a new trail parent alone, send nothing.
    navigation.navigate(AppRoute::dictation(DictationSubRoute::dictionary));
    ASSERT_EQ(backend->names(), (QStringList{"Tab Opened", "Tab Opened", "Tab Opened"}));
    const std::vector<std::pair<QString, QString>> expected = {
        {"home", "undefined"}, {"dictation", "home"}, {"dictionary", "dictation"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(backend->text(i, "tab_name"), expected[i].first);
        EXPECT_EQ(backend->text(i, "previous_tab_name"), expected[i].second);
    }
}

TEST_F(MainContentViewModelTest, HelpIsSentEachTimeAndItsOptionsByName)
{
    const auto model = make();
    QSignalSpy shown(model.get(), &MainContentViewModel::showHelpDialogChanged);
    model->showHelpFromSidebar();
    model->showHelp(HelpSource::menubar);
    EXPECT_TRUE(model->showHelpDialog());
    EXPECT_EQ(shown.count(), 1);
    model->helpOptionClicked(QStringLiteral("open_faq"));
    model->helpOptionClicked(QStringLiteral("format_disk"));
    ASSERT_EQ(backend->names(), (QStringList{"Help Opened", "Help Opened", "Help Option Clicked"}));
    EXPECT_EQ(backend->text(0, "source"), "sidebar");
    EXPECT_EQ(backend->text(1, "source"), "menubar");
    EXPECT_EQ(backend->text(2, "option"), "open_faq");
}

// The report model learns every page the window shows, the first one too: its toast shows over
// the page its report came from.
TEST_F(MainContentViewModelTest, TheReportModelFollowsThePageShown)
{
    const auto model = make();
    navigation.navigate(AppRoute::settings);
    navigation.navigate(AppRoute::dictation(DictationSubRoute::dictionary), AppRoute::dictation());
    navigation.navigate(AppRoute::home);
    EXPECT_EQ(report->pages, (QStringList{"home", "settings", "dictionary", "home"}));
}

TEST_F(MainContentViewModelTest, AReportFromTheHelpDialogOpensAfterTheHelpCloses)
{
    const auto model = make();
    model->showHelpFromSidebar();
    model->reportProblemFromHelp();
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(model->showHelpDialog());
    EXPECT_FALSE(model->showReportProblemDialog());
    clock.advance(std::chrono::milliseconds(199));
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(model->showReportProblemDialog());
    clock.advance(std::chrono::milliseconds(1));
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(model->showReportProblemDialog());
    ASSERT_EQ(report->prepared.size(), 1U);
    EXPECT_FALSE(report->prepared[0]);
}

TEST_F(MainContentViewModelTest, ReportRequestsTakeASessionIdOrNothing)
{
    const auto model = make();
    const QUuid session = QUuid::createUuid();
    struct Case
    {
        bool dictationIssue;
        QVariant object;
        bool opens;
        std::optional<QUuid> selected;
    };
    const std::vector<Case> cases = {
        {false, QVariant::fromValue(session), true, session},
        {false, QVariant(), true, std::nullopt},
        {false, QVariant(QStringLiteral("'; DROP TABLE")), true, std::nullopt},
        {true, QVariant::fromValue(session), true, session},
        {true, QVariant(), false, std::nullopt},
        {true, QVariant(42), false, std::nullopt},
    };
    for (const Case& c : cases) {
        model->setShowReportProblemDialog(false);
        report->prepared.clear();
        if (c.dictationIssue)
            model->homeReportDictationIssue(c.object);
        else
            model->showReportProblemRequested(c.object);
        EXPECT_EQ(model->showReportProblemDialog(), c.opens);
        if (c.opens) {
            ASSERT_EQ(report->prepared.size(), 1U);
            EXPECT_EQ(report->prepared[0], c.selected);
        } else {
            EXPECT_TRUE(report->prepared.empty());
        }
    }
}

TEST_F(MainContentViewModelTest, HomesSettingsRequestsOpenThePageUnderHome)
{
    const auto model = make();
    model->homeOpenDictationSettings();
    EXPECT_EQ(navigation.currentRoute(), AppRoute::dictation());
    EXPECT_EQ(navigation.trailParent(), AppRoute::home);
    EXPECT_EQ(model->trailParentTitle(), QStringLiteral("Home"));
    // Already current: the scroll request is made again.
    model->homeOpenDictationSettings();
    EXPECT_EQ(dictationScrolls, 2);

    model->homeOpenListeningSettings();
    EXPECT_EQ(navigation.currentRoute(), AppRoute::textToSpeech);
    model->navigateToTrailParent();
    EXPECT_EQ(navigation.currentRoute(), AppRoute::home);
    EXPECT_TRUE(model->trailParentTitle().isEmpty());
}

TEST_F(MainContentViewModelTest, TheSidebarNavigatesByItemWithoutAParent)
{
    const auto model = make();
    navigation.navigate(AppRoute::textToSpeech, AppRoute::home);
    model->selectItem(QStringLiteral("dictionary"));
    EXPECT_EQ(navigation.currentRoute(), AppRoute::dictation(DictationSubRoute::dictionary));
    EXPECT_FALSE(navigation.trailParent());
    model->selectItem(QStringLiteral("nonsense"));
    EXPECT_EQ(navigation.currentRoute(), AppRoute::dictation(DictationSubRoute::dictionary));
}

} // namespace
