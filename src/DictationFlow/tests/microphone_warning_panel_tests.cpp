#include "DictationFlow/microphone_warning_panel.h"
#include "AppUI/testing/panel_forms.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace DictationFlow {
namespace {

class MicrophoneWarningPanelTest : public ::testing::Test
{
protected:
    MicrophoneWarningPanelTest()
    {
        panel.setPosition(200, 300);
        panel.onPrimaryActionTapped = [this] { ++primaries; };
        panel.onDismissTapped = [this] { ++dismissals; };
    }
    QQuickItem* card() const
    {
        return panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("dictation.pill.microphoneWarning"));
    }
    // The banner card's "primaryButton" or "closeButton".
    void click(const char* control)
    {
        ASSERT_TRUE(card());
        QQuickItem* target = card()->findChild<QQuickItem*>(QLatin1String(control));
        ASSERT_TRUE(target) << control;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&panel, Qt::LeftButton, {}, centre.toPoint());
    }

    DictationMicrophoneWarningPanel panel{AppUI::testing::x11PanelForms()};
    int primaries = 0;
    int dismissals = 0;
};

TEST_F(MicrophoneWarningPanelTest, SizesItselfToTheCardAndBackKeepingItsPosition)
{
    EXPECT_EQ(panel.size(), QSize(1, 1));
    EXPECT_FALSE(panel.warning());

    panel.update(DictationMicrophoneWarning::mutedInputDevice, 0.5, false);
    ASSERT_TRUE(card());
    // Whole points, rounded up.
    const QSize withCard(int(std::ceil(card()->implicitWidth() + 20)), int(std::ceil(card()->implicitHeight() + 20)));
    EXPECT_EQ(panel.geometry(), QRect(QPoint(200, 300), withCard));
    EXPECT_EQ(panel.warning(), DictationMicrophoneWarning::mutedInputDevice);
    EXPECT_EQ(card()->property("warning").toString(), QStringLiteral("mutedInputDevice"));

    panel.setPosition(40, 60);
    panel.update(DictationMicrophoneWarning::mutedInputDevice, 0.2, true);
    EXPECT_EQ(panel.geometry(), QRect(QPoint(40, 60), withCard)) << "the same warning keeps the frame";
    EXPECT_DOUBLE_EQ(card()->property("countdownProgress").toDouble(), 0.2);
    EXPECT_TRUE(card()->property("isCountdownPaused").toBool());

    panel.update(std::nullopt, 1.0, false);
    EXPECT_EQ(panel.geometry(), QRect(QPoint(40, 60), QSize(1, 1)));
    EXPECT_FALSE(panel.warning());
}

TEST_F(MicrophoneWarningPanelTest, ALateCountdownTickOnAnEmptyPanelChangesNothing)
{
    panel.updateCountdown(0.3, true);
    EXPECT_DOUBLE_EQ(panel.model().countdownProgress(), 1.0);
    EXPECT_FALSE(panel.model().isCountdownPaused());

    panel.update(DictationMicrophoneWarning::noInputDeviceAvailable, 1.0, false);
    panel.updateCountdown(0.3, true);
    EXPECT_DOUBLE_EQ(panel.model().countdownProgress(), 0.3);
    EXPECT_TRUE(panel.model().isCountdownPaused());
}

TEST_F(MicrophoneWarningPanelTest, TheCardsButtonsRunTheOwnersActionsOnceAndHideNothing)
{
    panel.update(DictationMicrophoneWarning::savedMicrophoneUnavailable, 1.0, false);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    click("primaryButton");
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(dismissals, 0);
    click("closeButton");
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(primaries, 1);
    EXPECT_TRUE(panel.isVisible());

    panel.onPrimaryActionTapped = nullptr;
    click("primaryButton");
    EXPECT_EQ(primaries, 1) << "an unset action does nothing";
}

TEST_F(MicrophoneWarningPanelTest, FloatsAboveTheWindowManagerWithoutFocusAndTakesClicks)
{
    for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                      Qt::WindowDoesNotAcceptFocus, Qt::X11BypassWindowManagerHint})
        EXPECT_TRUE(panel.flags().testFlag(flag)) << flag;
    EXPECT_FALSE(panel.flags().testFlag(Qt::WindowTransparentForInput));
}

} // namespace
} // namespace DictationFlow
