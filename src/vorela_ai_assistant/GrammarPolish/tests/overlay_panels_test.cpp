// The controller's panels: each made once, on first use, let go once none has shown for a while,
// and where the card and the chevron go over Qt's screens (the engine places them in y-up space).
#include "AppUI/testing/panel_forms.h"
#include "GrammarPolish/grammar_polish_overlay_panels.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

using GrammarPolishKit::GrammarPolishAnchor;

class GrammarPolishOverlayPanelsTest : public ::testing::Test
{
protected:
    QList<GrammarPolishScreen> screenList{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)}};
    QList<GrammarPolishPanel*> cardsMade;
    GrammarPolishOverlayPanels panels{std::make_shared<GrammarPolishOverlayFactory>(AppUI::testing::enginePanelForms()),
                                      [this] { return screenList; },
                                      [this](GrammarPolishPanel& card) { cardsMade.append(&card); }};
};

TEST_F(GrammarPolishOverlayPanelsTest, eachPanelIsMadeOnceOnFirstUseAndOnlyTheCardIsAnnounced)
{
    using Surface = GrammarPolishSurface;
    for (const Surface surface : {Surface::card, Surface::chevron, Surface::handoffChevron, Surface::disableMenu}) {
        EXPECT_EQ(panels.existing(surface), nullptr);
        panels.hide(surface);
        EXPECT_EQ(panels.existing(surface), nullptr) << "hiding makes nothing";
        EXPECT_FALSE(panels.holds(surface, QPointF(10, 10)));
    }
    GrammarPolishPanel& card = panels.panel(Surface::card);
    EXPECT_EQ(&panels.panel(Surface::card), &card);
    EXPECT_EQ(panels.existing(Surface::card), &card);
    for (const Surface surface : {Surface::chevron, Surface::handoffChevron, Surface::disableMenu})
        EXPECT_EQ(panels.panel(surface).surface(), surface);
    EXPECT_EQ(cardsMade, QList<GrammarPolishPanel*>{&card});
}

TEST_F(GrammarPolishOverlayPanelsTest, onlyAShownCardHoldsAPointAsVisible)
{
    GrammarPolishPanel& card = panels.panel(GrammarPolishSurface::card);
    card.setGeometry(QRect(100, 100, 200, 100));
    EXPECT_TRUE(panels.holds(GrammarPolishSurface::card, QPointF(150, 150)));
    EXPECT_FALSE(panels.visiblyHolds(GrammarPolishSurface::card, QPointF(150, 150)));
    panels.orderFront(card, QRectF(100, 100, 200, 100));
    EXPECT_TRUE(panels.visiblyHolds(GrammarPolishSurface::card, QPointF(150, 150)));
    EXPECT_FALSE(panels.visiblyHolds(GrammarPolishSurface::card, QPointF(350, 150)));
    panels.hide(GrammarPolishSurface::card);
    EXPECT_FALSE(panels.isShowing(GrammarPolishSurface::card));
}

TEST_F(GrammarPolishOverlayPanelsTest, aSelectionAtTheTopOfTheScreenGetsTheCardBelowIt)
{
    const QRectF top = panels.frame(true, GrammarPolishAnchor::selection(QRectF(100, 10, 200, 20)));
    EXPECT_GE(top.top(), 30) << "below the anchor";
    const QRectF bottom = panels.frame(true, GrammarPolishAnchor::selection(QRectF(100, 900, 200, 20)));
    EXPECT_LE(bottom.bottom(), 900 - 8 + 1) << "above the anchor";
    const QRectF chevron = panels.frame(false, GrammarPolishAnchor::field(QRectF(2, 300, 200, 40)));
    EXPECT_EQ(chevron.width(), 20);
    EXPECT_GE(chevron.left(), 8) << "kept inside the screen's left edge";
}

