#include "Banners/Panels/banner_notice.h"

#include "Platform/Notifications/fake_desktop_notifications.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela {
namespace {

using namespace std::chrono_literals;

// The banner panels, as far as the notice presenter hands banners on to them.
struct PanelsStandIn final : BannerPresenter
{
    void present(const QString& id, const BannerContent&, const BannerPlacement&,
                 std::function<void(BannerDismissReason)> onDismiss) override
    {
        presented.push_back(id);
        this->onDismiss = std::move(onDismiss);
    }
    void dismiss(const QString& id, BannerDismissReason reason) override
    {
        dismissed.emplace_back(id, reason);
        if (onDismiss)
            std::exchange(onDismiss, {})(reason);
    }
    bool reposition(const QString& id, QRectF, double) override
    {
        repositioned.push_back(id);
        return true;
    }
    std::vector<QString> presented;
    std::vector<std::pair<QString, BannerDismissReason>> dismissed;
    std::vector<QString> repositioned;
    std::function<void(BannerDismissReason)> onDismiss;
};

BannerContent banner(const QString& title, std::optional<double> autoDismissAfter = 6.0)
{
    BannerContent content;
    content.title = title;
    content.body = title + QStringLiteral(" (body)");
    content.autoDismissAfter = autoDismissAfter;
    return content;
}

struct NoticeBannerPresenterTest : ::testing::Test
{
    fdn::FakeClock clock;
    std::shared_ptr<Platform::FakeDesktopNotifications> notices =
        std::make_shared<Platform::FakeDesktopNotifications>();
    std::shared_ptr<PanelsStandIn> panels = std::make_shared<PanelsStandIn>();
    std::shared_ptr<NoticeBannerPresenter> presenter = std::make_shared<NoticeBannerPresenter>(notices, panels, clock);
    std::vector<BannerDismissReason> ends;

