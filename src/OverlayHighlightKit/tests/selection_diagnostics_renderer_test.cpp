#include "OverlayHighlightKit/selection_diagnostics_renderer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace OverlayHighlightKit {
namespace {

using namespace SelectionDiagnosticsRenderer;

struct Fixture
{
    QTemporaryDir folder;
    SelectionDiagnosticsRenderInput input;

    Fixture()
    {
        input.screenshot = QImage(200, 100, QImage::Format_RGB32);
        input.screenshot.fill(Qt::white);
        input.captureSpaceFrame = QRectF(0, 0, 200, 100);
    }
    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    QImage render()
    {
        EXPECT_EQ(renderSelectionDiagnostics(input, path("selection.png")), std::nullopt);
        return QImage(path("selection.png"), "PNG").convertToFormat(QImage::Format_RGB32);
    }
};

bool tinted(QRgb pixel)
{
    return pixel != qRgb(255, 255, 255);
}

TEST(SelectionDiagnostics, MappedWordsAreDrawnWhereTheyLieInThePicture)
{
    struct Case
    {
        QRectF frame;
        QRectF word;
        QPoint inside;
        QPoint outside;
    };
    // One to one; a frame of half the pixels (a 2x screen) doubles everything; a frame with no
    // width divides by 1.
    const Case cases[] = {
        {QRectF(0, 0, 200, 100), QRectF(20, 10, 20, 10), QPoint(25, 15), QPoint(55, 15)},
        {QRectF(0, 0, 100, 50), QRectF(20, 10, 20, 10), QPoint(55, 25), QPoint(25, 5)},
        {QRectF(10, 0, 0, 100), QRectF(10, 10, 0.1, 10), QPoint(5, 15), QPoint(35, 15)},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.input.captureSpaceFrame = c.frame;
        f.input.mappingResult.mappedWords.push_back({0, u"word"_qs, 0, c.word, u"exact"_qs});
        const QImage picture = f.render();
        ASSERT_EQ(picture.size(), QSize(200, 100));
        const QRgb inside = picture.pixel(c.inside);
        EXPECT_GT(qGreen(inside), qRed(inside)) << c.frame.width();
        EXPECT_FALSE(tinted(picture.pixel(c.outside))) << c.frame.width();
        EXPECT_EQ(QFileInfo(f.path("selection.png")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }
}

TEST(SelectionDiagnostics, LikelihoodCirclesAndTheClick)
{
    Fixture f;
    f.input.mappingInput.pool = {{0, u"a"_qs, u"a"_qs, QRectF(20, 40, 20, 20)},
                                 {1, u"b"_qs, u"b"_qs, QRectF(80, 40, 20, 20)},
                                 {2, u"c"_qs, u"c"_qs, QRectF(140, 40, 20, 20)}};
    // 0.01 is not drawn; the third pool word has no likelihood.
    f.input.mappingResult.poolLikelihood = {1.0, 0.01};
    f.input.mappingInput.pointHint = SelectionPointHint{{100, 90}, 2, std::nullopt};
    const QImage picture = f.render();
    const QRgb circle = picture.pixel(30, 50);
    EXPECT_GT(qRed(circle), qBlue(circle));
    EXPECT_FALSE(tinted(picture.pixel(90, 50)));
    EXPECT_FALSE(tinted(picture.pixel(150, 50)));
    EXPECT_TRUE(tinted(picture.pixel(100, 90)));
    EXPECT_TRUE(tinted(picture.pixel(106, 90)));
    EXPECT_FALSE(tinted(picture.pixel(106, 84)));
}

TEST(SelectionDiagnostics, RegionRankingDrawsTheFirstCandidatesOnly)
{
    Fixture f;
    const auto candidate = [](qint64 rank, QRectF rect, bool selected) {
        SelectionRegionCandidate c;
        c.rank = rank;
        c.regionRect = rect;
        c.center = rect.center();
        c.isSelected = selected;
        return c;
    };
    f.input.mappingResult.regionCandidates = std::vector<SelectionRegionCandidate>{
        candidate(1, QRectF(10, 10, 40, 40), true), candidate(2, QRectF(120, 10, 40, 40), false)};
    // Zero or less still draws the first.
    ASSERT_EQ(renderRegionRanking(f.input, f.path("ranking.png"), 0), std::nullopt);
    const QImage picture = QImage(f.path("ranking.png"), "PNG").convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(tinted(picture.pixel(10, 30)));
    // First ranked: green.
    EXPECT_GT(qGreen(picture.pixel(30, 30)), qRed(picture.pixel(30, 30)));
    EXPECT_FALSE(tinted(picture.pixel(120, 30)));
    EXPECT_FALSE(tinted(picture.pixel(140, 20)));
}

TEST(SelectionDiagnostics, WithoutCandidatesThePlainScreenshotIsWritten)
{
    Fixture f;
    f.input.screenshot.setPixel(3, 4, qRgb(10, 20, 30));
    ASSERT_EQ(renderRegionRanking(f.input, f.path("ranking.png"), 5), std::nullopt);
    EXPECT_EQ(QImage(f.path("ranking.png"), "PNG").convertToFormat(QImage::Format_RGB32), f.input.screenshot);
}

TEST(SelectionDiagnostics, NoPixelsNoFileAndAWriteFailureIsPassedOn)
{
    Fixture f;
    f.input.screenshot = QImage();
    EXPECT_EQ(renderSelectionDiagnostics(f.input, f.path("none.png")), std::nullopt);
    EXPECT_FALSE(QFile::exists(f.path("none.png")));
    Fixture g;
    // Missing folders are not made.
    const auto failed = renderRegionRanking(g.input, g.path("missing/ranking.png"), 3);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->domain, u"File"_qs);
    EXPECT_FALSE(QFile::exists(g.path("missing")));
    // An existing file is replaced.
    QFile old(g.path("old.png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("not a picture");
    old.close();
    EXPECT_EQ(renderSelectionDiagnostics(g.input, g.path("old.png")), std::nullopt);
    EXPECT_FALSE(QImage(g.path("old.png"), "PNG").isNull());
}

} // namespace
} // namespace OverlayHighlightKit
