#include "normalized.h"

namespace NormalizerKit {
namespace {

TEST(ContactPasses, InputToOutput)
{
    const std::pair<const char*, const char*> cases[] = {
        // E-mail addresses: every letter a capital, symbols and digits as words.
        {"Mail j_2@x.de now", "Mail J, underscore, two, at, X, dot, D, E now"},
        {"a.b-c+d@mail-1.example.org",
         "A, dot, B, dash, C, plus, D, at, M, A, I, L, dash, one, dot, E, X, A, M, P, L, "
         "E, dot, O, R, G"},
        {"x@y.z", "x at y.z"}, // no address (one-letter domain): the "@" is read alone
        // Phone numbers.
        {"+1 (202) 555-0123", "plus one, two zero two, five five five, zero one two three"},
        {"1-800-555-0199", "one, eight zero zero, five five five, zero one nine nine"},
        {"(202) 555-0123", "two zero two, five five five, zero one two three"},
        {"Call 202.555.0123.", "Call two zero two, five five five, zero one two three."},
        // Reference numbers.
        {"ISBN 978-0-306", "ISBN nine seven eight , zero , three zero six"},
        {"No. 42", "number forty-two"},
        {"No.42", "number forty-two"},
        {"Number 7", "number seven"},
        {"No 12-34", "number one thousand two hundred thirty-four"},
        {"number 1 2", "number twelve"},
        {"No 99999999999999999999", "number 99999999999999999999"},
        {"No ١٢", "number ١٢"},
    };
    expectNormalized(cases);
}

TEST(ContactPasses, AnAddressOwnsItsDigitsAndSymbols)
{
    // The phone number overlaps the address, which claimed its characters first.
    const NormalizerResult result = Normalizer().normalize(QString::fromUtf8("2025550123@phone.example.com"),
                                                           Normalizer::Language::english);
    EXPECT_TRUE(result.normalizedText.startsWith(u"two, zero, two, five, five, five, zero, one, two, three, at, P"));
    ASSERT_EQ(result.alignments.size(), 1);
    EXPECT_EQ(result.alignments[0].wordStartIndex, 0);
    EXPECT_EQ(result.alignments[0].wordEndIndex, 27);
}

} // namespace
} // namespace NormalizerKit
