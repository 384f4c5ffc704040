// Our recognizer and the command-line reader agree on a full screen of text.
#include "screen_of_text.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Platform::TextRecognition;
using namespace Platform::TextRecognition::testing;

TEST(CommandLineReaderTest, AFullScreenOfTextGivesTheSameWordsAsTheCommandLineReader)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "the tesseract command is not installed (scripts/bootstrap installs it)";
    const QImage prepared = prepareForRecognition(screenOfText(), 1, RecognitionLimits{}.maxPixels);
    QTemporaryDir directory;
    const QString png = directory.filePath(QStringLiteral("screen.png"));
    ASSERT_TRUE(prepared.save(png));

    // This compares words, not speed: a machine busy with other tests may need more than the
    // product's 10 s.
    RecognitionLimits limits;
    limits.deadline = std::chrono::seconds(60);
    TextRecognizer recognizer(limits);
    const auto outcome = recognizer.recognizePrepared(prepared);
    ASSERT_EQ(outcome.status, RecognitionOutcome::Status::recognized);
    const QStringList ours = wordsOf(outcome);
    EXPECT_EQ(ours, commandLineWords(png, 288));
    EXPECT_EQ(ours.join(QLatin1Char(' ')), proseLines().join(QLatin1Char(' ')));
}
