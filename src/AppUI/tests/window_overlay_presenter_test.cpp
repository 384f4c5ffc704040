#include "AppUI/full_window_overlay.h"

#include "Foundation/testing/run.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace AppUI {
namespace {

using namespace std::chrono_literals;

class WindowOverlayPresenterTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        view = std::make_unique<QQuickView>();
        QQmlComponent rootComponent(view->engine());
        rootComponent.setData("import QtQuick\nRectangle { color: \"white\" }", QUrl());
        view->setContent(QUrl(), nullptr, rootComponent.create());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(400, 300);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        card = std::make_unique<QQmlComponent>(view->engine());
        card->setData("import QtQuick\nRectangle { objectName: \"card\"; width: 100; height: 80 }", QUrl());
        ASSERT_TRUE(card->isReady()) << card->errorString().toStdString();
    }

    // Cancelled timers end on the next pass, while this test's clock still exists.
    void TearDown() override { fdn::testing::runUntilIdle(clock); }

    QQuickItem* overlay() const
    {
        for (QQuickItem* child : view->contentItem()->childItems()) {
            if (child->findChild<QQuickItem*>(QStringLiteral("card")))
                return child;
        }
        return nullptr;
    }

    void advance(std::chrono::milliseconds d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QQmlComponent> card;
};

TEST_F(WindowOverlayPresenterTest, TheOverlayCoversTheWindowAndFollowsItsSize)
{
    WindowOverlayPresenter presenter(view.get(), clock);
    ASSERT_TRUE(presenter.present(card.get()));
    QQuickItem* item = overlay();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->size(), QSizeF(400, 300));
    EXPECT_EQ(item->property("cornerRadius").toReal(), 10);
    view->resize(500, 350);
    EXPECT_TRUE(QTest::qWaitFor([&] { return item->size() == QSizeF(500, 350); }, 2000));
    auto* cardItem = item->findChild<QQuickItem*>(QStringLiteral("card"));
    EXPECT_EQ(cardItem->mapToScene(QPointF(0, 0)), QPointF(200, 135)); // centred
}

TEST_F(WindowOverlayPresenterTest, OneOverlayAtATimeAndNoneOnceTheWindowIsGone)
{
    WindowOverlayPresenter presenter(view.get(), clock);
    EXPECT_TRUE(presenter.present(card.get()));
    QQuickItem* first = overlay();
    EXPECT_FALSE(presenter.present(card.get()));
    EXPECT_EQ(overlay(), first);
    presenter.dismiss();
    advance(200ms);
    EXPECT_FALSE(presenter.isShown());
    view.reset();
    EXPECT_FALSE(presenter.present(card.get()));
}

TEST_F(WindowOverlayPresenterTest, TheOverlayTakesFocusAfterItsFadeIn)
{
    WindowOverlayPresenter presenter(view.get(), clock);
    ASSERT_TRUE(presenter.present(card.get()));
    EXPECT_FALSE(overlay()->hasActiveFocus());
    advance(250ms);
    EXPECT_TRUE(overlay()->hasActiveFocus());
}

TEST_F(WindowOverlayPresenterTest, ClickingTheDimmedBackgroundClosesButClickingTheCardDoesNot)
{
    FullWindowOverlayState state(clock);
    state.setHost(quickOverlaySurfaceFactory(view.get(), card.get(), [&state] { state.backgroundClicked(); }));
    state.setPresented(true);
    advance(250ms);
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150)); // on the card
    EXPECT_TRUE(state.isPresented());
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_FALSE(state.isPresented());
}

TEST(OverlayCornerRadiusTest, TheWindowsRadiusOrTen)
{
    QWindow window;
    EXPECT_EQ(FullWindowOverlay::cornerRadius(&window), 10);
    window.setProperty("cornerRadius", 14.0);
    EXPECT_EQ(FullWindowOverlay::cornerRadius(&window), 14);
    window.setProperty("cornerRadius", QStringLiteral("round"));
    EXPECT_EQ(FullWindowOverlay::cornerRadius(&window), 10);
    window.setProperty("cornerRadius", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(FullWindowOverlay::cornerRadius(&window), 10);
}

} // namespace
} // namespace AppUI
