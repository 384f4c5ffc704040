#include "SpeechEngines/OnDevice/local_inference_errors.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

TEST(LocalInferenceErrorsTest, CharacterCountBucketsCountUserPerceivedCharacters)
{
    struct Case
    {
        QString text;
        const char* expected;
    };
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const Case cases[] = {
        {QString(), "0_99"},
        {QString(99, QLatin1Char('a')), "0_99"},
        {QString(100, QLatin1Char('a')), "100_499"},
        {QString(499, QLatin1Char('a')), "100_499"},
        {QString(500, QLatin1Char('a')), "500_1999"},
        {QString(1999, QLatin1Char('a')), "500_1999"},
        {QString(2000, QLatin1Char('a')), "2000_plus"},
        // 99 family emoji are far more than 100 UTF-16 units but 99 characters.
        {family.repeated(99), "0_99"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textCharacterCountBucket(c.text), QLatin1String(c.expected)) << c.text.size();
}

TEST(LocalInferenceErrorsTest, DescriptionsAndStatusTexts)
{
    EXPECT_EQ(LocalInferenceError::voiceNotResolvable(QStringLiteral("a")).localizedDescription(),
              QStringLiteral("Voice 'a' cannot be mapped to an Tessaline.Voice."));
    EXPECT_EQ(LocalInferenceError::voiceFilesUnavailable(QStringLiteral("b"), QStringLiteral("failed_to_decrypt"))
                  .localizedDescription(),
              QStringLiteral("Voice 'b' local files are unavailable: failed_to_decrypt."));
    EXPECT_EQ(LocalInferenceError::decryptionKeyMissing().localizedDescription(),
              QStringLiteral("ML_DECRYPTION_KEY is not set; local TTS is unavailable."));
    const Tessaline::SpeechError inner(Tessaline::SpeechError::Kind::languageNotSupported);
    EXPECT_EQ(LocalInferenceError::underlying(std::make_exception_ptr(inner)).localizedDescription(),
              inner.errorDescription());

    using S = Tessaline::FileStatus;
    const std::pair<S, const char*> statuses[] = {
        {S::downloading(0.5), "downloading"},        {S::unknown(), "unknown"},
        {S::toBeDownloaded(), "to_be_downloaded"},   {S::failedToLoad(), "failed_to_load"},
        {S::failedToDecrypt(), "failed_to_decrypt"}, {S::readyToPlay(), "ready_to_play"},
    };
    for (const auto& [status, text] : statuses)
        EXPECT_EQ(fileStatusText(status), QLatin1String(text));
}

} // namespace
} // namespace vorela::speech
