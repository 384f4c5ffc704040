#include "Banners/Panels/banner_panel.h"
#include "AppUI/testing/panel_forms.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace vorela {
namespace {

// The screens of the placement cases, in Qt's y-down coordinates: a 1440 x 900 screen whose top
// 25 rows are taken by a panel.
const BannerScreen screen{{0, 0, 1440, 900}, {0, 25, 1440, 875}};

// A y-up rectangle of the cases, turned into Qt's coordinates on that screen.
QRectF fromYUp(double x, double y, double w, double h)
{
    return {x, 900 - y - h, w, h};
}

TEST(BannerPlacementGeometryTest, AboveRectCentresAndClampsLikeTheCases)
{
    struct Case
    {
        QRectF anchor;
        QPointF yUpOrigin;
    } cases[] = {
        // Too far left: raised to 8 inside; the card 8 above the anchor.
        {fromYUp(0, 50, 100, 28), {8, 76}},
        // Too high: lowered below the visible frame's top.
        {fromYUp(600, 860, 200, 28), {520, 747}},
        // Fits: centred.
        {fromYUp(600, 300, 200, 28), {520, 326}},
    };
    const QSizeF panel(360, 120);
    for (const Case& c : cases) {
        const QPointF origin = bannerOriginAboveRect(panel, c.anchor, 8, screen);
        EXPECT_EQ(origin, QPointF(c.yUpOrigin.x(), 900 - c.yUpOrigin.y() - panel.height())) << c.anchor.y();
    }
    // No screen: no clamping.
    EXPECT_EQ(bannerOriginAboveRect(panel, fromYUp(0, 50, 100, 28), 8, std::nullopt), QPointF(-130, 900 - 76 - 120));
}

TEST(BannerPlacementGeometryTest, TopRightIsSixInsideTheVisibleFrame)
{
    // y-up (1074, 749) of a 360 x 120 panel on a visible frame of (0, 0, 1440, 875).
    EXPECT_EQ(bannerOriginTopRight({360, 120}, screen), QPointF(1074, 900 - 749 - 120));
}

// A control the banner must leave in sight moves it down below the control, no further than the
// visible frame's bottom; one it would not cover leaves it in the corner.
TEST(BannerPlacementGeometryTest, TopRightLeavesAControlInSight)
{
    const QSizeF panel(360, 190);
    const QPointF corner(1074, 31);
    struct Case
    {
        const char* name;
        QRectF control;
        QPointF origin;
    };
    const Case cases[] = {
        {"under the banner", {1168, 111, 119, 18}, {1074, 135}},
        {"beside it", {900, 111, 119, 18}, corner},
        {"below it", {1168, 400, 119, 18}, corner},
        {"reaching too far down", {1168, 100, 119, 700}, {1074, 900 - 190}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bannerOriginTopRight(panel, screen, c.control), c.origin);
    }
}

TEST(BannerPlacementGeometryTest, ScreenContainingFallsBackToPrimaryThenFirst)
{
    const QList<BannerScreen> screens{{{0, 0, 100, 100}, {0, 0, 100, 100}}, {{100, 0, 100, 100}, {100, 0, 100, 100}}};
    EXPECT_EQ(bannerScreenContaining({150, 50}, screens, 0)->frame.x(), 100);
    EXPECT_EQ(bannerScreenContaining({500, 50}, screens, 1)->frame.x(), 100);
    EXPECT_EQ(bannerScreenContaining({500, 50}, screens, std::nullopt)->frame.x(), 0);
    EXPECT_FALSE(bannerScreenContaining({0, 0}, {}, std::nullopt));
}

BannerContent twoActions(std::vector<QString>& log)
{
    BannerContent content;
    content.title = QStringLiteral("Voice changed");
    content.body = QStringLiteral("The cloud voice took over.");
    content.primaryAction = BannerContent::Action{QStringLiteral("Open"), QStringLiteral("open"),
                                                  [&log] { log.push_back(QStringLiteral("primary handler")); }};
    return content;
}

QQuickItem* card(BannerPanelWindow& window)
{
    return window.card();
}

TEST(PanelBannerPresenterTest, PrimaryActionRunsItsHandlerBeforeTheWindowGoes)
{
    PanelBannerPresenter presenter(AppUI::testing::x11PanelForms());
    std::vector<QString> log;
    BannerPanelWindow* window = nullptr;
    presenter.present(QStringLiteral("a"), twoActions(log), BannerPlacement::topRightOfCursorScreen,
                      [&](BannerDismissReason reason) {
        log.push_back(QStringLiteral("dismissed ") + rawValue(reason)
                      + (window->isVisible() ? QStringLiteral(" visible") : QStringLiteral(" hidden")));
    });
    window = presenter.panel(QStringLiteral("a"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // The card's padding: 10 on each side.
    EXPECT_EQ(window->width(), 340 + 20);
    QMetaObject::invokeMethod(card(*window), "primaryAction");
    EXPECT_EQ(
        log,
        (std::vector<QString>{QStringLiteral("primary handler"), QStringLiteral("dismissed primary_action hidden")}));
    EXPECT_EQ(presenter.panel(QStringLiteral("a")), nullptr);
    // A second dismissal finds nothing.
    presenter.dismiss(QStringLiteral("a"), BannerDismissReason::closeButton);
    EXPECT_EQ(log.size(), 2u);
}

TEST(PanelBannerPresenterTest, WithoutACompositingManagerTheWindowIsCutToTheCard)
{
    Platform::FakeCompositorWatch watch(false);
    Platform::FakeWindowShaper shaper;
    PanelBannerPresenter presenter(AppUI::PanelForm::Services{&watch, &shaper, nullptr, AppUI::testing::panelEngine()});
    std::vector<QString> log;
    presenter.present(QStringLiteral("a"), twoActions(log), BannerPlacement::topRightOfCursorScreen, {});
    BannerPanelWindow* window = presenter.panel(QStringLiteral("a"));
    ASSERT_NE(window, nullptr);
    QQuickItem* bannerCard = window->card()->findChild<QQuickItem*>(QStringLiteral("bannerCard"));
    ASSERT_TRUE(bannerCard);
    // The card's rounded plate, not the window with its padding, which would show black.
    const QRectF plate(10, 10, bannerCard->width(), bannerCard->height());
    EXPECT_EQ(shaper.form(*window), AppUI::formRegion({{plate, 20}}));
    EXPECT_FALSE(window->card()->property("composited").toBool());

    watch.setCompositing(true);
    EXPECT_EQ(shaper.form(*window), std::nullopt);
    EXPECT_TRUE(window->card()->property("composited").toBool());
    presenter.dismiss(QStringLiteral("a"), BannerDismissReason::closeButton);
}

TEST(PanelBannerPresenterTest, ASecondPanelUnderTheSameIdReplacesTheFirst)
{
    PanelBannerPresenter presenter(AppUI::testing::x11PanelForms());
    std::vector<BannerDismissReason> reasons;
    std::vector<QString> log;
    presenter.present(QStringLiteral("a"), twoActions(log), BannerPlacement::topRightOfCursorScreen,
                      [&](BannerDismissReason r) { reasons.push_back(r); });
    presenter.present(QStringLiteral("a"), twoActions(log), BannerPlacement::aboveRect({400, 400, 200, 28}, 8),
                      [&](BannerDismissReason r) { reasons.push_back(r); });
    EXPECT_EQ(reasons, (std::vector<BannerDismissReason>{BannerDismissReason::replaced}));
    BannerPanelWindow* window = presenter.panel(QStringLiteral("a"));
    ASSERT_NE(window, nullptr);
    // Centred above the anchor, the card 8 above it.
    EXPECT_EQ(window->x() + window->width() / 2, 500);
    EXPECT_EQ(window->y() + window->height() - 10, 400 - 8);

    ASSERT_TRUE(presenter.reposition(QStringLiteral("a"), {300, 420, 200, 28}, 8));
    EXPECT_EQ(window->x() + window->width() / 2, 400);
    EXPECT_EQ(window->y() + window->height() - 10, 420 - 8);
    QMetaObject::invokeMethod(card(*window), "close");
    EXPECT_EQ(reasons.back(), BannerDismissReason::closeButton);
    EXPECT_FALSE(presenter.reposition(QStringLiteral("a"), {}, 8));
}

} // namespace
} // namespace vorela

namespace vorela {
namespace {

TEST(PanelBannerPresenterLinkTest, TheBodyLinkRunsItsHandlerAndLeavesTheBannerUp)
{
    PanelBannerPresenter presenter(AppUI::testing::x11PanelForms());
    BannerContent content;
    content.title = QStringLiteral("Grammar Polish Activated");
    content.body = QStringLiteral("Manage it in the Grammar Polish page.");
    int opened = 0;
    content.bodyLink = BannerContent::Link{QStringLiteral("Grammar Polish"), QStringLiteral("open_settings"),
                                           [&] { ++opened; }};
    presenter.present(QStringLiteral("a"), content, BannerPlacement::topRightOfCursorScreen,
                      [](BannerDismissReason) {});
    BannerPanelWindow* window = presenter.panel(QStringLiteral("a"));
    ASSERT_NE(window, nullptr);
    auto* card = window->card()->findChild<QQuickItem*>(QStringLiteral("bannerCard"));
    ASSERT_NE(card, nullptr);
    QMetaObject::invokeMethod(card, "bodyLinkActivated", Q_ARG(QString, QStringLiteral("open_settings")));
    EXPECT_EQ(opened, 1);
    EXPECT_NE(presenter.panel(QStringLiteral("a")), nullptr);
}

} // namespace
} // namespace vorela
