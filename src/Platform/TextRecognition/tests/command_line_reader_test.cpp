// Our recognizer against the `tesseract` command on the same raw pictures: at least its words.
#include "screen_pictures.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Platform::TextRecognition;
using namespace Platform::TextRecognition::testing;

TEST(CommandLineReaderTest, ReadsAtLeastTheCommandLineReadersWordsOnEachPicture)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "the tesseract command is not installed (scripts/bootstrap installs it)";
    QTemporaryDir directory;
    // This compares words, not speed: a machine busy with other tests may need more than the
    // product's 10 s.
    RecognitionLimits limits;
    limits.deadline = std::chrono::seconds(60);
    TextRecognizer recognizer(limits);
    std::vector<ScreenPicture> pictures = allScreenPictures();
    pictures.push_back(rotatedLowContrastPicture(-3));
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name.toStdString());
        const QString png = directory.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(picture.image.save(png));
        const auto outcome = recognizer.recognize(picture.image);
        ASSERT_EQ(outcome.status, RecognitionOutcome::Status::recognized) << outcome.errorType.toStdString();
        const QStringList ours = recognizedWords(outcome);
        const double accuracy = wordAccuracy(ours, picture.words);
        const QStringList theirs = commandLineWords(png);
        EXPECT_GE(accuracy, wordAccuracy(theirs, picture.words))
            << "ours: " << ours.join(QLatin1Char(' ')).toStdString()
            << "\ncommand: " << theirs.join(QLatin1Char(' ')).toStdString();
        EXPECT_GE(accuracy, 0.9);
    }
}
