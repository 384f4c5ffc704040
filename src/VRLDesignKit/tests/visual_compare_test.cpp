#include "VRLDesignKit/testing/visual_test.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QImage filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// 100 x 100 pixels: the tolerance is 50 pixels off by more than 3 in some channel.
TEST(VisualCompare, ToleranceTable)
{
    struct Case
    {
        const char* what;
        int changedPixels;
        int channelDelta;
        bool matches;
    };
    const Case cases[] = {
        {"identical", 0, 0, true},
        {"small deltas everywhere", 10000, 3, true},
        {"at the pixel limit", 50, 40, true},
        {"one over the pixel limit", 51, 40, false},
        {"one over the channel limit everywhere", 10000, 4, false},
    };
    const QImage expected = filled({100, 100}, QColor(100, 100, 100));
    for (const Case& c : cases) {
        QImage actual = expected;
        for (int i = 0; i < c.changedPixels; ++i)
            actual.setPixelColor(i % 100, i / 100, QColor(100, 100 + c.channelDelta, 100));
        QTemporaryDir dir;
        ASSERT_TRUE(expected.save(dir.filePath(QStringLiteral("ref.png"))));
        const auto result = VisualTesting::matchesReference(actual, QStringLiteral("ref"), dir.path(),
                                                            dir.filePath(QStringLiteral("out")));
        EXPECT_EQ(bool(result), c.matches) << c.what;
        EXPECT_EQ(QFile::exists(dir.filePath(QStringLiteral("out/ref.actual.png"))), !c.matches) << c.what;
        EXPECT_EQ(QFile::exists(dir.filePath(QStringLiteral("out/ref.diff.png"))), !c.matches) << c.what;
    }
}

TEST(VisualCompare, DiffMarksTheDifferingPixels)
{
    const QImage expected = filled({4, 2}, Qt::white);
    QImage actual = expected;
    actual.setPixelColor(3, 1, Qt::black);
    const VisualTesting::Comparison comparison = VisualTesting::compareImages(actual, expected);
    EXPECT_EQ(comparison.differingPixels, 1);
    EXPECT_EQ(comparison.diff.pixelColor(3, 1), QColor(Qt::red));
    EXPECT_NE(comparison.diff.pixelColor(0, 0), QColor(Qt::red));
}

TEST(VisualCompare, SizeMismatchAndMissingReferenceFail)
{
    QTemporaryDir dir;
    ASSERT_TRUE(filled({10, 10}, Qt::white).save(dir.filePath(QStringLiteral("a.png"))));
    EXPECT_FALSE(
        VisualTesting::matchesReference(filled({10, 11}, Qt::white), QStringLiteral("a"), dir.path(), dir.path()));
    EXPECT_FALSE(
        VisualTesting::matchesReference(filled({10, 10}, Qt::white), QStringLiteral("none"), dir.path(), dir.path()));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("none.actual.png"))));
}

TEST(VisualCompare, UpdateModeRewritesTheReference)
{
    QTemporaryDir dir;
    ASSERT_TRUE(filled({10, 10}, Qt::white).save(dir.filePath(QStringLiteral("a.png"))));
    qputenv("VORELA_UPDATE_REFERENCES", "1");
    EXPECT_TRUE(
        VisualTesting::matchesReference(filled({10, 10}, Qt::black), QStringLiteral("a"), dir.path(), dir.path()));
    qunsetenv("VORELA_UPDATE_REFERENCES");
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("a.png"))).pixelColor(0, 0), QColor(Qt::black));
    EXPECT_TRUE(
        VisualTesting::matchesReference(filled({10, 10}, Qt::black), QStringLiteral("a"), dir.path(), dir.path()));
}

} // namespace
