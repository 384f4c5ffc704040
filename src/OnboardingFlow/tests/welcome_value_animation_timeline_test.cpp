#include "OnboardingFlow/Views/welcome_value_animation_timeline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace Timeline = OnboardingFlow::WelcomeValueAnimationTimeline;

TEST(WelcomeTimeline, ThePathHas961SamplesFromStartToEnd)
{
    const auto& samples = Timeline::SpokenPath::samples();
    ASSERT_EQ(samples.size(), 961u);
    EXPECT_EQ(samples.front().point, QPointF(25, 19));
    EXPECT_EQ(samples.front().distance, 0);
    EXPECT_NEAR(samples.back().point.x(), 453, 1e-9);
    EXPECT_NEAR(samples.back().point.y(), 101, 1e-9);
    EXPECT_NEAR(Timeline::SpokenPath::length(), 466.79, 0.01);
    for (std::size_t i = 1; i < samples.size(); ++i)
        ASSERT_GE(samples[i].distance, samples[i - 1].distance) << i;
}

TEST(WelcomeTimeline, PositionsClampAndInterpolate)
{
    using Timeline::SpokenPath::position;
    const auto& samples = Timeline::SpokenPath::samples();
    EXPECT_EQ(position(-5).point, QPointF(25, 19));
    const QPointF end = position(Timeline::SpokenPath::length() + 40).point;
    EXPECT_NEAR(end.x(), 453, 1e-9);
    EXPECT_NEAR(end.y(), 101, 1e-9);
    const QPointF towards = samples[3].point - samples[0].point;
    EXPECT_DOUBLE_EQ(position(0).angle, std::atan2(towards.y(), towards.x()));
    // A sample's own distance lands on that sample (r = 1 from the one before).
    const QPointF at = position(samples[500].distance).point;
    EXPECT_NEAR(at.x(), samples[500].point.x(), 1e-9);
    EXPECT_NEAR(at.y(), samples[500].point.y(), 1e-9);
    // Halfway between two samples.
    const qreal middle = (samples[200].distance + samples[201].distance) / 2;
    const QPointF half = (samples[200].point + samples[201].point) / 2;
    EXPECT_NEAR(position(middle).point.x(), half.x(), 1e-9);
    EXPECT_NEAR(position(middle).point.y(), half.y(), 1e-9);
}

TEST(WelcomeTimeline, SpokenWordsAndFillers)
{
    const Timeline::Layout& layout = Timeline::layout();
    ASSERT_EQ(layout.spokenWords.size(), 48u);
    const std::set<int> fillers = {2, 12, 19, 22, 23, 34, 41};
    qreal x = 0;
    for (int i = 0; i < 48; ++i) {
        const Timeline::Word& word = layout.spokenWords[static_cast<std::size_t>(i)];
        EXPECT_EQ(word.isFiller, fillers.contains(i)) << i;
        EXPECT_DOUBLE_EQ(word.x, x) << i;
        x += word.width + 4.6;
        // Glyph offsets run along the word and end at its width.
        ASSERT_FALSE(word.glyphs.empty());
        EXPECT_EQ(word.glyphs.front().offset, 0);
        EXPECT_NEAR(word.glyphs.back().offset + word.glyphs.back().advance, word.width, 1e-9) << i;
        // Widths are rounded up to hundredths.
        EXPECT_NEAR(word.width * 100, std::round(word.width * 100), 1e-6) << i;
    }
    EXPECT_EQ(layout.spokenWords[2].text, QStringLiteral("umm,"));
    EXPECT_EQ(layout.spokenWords[23].text, QStringLiteral("Thursday,"));
    EXPECT_DOUBLE_EQ(layout.spokenCycleWidth, x);
    const Timeline::Word& last = layout.spokenWords.back();
    EXPECT_DOUBLE_EQ(layout.spokenStartOffset, Timeline::SpokenPath::length() - (last.x + last.width));
}

TEST(WelcomeTimeline, WrittenLineAndSentences)
{
    const Timeline::Layout& layout = Timeline::layout();
    EXPECT_TRUE(Timeline::writtenText().endsWith(QStringLiteral("for you.     ")));
    EXPECT_GT(layout.writtenLineWidth, 0);
    EXPECT_EQ(layout.writtenCopies, static_cast<int>(std::ceil(455.7 / layout.writtenLineWidth)) + 1);
    EXPECT_DOUBLE_EQ(layout.writtenCycleWidth, layout.writtenCopies * layout.writtenLineWidth);
    EXPECT_DOUBLE_EQ(layout.writtenStartOffset, -layout.writtenLineWidth);
    EXPECT_DOUBLE_EQ(layout.writtenSpeed, layout.writtenLineWidth / layout.spokenCycleWidth * 100);

    ASSERT_EQ(layout.sentences.size(), 3u);
    const std::vector<std::size_t> counts = {11, 9, 4};
    const QFont font = Timeline::font(20, QFont::Medium, -0.4);
    for (std::size_t k = 0; k < 3; ++k) {
        const Timeline::Sentence& sentence = layout.sentences[k];
        ASSERT_EQ(sentence.words.size(), counts[k]);
        EXPECT_EQ(sentence.words.front().x, -3);
        for (const Timeline::Word& word : sentence.words) {
            EXPECT_DOUBLE_EQ(word.width, Timeline::measureWidth(word.text, font) + 6);
            EXPECT_TRUE(word.glyphs.empty());
        }
        EXPECT_DOUBLE_EQ(sentence.width, Timeline::measureWidth(sentence.text, font));
    }
}

TEST(WelcomeTimeline, ReadingWindowsAndTheClock)
{
    const Timeline::Layout& layout = Timeline::layout();
    const std::vector<Timeline::SentenceWindow> expected = {
        {19.55, 3.6, 2.86, 26.46}, {26.46, 0.45, 2.34, 29.70}, {29.70, 0.45, 1.04, 31.64}};
    ASSERT_EQ(layout.windows.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(layout.windows[k].start, expected[k].start, 1e-9) << k;
        EXPECT_NEAR(layout.windows[k].intro, expected[k].intro, 1e-9) << k;
        EXPECT_NEAR(layout.windows[k].read, expected[k].read, 1e-9) << k;
        EXPECT_NEAR(layout.windows[k].end, expected[k].end, 1e-9) << k;
    }
    EXPECT_NEAR(layout.readEnd, 31.64, 1e-9);
    EXPECT_NEAR(layout.loopDuration, 33.24, 1e-9);
    EXPECT_NEAR(Timeline::settleDelay(), 95.37, 1e-9);
    EXPECT_TRUE(Timeline::readingWindows({}).empty());

    const double loop = layout.loopDuration - 1.15;
    struct Case
    {
        double elapsed;
        double time;
    };
    const std::vector<Case> cases = {
        {0.5, 0.5},
        {1.15, 1.15},
        {1.15 + loop + 2, 3.15},
        {1.15 + 2 * loop, 1.15},
        {1.15 + 2 * loop + 10, 11.15},
        {Timeline::settleDelay(), 31.19},
        {500, 31.19},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Timeline::timelineTime(c.elapsed), c.time, 1e-9) << c.elapsed;
}

TEST(WelcomeTimeline, RampEasesAndClamps)
{
    struct Case
    {
        double x;
        double value;
    };
    for (const Case& c :
         std::vector<Case>{{1.5, 1}, {-0.1, 0}, {0.25, 0.125}, {0.75, 0.875}, {0.5, 0.5}, {0, 0}, {1, 1}})
        EXPECT_NEAR(Timeline::ramp(c.x), c.value, 1e-12) << c.x;
}

} // namespace
