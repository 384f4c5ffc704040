// The learned-word toast over the toast panel: the service's word, Undo and dismissal reach the
// panel, and the panel's clicks reach the service's actions.
#include "Composition/learned_word_toast_panel.h"

#include "AppUI/testing/panel_forms.h"
#include "Foundation/testing/run.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

class LearnedWordToastPanelTest : public fdn::testing::FakeClockTest
{
protected:
    LearnedWordToastPanelTest()
    {
        made = LearnedWordToastPanel::make(AppUI::testing::x11PanelForms(), clock);
        toast = dynamic_cast<LearnedWordToastPanel*>(made.get());
        toast->panel().pointerLocation = [] { return QPointF(5, 5); };
        toast->setActions([this] { ++undos; }, [this] { ++dismissals; });
    }

    void click(const char* control)
    {
        DictationFlow::PillToastPanel& panel = toast->panel();
        auto* target = panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("dictation.dictionary.autoadd")
                                                                  + QLatin1String(control));
        ASSERT_TRUE(target) << control;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&panel, Qt::LeftButton, {}, centre.toPoint());
    }

    std::unique_ptr<LearnedWordToast> made;
    LearnedWordToastPanel* toast = nullptr;
    int undos = 0;
    int dismissals = 0;
};

TEST_F(LearnedWordToastPanelTest, PresentShowsTheWordAndRunsTheRingOverTheServicesCountdown)
{
    ASSERT_TRUE(toast);
    toast->present(QStringLiteral("kubectl"));
    DictationFlow::PillToastPanel& panel = toast->panel();
    EXPECT_TRUE(panel.message().contains(QStringLiteral("kubectl")));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.hasAppliedInitialFrame());
    fdn::testing::runUntilIdle(clock);
    clock.advance(DictionaryAutoLearnService::kToastCountdown / 2);
    EXPECT_DOUBLE_EQ(panel.dismissProgress(), 0.5);
    clock.advance(DictionaryAutoLearnService::kToastCountdown / 2);
    EXPECT_EQ(panel.dismissProgress(), 1);
    EXPECT_TRUE(panel.isVisible()) << "the service hides the toast, not the panel";
    EXPECT_EQ(dismissals, 0) << "the panel's expiry is not a dismissal";
}

TEST_F(LearnedWordToastPanelTest, TheToastsClicksReachTheService)
{
    toast->present(QStringLiteral("kubectl"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toast->panel()));
    click(".btn.undo");
    EXPECT_EQ(undos, 1);
    click(".btn.dismiss");
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(undos, 1);
}

TEST_F(LearnedWordToastPanelTest, FadeOutStopsTheRingAndHidesThePanel)
{
    toast->present(QStringLiteral("kubectl"));
    fdn::testing::runUntilIdle(clock);
    clock.advance(1s);
    toast->fadeOut();
    DictationFlow::PillToastPanel& panel = toast->panel();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(panel.isCountdownRunning());
    clock.advance(2s);
    EXPECT_DOUBLE_EQ(panel.dismissProgress(), 0.2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); }, 2000));
}

} // namespace
} // namespace vorela
