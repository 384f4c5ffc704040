#include "Platform/TextRecognition/text_recognizer.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>

using namespace Platform::TextRecognition;
using Status = RecognitionOutcome::Status;

namespace {

// Black text lines on white, each `lineHeight` pixels apart from the top.
QImage textPicture(QSize size, const QStringList& lines, int pointSize = 14, int lineHeight = 40)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pointSize * 4 / 3);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(20, 40 + i * lineHeight, lines[i]);
    return image;
}

QStringList words(const RecognitionOutcome& outcome)
{
    QStringList all;
    for (const auto& line : outcome.lines)
        for (const auto& word : line.words)
            all.append(word.text);
    return all;
}

} // namespace

TEST(PreparationScaleTest, ScreenTextIsScaledUpAndHugePicturesStayWithinTheLimit)
{
    EXPECT_DOUBLE_EQ(preparationScale({1280, 800}, 1, 40'000'000), 3.0);
    EXPECT_DOUBLE_EQ(preparationScale({1280, 800}, 2, 40'000'000), 2.0);
    const double eightK = preparationScale({7680, 4320}, 1, 40'000'000);
    EXPECT_LT(eightK, 1.2);
    EXPECT_LE(7680 * eightK * 4320 * eightK, 40'000'000 * 1.0001);
    const QImage prepared = prepareForRecognition(QImage(7680, 4320, QImage::Format_RGB32), 1, 40'000'000);
    EXPECT_LE(qint64(prepared.width()) * prepared.height(), 40'000'000);
    EXPECT_EQ(prepared.format(), QImage::Format_Grayscale8);
}

TEST(TextRecognizerTest, ReadsLinesTopToBottomWithWordBoxesFromTheBottomLeft)
{
    TextRecognizer recognizer;
    const QImage picture = textPicture(
        {640, 160}, {QStringLiteral("The quick brown fox"), QStringLiteral("jumps over the lazy dog")});
    const auto outcome = recognizer.recognize(picture);
    ASSERT_EQ(outcome.status, Status::recognized) << outcome.errorType.toStdString();
    ASSERT_EQ(outcome.lines.size(), 2u);
    EXPECT_EQ(outcome.lines[0].text, QStringLiteral("The quick brown fox"));
    EXPECT_EQ(outcome.lines[1].text, QStringLiteral("jumps over the lazy dog"));
    // The first line sits near the top: its box is high up in bottom-left coordinates.
    EXPECT_GT(outcome.lines[0].box.center().y(), outcome.lines[1].box.center().y());
    EXPECT_GT(outcome.lines[0].box.top(), 0.6);
    const auto& first = outcome.lines[0].words.front();
    EXPECT_EQ(first.text, QStringLiteral("The"));
    EXPECT_NEAR(first.box.left(), 20.0 / 640, 0.02);
    EXPECT_GT(first.confidence, 50);
}

TEST(TextRecognizerTest, BadInputsEndWithoutTextAndWithoutCrashing)
{
    struct Case
    {
        const char* name;
        QImage image;
    };
    QImage black(640, 480, QImage::Format_RGB32);
    black.fill(Qt::black);
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::white);
    const Case cases[] = {
        {"1x1", one},
        {"all black", black},
        {"undecodable", QImage::fromData(QByteArray("\x89PNG\r\n\x1a\n garbage"))},
        {"null", QImage()},
    };
    TextRecognizer recognizer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = recognizer.recognize(c.image);
        EXPECT_TRUE(words(outcome).isEmpty());
    }
    EXPECT_EQ(recognizer.recognize(QImage()).status, Status::failed);
    // The engine is still usable after them.
    const auto after = recognizer.recognize(textPicture({400, 80}, {QStringLiteral("Still reading")}));
    EXPECT_EQ(words(after), (QStringList{QStringLiteral("Still"), QStringLiteral("reading")}));
}

TEST(TextRecognizerTest, AnEightKPictureIsScaledDownAndRead)
{
    QImage picture = textPicture({7680, 4320}, {QStringLiteral("Large screens are read too")}, 28, 60);
    TextRecognizer recognizer;
    const auto outcome = recognizer.recognize(picture);
    ASSERT_EQ(outcome.status, Status::recognized) << outcome.errorType.toStdString();
    EXPECT_EQ(words(outcome).join(QLatin1Char(' ')), QStringLiteral("Large screens are read too"));
}

TEST(TextRecognizerTest, ARecognitionPastItsDeadlineFails)
{
    QStringList lines;
    for (int i = 0; i < 18; ++i)
        lines.append(QStringLiteral("Line %1 of a long page of text that takes a while to read").arg(i));
    TextRecognizer recognizer({.deadline = std::chrono::milliseconds(1)});
    ASSERT_TRUE(recognizer.warmUp());
    const auto outcome = recognizer.recognize(textPicture({1280, 800}, lines));
    EXPECT_EQ(outcome.status, Status::failed);
    EXPECT_EQ(outcome.errorType, QStringLiteral("DeadlineExceeded"));
}
