#include "VRLDesignKit/list_adaptations.h"
#include "VRLDesignKit/scroll_tracking.h"

#include "Foundation/testing/run.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <random>

using namespace VRLDesignKit;
using namespace std::chrono_literals;

namespace {

QList<QString> letters(const char* text)
{
    QList<QString> list;
    for (const char* c = text; *c; ++c)
        list.append(QString(QLatin1Char(*c)));
    return list;
}

QList<QString> applied(QList<QString> from, const QList<QString>& to, const ListDifference& difference)
{
    for (auto it = difference.removals.rbegin(); it != difference.removals.rend(); ++it)
        from.removeAt(*it);
    for (int offset : difference.insertions)
        from.insert(offset, to.at(offset));
    return from;
}

TEST(ListDifference, FewestRemovalsAndInsertions)
{
    const ListDifference d = listDifference(letters("acd"), letters("abc"));
    EXPECT_EQ(d.removals, std::vector<int>{2});
    EXPECT_EQ(d.insertions, std::vector<int>{1});
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        QList<QString> from, to;
        for (int i = int(random() % 8); i > 0; --i)
            from.append(QString(QChar(u'a' + char16_t(random() % 5))));
        for (int i = int(random() % 8); i > 0; --i)
            to.append(QString(QChar(u'a' + char16_t(random() % 5))));
        const ListDifference diff = listDifference(from, to);
        EXPECT_EQ(applied(from, to, diff), to);
        // Minimal: the edit count is |from| + |to| - 2 * LCS.
        std::vector<std::vector<int>> lcs(size_t(from.size() + 1), std::vector<int>(size_t(to.size() + 1), 0));
        for (int i = 1; i <= from.size(); ++i)
            for (int j = 1; j <= to.size(); ++j)
                lcs[size_t(i)][size_t(j)] = from[i - 1] == to[j - 1]
                    ? lcs[size_t(i - 1)][size_t(j - 1)] + 1
                    : std::max(lcs[size_t(i - 1)][size_t(j)], lcs[size_t(i)][size_t(j - 1)]);
        EXPECT_EQ(int(diff.removals.size() + diff.insertions.size()),
                  int(from.size() + to.size()) - 2 * lcs[size_t(from.size())][size_t(to.size())]);
    }
}

using Model = SingleSectionListModel<int, QString>;

Model::Snapshot snapshotOf(QList<std::pair<int, QList<QString>>> sections)
{
    return Model::Snapshot{std::move(sections)};
}

TEST(SingleSectionListModel, ResetsAndBatchUpdates)
{
    Model model([](const QString& item, int row, int) { return QString(item + QString::number(row)); });
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    int completions = 0;
    auto done = [&completions] { ++completions; };

    model.apply(snapshotOf({{1, letters("acd")}}), done); // empty before: reset
    EXPECT_EQ(resets.size(), 1);
    model.apply(snapshotOf({{1, letters("abc")}, {2, letters("xyz")}}), done);
    EXPECT_EQ(resets.size(), 1);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(model.row(QStringLiteral("c")), 2);
    EXPECT_EQ(model.rowCount(), 3); // only the first section
    EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), u"b1");
    EXPECT_FALSE(model.data(model.index(7), Qt::DisplayRole).isValid());

    model.apply(snapshotOf({{3, {}}}), done); // empty section: reset, one empty section
    EXPECT_EQ(resets.size(), 2);
    EXPECT_EQ(model.currentSection(), 3);
    ASSERT_EQ(model.snapshot().sections.size(), 1);
    EXPECT_TRUE(model.snapshot().sections[0].second.isEmpty());

    model.apply(snapshotOf({{1, letters("ab")}}), done);
    model.apply(snapshotOf({}), done); // no section: cleared
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.currentSection());
    EXPECT_TRUE(model.snapshot().sections.isEmpty());
    EXPECT_EQ(completions, 5);
}

TEST(RoundedRectPath, CornersInTheSet)
{
    const QRectF rect(0, 0, 100, 60);
    const QPainterPath all = roundedRectPath(rect, RectCorner::allCorners, QSizeF(10, 10));
    QPainterPath reference;
    reference.addRoundedRect(rect, 10, 10);
    for (const QPointF p : {QPointF(1, 1), QPointF(99, 1), QPointF(1, 59), QPointF(99, 59), QPointF(50, 30),
                            QPointF(3, 3), QPointF(5, 1.5), QPointF(50, 0.5)}) {
        EXPECT_EQ(all.contains(p), reference.contains(p)) << p.x() << "," << p.y();
    }
    const QPainterPath none = roundedRectPath(rect, {}, QSizeF(10, 10));
    EXPECT_TRUE(none.contains(QPointF(0.5, 0.5)));
    EXPECT_EQ(none.elementAt(0).x, 0);
    EXPECT_EQ(none.elementAt(0).y, 0);
    const QPainterPath topRight = roundedRectPath(rect, RectCorner::topRight, QSizeF(10, 10));
    EXPECT_FALSE(topRight.contains(QPointF(99.5, 0.5)));
    EXPECT_TRUE(topRight.contains(QPointF(0.5, 0.5)));
}

class ScrollTrackerTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override { fdn::testing::runUntilIdle(); }
};

TEST_F(ScrollTrackerTest, DraggingPhases)
{
    ScrollTracker tracker(clock);
    QSignalSpy begin(&tracker, &ScrollTracker::willBeginDragging);
    QSignalSpy end(&tracker, &ScrollTracker::didEndDragging);
    tracker.wheel(ScrollTracker::WheelPhase::began);
    tracker.wheel(ScrollTracker::WheelPhase::began);
    tracker.wheel(ScrollTracker::WheelPhase::changed);
    tracker.wheel(ScrollTracker::WheelPhase::none, ScrollTracker::WheelPhase::ended);
    tracker.wheel(ScrollTracker::WheelPhase::ended);
    EXPECT_EQ(begin.size(), 1);
    ASSERT_EQ(end.size(), 1);
    EXPECT_FALSE(end[0][0].toBool());
}

TEST_F(ScrollTrackerTest, DeceleratingEndsOnceTheOffsetSettles)
{
    auto tracker = std::make_unique<ScrollTracker>(clock);
    QSignalSpy scrolled(tracker.get(), &ScrollTracker::didScroll);
    QSignalSpy settled(tracker.get(), &ScrollTracker::didEndDecelerating);
    for (int i = 0; i < 10; ++i) { // moves every 50 ms: the check never fires
        tracker->offsetChanged(QPointF(0, i * 10));
        fdn::testing::runUntilIdle();
        clock.advance(50ms);
        fdn::testing::runUntilIdle();
    }
    EXPECT_EQ(scrolled.size(), 10);
    EXPECT_TRUE(tracker->isDecelerating());
    EXPECT_EQ(settled.size(), 0);
    clock.advance(50ms); // 100 ms after the last move: records the offset
    fdn::testing::runUntilIdle();
    EXPECT_EQ(settled.size(), 0);
    clock.advance(100ms); // 200 ms: settled
    fdn::testing::runUntilIdle();
    EXPECT_EQ(settled.size(), 1);
    EXPECT_FALSE(tracker->isDecelerating());
    clock.advance(1s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(settled.size(), 1);

    tracker->offsetChanged(QPointF(0, 90.05)); // within 0.1 of the recorded offset
    fdn::testing::runUntilIdle();
    clock.advance(100ms);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(settled.size(), 2);
    tracker.reset();
    clock.advance(1s);
    fdn::testing::runUntilIdle();
}

TEST(ScrollMath, ProgressZoomAndOffsets)
{
    EXPECT_EQ(scrollProgress(300, 400, 0), 1.0);
    EXPECT_EQ(scrollProgress(1000, 400, 300), 0.5);
    EXPECT_EQ(scrollProgress(1000, 400, 900), 1.5);
    EXPECT_EQ(offsetForProgress(0, 1000, 400, 10, 0), -10);
    EXPECT_EQ(offsetForProgress(1, 1000, 400, 10, 0), 600);
    EXPECT_EQ(offsetForProgress(0.5, 300, 400, 0, 0), std::nullopt);
    EXPECT_EQ(offsetForProgress(std::nan(""), 1000, 400, 0, 0), std::nullopt);
    EXPECT_EQ(clampedMagnification(1.0, 4.2), 4.0);
    EXPECT_EQ(clampedMagnification(1.0, -0.7), 1.0);
    EXPECT_EQ(clampedMagnification(1.0, std::nan("")), 1.0);
    EXPECT_EQ(clampedMagnification(2.0, 0.5), 2.5);
}

TEST(Conveniences, ResizeAndScale)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    EXPECT_EQ(resizedToHeight(image, 10).size(), QSize(20, 10));
    EXPECT_TRUE(resizedToHeight(QImage(), 10).isNull());
    EXPECT_TRUE(resizedToHeight(image, 0).isNull());
    EXPECT_EQ(screenScale(), 1.0);
}

} // namespace
