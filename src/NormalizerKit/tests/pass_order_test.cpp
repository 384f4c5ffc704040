#include "NormalizerKit/passes.h"

#include "normalized.h"

namespace NormalizerKit {

namespace {

TEST(PassOrder, EarlierPassesOwnTheirCharacters)
{
    const std::pair<const char*, const char*> cases[] = {
        // The address owns its "+" and "@", the phone number its "+": the symbol pass adds nothing.
        {"Write a+b@x.org or call +1 202 555 0123 + more",
         "Write A, plus, B, at, X, dot, O, R, G or call plus one, two zero two, five five five, zero one two three "
         "plus more"},
        // Dates before numbers, times before numbers.
        {"March 5, 2024 at 10:30", "March fifth, twenty twenty-four at ten thirty"},
        {"03/04/2024", "March fourth, twenty twenty-four"},
        {"5-10 and 5–10", "May tenth and five, to ten"},
        // Word-hyphen-number, hashtags and feet before the number pass.
        {"#tag COVID-19/20", "hashtag tag COVID nineteen slash twenty"},
        {"6'2\" tall", "six feet two inches tall"},
        // No reference number before a comma group; the number pass reads it.
        {"No. 1,000", "No. one thousand"},
    };
    expectNormalized(cases);
}

TEST(PassOrder, EmptyTextRunsEveryPassAndFindsNothing)
{
    EXPECT_TRUE(collectReplacements(QString()).isEmpty());
}

TEST(PassOrder, AlignmentsOfASentenceWithManyForms)
{
    const QString text = QString::fromUtf8("On 12/25/2024 at 3 pm, pay $5 to j@x.io / 😀 Louis XIV.");
    const NormalizerResult result = Normalizer().normalize(text, Normalizer::Language::english);
    EXPECT_EQ(
        result.normalizedText.toStdString(),
        "On December twenty-fifth, twenty twenty-four at three PM, pay five dollars to J, at, X, dot, I, O slash 😀 "
        "Louis the fourteenth.");
    const std::pair<const char*, const char*> spans[] = {
        {"12/25/2024", "December twenty-fifth, twenty twenty-four"}, // one record: the year is not read again
        {"3 pm", "three PM"},
        {"$5", "five dollars"},
        {"j@x.io", "J, at, X, dot, I, O"},
        {"/", "slash"}, // spaces around it in the text: none added
        {"XIV", "the fourteenth"},
    };
    ASSERT_EQ(result.alignments.size(), qsizetype(std::size(spans)));
    for (qsizetype i = 0; i < result.alignments.size(); ++i) {
        const Alignment& a = result.alignments[i];
        SCOPED_TRACE(spans[i].first);
        EXPECT_EQ(text.mid(a.wordStartIndex, a.wordEndIndex - a.wordStartIndex + 1).toStdString(), spans[i].first);
        EXPECT_EQ(result.normalizedText.mid(a.normalizedStartIndex, a.normalizedEndIndex - a.normalizedStartIndex + 1)
                      .toStdString(),
                  spans[i].second);
    }
    // The emoji before the numeral counts two code units.
    EXPECT_EQ(result.alignments.back().wordStartIndex, 51);
}

} // namespace
} // namespace NormalizerKit
