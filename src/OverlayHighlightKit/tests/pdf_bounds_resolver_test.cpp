#include "OverlayHighlightKit/pdf_bounds_resolver.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace OverlayHighlightKit::PDFKitBoundsResolver {
namespace {

// A page whose characters are 10 points wide on 20-point lines of 60 characters.
class GridDocument final : public Platform::Pdf::PdfTextDocument
{
public:
    explicit GridDocument(QStringList pages) : m_pages(std::move(pages)) {}
    int pageCount() const override { return static_cast<int>(m_pages.size()); }
    QString pageText(int page) override { return m_pages.value(page); }
    QSizeF pageSize(int) override { return {600, 800}; }
    std::optional<QRectF> rangeBounds(int, qsizetype start, qsizetype length) override
    {
        return QRectF(10.0 * double(start % 60), 20.0 * double(start / 60), 10.0 * double(length), 20);
    }

private:
    QStringList m_pages;
};

DocumentOpener opener(QStringList pages, int* opens = nullptr)
{
    return [pages, opens](const QString&) {
        if (opens)
            ++*opens;
        return std::make_unique<GridDocument>(pages);
    };
}

TEST(PdfBoundsResolver, TokenRunsAcrossLinesAndAfterAFalseStart)
{
    EXPECT_EQ(tokenRunLocation({u"brave"_qs, u"new"_qs}, u"a brave\nnew world"_qs), 2);
    EXPECT_EQ(tokenRunLocation({u"the"_qs, u"end"_qs}, u"the start, then the end"_qs), 16);
    EXPECT_FALSE(tokenRunLocation({u"gone"_qs}, u"nothing here"_qs).has_value());
}

TEST(PdfBoundsResolver, WordsAreCarriedOntoTheScreenThroughTheAnchor)
{
    const QString page = u"Intro line. Then (hello), brave world and more."_qs;
    const std::vector<PositionedWord> words = {
        {0, u"(hello),"_qs}, {1, u"brave"_qs}, {2, u"missing"_qs}, {3, u"world"_qs}};
    // "hello" is at 18..23 on the page: (180, 0, 50, 20). Anchored at twice that size.
    const auto screen = resolveScreenBounds(u"/tmp/a.PDF"_qs, u"(hello), brave world"_qs, words, 0,
                                            QRectF(1000, 500, 100, 40), opener({page}));
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(screen->value(0), QRectF(1000, 500, 100, 40));
    EXPECT_EQ(screen->value(1), QRectF(1000 + 2 * 80, 500, 100, 40));
    EXPECT_FALSE(screen->contains(2));
    EXPECT_EQ(screen->value(3), QRectF(1000 + 2 * 140, 500, 100, 40));
}

TEST(PdfBoundsResolver, NothingWithoutAnAnchorOrAPdfPath)
{
    int opens = 0;
    const std::vector<PositionedWord> words = {{0, u"absent"_qs}, {1, u"word"_qs}};
    EXPECT_FALSE(
        resolveScreenBounds(u"/tmp/a.pdf"_qs, u"absent word"_qs, words, 0, QRectF(0, 0, 10, 10), opener({u"word"_qs}))
            .has_value());
    EXPECT_FALSE(
        resolveScreenBounds(u"/tmp/a.txt"_qs, u"word"_qs, words, 1, QRectF(0, 0, 10, 10), opener({u"word"_qs}, &opens))
            .has_value());
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(resolveScreenBounds(u"/tmp/a.pdf"_qs, u"word"_qs, {}, 0, QRectF(0, 0, 10, 10), opener({u"word"_qs}))
                     .has_value());
}

TEST(PdfBoundsResolver, SelectionThatIsNoRunIsFoundThroughItsProbeWord)
{
    // The page's comma breaks the run of "example given": the first word of more than four
    // characters is looked for instead, 20 units early so the shorter words before it still come.
    const QString text = u"aaaaaaaaaaaaaaaaaaaaaaaaa the example, given"_qs;
    GridDocument document({u"nothing"_qs, text});
    const auto location = locateSelection(document, u"the example given"_qs,
                                          {{0, u"the"_qs}, {1, u"example"_qs}, {2, u"given"_qs}});
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->page, 1);
    EXPECT_EQ(location->start, text.indexOf(u"example"_qs) - 20);
}

TEST(PdfBoundsResolver, RealFileIsReadOnlyWhenWellFormed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"broken.pdf"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.7 garbage");
    file.close();
    EXPECT_FALSE(resolveScreenBounds(path, u"word"_qs, {{0, u"word"_qs}}, 0, QRectF(0, 0, 10, 10)).has_value());
}

} // namespace
} // namespace OverlayHighlightKit::PDFKitBoundsResolver
