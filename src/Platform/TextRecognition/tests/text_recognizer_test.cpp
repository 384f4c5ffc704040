#include "Platform/TextRecognition/text_recognizer.h"

#include "screen_pictures.h"

#include "Foundation/heap.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Platform::TextRecognition;
using namespace Platform::TextRecognition::testing;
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

} // namespace

TEST(PreparationScaleTest, OnlySmallTextIsScaledUpAndHugePicturesStayWithinTheLimit)
{
    struct Case
    {
        double glyphHeight;
        double scale;
    };
    // 0: no text found. 7 pixels and more are 12-pixel fonts and larger, read at their own size.
    const Case cases[] = {{0, 1}, {7, 1}, {9, 1}, {30, 1}, {6, 2}, {5, 2.4}, {3, 3}, {1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glyphHeight);
        EXPECT_DOUBLE_EQ(preparationScale(c.glyphHeight, {1280, 800}, 40'000'000), c.scale);
    }
    EXPECT_DOUBLE_EQ(preparationScale(0, {1280, 800}, 40'000'000, true), 1.3);
    EXPECT_DOUBLE_EQ(preparationScale(5, {1280, 800}, 40'000'000, true), 2.4);
    const double eightK = preparationScale(5, {7680, 4320}, 40'000'000);
    EXPECT_LT(eightK, 1.2);
    EXPECT_LE(7680 * eightK * 4320 * eightK, 40'000'000 * 1.0001);
    EXPECT_LT(preparationScale(0, {9000, 6000}, 40'000'000), 1);
    const QImage prepared = prepareForRecognition(QImage(9000, 6000, QImage::Format_RGB32), 40'000'000);
    EXPECT_LE(qint64(prepared.width()) * prepared.height(), 40'000'000);
    EXPECT_EQ(prepared.format(), QImage::Format_Grayscale8);
}

TEST(PreparationTest, FindsTheTextsSizePolarityAndSlant)
{
    struct Case
    {
        ScreenPicture picture;
        bool scaled;
        bool lightOnDark;
        double skewDegrees;
    };
    const Case cases[] = {
        {fullScreenPicture(), false, false, 0},          {paragraphPicture(), false, false, 0},
        {darkParagraphPicture(), false, true, 0},        {smallInterfaceTextPicture(), true, false, 0},
        {rotatedLowContrastPicture(), false, false, 3},  {rotatedLowContrastPicture(-3), false, false, -3},
        {rotatedLowContrastPicture(1), false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.name.toStdString() + " " + std::to_string(c.skewDegrees));
        Preparation preparation;
        const QImage prepared = prepareForRecognition(c.picture.image, 40'000'000, &preparation);
        EXPECT_GT(preparation.textHeight, 0);
        // Small text is scaled at least twice; turned pictures are turned at 1.3, then read at 1.1.
        EXPECT_EQ(preparation.scale > 1.4, c.scaled) << preparation.scale;
        if (!c.scaled) {
            EXPECT_NEAR(preparation.scale, c.skewDegrees != 0 ? 1.1 : 1, 0.01);
        }
        EXPECT_EQ(preparation.lightOnDark, c.lightOnDark);
        EXPECT_NEAR(preparation.skewDegrees, c.skewDegrees, 0.3);
        const QRectF whole = preparation.toPrepared.mapRect(QRectF(c.picture.image.rect()));
        EXPECT_NEAR(whole.width(), prepared.width(), 2);
        EXPECT_NEAR(whole.height(), prepared.height(), 2);
    }
}

TEST(TextRecognizerTest, ReadsScreenPicturesWordForWord)
{
    struct Case
    {
        ScreenPicture picture;
        double accuracy;
    };
    const Case cases[] = {
        {paragraphPicture(), 0.97},
        {darkParagraphPicture(), 0.97},
        {smallInterfaceTextPicture(), 0.95},
        // Lines descending to the right: the recognizer alone finds no text in them.
        {rotatedLowContrastPicture(), 0.9},
        {rotatedLowContrastPicture(-3), 0.9},
    };
    // One engine reads the page whole; four read its lines side by side.
    for (const int readers : {1, 4}) {
        TextRecognizer recognizer({.readers = readers});
        for (const auto& c : cases) {
            SCOPED_TRACE(c.picture.name.toStdString() + ", readers " + std::to_string(readers));
            const auto outcome = recognizer.recognize(c.picture.image);
            ASSERT_EQ(outcome.status, Status::recognized) << outcome.errorType.toStdString();
            const QStringList read = recognizedWords(outcome);
            EXPECT_GE(wordAccuracy(read, c.picture.words), c.accuracy) << read.join(QLatin1Char(' ')).toStdString();
        }
    }
}

