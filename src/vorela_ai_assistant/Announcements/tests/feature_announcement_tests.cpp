#include "Announcements/feature_announcement.h"

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "MainShellPages/grammar_polish_remote_gate.h"

#include "Foundation/executor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vorela {
namespace {

void runMainJobs()
{
    for (int i = 0; i < 5; ++i) {
        fdn::mainExecutor().runPending();
        QCoreApplication::processEvents();
    }
}

struct FakeOverlay final : AnnouncementOverlay
{
    bool present(const FeatureAnnouncement&, Actions given) override
    {
        if (refuse || shown)
            return false;
        shown = true;
        actions = std::move(given);
        return true;
    }
    void dismiss() override
    {
        shown = false;
        ++dismissals;
    }
    bool refuse = false;
    bool shown = false;
    int dismissals = 0;
    Actions actions;
};

struct RecordingBanners final : BannerServiceType
{
    void show(BannerContent content, std::optional<QString> id, BannerPlacement placement) override
    {
        shown.push_back({std::move(content), id.value_or(QString()), placement});
    }
    bool showIfIdle(BannerContent, std::optional<QString>, BannerPlacement,
                    std::function<void(BannerDismissReason)>) override
    {
        return false;
    }
    struct Shown
    {
        BannerContent content;
        QString id;
        BannerPlacement placement;
    };
    std::vector<Shown> shown;
};

struct FakeGate final : GrammarPolishRemoteGating
{
    bool isEnabled() override { return enabled; }
    bool isAmbientRailEnabled() override { return false; }
    fdn::AsyncStream<bool> flagChanges() override
    {
        auto [stream, continuation] = fdn::makeStream<bool>(fdn::Buffering::unbounded());
        continuation.yield(enabled);
        streams.push_back(continuation);
        return std::move(stream);
    }
    void refresh(bool value)
    {
        enabled = value;
        for (const auto& s : streams)
            s.yield(value);
    }
    bool enabled = false;
    std::vector<fdn::StreamContinuation<bool>> streams;
};

struct AnnouncementTest : ::testing::Test
{
    AnnouncementTest()
    {
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.test"), QStringLiteral("v"));
        AnnouncementPresenter::Dependencies deps;
        deps.overlay = overlay;
        deps.analytics = analytics;
        deps.setPolishEnabled = [this](bool on) { polish.push_back(on); };
        deps.markSeen = [this] { seen = true; };
        deps.banners = [this] { return banners; };
        deps.openGrammarPolishPage = [this] { ++pageOpened; };
        presenter = std::make_shared<AnnouncementPresenter>(deps);
        trigger = std::make_shared<GrammarPolishAnnouncementTrigger>(
            gate, [this] { return windowVisible; },
            [this] { return presenter->presentIfNeeded(FeatureAnnouncement::grammarPolishing()); },
            [this] { return seen; });
    }
    QStringList events() const
    {
        QStringList names;
        for (const auto& e : backend->events)
            names << e.name;
        return names;
    }