TEST_F(GrammarPolishOverlayPanelsTest, theCardIsPlacedOnTheScreenOfItsAnchorElseOnTheMainOne)
{
    const GrammarPolishScreen main{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)};
    const GrammarPolishScreen second{QRectF(1920, 0, 1280, 1024), QRectF(1920, 24, 1280, 1000)};
    const struct
    {
        const char* name;
        QRectF anchor;
        QRectF visible;
        double left;
    } cases[] = {
        {"on the second screen", QRectF(2200, 400, 100, 20), second.visibleFrame, 2200},
        {"near the second screen's right edge", QRectF(3150, 400, 40, 20), second.visibleFrame, 3200 - 8 - 550},
        {"on no screen", QRectF(-3000, 400, 100, 20), main.visibleFrame, 8},
    };
    screenList = {main, second};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF card = panels.frame(true, GrammarPolishAnchor::selection(c.anchor));
        EXPECT_EQ(card.width(), 550);
        EXPECT_EQ(card.left(), c.left);
        EXPECT_TRUE(c.visible.adjusted(8, 8, -8, -8).contains(card)) << card.x() << "," << card.y();
        EXPECT_FALSE(card.intersects(c.anchor)) << "beside the anchor, not over it";
    }
    // Without a screen there is nothing to keep it inside: it still gets its size.
    screenList.clear();
    const QRectF alone = panels.frame(true, GrammarPolishAnchor::selection(QRectF(300, 400, 120, 20)));
    EXPECT_EQ(alone.width(), 550);
    EXPECT_GT(alone.height(), 0);
}

class GrammarPolishOverlayPanelsReleaseTest : public fdn::testing::FakeClockTest
{
protected:
    using Surface = GrammarPolishSurface;
    static constexpr Surface all[] = {Surface::card, Surface::chevron, Surface::handoffChevron, Surface::disableMenu};

    // A wait just begun reaches the clock once the loop runs: before the time moves on.
    void wait(fdn::Duration d)
    {
        fdn::testing::runUntilIdle();
        clock.advance(d);
        fdn::testing::runUntilIdle();
    }
    int made() const
    {
        int count = 0;
        for (const Surface surface : all)
            count += panels.existing(surface) != nullptr;
        return count;
    }

    static constexpr fdn::Duration after = std::chrono::seconds(20);
    int cardsMade = 0;
    int heapReturns = 0;
    GrammarPolishOverlayPanels panels{std::make_shared<GrammarPolishOverlayFactory>(AppUI::testing::enginePanelForms()),
                                      [] { return QList<GrammarPolishScreen>{}; },
                                      [this](GrammarPolishPanel&) { ++cardsMade; },
                                      {&clock, after, [this] { ++heapReturns; }}};
};

// A card opened from its chevron and dismissed: once nothing of the overlay has shown for the
// while, every panel goes and the heap goes back; any panel showing again holds them all.
TEST_F(GrammarPolishOverlayPanelsReleaseTest, thePanelsGoOnceNoneHasShownForAWhile)
{
    using namespace std::chrono_literals;
    panels.orderFront(panels.panel(Surface::chevron), QRectF(10, 10, 20, 18));
    panels.orderFront(panels.panel(Surface::card), QRectF(40, 10, 300, 200));
    panels.hide(Surface::chevron);
    panels.panel(Surface::handoffChevron);
    panels.panel(Surface::disableMenu);
    wait(after * 2);
    EXPECT_EQ(made(), 4) << "the card still shows";

    panels.hide(Surface::card);
    wait(after - 1s);
    EXPECT_EQ(made(), 4);
    // The chevron back for a new selection and gone again: the while starts again from its hide.
    panels.orderFront(panels.panel(Surface::chevron), QRectF(10, 10, 20, 18));
    wait(after);
    EXPECT_EQ(made(), 4) << "the chevron shows";
    panels.hide(Surface::chevron);
    wait(after - 1s);
    EXPECT_EQ(made(), 4);
    EXPECT_EQ(heapReturns, 0);
    wait(1s);
    EXPECT_EQ(made(), 0);
    EXPECT_FALSE(panels.isShowing(Surface::card));
    EXPECT_EQ(heapReturns, 0) << "not before the scenes' deferred deletions";
    wait(1s);
    EXPECT_EQ(heapReturns, 1);
    wait(after * 3);
    EXPECT_EQ(heapReturns, 1) << "once for each release";

    // Made again on the next use, the card announced again; the view models were kept.
    EXPECT_EQ(cardsMade, 1);
    panels.viewModel().setHeader(QStringLiteral("Kept"));
    GrammarPolishPanel& card = panels.panel(Surface::card);
    EXPECT_EQ(cardsMade, 2);
    EXPECT_EQ(panels.existing(Surface::card), &card);
    EXPECT_EQ(panels.viewModel().header(), QStringLiteral("Kept"));
}

// Made and never shown: nothing to wait for, nothing goes.
TEST_F(GrammarPolishOverlayPanelsReleaseTest, aPanelNeverShownStartsNoWait)
{
    panels.panel(Surface::card);
    wait(after * 2);
    EXPECT_EQ(made(), 1);
    EXPECT_EQ(heapReturns, 0);
}

} // namespace
} // namespace vorela::grammarpolish