// However many engines read the lines and in whatever order they finish, the page comes back in
// its own order, the same each time.
TEST(TextRecognizerTest, LinesReadSideBySideComeBackInThePagesOrder)
{
    const ScreenPicture picture = paragraphPicture();
    TextRecognizer two({.readers = 2});
    TextRecognizer four({.readers = 4});
    const auto byTwo = two.recognize(picture.image);
    const auto byFour = four.recognize(picture.image);
    ASSERT_EQ(byTwo.status, Status::recognized) << byTwo.errorType.toStdString();
    ASSERT_EQ(byFour.status, Status::recognized) << byFour.errorType.toStdString();
    ASSERT_GT(byFour.lines.size(), 4U);
    ASSERT_EQ(byTwo.lines.size(), byFour.lines.size());
    for (size_t i = 0; i < byFour.lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(byTwo.lines[i].text, byFour.lines[i].text);
        EXPECT_EQ(byTwo.lines[i].box, byFour.lines[i].box);
        if (i > 0) {
            EXPECT_LT(byFour.lines[i].box.center().y(), byFour.lines[i - 1].box.center().y());
        }
    }
    EXPECT_EQ(recognizedWords(four.recognize(picture.image)), recognizedWords(byFour));
}

namespace {

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// The address and thread sanitizers bring allocators of their own, which hold freed memory: there
// the resident size says nothing of the system's allocator (their leak check covers what is kept).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

std::size_t residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toULongLong();
    return 0;
}

} // namespace

// The readers' threads have heaps of their own: once their engines are released, what they
// freed goes back as the one engine's does. In a child process, set for the allocator as the
// program sets it.
TEST(TextRecognizerTest, ReleasedReadersLeaveNoMoreBehindThanOneEngine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fdn::returnFreedHeapTopsEagerly();
            const QImage page = fullScreenPicture().image;
            // What counts here is memory: a loaded machine may read the page past the usual deadline.
            {
                TextRecognizer one({.deadline = std::chrono::minutes(2), .readers = 1});
                if (one.recognize(page).status != Status::recognized)
                    std::_Exit(2);
                one.release();
            }
            const std::size_t afterOne = residentKb();
            TextRecognizer four({.deadline = std::chrono::minutes(2), .readers = 4});
            if (four.recognize(page).status != Status::recognized)
                std::_Exit(2);
            four.release();
            const std::size_t afterFour = residentKb();
            std::fprintf(stderr, "after one engine %zu kB, after four %zu kB\n", afterOne, afterFour);
            std::_Exit(afterFour < afterOne + 8 * 1024 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// The engines stay warm with the recognizer; the threads that ran them end with each picture.
TEST(TextRecognizerTest, NoThreadOutlivesThePictureItsLinesWereReadOn)
{
    TextRecognizer recognizer({.readers = 4});
    ASSERT_TRUE(recognizer.warmUp());
    const int before = threadCount();
    const auto outcome = recognizer.recognize(paragraphPicture().image);
    ASSERT_EQ(outcome.status, Status::recognized) << outcome.errorType.toStdString();
    EXPECT_EQ(threadCount(), before);
}

TEST(TextRecognizerTest, WordBoxesReferToTheCaptureWhateverItsPreparation)
{
    // Scaled up, inverted and turned back: the first word's box lies where it was drawn.
    const ScreenPicture pictures[] = {smallInterfaceTextPicture(), darkParagraphPicture(), rotatedLowContrastPicture(),
                                      rotatedLowContrastPicture(-3)};
    TextRecognizer recognizer;
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name.toStdString());
        const auto outcome = recognizer.recognize(picture.image);
        ASSERT_FALSE(outcome.lines.empty());
        const auto& first = outcome.lines.front().words.front();
        EXPECT_EQ(first.text, picture.words.front());
        const QSizeF size = picture.image.size();
        const QRectF drawn = picture.firstWordBox;
        const QRectF expected(drawn.left() / size.width(), 1 - drawn.bottom() / size.height(),
                              drawn.width() / size.width(), drawn.height() / size.height());
        const double pixel = 1 / size.width();
        const double row = 1 / size.height();
        EXPECT_NEAR(first.box.left(), expected.left(), 4 * pixel);
        EXPECT_NEAR(first.box.right(), expected.right(), 4 * pixel);
        EXPECT_NEAR(first.box.top(), expected.top(), 4 * row);
        EXPECT_NEAR(first.box.bottom(), expected.bottom(), 4 * row);
        EXPECT_TRUE(outcome.lines.front().box.contains(first.box.center()));
    }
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
        EXPECT_TRUE(recognizedWords(outcome).isEmpty());
    }
    EXPECT_EQ(recognizer.recognize(QImage()).status, Status::failed);
    // The engine is still usable after them.
    const auto after = recognizer.recognize(textPicture({400, 80}, {QStringLiteral("Still reading")}));
    EXPECT_EQ(recognizedWords(after), (QStringList{QStringLiteral("Still"), QStringLiteral("reading")}));
}

TEST(TextRecognizerTest, AnEightKPictureIsScaledDownAndRead)
{
    QImage picture = textPicture({7680, 4320}, {QStringLiteral("Large screens are read too")}, 28, 60);
    TextRecognizer recognizer;
    const auto outcome = recognizer.recognize(picture);
    ASSERT_EQ(outcome.status, Status::recognized) << outcome.errorType.toStdString();
    EXPECT_EQ(recognizedWords(outcome).join(QLatin1Char(' ')), QStringLiteral("Large screens are read too"));
}

