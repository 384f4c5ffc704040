#include "NormalizerKit/number_words.h"

#include <gtest/gtest.h>

#include <limits>

namespace NormalizerKit {
namespace {

QString u16(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(NumberWords, IntegerText)
{
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"0", 0},
        {"-0", 0},
        {"+42", 42},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"12345678901234567890123", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1,000", std::nullopt},
        {"١٢", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(readInteger(u16(text)), expected);
    }
}

TEST(NumberWords, Cardinals)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "zero"},
        {21, "twenty-one"},
        {105, "one hundred five"},
        {1234, "one thousand two hundred thirty-four"},
        {1984, "one thousand nine hundred eighty-four"},
        {-7, "minus seven"},
        {1000000, "one million"},
    };
    for (const auto& [value, words] : cases)
        EXPECT_EQ(spellCardinal(value).toStdString(), words);
}

TEST(NumberWords, DigitsAndNumberTexts)
{
    EXPECT_EQ(spellDigits(u"202").toStdString(), "two zero two");
    EXPECT_EQ(spellDigits(u"4a").toStdString(), "four a");
    EXPECT_EQ(spellDigits(u"").toStdString(), "");
    EXPECT_EQ(spellDigits(u16("٣😀")).toStdString(), "٣ 😀");

    const std::pair<const char*, const char*> cases[] = {
        {"1,234", "one thousand two hundred thirty-four"},
        {"3.14", "three point one four"},
        {"-2.5", "minus two point five"},
        {"12.", "twelve point "},
        {".5", ".5"},
        {"1.2.3", "1.2.3"},
        {"abc", "abc"},
        {"1,2,3", "one hundred twenty-three"},
        {"12345678901234567890", "12345678901234567890"},
        {"0", "zero"},
        {"-0", "zero"},
        {",", ","},
        {",,", ",,"},
        {"1,5.5", "fifteen point five"},
    };
    for (const auto& [text, words] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(numberToWords(u16(text)).toStdString(), words);
    }
}

TEST(NumberWords, EmailAddressCharacterByCharacter)
{
    EXPECT_EQ(spellEmailAddress(u"J_2@X.DE").toStdString(), "J, underscore, two, at, X, dot, D, E");
    EXPECT_EQ(spellEmailAddress(u"a-b+c%").toStdString(), "A, dash, B, plus, C, %");
    EXPECT_EQ(spellEmailAddress(u16("½٣")).toStdString(), "½, ٣");
}

TEST(NumberWords, Years)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1984", "nineteen eighty-four"},
        {"1905", "nineteen oh five"},
        {"1900", "nineteen hundred"},
        {"1100", "eleven hundred"},
        {"1066", "ten sixty-six"},
        {"1007", "one thousand oh seven"},
        {"1000", "one thousand"},
        {"2000", "two thousand"},
        {"2005", "two thousand oh five"},
        {"2010", "twenty ten"},
        {"2024", "twenty twenty-four"},
        {"2099", "twenty ninety-nine"},
        {"2100", "two thousand one hundred"},
        {"24", "twenty-four"},
        {"999", "nine hundred ninety-nine"},
        {"-5", "minus five"},
        {"1.25", "1.25"},
        {"twenty", "twenty"},
    };
    for (const auto& [text, words] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(spellYear(u16(text)).toStdString(), words);
    }
}

TEST(NumberWords, Ordinals)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "zeroth"},
        {1, "first"},
        {2, "second"},
        {3, "third"},
        {4, "fourth"},
        {5, "fifth"},
        {8, "eighth"},
        {9, "ninth"},
        {11, "eleventh"},
        {12, "twelfth"},
        {13, "thirteenth"},
        {17, "seventeenth"},
        {20, "twentieth"},
        {22, "twenty-second"},
        {25, "twenty-fifth"},
        {31, "thirty-first"},
        {100, "one hundredth"},
        {101, "one hundred first"},
        {112, "one hundred twelfth"},
        {1000000, "one millionth"},
    };
    for (const auto& [value, words] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(spellOrdinal(value).toStdString(), words);
    }
}

TEST(NumberWords, Money)
{
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"1", "50", "$", "one dollar and fifty cents"},
        {"0", "99", "$", "ninety-nine cents"},
        {"2", "01", "£", "two pounds and one penny"},
        {"1", "01", "£", "one pound and one penny"},
        {"0", "02", "£", "two pence"},
        {"3", "5", "€", "three euros and fifty cents"},
        {"4", "00", "$", "four dollars"},
        {"0", "00", "$", "zero dollars"},
        {"12", "30", "¥", "twelve yen and thirty cents"},
        {"1", "25", "US$", "one US dollars and twenty-five cents"},
        {"1", "999", "$", "one dollar and ninety-nine cents"},
        {"5", "10", "XX", "five unit and ten cents"},
        {"", "5", "$", ".5"},
        {"1", "٣", "$", "one point ٣"},
        {"99999999999999999999", "5", "$", "99999999999999999999.5"},
    };
    for (const auto& [digits, fraction, currency, words] : cases) {
        SCOPED_TRACE(words);
        EXPECT_EQ(spellMoney(u16(digits), u16(fraction), u16(currency)).toStdString(), words);
    }
}

} // namespace
} // namespace NormalizerKit
