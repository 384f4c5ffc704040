#include "Education/education_panels.h"
#include "Education/education_presenter.h"

#include "Foundation/testing/desktop.h"

#include "Platform/Compositing/window_composition.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorela;
using fdn::testing::eventually;

namespace {

EducationStepContent bubble(bool close)
{
    return EducationBubbleStep{{std::nullopt, {EducationBubbleContent::Token::text(QStringLiteral("Hi"))}}, close, 15};
}

EducationStepContent readyCard()
{
    return EducationReadyStep{QStringLiteral("Title"), QStringLiteral("Body"), std::nullopt};
}

struct PressCase
{
    const char* name;
    EducationStepContent content;
    QSizeF size;
    // y-up, as the press lands measured from the panel's bottom left.
    QPointF pointUp;
    bool closes;
};

TEST(EducationCloseArea, PressesOnTheCloseControlCloseOthersAreContentTaps)
{
    const std::vector<PressCase> cases{
        {"bubble close", bubble(true), {300, 44}, {280, 10}, true},
        {"bubble middle", bubble(true), {300, 44}, {150, 22}, false},
        {"bubble without close", bubble(false), {300, 44}, {280, 10}, false},
        {"card close", readyCard(), {406, 300}, {370, 270}, true},
        {"card margin", readyCard(), {406, 300}, {395, 290}, false},
        {"left edge belongs", bubble(true), {300, 44}, {272, 8}, true},
        {"right edge does not", bubble(true), {300, 44}, {300, 20}, false},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF down(c.pointUp.x(), c.size.height() - c.pointUp.y());
        EXPECT_EQ(educationPressClosesStep(c.content, c.size, down), c.closes);
    }
}

TEST(EducationFittingSize, WholePointsAndRoomForTheBubblesCloseControl)
{
    EXPECT_EQ(educationFittingSize(bubble(true), {271.3, 43.2}), QSizeF(284, 52));
    EXPECT_EQ(educationFittingSize(bubble(false), {271.3, 43.2}), QSizeF(272, 44));
    EXPECT_EQ(educationFittingSize(readyCard(), {382, 250.5}), QSizeF(382, 251));
}

TEST(EducationPlacement, TheCardStaysTwelveInsideTheScreenAndAboveThePill)
{
    const QRectF screen(0, 0, 1280, 800);
    const QSizeF size(300, 52);
    EXPECT_EQ(EducationPlacement::containerFrame(QRectF(1240, 700, 40, 60), screen, size).right(), 1280 - 12);
    EXPECT_EQ(EducationPlacement::containerFrame(QRectF(0, 700, 40, 60), screen, size).left(), 12);
    const QRectF centred = EducationPlacement::containerFrame(QRectF(600, 700, 80, 60), screen, size);
    EXPECT_EQ(centred.center().x(), 640);
    EXPECT_EQ(centred.bottom(), 700 + 38);
    // Near the top: pushed down to 12 below it.
    EXPECT_EQ(EducationPlacement::containerFrame(QRectF(600, 10, 80, 60), screen, size).top(), 12);
    EXPECT_EQ(EducationPlacement::spotlightCenter(QRectF(1380, 700, 40, 60), QRectF(1280, 0, 1920, 1080)),
              QPointF(120, 730));
}

struct Panels : ::testing::Test
{
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs the test display";
    }
};

