#include "Banners/Panels/banner_queue.h"

#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/executor.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <vector>

namespace vorela {
namespace {

struct FakePresenter final : BannerPresenter
{
    struct Shown
    {
        QString id;
        BannerPlacement placement;
        std::function<void(BannerDismissReason)> onDismiss;
    };
    void present(const QString& id, const BannerContent&, const BannerPlacement& placement,
                 std::function<void(BannerDismissReason)> onDismiss) override
    {
        shown.push_back({id, placement, std::move(onDismiss)});
        open = id;
    }
    void dismiss(const QString& id, BannerDismissReason reason) override
    {
        dismissed.emplace_back(id, reason);
        if (open == id)
            close(reason);
    }
    bool reposition(const QString& id, QRectF anchor, double gap) override
    {
        if (open != id)
            return false;
        moves.emplace_back(anchor, gap);
        return true;
    }
    // The panel going away by itself (close button, auto-dismiss).
    void close(BannerDismissReason reason)
    {
        open.reset();
        auto callback = shown.back().onDismiss;
        callback(reason);
    }
    std::vector<Shown> shown;
    std::vector<std::pair<QString, BannerDismissReason>> dismissed;
    std::vector<std::pair<QRectF, double>> moves;
    std::optional<QString> open;
};

BannerContent content(const QString& title, const QString& body = QStringLiteral("body"))
{
    BannerContent c;
    c.title = title;
    c.body = body;
    return c;
}

void runMainJobs()
{
    fdn::mainExecutor().runPending();
}

struct BannerQueueTest : ::testing::Test
{
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::shared_ptr<BannerService> service = std::make_shared<BannerService>(
        presenter, [t = telemetry]() -> std::shared_ptr<AppObservability> {
            return std::make_shared<DefaultAppObservability>(t);
        });

