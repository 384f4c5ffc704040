#include "DictationFlow/dictation_waveform_bars.h"

#include "Foundation/testing/run.h"

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace DictationFlow {
namespace {

using namespace std::chrono_literals;

class WaveformBarsTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        window.resize(100, 40);
        bars.setParentItem(window.contentItem());
        bars.setSize({48, 20});
    }
    // Whether frames are still being drawn over `wait` of real time.
    bool drawsFramesOver(std::chrono::milliseconds wait)
    {
        const int before = bars.drawnFrames();
        QTest::qWait(int(wait.count()));
        return bars.drawnFrames() > before;
    }
    // Lets the pause timer start, then moves the clock past the quiet spell.
    void passQuietSpell()
    {
        QTest::qWait(20);
        clock.advance(WaveAnimationState::quietSpell);
        QTest::qWait(20);
    }

    QQuickWindow window;
    DictationWaveformBars bars{clock, nullptr};
};

TEST_F(WaveformBarsTest, AQuietMeterAsksForNoFramesUntilTheLevelComesBack)
{
    bars.setLevel(0.04);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bars.drawnFrames() > 2; }, 5000))
        << "a live meter draws frame after frame";

    bars.setLevel(0.001);
    EXPECT_TRUE(drawsFramesOver(100ms)) << "not paused before the quiet spell";
    passQuietSpell();
    ASSERT_TRUE(bars.isPaused());
    EXPECT_FALSE(drawsFramesOver(300ms));

    bars.setLevel(0.0015);
    EXPECT_FALSE(drawsFramesOver(100ms)) << "another quiet level keeps it paused";

    bars.setLevel(0.2);
    EXPECT_FALSE(bars.isPaused());
    EXPECT_TRUE(drawsFramesOver(200ms));
}

TEST_F(WaveformBarsTest, AHiddenMeterStopsItsTimers)
{
    bars.setConnecting(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bars.drawnFrames() > 0; }, 5000));
    bars.setVisible(false);
    bars.setConnecting(false);
    bars.setLevel(0);
    passQuietSpell();
    EXPECT_FALSE(bars.isPaused()) << "the pause is not armed while hidden";
    bars.setVisible(true);
    passQuietSpell();
    EXPECT_TRUE(bars.isPaused());
}

TEST_F(WaveformBarsTest, RepaintsWithinASixtiethOfASecondDoNotStepTheSmoothing)
{
    bars.setLevel(0.04);
    auto painted = [&] {
        QImage image(48, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        bars.paint(&painter);
        return image;
    };
    const QImage first = painted();
    clock.advance(10ms);
    EXPECT_EQ(painted(), first);
    clock.advance(7ms);
    const QImage later = painted();
    EXPECT_NE(later, first) << "the bars grew by one more step";
    EXPECT_EQ(bars.drawnFrames(), 3);
}

TEST(WaveformBarsQmlTest, QmlMakesTheMeterFromTheModule)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import Vorela.DictationFlow
DictationWaveformBars { width: 48; height: 20; level: 0.02; color: "white" }
)",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* bars = qobject_cast<DictationWaveformBars*>(object.get());
    ASSERT_TRUE(bars);
    EXPECT_DOUBLE_EQ(bars->level(), 0.02);
    EXPECT_EQ(bars->color(), QColor(Qt::white));
}

} // namespace
} // namespace DictationFlow