    std::shared_ptr<vorela::testing::RecordingAnalyticsBackend> backend =
        std::make_shared<vorela::testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<FakeOverlay> overlay = std::make_shared<FakeOverlay>();
    std::shared_ptr<RecordingBanners> banners = std::make_shared<RecordingBanners>();
    std::shared_ptr<FakeGate> gate = std::make_shared<FakeGate>();
    std::shared_ptr<AnnouncementPresenter> presenter;
    std::shared_ptr<GrammarPolishAnnouncementTrigger> trigger;
    std::vector<bool> polish;
    bool seen = false;
    bool windowVisible = true;
    int pageOpened = 0;
};

TEST_F(AnnouncementTest, TheFlagTurningOnShowsTheCardOnceAndMarksItSeen)
{
    trigger->arm(false);
    runMainJobs();
    EXPECT_FALSE(overlay->shown); // flag off
    trigger->evaluate();
    EXPECT_FALSE(overlay->shown);
    gate->refresh(true);
    runMainJobs();
    EXPECT_TRUE(overlay->shown);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(trigger->isArmed());
    EXPECT_EQ(events(), QStringList{QStringLiteral("Announcement Shown")});
    gate->refresh(true);
    runMainJobs();
    EXPECT_EQ(events().size(), 1);
}

TEST_F(AnnouncementTest, AHiddenWindowOrABusyOverlayKeepsTheTriggerArmedForTheNextShow)
{
    gate->enabled = true;
    windowVisible = false;
    trigger->arm(false);
    runMainJobs();
    EXPECT_FALSE(overlay->shown);
    EXPECT_TRUE(trigger->isArmed());
    windowVisible = true;
    overlay->refuse = true;
    trigger->evaluate();
    EXPECT_TRUE(trigger->isArmed());
    EXPECT_FALSE(seen);
    overlay->refuse = false;
    trigger->evaluate();
    EXPECT_TRUE(overlay->shown);
    EXPECT_FALSE(trigger->isArmed());
}

TEST_F(AnnouncementTest, NeverArmedInTheLaunchThatFinishedOnboardingOrOnceSeen)
{
    gate->enabled = true;
    trigger->arm(true);
    EXPECT_FALSE(trigger->isArmed());
    seen = true;
    trigger->arm(false);
    EXPECT_FALSE(trigger->isArmed());
}

TEST_F(AnnouncementTest, TryItOutEnablesPolishAndConfirmsWithABannerWhoseLinkOpensThePage)
{
    ASSERT_TRUE(presenter->presentIfNeeded(FeatureAnnouncement::grammarPolishing()));
    overlay->actions.primary();
    EXPECT_FALSE(overlay->shown);
    EXPECT_EQ(presenter->presentedAnnouncement(), std::nullopt);
    runMainJobs();
    EXPECT_EQ(polish, std::vector<bool>{true});
    ASSERT_EQ(banners->shown.size(), 1u);
    const auto& banner = banners->shown.front();
    EXPECT_EQ(banner.id, QStringLiteral("grammar_polish_activated"));
    EXPECT_EQ(banner.placement, BannerPlacement::topRightOfCursorScreen);
    EXPECT_EQ(banner.content.title, QStringLiteral("Grammar Polish Activated"));
    EXPECT_EQ(banner.content.autoDismissAfter, 6.0);
    ASSERT_TRUE(banner.content.bodyLink);
    EXPECT_EQ(banner.content.bodyLink->text, QStringLiteral("Grammar Polish"));
    banner.content.bodyLink->handler();
    EXPECT_EQ(pageOpened, 1);
    EXPECT_EQ(events(),
              (QStringList{QStringLiteral("Announcement Shown"), QStringLiteral("Announcement Cta Clicked")}));
}

TEST_F(AnnouncementTest, EachWayOfClosingSaysItsSourceAndEnablesNothing)
{
    struct Case
    {
        std::function<void(AnnouncementTest&)> close;
        const char* source;
    } cases[] =
        {
            {[](AnnouncementTest& t) { t.overlay->actions.secondary(); }, "secondary_button"},
            {[](AnnouncementTest& t) { t.overlay->actions.close(); }, "close_icon"},
            {[](AnnouncementTest& t) {
        t.presenter->dismiss(FeatureAnnouncement::grammarPolishing(), AnnouncementDismissSource::signedOut);
             },
             "signed_out"},
    };
    for (const Case& c : cases) {
        backend->events.clear();
        ASSERT_TRUE(presenter->presentIfNeeded(FeatureAnnouncement::grammarPolishing()));
        c.close(*this);
        EXPECT_FALSE(overlay->shown);
        ASSERT_EQ(backend->events.size(), 2u);
        const auto& properties = backend->events.back().properties;
        EXPECT_EQ(*std::get_if<QString>(&properties.at(QStringLiteral("dismiss_source")).storage()),
                  QString::fromLatin1(c.source));
    }
    runMainJobs();
    EXPECT_TRUE(polish.empty());
    EXPECT_TRUE(banners->shown.empty());
}

} // namespace
} // namespace vorela