    std::vector<QString> shownIds() const
    {
        std::vector<QString> ids;
        for (const auto& s : presenter->shown)
            ids.push_back(s.id);
        return ids;
    }
};

TEST(BannerIDTest, AutomaticIdIsSha256OfTitleZeroBodyAndStable)
{
    // SHA-256("A\0B") begins with these 8 bytes.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray("A\0B", 3), QCryptographicHash::Sha256).left(8).toHex();
    EXPECT_EQ(defaultBannerID(content(QStringLiteral("A"), QStringLiteral("B"))),
              QStringLiteral("banner.auto.") + QString::fromLatin1(digest));
    EXPECT_EQ(defaultBannerID(content(QStringLiteral("A"), QStringLiteral("B"))).size(), 12 + 16);
    // The zero byte keeps "AB" + "" apart from "A" + "B".
    EXPECT_NE(defaultBannerID(content(QStringLiteral("AB"), QString())),
              defaultBannerID(content(QStringLiteral("A"), QStringLiteral("B"))));
}

TEST(BannerDismissReasonTest, RawValuesRoundTripAndUnknownGivesNone)
{
    EXPECT_EQ(bannerDismissReason(QStringLiteral("x")), BannerDismissReason::closeButton);
    EXPECT_EQ(bannerDismissReason(QStringLiteral("context_ended")), BannerDismissReason::contextEnded);
    EXPECT_EQ(bannerDismissReason(QStringLiteral("close")), std::nullopt);
    EXPECT_EQ(rawValue(BannerDismissReason::autoDismiss), QStringLiteral("auto"));
}

TEST(BannerPlacementTest, EqualityFollowsThePayloadOnlyForAboveRect)
{
    EXPECT_EQ(BannerPlacement::topRightOfCursorScreen, BannerPlacement{});
    EXPECT_EQ(BannerPlacement::aboveRect({0, 0, 10, 28}, 8), BannerPlacement::aboveRect({0, 0, 10, 28}, 8));
    EXPECT_FALSE(BannerPlacement::aboveRect({0, 0, 10, 28}, 8) == BannerPlacement::aboveRect({0, 0, 10, 28}, 6));
    EXPECT_FALSE(BannerPlacement::aboveRect({0, 0, 10, 28}, 8) == BannerPlacement::topRightOfCursorScreen);
}

TEST_F(BannerQueueTest, DuplicateAutomaticIdsAreIgnoredWhetherShowingOrQueued)
{
    service->show(content(QStringLiteral("Same")), std::nullopt, BannerPlacement::topRightOfCursorScreen);
    service->show(content(QStringLiteral("Same")), std::nullopt, BannerPlacement::topRightOfCursorScreen);
    service->show(content(QStringLiteral("Other")), std::nullopt, BannerPlacement::topRightOfCursorScreen);
    service->show(content(QStringLiteral("Other")), std::nullopt, BannerPlacement::topRightOfCursorScreen);
    EXPECT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(service->queuedCount(), 1u);
}

TEST_F(BannerQueueTest, QueuedBannersFollowOneAtATimeInTheDismissalJob)
{
    for (const char* id : {"A", "B", "C"})
        service->show(content(QString::fromLatin1(id)), QString::fromLatin1(id),
                      BannerPlacement::topRightOfCursorScreen);
    ASSERT_EQ(shownIds(), (std::vector<QString>{QStringLiteral("A")}));
    service->show(content(QStringLiteral("A")), QStringLiteral("A"), BannerPlacement::topRightOfCursorScreen);
    service->show(content(QStringLiteral("B")), QStringLiteral("B"), BannerPlacement::topRightOfCursorScreen);
    EXPECT_EQ(service->queuedCount(), 2u);

    presenter->close(BannerDismissReason::closeButton);
    // Still active until the main-thread job runs.
    EXPECT_EQ(service->activeID(), QStringLiteral("A"));
    runMainJobs();
    EXPECT_EQ(shownIds(), (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    presenter->close(BannerDismissReason::autoDismiss);
    runMainJobs();
    EXPECT_EQ(shownIds(), (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    presenter->close(BannerDismissReason::autoDismiss);
    runMainJobs();
    EXPECT_EQ(service->activeID(), std::nullopt);
}

TEST_F(BannerQueueTest, ShowIfIdleWhileActiveIsDroppedAndItsCallbackNeverRuns)
{
    service->show(content(QStringLiteral("A")), QStringLiteral("A"), BannerPlacement::topRightOfCursorScreen);
    bool called = false;
    EXPECT_FALSE(service->showIfIdle(content(QStringLiteral("B")), QStringLiteral("B"),
                                     BannerPlacement::topRightOfCursorScreen,
                                     [&](BannerDismissReason) { called = true; }));
    EXPECT_EQ(service->queuedCount(), 0u);
    presenter->close(BannerDismissReason::closeButton);
    runMainJobs();
    EXPECT_FALSE(called);
    EXPECT_EQ(presenter->shown.size(), 1u);
}

TEST_F(BannerQueueTest, HidePanelOfTheActiveIdEndsItAsContextEndedAndTheNextFollows)
{
    std::vector<BannerDismissReason> reasons;
    const auto tip = BannerPlacement::aboveRect({100, 500, 200, 28}, 8);
    ASSERT_TRUE(service->showIfIdle(content(QStringLiteral("Tip")), QStringLiteral("tip"), tip,
                                    [&](BannerDismissReason r) { reasons.push_back(r); }));
    EXPECT_EQ(presenter->shown.front().placement, tip);
    service->show(content(QStringLiteral("Next")), QStringLiteral("next"), BannerPlacement::topRightOfCursorScreen);
    service->hidePanel(QStringLiteral("next")); // only queued: stays queued
    EXPECT_EQ(service->queuedCount(), 1u);
    service->hidePanel(QStringLiteral("tip"));
    EXPECT_TRUE(reasons.empty()); // later, in its own job
    runMainJobs();
    EXPECT_EQ(reasons, (std::vector<BannerDismissReason>{BannerDismissReason::contextEnded}));
    EXPECT_EQ(service->activeID(), QStringLiteral("next"));

    std::vector<std::pair<QString, QString>> events;
    for (const auto& e : telemetry->events) {
        const auto reason = e.attributes().find(TelemetryAttributeKey(QStringLiteral("banner.dismiss_reason")));
        events.emplace_back(e.name().rawValue, reason == e.attributes().end() ? QString() : *reason->second.string());
    }
    EXPECT_EQ(
        events,
        (std::vector<std::pair<QString, QString>>{{QStringLiteral("banner.shown"), QString()},
                                                  {QStringLiteral("banner.dismissed"), QStringLiteral("context_ended")},
                                                  {QStringLiteral("banner.shown"), QString()}}));
    EXPECT_EQ(telemetry->events.front().featureArea(), TelemetryFeatureArea::app);
    EXPECT_EQ(telemetry->events.front().privacyClass(), TelemetryPrivacyClass::operational);
}

TEST_F(BannerQueueTest, RepositionMovesOnlyAnActiveBannerWithAPanel)
{
    service->repositionActive({0, 0, 10, 10}, 8);
    EXPECT_TRUE(presenter->moves.empty());
    service->show(content(QStringLiteral("A")), QStringLiteral("A"), BannerPlacement::aboveRect({}, 8));
    service->repositionActive({5, 5, 10, 10}, 8);
    ASSERT_EQ(presenter->moves.size(), 1u);
    EXPECT_EQ(presenter->moves.front().first, QRectF(5, 5, 10, 10));
    presenter->close(BannerDismissReason::closeButton);
    service->repositionActive({6, 6, 10, 10}, 8); // window gone, dismissal not yet handled
    EXPECT_EQ(presenter->moves.size(), 1u);
}

TEST_F(BannerQueueTest, ADismissalAfterTheServiceIsGoneDoesNothing)
{
    bool called = false;
    service->showIfIdle(content(QStringLiteral("A")), QStringLiteral("A"), BannerPlacement::topRightOfCursorScreen,
                        [&](BannerDismissReason) { called = true; });
    presenter->close(BannerDismissReason::closeButton);
    service.reset();
    runMainJobs();
    EXPECT_FALSE(called);
}

} // namespace
} // namespace vorela