TEST_F(Panels, TheStepPanelShowsItsCardRoutesPressesAndFadesOutUnmapped)
{
    EducationStepContainerPanel panel(bubble(true));
    ASSERT_NE(panel.rootObject(), nullptr);
    EXPECT_TRUE(panel.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    const QSizeF size = panel.fittingSize(bubble(true));
    EXPECT_GT(size.width(), 40);
    panel.show(QRectF(QPointF(100, 100), size));
    ASSERT_TRUE(eventually([&panel] { return panel.isExposed() && panel.isContentVisible(); }));
    int closes = 0;
    int taps = 0;
    panel.onCloseTap = [&closes] { ++closes; };
    panel.onContentTap = [&taps] { ++taps; };
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(int(size.width()) - 14, int(size.height() / 2)));
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(10, int(size.height() / 2)));
    QTest::mouseClick(&panel, Qt::RightButton, {}, QPoint(10, int(size.height() / 2)));
    EXPECT_TRUE(eventually([&] { return closes == 1 && taps == 1; }));
    EXPECT_NE(QGuiApplication::focusWindow(), &panel);

    bool completed = false;
    panel.fadeOut(0.6, [&completed] { completed = true; });
    EXPECT_FALSE(panel.isContentVisible());
    // An update within the delay abandons the unmapping.
    panel.update(readyCard());
    EXPECT_FALSE(panel.hasPendingFadeOut());
    QTest::qWait(700);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(completed);
    panel.fadeOut(0.6, [&completed] { completed = true; });
    EXPECT_TRUE(eventually([&] { return completed && !panel.isVisible(); }, std::chrono::seconds(2)));
}

// Without a compositing manager the clear pixels around the card would show black.
TEST_F(Panels, WithoutACompositingManagerTheStepWindowIsCutToItsCard)
{
    Platform::FakeCompositorWatch watch(false);
    Platform::FakeWindowShaper shaper;
    EducationStepContainerPanel panel(bubble(true), nullptr, AppUI::PanelForm::Services{&watch, &shaper});
    const QSizeF size = panel.fittingSize(bubble(true));
    // Wider than the card, as a placement may leave it.
    panel.show(QRectF(QPointF(100, 100), size + QSizeF(40, 20)));
    auto* card = panel.rootObject()->property("shown").value<QQuickItem*>();
    ASSERT_TRUE(card);
    const auto settled = [&] { return card->opacity() == 1 && card->scale() == 1; };
    ASSERT_TRUE(eventually([&] { return panel.isExposed() && settled() && shaper.form(panel); }));
    QTest::qWait(50);
    const QRect plate = card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).toAlignedRect();
    const QRegion form = shaper.form(panel).value_or(QRegion());
    // The card's half-pixel edges may round either way.
    EXPECT_TRUE(plate.adjusted(-1, -1, 1, 1).contains(form.boundingRect()));
    EXPECT_TRUE(form.boundingRect().contains(plate.adjusted(1, 1, -1, -1)));
    // Its rounded ends are cut too.
    EXPECT_FALSE(form.contains(plate.topLeft()));
    EXPECT_TRUE(form.contains(plate.center()));

    watch.setCompositing(true);
    EXPECT_EQ(shaper.form(panel), std::nullopt);
}

// The presenter measures the card right after giving it new texts, then sizes the window to it.
TEST_F(Panels, TheClosingCardIsMeasuredWithItsNewTextsWrapped)
{
    EducationStepContainerPanel panel(bubble(true));
    // The size asked for: the window's own follows the display server's answer, later under load.
    const QSizeF shown = panel.fittingSize(bubble(true));
    panel.show(QRectF(QPointF(100, 100), shown));
    ASSERT_TRUE(eventually([&panel] { return panel.isExposed() && panel.isContentVisible(); }));
    const EducationStepContent ready = EducationReadyStep{
        QStringLiteral("You're ready to use it everywhere"),
        QStringLiteral("Dictate anywhere: notes, e-mails, prompts, messages and more, in every application "
                       "you write in, with nothing but your voice."),
        std::nullopt};
    const QSizeF measured = panel.fittingSize(ready);
    panel.update(ready);
    panel.move(QRectF(QPointF(100, 100), measured), true);
    auto* card = panel.rootObject()->property("shown").value<QQuickItem*>();
    ASSERT_TRUE(card);
    // Once laid out and settled, the whole card lies in the window measured for it.
    ASSERT_TRUE(eventually([&] { return panel.size() == measured.toSize() && card->scale() == 1; }));
    QQuickItem* body = nullptr;
    for (QQuickItem* text : card->findChildren<QQuickItem*>())
        if (text->property("text").toString() == std::get<EducationReadyStep>(ready).body)
            body = text;
    ASSERT_TRUE(body);
    EXPECT_GT(body->height(), 40) << "the body wraps to several lines";
    const QRectF plate = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    EXPECT_GE(plate.top(), -0.5);
    EXPECT_LE(plate.bottom(), panel.height() + 0.5);
}

