#include "NormalizerKit/passes.h"

#include "normalized.h"

namespace NormalizerKit {
namespace {

TEST(DatePasses, InputToOutput)
{
    const std::pair<const char*, const char*> cases[] = {
        // Month names.
        {"January 5, 2024", "January fifth, twenty twenty-four"},
        {"5th Jan 2024", "the fifth of January, twenty twenty-four"},
        {"Sept. 11", "September eleventh"},
        {"Dec 25th", "December twenty-fifth"},
        {"March 2024", "March, twenty twenty-four"},
        {"May", "May"},
        {"in May we", "in May we"},
        {"5 January 6", "January sixth"},
        {"January 00", "January zeroth"},
        // Year first.
        {"2024-03-15", "March fifteenth, twenty twenty-four"},
        {"2024/3", "March, twenty twenty-four"},
        {"2024-03-45", "March, twenty twenty-four"},
        // Out of range, so the year-last pass reads what it can and the number before stays.
        {"2024-13-01", "2024-January thirteenth"},
        {"0000-01-01", "0000-January first"},
        // Year last.
        {"12/25/2024", "December twenty-fifth, twenty twenty-four"},
        {"25/12/2024", "December twenty-fifth, twenty twenty-four"},
        {"03/04", "March fourth"},
        {"3-4", "March fourth"},
        {"1-2-24", "January second, twenty-four"},
        {"12-25-24", "December twenty-fifth, twenty-four"},
        {"5-10", "May tenth"},
        {"10-20", "October twentieth"},
        {"31-12", "December thirty-first"},
    };
    expectNormalized(cases);
}

TEST(DatePasses, SlashFractionsAreNoDates)
{
    const std::pair<const char*, const char*> cases[] = {
        {"3/4", "three slash four"},
        {"1/2/24", "one slash two slash twenty-four"},
        {"40-12", "forty, to twelve"},
        {"1/2/20255", "one slash two slash twenty thousand two hundred fifty-five"},
    };
    expectNormalized(cases);
}

TEST(TimePass, InputToOutput)
{
    const std::pair<const char*, const char*> cases[] = {
        {"10:30", "ten thirty"},
        {"3:05", "three o five"},
        {"7:00", "seven o'clock"},
        {"10:30am", "ten thirty AM"},
        {"10:30 AM", "ten thirty AM"},
        {"3:05 pm.", "three o five PM"},
        {"12:00 PM", "twelve PM"},
        {"1:30:45", "one hour thirty minutes forty-five seconds"},
        {"2:05:09 PM", "two hours five minutes nine seconds"},
        {"10:30:00 AM", "ten hours thirty minutes zero seconds"},
        {"3:25.5", "three minutes twenty-five point five seconds"},
        {"1:05.25", "one minutes five point two five seconds"},
        {"25:30", "twenty-five thirty"},
        {"3 pm", "three PM"},
        {"11am", "eleven AM"},
        {"13 pm", "thirteen pm"},
        {"3:05 p.m.", "three o five p.m."},
    };
    expectNormalized(cases);
}

TEST(MeasureAndWordPasses, InputToOutput)
{
    const std::pair<const char*, const char*> cases[] = {
        {"5'11\"", "five feet eleven inches"},
        {"6' 0\"", "six feet zero inches"},
        {"1'1\"", "one feet one inches"},
        {"COVID-19", "COVID nineteen"},
        {"F-16", "F sixteen"},
        {"A-1.5", "A one point five"},
        {"x-5", "x five"},
        {"#weekend", "hashtag weekend"},
        {"#long_weekend", "hashtag long_weekend"},
        {"a#b", "a#b"},
        {"#1", "number one"},
    };
    expectNormalized(cases);
}

TEST(RomanNumeralPass, ReadsByTheWordBefore)
{
    const std::pair<const char*, const char*> cases[] = {
        {"King Henry VIII", "King Henry the eighth"},
        {"Louis XIV", "Louis the fourteenth"},
        {"Pope John Paul II", "Pope John Paul the second"},
        {"Henry V was", "Henry the fifth was"},
        {"Henry V.", "Henry V."},
        {"Henry V Tudor", "Henry V Tudor"},
        {"Henry V", "Henry the fifth"},
        {"World War II", "World War two"},
        {"Chapter IV", "Chapter four"},
        {"(Chapter) IV", "(Chapter) four"},
        {"Rocky III", "Rocky three"},
        {"Type V", "Type V"},
        {"XIV", "fourteen"},
        {"an IV drip", "an I V drip"},
        {"in MMXXIV", "in two thousand twenty-four"},
        {"XL", "XL"},
        {"MM", "MM"},
        {"LXX", "LXX"},
        {"CD", "CD"},
        {"King MCM", "King MCM"},
        {"Part I", "Part I"},
        {"iv", "iv"},
    };
    expectNormalized(cases);
}

TEST(RomanNumeralPass, Values)
{
    EXPECT_EQ(romanNumeralValue(u"MCMLXXXIV"_qs), 1984);
    EXPECT_EQ(romanNumeralValue(u"IX"_qs), 9);
    EXPECT_EQ(romanNumeralValue(u"xiv"_qs), 14);
    EXPECT_EQ(romanNumeralValue(u"MMMCMXCIX"_qs), 3999);
    EXPECT_EQ(romanNumeralValue(QString()), 0);
}

TEST(SymbolPasses, InputToOutput)
{
    const std::pair<const char*, const char*> cases[] = {
        {"and/or", "and slash or"},
        {"w/ milk", "w slash milk"},
        {"/home", "slash home"},
        {"a/", "a slash"},
        {"a//b", "a slash  slash b"},
        {"a+b", "a plus b"},
        {"+5", "plus five"},
        {"me@home", "me at home"},
        {"x++", "x plus  plus"},
        {"a\t+\nb", "a\tplus\nb"},
        {"@", "at"},
    };
    expectNormalized(cases);
}

} // namespace
} // namespace NormalizerKit
