#include "Platform/LanguageRecognition/language_recognition.h"

#include <gtest/gtest.h>

namespace LanguageRecognition {
namespace {

TEST(LanguageRecognitionTest, ProseGetsItsLanguageAndShortOrNonWordsGetNone)
{
    struct Case
    {
        QString text;
        std::optional<QString> code;
    };
    const Case cases[] = {
        {QStringLiteral("The weather today is lovely and we are going for a long walk in the park."),
         QStringLiteral("en")},
        {QStringLiteral("Le temps est magnifique aujourd'hui et nous allons faire une longue promenade."),
         QStringLiteral("fr")},
        {QStringLiteral("Hola"), std::nullopt},
        {QStringLiteral("OK"), std::nullopt},
        {QStringLiteral("1234567890 42"), std::nullopt},
        {QString(), std::nullopt},
        {QString(QChar(0xD800)) + QChar(0) + QStringLiteral("abc"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = dominantLanguage(c.text);
        EXPECT_EQ(found ? std::optional(found->code) : std::nullopt, c.code) << c.text.toStdString();
        if (found) {
            EXPECT_GT(found->probability, 0.8);
            EXPECT_LE(found->probability, 1.0);
        }
    }
}

} // namespace
} // namespace LanguageRecognition
