#include "Tessaline/phonemizer_output.h"

#include <gtest/gtest.h>

#include <thread>

namespace Tessaline {
namespace {

TEST(PhonemizerOutputTest, EmptyOutputRoundTripsThroughItsJsonForm)
{
    const PhonemizerOutput empty;
    EXPECT_EQ(empty.toJson(),
              QByteArray(R"({"phonemes":"","phonemeWordBoundaries":[],"words":[],"wordBoundaries":[]})"));
    EXPECT_EQ(PhonemizerOutput::fromJson(empty.toJson()), empty);
}

TEST(PhonemizerOutputTest, RangesAreWrittenAsLowerAndExclusiveUpperInMemberOrder)
{
    const PhonemizerOutput output{QStringLiteral("hɛlˈoʊ \"x"), {{0, 4}}, {QStringLiteral("hello")}, {{0, 5}}};
    EXPECT_EQ(output.toJson(),
              QByteArray(R"({"phonemes":"hɛlˈoʊ \"x","phonemeWordBoundaries":[[0,4]],)"
                         R"("words":["hello"],"wordBoundaries":[[0,5]]})"));
    EXPECT_EQ(PhonemizerOutput::fromJson(output.toJson()), output);
}

TEST(PhonemizerOutputTest, DecodingNeedsTheFourMembersAndForwardRanges)
{
    struct Case
    {
        const char* json;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"phonemes":"a","phonemeWordBoundaries":[[0,1]],"words":["a"],"wordBoundaries":[[0,1]],"extra":1})", true},
        {R"({"phonemes":"a","phonemeWordBoundaries":[[0,1]],"words":["a"]})", false},
        {R"({"phonemes":"a","phonemeWordBoundaries":[[2,1]],"words":["a"],"wordBoundaries":[[0,1]]})", false},
        {R"({"phonemes":"a","phonemeWordBoundaries":[[0]],"words":["a"],"wordBoundaries":[[0,1]]})", false},
        {R"({"phonemes":1,"phonemeWordBoundaries":[],"words":[],"wordBoundaries":[]})", false},
        {R"([1,2])", false},
        // Beyond the qint64 range (the first is 2^63 once read as a double).
        {R"({"phonemes":"a","phonemeWordBoundaries":[[0,9223372036854775807]],"words":["a"],"wordBoundaries":[]})",
         false},
        {R"({"phonemes":"a","phonemeWordBoundaries":[[-1e19,0]],"words":["a"],"wordBoundaries":[]})", false},
        {R"({"phonemes":"a","phonemeWordBoundaries":[[-9223372036854775808,0]],"words":["a"],"wordBoundaries":[]})",
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhonemizerOutput::fromJson(c.json).has_value(), c.decodes) << c.json;
}

TEST(ThreadSafePropertyTest, ConcurrentWritesLeaveOneOfTheWrittenValues)
{
    const QString first(1000, QLatin1Char('a'));
    const QString second(2000, QLatin1Char('b'));
    ThreadSafeProperty<QString> property(QString{});
    std::thread a([&] {
        for (int i = 0; i < 2000; ++i)
            property.setValue(first);
    });
    std::thread b([&] {
        for (int i = 0; i < 2000; ++i)
            property.setValue(second);
    });
    bool onlyWhole = true;
    for (int i = 0; i < 2000; ++i) {
        const QString seen = property.value();
        onlyWhole = onlyWhole && (seen.isEmpty() || seen == first || seen == second);
    }
    a.join();
    b.join();
    EXPECT_TRUE(onlyWhole);
    const QString last = property.value();
    EXPECT_TRUE(last == first || last == second);
}

} // namespace
} // namespace Tessaline
