#include "Platform/Espeak/espeak_language_switch.h"

#include <gtest/gtest.h>

namespace Platform {
namespace {

TEST(EspeakLanguageSwitchTest, NamesTheLanguageEachSwitchingBlockLoads)
{
    const struct
    {
        char16_t unit;
        const char* language;
    } cases[] = {
        {u'a', ""},     {0x05D0, ""},   {0x0416, ""},   {0x16A0, ""}, // Latin, Hebrew, Cyrillic, Runic stay
        {0x03B1, "el"}, {0x2126, "el"}, {0x0532, "hy"}, {0x0928, "hi"}, {0x0995, "bn"}, {0x0AFF, "gu"},
        {0x0D01, "ml"}, {0x10D0, "ka"}, {0x1C90, "ka"}, {0x11FF, "ko"}, {0x3131, "ko"}, {0xD55C, "ko"},
        {0x0B00, ""},   {0xD800, ""},   {0x2D33, ""}, // Oriya, a surrogate and Tifinagh stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(espeakSwitchLanguage(QChar(c.unit)), QLatin1String(c.language)) << int(c.unit);
}

TEST(EspeakLanguageSwitchTest, SafeTextBlanksWhatMakesTheVoiceSwitchAndKeepsItsOwnScript)
{
    const struct
    {
        const char* voiceLanguage;
        const char* text;
        const char* engineText;
    } cases[] = {
        {"en-us", "hello café", "hello café"},
        {"en-us", "a 한국 b", "a    b"},
        {"en-us", "\u11FF", " "},
        {"en-us", "x ᚠԲ", "x ᚠ "},
        {"en", "αβ 5 \u2126", "   5  "},
        {"el", "αβ 5 \u2126 한", "αβ 5 \u2126  "},
        {"EL-gr", "αβ", "αβ"},
        {"ko", "한국 αβ", "한국   "},
        {"hy", "Բարեւ αβ", "Բարեւ   "},
        {"mr", "नमस्ते ক", "नमस्ते  "},
        {"", "αβ x", "   x"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString safe = espeakSafeText(text, QString::fromUtf8(c.voiceLanguage));
        EXPECT_EQ(safe, QString::fromUtf8(c.engineText)) << c.voiceLanguage << " " << c.text;
        EXPECT_EQ(safe.size(), text.size()) << c.text;
    }
}

} // namespace
} // namespace Platform
