#include "Platform/PdfDocument/pdf_text_document.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

namespace Platform::Pdf {
namespace {

QString writePdf(const QString& path, const QStringList& pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(14);
    painter.setFont(font);
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(QPointF(72, 100), pages[i]);
    }
    painter.end();
    return path;
}

TEST(PdfTextDocument, PagesTextAndRangeBounds)
{
    QTemporaryDir dir;
    const QString path = writePdf(dir.filePath(QStringLiteral("two.pdf")),
                                  {QStringLiteral("first page words"), QStringLiteral("Hello brave world")});
    const auto document = openPdfTextDocument(path);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->pageCount(), 2);
    const QString text = document->pageText(1);
    const qsizetype brave = text.indexOf(QStringLiteral("brave"));
    ASSERT_GE(brave, 0) << text.toStdString();
    const auto bounds = document->rangeBounds(1, brave, 5);
    ASSERT_TRUE(bounds.has_value());
    // Drawn at 72 points from the left on a base line 100 points down: y down, in points.
    EXPECT_GT(bounds->x(), 72);
    EXPECT_LT(bounds->x(), 200);
    EXPECT_GT(bounds->y(), 80);
    EXPECT_LT(bounds->bottom(), 115);
    EXPECT_NEAR(document->pageSize(1).width(), 595, 1);
    EXPECT_FALSE(document->rangeBounds(5, 0, 3).has_value());
}

TEST(PdfTextDocument, RefusesWhatIsNotASmallWellFormedLocalFile)
{
    QTemporaryDir dir;
    const QString good = writePdf(dir.filePath(QStringLiteral("ok.pdf")), {QStringLiteral("text")});
    PdfOpenFailure failure{};
    EXPECT_EQ(openPdfTextDocument(QStringLiteral("relative.pdf"), defaultMaxPdfBytes, &failure), nullptr);
    EXPECT_EQ(failure, PdfOpenFailure::notLocal);
    EXPECT_EQ(openPdfTextDocument(dir.path(), defaultMaxPdfBytes, &failure), nullptr);
    EXPECT_EQ(failure, PdfOpenFailure::notRegularFile);
    EXPECT_EQ(openPdfTextDocument(good, 10, &failure), nullptr);
    EXPECT_EQ(failure, PdfOpenFailure::tooLarge);
    QFile broken(dir.filePath(QStringLiteral("broken.pdf")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("%PDF-1.4\nnot really a document\n");
    broken.close();
    EXPECT_EQ(openPdfTextDocument(broken.fileName(), defaultMaxPdfBytes, &failure), nullptr);
    EXPECT_EQ(failure, PdfOpenFailure::malformed);
    EXPECT_NE(openPdfTextDocument(good), nullptr);
}

} // namespace
} // namespace Platform::Pdf

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