// The guide's second bubble took the first one's size and showed its words cut at both ends.
TEST_F(Panels, AShownBubbleMeasuresTheNextStepsWordsNotItsOwn)
{
    EducationStepContainerPanel panel(bubble(true));
    // The size asked for: the window's own follows the display server's answer, later under load.
    const QSizeF shown = panel.fittingSize(bubble(true));
    panel.show(QRectF(QPointF(100, 100), shown));
    ASSERT_TRUE(eventually([&panel] { return panel.isExposed() && panel.isContentVisible(); }));
    const EducationStepContent next = EducationBubbleStep{
        {std::nullopt,
         {EducationBubbleContent::Token::text(
             QStringLiteral("Open any app where you want to dictate, like your mail"))}},
        false,
        5};
    const QSizeF expected = EducationStepContainerPanel(next).fittingSize(next);
    EXPECT_GT(expected.width(), shown.width() + 100);
    EXPECT_EQ(panel.fittingSize(next), expected);
    EXPECT_EQ(panel.fittingSize(bubble(true)), shown) << "the shown step measures as before";
}

// The first step is measured before its window shows, while its bubble is still see-through: its
// prefix and close control had no room then, and the bubble came up cut.
TEST_F(Panels, ABubbleMeasuresBeforeItShowsAsOnceItHasFadedIn)
{
    const auto prefixed = [](bool close) -> EducationStepContent {
        return EducationBubbleStep{
            {QStringLiteral("Step 1"), {EducationBubbleContent::Token::text(QStringLiteral("Hi"))}}, close, 15};
    };
    const std::vector<std::pair<const char*, EducationStepContent>> cases{
        {"close control", bubble(true)}, {"prefix", prefixed(false)}, {"both", prefixed(true)}};
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        EducationStepContainerPanel panel(content);
        const QSizeF before = panel.fittingSize(content);
        panel.show(QRectF(QPointF(100, 100), before));
        auto* card = panel.rootObject()->property("shown").value<QQuickItem*>();
        ASSERT_TRUE(card);
        ASSERT_TRUE(eventually([&] { return panel.isExposed() && card->opacity() == 1; }));
        EXPECT_EQ(panel.fittingSize(content), before);
    }
    EXPECT_GT(EducationStepContainerPanel(bubble(true)).fittingSize(bubble(true)).width(),
              EducationStepContainerPanel(bubble(false)).fittingSize(bubble(false)).width() + 24 + 12)
        << "room for the close control beside the words";
}

TEST_F(Panels, ADimPanelCoversItsScreenLetsClicksThroughAndFades)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    EducationDimPanel panel(screen);
    ASSERT_NE(panel.rootObject(), nullptr);
    EXPECT_EQ(panel.geometry(), screen->geometry());
    EXPECT_EQ(panel.opacity(), 0);
    EXPECT_FALSE(panel.isVisible());
    panel.setSpotlightCenter(QPointF(200, 300));
    EXPECT_EQ(panel.rootObject()->property("spotlightCenter").toPointF(), QPointF(200, 300));
    panel.fadeIn(0.25);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(eventually([&panel] { return panel.opacity() == 1; }, std::chrono::seconds(2)));
    // After the intro: dimmed at 0.4 everywhere but the hole around the centre.
    QTest::qWait(1400);
    const QImage picture = panel.grabWindow();
    const qreal ratio = picture.devicePixelRatio();
    EXPECT_LT(picture.pixelColor((QPointF(200, 300) * ratio).toPoint()).alpha(), 12);
    const int dimmed = picture.pixelColor((QPointF(panel.width() - 5, panel.height() - 5) * ratio).toPoint()).alpha();
    EXPECT_NEAR(dimmed, 102, 12);
    bool done = false;
    panel.fadeOut(0.5, [&done] { done = true; });
    EXPECT_TRUE(eventually([&] { return done && panel.opacity() == 0; }, std::chrono::seconds(2)));
    // Still mapped: the caller unmaps it.
    EXPECT_TRUE(panel.isVisible());
}

} // namespace
