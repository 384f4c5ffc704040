#include "normalized.h"

namespace NormalizerKit {
namespace {

TEST(NumberPass, PlainNumbersYearsAndOrdinals)
{
    const std::pair<const char*, const char*> cases[] = {
        {"42", "forty-two"},
        {"1,999", "nineteen ninety-nine"},
        {"1,000,000", "one million"},
        {"3000", "three thousand"},
        {"2024", "twenty twenty-four"},
        {"2024kg", "two thousand twenty-four kilograms"},
        {"1st 2nd 3rd 11th 12th 13th", "first second third eleventh twelfth thirteenth"},
        {"22nd 101st 112th", "twenty-second one hundred first one hundred twelfth"},
        {"1.5th", "one point five"},
        {"0.5", "zero point five"},
        {".5", "point five"},
        {"1.2.3", "one point two.3"},
        {"1990s", "nineteen nineties"},
        {"2000s", "two thousands"},
        {"1900s", "nineteen hundreds"},
        {"1000s", "the thousands"},
        {"80s", "eighty"},
        {"#1", "number one"},
        {"-7", "minus seven"},
        {"x−5", "x five"},
        {"abc10", "abc ten"},
        {"10kgs", "tenkgs"},
        {"1234567890123456789012345", "1234567890123456789012345"},
    };
    expectNormalized(cases);
}

TEST(NumberPass, AmountsMagnitudesAndUnits)
{
    const std::pair<const char*, const char*> cases[] = {
        {"$1.50", "one dollar and fifty cents"},
        {"$0.99", "ninety-nine cents"},
        {"£2.01", "two pounds and one penny"},
        {"€3.5", "three euros and fifty cents"},
        {"$4.00", "four dollars"},
        {"$1.999", "one dollar and ninety-nine cents"},
        {"$.5", ".5"},
        {"$1", "one dollar"},
        {"$5", "five dollars"},
        {"¥500", "five hundred yen"},
        {"Rs5", "five rupees"},
        {"US$1.25", "one US dollars and twenty-five cents"},
        {"$5M", "five million dollars"},
        {"$5k", "five thousand dollars"},
        {"€2bn", "two billion euros"},
        {"$1.5M", "one point five million dollars"},
        {"5k", "five k"},
        {"5M", "five M"},
        {"5s", "five"},
        {"5T", "five"},
        {"5 million", "five million"},
        {"5kg", "five kilograms"},
        {"5 kg", "five kilograms"},
        {"60 km/h", "sixty kilometers per hour"},
        {"-3°C", "minus three degrees Celsius"},
        {"5 °C", "five degrees Celsius"},
        {"5 kilograms", "five kilograms"},
        {"$5 kg", "five dollars"},
        {"50%", "fifty percent"},
        {"-5%", "minus five percent"},
        {"99¢", "ninety-nine cents"},
        {"5%-10%", "five percent%"},
        {"50 %", "fifty %"},
    };
    expectNormalized(cases);
}

TEST(NumberPass, Ranges)
{
    const std::pair<const char*, const char*> cases[] = {
        {"5–10", "five, to ten"},
        {"100-200", "one hundred, to two hundred"},
        {"1990-1995", "nineteen ninety, to nineteen ninety-five"},
        {"1990-3000", "nineteen ninety, to three thousand"},
        {"$10-1000", "ten dollars, to one thousand"},
        {"50-1.25", "fifty, to 1.25"},
    };
    expectNormalized(cases);
}

} // namespace
} // namespace NormalizerKit
