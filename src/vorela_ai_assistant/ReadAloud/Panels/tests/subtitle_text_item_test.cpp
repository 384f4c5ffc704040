#include "ReadAloud/Panels/subtitle_text_item.h"

#include "stepped_animations.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>

namespace vorela::readaloud {
namespace {

using testing::advanceAnimations;

class SubtitleTextItemTest : public ::testing::Test
{
protected:
    SubtitleTextItemTest()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        item.setFont(font);
        item.setSize(QSizeF(185, 96));
    }

    void TearDown() override { advanceAnimations(500); }

    // A long text of short words.
    static QString words(int count)
    {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << QStringLiteral("word%1").arg(i % 10);
        return list.join(u' ');
    }

    SubtitleTextItem item;
};

struct BadRangeCase
{
    const char* name;
    qsizetype location;
    qsizetype length;
};

class SubtitleBadRangeTest : public SubtitleTextItemTest, public ::testing::WithParamInterface<BadRangeCase>
{
};

TEST_P(SubtitleBadRangeTest, DrawsNothingAndDoesNotScroll)
{
    item.setText(words(400));
    const TextRange range{GetParam().location, GetParam().length};
    item.setHighlightRange(range);
    EXPECT_TRUE(item.highlightSegments(range).empty());
    EXPECT_TRUE(item.highlightRects().empty());
    EXPECT_EQ(item.contentY(), 0);
    QImage image(185, 96, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    item.paint(&painter);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubtitleBadRangeTest,
                         ::testing::Values(BadRangeCase{"notFound", -1, 4}, BadRangeCase{"empty", 10, 0},
                                           BadRangeCase{"pastTheEnd", 2390, 20},
                                           BadRangeCase{"farPastTheEnd", 1'000'000, 5},
                                           BadRangeCase{"overflowingLength", 5, std::numeric_limits<qsizetype>::max()}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SubtitleTextItemTest, ARangeEndingAtTheEndIsHighlighted)
{
    item.setText(QStringLiteral("one two"));
    item.setHighlightRange(TextRange{4, 3});
    const std::vector<QRectF> rects = item.highlightRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_GT(rects.front().width(), 2 * SubtitleTextItem::horizontalInset);
}

TEST_F(SubtitleTextItemTest, AWordTooLongForALineGetsTwoBoxesAndTheFirstIsCentred)
{
    item.setText(words(60) + u' ' + QString(60, u'x') + u' ' + words(60));
    const qsizetype location = item.text().indexOf(u'x');
    item.setHighlightRange(TextRange{location, 60});
    const std::vector<HighlightSegment> segments = item.highlightSegments(TextRange{location, 60});
    ASSERT_GE(segments.size(), 2u);
    EXPECT_GT(segments[1].lineRect.top(), segments[0].lineRect.top());
    EXPECT_EQ(item.highlightRects().size(), segments.size());
    EXPECT_NEAR(item.contentY(), segments[0].glyphRect.center().y() - item.height() / 2, 0.5)
        << "the first highlight scrolls at once";
}

TEST_F(SubtitleTextItemTest, StepsAnimateTheScrollAndTheSameRangeDoesNothing)
{
    item.setText(words(400));
    item.setHighlightRange(TextRange{0, 5});
    EXPECT_EQ(item.contentY(), 0) << "a text shorter than the view above its first line never scrolls";

    const qsizetype later = item.text().indexOf(QStringLiteral("word3"), 600);
    item.setHighlightRange(TextRange{later, 5});
    EXPECT_TRUE(item.isScrollAnimating());
    advanceAnimations(SubtitleTextItem::scrollAnimationMs + 16);
    EXPECT_FALSE(item.isScrollAnimating());
    const qreal scrolled = item.contentY();
    EXPECT_GT(scrolled, 0);

    item.setContentY(scrolled - 40);
    item.setHighlightRange(TextRange{later, 5});
    EXPECT_FALSE(item.isScrollAnimating());
    EXPECT_EQ(item.contentY(), scrolled - 40) << "the same range again does not scroll";
}

TEST_F(SubtitleTextItemTest, NearTheEndTheScrollStopsAtTheLastPosition)
{
    item.setText(words(400));
    item.setHighlightRange(TextRange{item.text().size() - 5, 5});
    EXPECT_EQ(item.contentY(), item.contentHeight() - item.height());
}

TEST_F(SubtitleTextItemTest, ANewTextWithTheSameRangeKeepsThePositionAndRelaysOnce)
{
    item.setText(words(400));
    item.setHighlightRange(TextRange{1200, 5});
    const qreal position = item.contentY();
    const int layouts = item.layoutCount();
    item.setText(words(401));
    item.setHighlightRange(TextRange{1200, 5});
    EXPECT_EQ(item.contentY(), position);
    EXPECT_EQ(item.highlightRects().size(), 1u);
    EXPECT_EQ(item.layoutCount(), layouts + 1);
}

TEST_F(SubtitleTextItemTest, LineBreaksOfEveryKindAreOneBreakAndKeepIndices)
{
    for (const QString& separator :
         {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r"), QString(QChar::ParagraphSeparator)}) {
        item.setText(QStringLiteral("alpha") + separator + QStringLiteral("alpha"));
        const std::vector<HighlightSegment> first = item.highlightSegments(TextRange{0, 5});
        const std::vector<HighlightSegment> second = item.highlightSegments(TextRange{5 + separator.size(), 5});
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].glyphRect.left(), first[0].glyphRect.left());
        EXPECT_EQ(second[0].glyphRect.width(), first[0].glyphRect.width());
        EXPECT_GT(second[0].glyphRect.top(), first[0].glyphRect.bottom());
    }
}

TEST_F(SubtitleTextItemTest, ARangeEdgeInsideASurrogatePairTakesTheWholeCharacter)
{
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    item.setText(QStringLiteral("ab") + emoji + QStringLiteral("cd"));
    const std::vector<HighlightSegment> whole = item.highlightSegments(TextRange{2, 2});
    const std::vector<HighlightSegment> fromInside = item.highlightSegments(TextRange{3, 1});
    const std::vector<HighlightSegment> toInside = item.highlightSegments(TextRange{2, 1});
    ASSERT_EQ(whole.size(), 1u);
    ASSERT_EQ(fromInside.size(), 1u);
    ASSERT_EQ(toInside.size(), 1u);
    EXPECT_EQ(fromInside[0].glyphRect, whole[0].glyphRect);
    EXPECT_EQ(toInside[0].glyphRect, whole[0].glyphRect);
}

TEST_F(SubtitleTextItemTest, AWidthChangeRewrapsAndTheHighlightFollows)
{
    item.setText(words(50));
    item.setHighlightRange(TextRange{120, 5});
    const QRectF before = item.highlightRects().at(0);
    item.setWidth(400);
    const QRectF after = item.highlightRects().at(0);
    EXPECT_NE(before.topLeft(), after.topLeft());
}

TEST(SubtitleTextItemSizeTest, ARangeSetBeforeTheItemHasASizeIsCentredOnceItHasOne)
{
    SubtitleTextItem item;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    item.setFont(font);
    // QML's order: the text, then the range, then the size from the anchors.
    item.setText(QStringLiteral("The quick brown fox jumps over the lazy dog, then naps in the sun. ").repeated(4));
    item.setHighlightRange(TextRange{10, 5});
    item.setSize(QSizeF(185, 96));
    EXPECT_EQ(item.contentY(), 0) << "the word is on the first line";
}

// A view sets the text, the font, the range and then the size, one after the other: the text is
// laid out once, at the final width, and the height follows it.
TEST(SubtitleTextItemSizeTest, AViewsConstructionStepsLayTheTextOutOnce)
{
    SubtitleTextItem item;
    const int layouts = item.layoutCount();
    item.setText(QStringLiteral("The quick brown fox jumps over the lazy dog, then naps in the sun. ").repeated(40));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    item.setFont(font);
    item.setHighlightRange(TextRange{2000, 5});
    item.setSize(QSizeF(185, 96));
    EXPECT_EQ(item.layoutCount(), layouts + 1);
    EXPECT_GT(item.contentHeight(), item.height());
    EXPECT_GT(item.contentY(), 0) << "the range is centred at the final width";
    ASSERT_EQ(item.highlightRects().size(), 1u);
    EXPECT_EQ(item.layoutCount(), layouts + 1);
}

// Word steps through a 5,000-word text: each step sets the next range and paints the visible
// part, as a frame would. No step may lay the text out again.
TEST_F(SubtitleTextItemTest, BenchmarkWordStepOnAFiveThousandWordText)
{
    QStringList list;
    QRandomGenerator random(7);
    for (int i = 0; i < 5000; ++i)
        list << QString(2 + int(random.bounded(9)), QChar(u'a' + int(random.bounded(26))));
    // Paragraphs now and then, as in real texts.
    QString text;
    std::vector<TextRange> ranges;
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0)
            text += (i % 120 == 0) ? QStringLiteral("\n") : QStringLiteral(" ");
        ranges.push_back(TextRange{text.size(), list[i].size()});
        text += list[i];
    }
    item.setHighlightColor(QColor(80, 120, 255, 120));
    QElapsedTimer layoutTimer;
    layoutTimer.start();
    item.setText(text);
    // The layout is made when first needed.
    EXPECT_FALSE(item.highlightSegments(ranges.front()).empty());
    const double layoutMs = double(layoutTimer.nsecsElapsed()) / 1e6;
    const int layouts = item.layoutCount();
    QImage frame(185, 96, QImage::Format_ARGB32_Premultiplied);

    std::vector<double> steps;
    steps.reserve(ranges.size());
    QElapsedTimer timer;
    for (const TextRange& range : ranges) {
        timer.start();
        item.setHighlightRange(range);
        advanceAnimations(16);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        item.paint(&painter);
        painter.end();
        steps.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    EXPECT_EQ(item.layoutCount(), layouts) << "a word step never lays the text out";
    EXPECT_GT(item.contentY(), item.contentHeight() / 2);

    std::sort(steps.begin(), steps.end());
    const double median = steps[steps.size() / 2];
    const double p95 = steps[steps.size() * 95 / 100];
    const double worst = steps.back();
    std::printf("word step on %d words (%lld UTF-16 units, content %.0f px, laid out once in %.1f ms): median %.3f ms, "
                "p95 %.3f ms, max %.3f ms\n",
                int(ranges.size()), static_cast<long long>(text.size()), item.contentHeight(), layoutMs, median, p95,
                worst);
    EXPECT_LE(median, 1.0);
    EXPECT_LE(p95, 1.0);
}

} // namespace
} // namespace vorela::readaloud