    std::function<void(BannerDismissReason)> recordEnd()
    {
        return [this](BannerDismissReason reason) { ends.push_back(reason); };
    }
    void pass(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
    QStringList noticeSummaries() const
    {
        QStringList summaries;
        for (const Platform::DesktopNotification& notice : notices->shown)
            summaries.append(notice.summary);
        return summaries;
    }
};

TEST_F(NoticeBannerPresenterTest, ABannerWithNothingToPressIsANoticeThatEndsAfterItsAutoDismissTime)
{
    presenter->present(QStringLiteral("a"), banner(QStringLiteral("You're offline")),
                       BannerPlacement::topRightOfCursorScreen, recordEnd());

    ASSERT_EQ(notices->shown.size(), 1u);
    EXPECT_EQ(notices->shown[0].summary, QStringLiteral("You're offline"));
    EXPECT_EQ(notices->shown[0].body, QStringLiteral("You're offline (body)"));
    EXPECT_TRUE(panels->presented.empty());
    EXPECT_FALSE(presenter->reposition(QStringLiteral("a"), QRectF(10, 10, 10, 10), 4));
    EXPECT_TRUE(panels->repositioned.empty());
    pass(5900ms);
    EXPECT_TRUE(ends.empty()) << "ended before its time";
    pass(200ms);
    EXPECT_EQ(ends, std::vector{BannerDismissReason::autoDismiss});
    pass(10s);
    EXPECT_EQ(ends.size(), 1u);
}

TEST_F(NoticeBannerPresenterTest, ABannerWithoutAnAutoDismissTimeEndsOnceTheNoticeIsSentNotInsideTheCall)
{
    presenter->present(QStringLiteral("a"), banner(QStringLiteral("Saved"), std::nullopt),
                       BannerPlacement::topRightOfCursorScreen, recordEnd());
    EXPECT_EQ(noticeSummaries(), QStringList{QStringLiteral("Saved")});
    EXPECT_TRUE(ends.empty());
    pass(0ms);
    EXPECT_EQ(ends, std::vector{BannerDismissReason::autoDismiss});
}

TEST_F(NoticeBannerPresenterTest, DismissingANoticeEndsItOnceWithThatReason)
{
    presenter->present(QStringLiteral("a"), banner(QStringLiteral("Couldn't play audio")),
                       BannerPlacement::topRightOfCursorScreen, recordEnd());
    presenter->dismiss(QStringLiteral("a"), BannerDismissReason::contextEnded);
    EXPECT_EQ(ends, std::vector{BannerDismissReason::contextEnded});
    pass(10s);
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_TRUE(panels->dismissed.empty());
}

TEST_F(NoticeBannerPresenterTest, ASecondNoticeUnderTheSameIdEndsTheFirstAsReplacedAndKeepsItsOwnTime)
{
    presenter->present(QStringLiteral("a"), banner(QStringLiteral("First")), BannerPlacement::topRightOfCursorScreen,
                       recordEnd());
    pass(3s);
    std::vector<BannerDismissReason> secondEnds;
    presenter->present(QStringLiteral("a"), banner(QStringLiteral("Second")), BannerPlacement::topRightOfCursorScreen,
                       [&](BannerDismissReason reason) { secondEnds.push_back(reason); });
    EXPECT_EQ(ends, std::vector{BannerDismissReason::replaced});
    pass(3100ms);
    EXPECT_TRUE(secondEnds.empty()) << "ended at the first one's time";
    pass(3s);
    EXPECT_EQ(secondEnds, std::vector{BannerDismissReason::autoDismiss});
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_EQ(noticeSummaries(), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
}

TEST_F(NoticeBannerPresenterTest, ABannerWithAnActionOrALinkStaysAPanel)
{
    enum class Extra { primaryAction, secondaryAction, bodyLink };
    struct Case
    {
        const char* name;
        Extra extra;
    };
    const Case cases[] = {
        {"primary action", Extra::primaryAction},
        {"secondary action", Extra::secondaryAction},
        {"body link", Extra::bodyLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BannerContent content = banner(QString::fromLatin1(c.name));
        switch (c.extra) {
        case Extra::primaryAction:
            content.primaryAction = BannerContent::Action{QStringLiteral("Change"), QStringLiteral("change"), [] {}};
            break;
        case Extra::secondaryAction:
            content.secondaryAction = BannerContent::Action{QStringLiteral("Later"), QStringLiteral("later"), [] {}};
            break;
        case Extra::bodyLink:
            content.bodyLink = BannerContent::Link{QStringLiteral("settings"), QStringLiteral("open"), [] {}};
            break;
        }
        EXPECT_FALSE(bannerFitsANotice(content));
        const QString id = QString::fromLatin1(c.name);
        presenter->present(id, content, BannerPlacement::topRightOfCursorScreen, recordEnd());
        EXPECT_EQ(panels->presented.back(), id);
        EXPECT_TRUE(presenter->reposition(id, QRectF(0, 0, 10, 10), 4));
        EXPECT_EQ(panels->repositioned.back(), id);
        presenter->dismiss(id, BannerDismissReason::closeButton);
        EXPECT_EQ(panels->dismissed.back(), std::pair(id, BannerDismissReason::closeButton));
        EXPECT_EQ(ends.back(), BannerDismissReason::closeButton);
    }
    EXPECT_TRUE(notices->shown.empty());
}

// Where no panel can show (GNOME without Xwayland) a banner with an action is a notice too: its
// title and body reach the user, ended as any notice is.
TEST_F(NoticeBannerPresenterTest, WithoutPanelsABannerWithAnActionIsANoticeToo)
{
    const auto alone = std::make_shared<NoticeBannerPresenter>(notices, nullptr, clock);
    BannerContent content = banner(QStringLiteral("Your microphone is slow to start"));
    content.primaryAction = BannerContent::Action{QStringLiteral("Change"), QStringLiteral("change"), [] {}};
    alone->present(QStringLiteral("a"), content, BannerPlacement::topRightOfCursorScreen, recordEnd());
    EXPECT_EQ(noticeSummaries(), QStringList{QStringLiteral("Your microphone is slow to start")});
    EXPECT_FALSE(alone->reposition(QStringLiteral("a"), QRectF(0, 0, 10, 10), 4));
    alone->dismiss(QStringLiteral("a"), BannerDismissReason::contextEnded);
    EXPECT_EQ(ends, std::vector{BannerDismissReason::contextEnded});
    alone->dismiss(QStringLiteral("b"), BannerDismissReason::contextEnded);
    EXPECT_EQ(ends.size(), 1u);
}

// Behind the banner service: one outage's banner asked for again while its notice stands is
// not sent twice, and a second banner waits its turn as it would behind a panel.
TEST_F(NoticeBannerPresenterTest, TheQueueShowsNoticesOneAtATimeAndDropsADuplicateWhileOneStands)
{
    auto service = std::make_shared<BannerService>(presenter, [] { return std::shared_ptr<AppObservability>(); });
    service->show(banner(QStringLiteral("Vorela On Device isn't available")), std::nullopt,
                  BannerPlacement::topRightOfCursorScreen);
    service->show(banner(QStringLiteral("Vorela On Device isn't available")), std::nullopt,
                  BannerPlacement::topRightOfCursorScreen);
    service->show(banner(QStringLiteral("Couldn't play audio")), std::nullopt, BannerPlacement::topRightOfCursorScreen);
    EXPECT_EQ(noticeSummaries(), QStringList{QStringLiteral("Vorela On Device isn't available")});
    pass(6100ms);
    EXPECT_EQ(noticeSummaries(),
              (QStringList{QStringLiteral("Vorela On Device isn't available"), QStringLiteral("Couldn't play audio")}));
    pass(6100ms);
    EXPECT_FALSE(service->activeID().has_value());
    EXPECT_TRUE(panels->presented.empty());
}

} // namespace
} // namespace vorela