TEST(TextRecognizerTest, AReleasedEngineStartsAgainWithTheNextRecognitionAndReadsTheSame)
{
    // Two lines: the engines that read them side by side are released and come back too.
    const QImage picture = textPicture(
        {640, 160},
        {QStringLiteral("The engine comes back for this line"), QStringLiteral("and the next one for that")});
    TextRecognizer recognizer({.readers = 2});
    const auto warm = recognizer.recognize(picture);
    ASSERT_EQ(warm.status, Status::recognized) << warm.errorType.toStdString();
    recognizer.release();
    EXPECT_FALSE(recognizer.isWarm());
    recognizer.release();

    const auto again = recognizer.recognize(picture);
    ASSERT_EQ(again.status, Status::recognized) << again.errorType.toStdString();
    EXPECT_TRUE(recognizer.isWarm());
    EXPECT_EQ(recognizedWords(again), recognizedWords(warm));
    EXPECT_EQ(recognizedWords(again).join(QLatin1Char(' ')),
              QStringLiteral("The engine comes back for this line and the next one for that"));
}

bool recognizerMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libtesseract");
}

// The death test's child is a process of its own, so no earlier test has recognized in it.
TEST(TextRecognizerTest, TheRecognizerIsMappedWithTheFirstUseAndNotBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TextRecognizer recognizer;
            if (recognizerMapped() || recognizer.isWarm())
                std::_Exit(1);
            const auto outcome = recognizer.recognize(textPicture({480, 80}, {QStringLiteral("Loaded on first use")}));
            std::_Exit(outcome.status == Status::recognized && recognizerMapped() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TextRecognizerTest, ARecognitionPastItsDeadlineFails)
{
    QStringList lines;
    for (int i = 0; i < 18; ++i)
        lines.append(QStringLiteral("Line %1 of a long page of text that takes a while to read").arg(i));
    const QImage page = textPicture({1280, 800}, lines);
    // Before the page is read, and while its lines are read side by side.
    for (const auto deadline : {std::chrono::milliseconds(1), std::chrono::milliseconds(100)}) {
        SCOPED_TRACE(deadline.count());
        TextRecognizer recognizer({.deadline = deadline, .readers = 4});
        ASSERT_TRUE(recognizer.warmUp());
        const auto outcome = recognizer.recognize(page);
        EXPECT_EQ(outcome.status, Status::failed);
        EXPECT_EQ(outcome.errorType, QStringLiteral("DeadlineExceeded"));
        EXPECT_TRUE(outcome.lines.empty());
    }
}

namespace {

TEST(TextRecognizerTest, CharacterBoxesJoinIntoTheBoxOfARange)
{
    const QImage image = textPicture({600, 100}, {QStringLiteral("node_modules installed")}, 18);
    for (const RecognitionMode mode : {RecognitionMode::standard, RecognitionMode::literal}) {
        TextRecognizer recognizer({}, {}, mode);
        const RecognitionOutcome outcome = recognizer.recognize(image);
        ASSERT_EQ(outcome.status, Status::recognized);
        ASSERT_FALSE(outcome.lines.empty());
        const RecognizedWord& first = outcome.lines.front().words.front();
        ASSERT_EQ(first.text, QStringLiteral("node_modules"));
        ASSERT_EQ(first.symbols.size(), 12U);
        const auto node = first.boxOfRange(0, 4);
        const auto modules = first.boxOfRange(5, 7);
        ASSERT_TRUE(node && modules);
        EXPECT_NEAR(node->left(), first.box.left(), 0.01);
        EXPECT_LT(node->right(), modules->left());
        EXPECT_NEAR(modules->right(), first.box.right(), 0.01);
        EXPECT_FALSE(first.boxOfRange(10, 5).has_value());
    }
}

} // namespace

// The word loop steps through characters itself: each word has its own characters, none of the
// next word's, across a paragraph's lines.
TEST(TextRecognizerTest, EveryWordCarriesOnlyItsOwnCharacterBoxes)
{
    const ScreenPicture picture = paragraphPicture();
    TextRecognizer recognizer;
    const RecognitionOutcome outcome = recognizer.recognize(picture.image);
    ASSERT_EQ(outcome.status, Status::recognized);
    ASSERT_GT(outcome.lines.size(), 4U);
    for (const RecognizedLine& line : outcome.lines) {
        for (const RecognizedWord& word : line.words) {
            SCOPED_TRACE(word.text.toStdString());
            ASSERT_EQ(qsizetype(word.symbols.size()), word.text.size());
            const QRectF slack = word.box.adjusted(-0.002, -0.01, 0.002, 0.01);
            for (const RecognizedSymbol& symbol : word.symbols)
                EXPECT_TRUE(slack.contains(symbol.box)) << symbol.box.left() << " " << word.box.left();
        }
    }
}
