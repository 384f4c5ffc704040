// The speed picker's slider under the real pointer on the headless desktop: the device moves and
// xdotool presses and releases as a user would. A press jumps to its place, the drag follows the
// pointer (past the ends it stays at the ends), and the sample comes 0.3 s after the release.
#include "OnboardingFlow/Screens/speed_picker_step.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_voice_services.h"

#include "AppUI/tests/window_manager_session.h"
#include "Foundation/fake_clock.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"
#include "Platform/Pointer/testing/pointer_driver.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using fdn::testing::eventually;

void xdotool(const QStringList& arguments)
{
    appui_testing::run(QStringLiteral("xdotool"), arguments);
}

TEST(SpeedSliderDesktop, APressJumpsADragFollowsAndTheSampleFollowsTheRelease)
{
    ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop";
    fdn::FakeClock clock;
    auto speeds = std::make_shared<ScriptedSpeedService>();
    auto voices = std::make_shared<ScriptedVoiceService>(clock);
    auto preview = std::make_shared<RecordingVoicePreviewService>(clock);
    OnboardingVoice ava;
    ava.id = QStringLiteral("ava");
    ava.name = QStringLiteral("Ava");
    voices->recommended = {ava};
    OnboardingSpeedPickerNodeViewModel model(
        [](NodeFinishResult) {},
        {std::make_shared<RecordingAnalyticsService>(), QStringLiteral("speed"), QStringLiteral("speed_picker"), {}},
        speeds, preview, voices, QStringLiteral("ava"), &clock);
    model.setPrintLine([](const QString&) {});
    fdn::testing::runTask(model.onAppear(QStringLiteral("ava")), clock);

    auto view = VisualTesting::loadSnippet(
        "import QtQuick\nimport Vorela.OnboardingFlow\nOnboardingSpeedPickerNodeView { width: 800; height: 640 }");
    ASSERT_TRUE(view);
    view->rootObject()->setProperty("viewModel", QVariant::fromValue<QObject*>(&model));
    QQuickItem* slider = VisualTesting::findItem(*view, QStringLiteral("speedSlider"));
    ASSERT_TRUE(slider);
    VisualTesting::settle(*view);
    auto at = [&](double position) {
        return slider->mapToGlobal(QPointF(slider->width() / 2, slider->height() * (1 - position))).toPoint();
    };
    auto moveTo = [&](QPoint global) { ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(global)); };

    // A press low on the slider jumps there.
    moveTo(at(0.25));
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    ASSERT_TRUE(eventually([&] { return model.isDragging(); })) << "the press never reached the slider";
    EXPECT_NEAR(model.sliderProgress(), 0.25, 0.01);
    EXPECT_EQ(model.speed(), 1.5f);

    // Up past the top: the top; back to the middle: 2.5, the slider exactly under the pointer.
    moveTo(at(0.25) - QPoint(0, static_cast<int>(slider->height())));
    EXPECT_TRUE(eventually([&] { return model.speed() == 4.5f; })) << model.speed();
    EXPECT_DOUBLE_EQ(model.sliderProgress(), 1.0);
    moveTo(at(0.5));
    EXPECT_TRUE(eventually([&] { return model.speed() == 2.5f; })) << model.speed();
    EXPECT_NEAR(model.sliderProgress(), 0.5, 0.01);
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::seconds(1));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(preview->plays.empty()) << "no sample while dragging";

    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(eventually([&] { return !model.isDragging(); }));
    EXPECT_DOUBLE_EQ(model.sliderProgress(), 0.5) << "snapped to the speed";
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::milliseconds(299));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(preview->plays.empty());
    clock.advance(std::chrono::milliseconds(1));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(preview->plays.size(), 1u);
    EXPECT_EQ(preview->plays[0].voiceID, QStringLiteral("ava"));
    EXPECT_EQ(preview->plays[0].rate, 2.5f);

    // The thumb rides the fill's top.
    VisualTesting::settle(*view);
    QQuickItem* thumb = VisualTesting::itemNamed(slider, QStringLiteral("thumb"));
    ASSERT_TRUE(thumb);
    EXPECT_DOUBLE_EQ(thumb->y(), slider->height() - 6 - (slider->height() * 0.5 - 10));
}

} // namespace
