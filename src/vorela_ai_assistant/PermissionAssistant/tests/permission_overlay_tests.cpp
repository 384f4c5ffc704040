#include "PermissionAssistant/permission_overlay.h"

#include "Foundation/testing/desktop.h"

#include "Platform/Compositing/window_composition.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorela;
using fdn::testing::eventually;

namespace {

QQuickItem* findItem(QWindow* window, const char* name)
{
    auto* view = qobject_cast<QQuickView*>(window);
    return view && view->rootObject() ? view->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
}

void clickItem(QWindow* window, QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

struct Card : ::testing::Test
{
    int turnOns = 0;
    int dismissals = 0;
    std::unique_ptr<OverlayWindowController> controller;

    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs the test display";
        controller = std::make_unique<OverlayWindowController>(
            PermissionType::accessibility, HostApp{QStringLiteral("Vorela"), QStringLiteral("com.vorela.ai-assistant")},
            [this] { ++turnOns; }, [this] { ++dismissals; });
    }
};

TEST_F(Card, ItShowsAtTheTopOfThePrimaryScreenWithoutTakingTheFocusAndItsButtonsCallBack)
{
    QWindow* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->flags().testFlag(Qt::X11BypassWindowManagerHint));
    controller->show(std::nullopt);
    ASSERT_TRUE(eventually([window] { return window->isExposed(); }));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->geometry().size(), QSize(530, 109));
    EXPECT_EQ(window->geometry().top(), available.top() + 14);
    EXPECT_NE(QGuiApplication::focusWindow(), window);

    QQuickItem* turnOn = findItem(window, "permissionOverlayTurnOn");
    QQuickItem* close = findItem(window, "permissionOverlayClose");
    ASSERT_NE(turnOn, nullptr);
    ASSERT_NE(close, nullptr);
    // Drawn: the button's accent under its label's left edge, the card's dark plate at its corner.
    const QImage picture = static_cast<QQuickWindow*>(window)->grabWindow();
    const QPointF onButton = turnOn->mapToScene(QPointF(4, turnOn->height() / 2));
    const QColor accent = picture.pixelColor(onButton.toPoint() * picture.devicePixelRatio());
    EXPECT_GT(accent.blue(), 200) << accent.name().toStdString();
    EXPECT_LT(accent.red(), 120) << accent.name().toStdString();
    const QColor plate = picture.pixelColor(QPoint(30, 100) * picture.devicePixelRatio());
    EXPECT_LT(plate.lightness(), 60) << plate.name().toStdString();
    clickItem(window, turnOn);
    EXPECT_TRUE(eventually([this] { return turnOns == 1; }));
    clickItem(window, close);
    EXPECT_TRUE(eventually([this] { return dismissals == 1; }));
    EXPECT_NE(QGuiApplication::focusWindow(), window);
}

TEST_F(Card, ALaunchFliesFromTheRectangleToItsPlaceAndAFadeOutUnmapsIt)
{
    QWindow* window = controller->window();
    controller->show(QRectF(40, 600, 60, 30));
    EXPECT_TRUE(controller->isLaunching());
    EXPECT_EQ(controller->lastAppliedFrame(), QRectF(40, 600, 60, 30));
    ASSERT_TRUE(eventually([this] { return !controller->isLaunching(); }, std::chrono::seconds(3)));
    EXPECT_EQ(window->geometry().size(), QSize(530, 109));
    EXPECT_EQ(window->opacity(), 1.0);

    controller->fadeOut();
    EXPECT_TRUE(eventually([window] { return !window->isVisible(); }, std::chrono::seconds(2)));
}

// Without a compositing manager the clear corners around the card would show black.
TEST_F(Card, WithoutACompositingManagerItsWindowIsCutToTheRoundedCard)
{
    Platform::FakeCompositorWatch watch(false);
    Platform::FakeWindowShaper shaper;
    OverlayWindowController controller(
        PermissionType::accessibility, HostApp{QStringLiteral("Vorela"), QStringLiteral("com.vorela.ai-assistant")},
        [] {}, [] {}, nullptr, AppUI::PanelForm::Services{&watch, &shaper});
    controller.show(std::nullopt);
    QWindow* window = controller.window();
    ASSERT_TRUE(eventually([&] { return window->isExposed() && shaper.form(*window); }));
    const QRegion form = shaper.form(*window).value_or(QRegion());
    const QRect card(QPoint(0, 0), window->size());
    EXPECT_EQ(form.boundingRect(), card);
    EXPECT_FALSE(form.contains(card.topLeft()));
    EXPECT_FALSE(form.contains(card.bottomRight()));
    EXPECT_TRUE(form.contains(card.center()));

    watch.setCompositing(true);
    EXPECT_EQ(shaper.form(*window), std::nullopt);
}

TEST_F(Card, TheTextsSayWhatTheSwitchDoes)
{
    PermissionOverlayCard card(PermissionType::accessibility, HostApp{QStringLiteral("Vorela"), QString()});
    EXPECT_EQ(card.header(), QStringLiteral("ACCESSIBILITY"));
    EXPECT_EQ(card.title(), QStringLiteral("Turn on accessibility for this desktop"));
    EXPECT_EQ(card.subtitle(),
              QStringLiteral("Lets Vorela read and write text in other apps; restart apps opened before"));
}

} // namespace
