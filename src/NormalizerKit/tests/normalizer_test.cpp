#include "NormalizerKit/normalizer.h"
#include "NormalizerKit/replacements.h"

#include <gtest/gtest.h>

#include <thread>

namespace NormalizerKit {

// gtest prints QStrings as raw bytes.
void PrintTo(const Alignment& a, std::ostream* os)
{
    *os << "{" << a.wordStartIndex << "," << a.wordEndIndex << "," << a.normalizedStartIndex << ","
        << a.normalizedEndIndex << "}";
}

namespace {

QString u16(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

struct ApplyCase
{
    const char* name;
    QString text;
    QList<Replacement> replacements;
    QString expectedText;
    QList<Alignment> expectedAlignments;
};

TEST(ApplyReplacements, RewritesAndAlignsInUtf16Units)
{
    const QString phone = u16("two zero two, five five five, zero one two three");
    const ApplyCase cases[] = {
        {"nothing to apply", u16("Call me"), {}, u16("Call me"), {}},
        {"worked example",
         u16("Call 202-555-0123 now"),
         {{5, 12, phone}},
         u16("Call two zero two, five five five, zero one two three now"),
         {{5, 16, 5, 52}}},
        {"a later span shifts by the growth of the earlier ones",
         u16("Call 202-555-0123 now 7"),
         {{5, 12, phone}, {22, 1, u16("seven")}},
         u16("Call two zero two, five five five, zero one two three now seven"),
         {{5, 16, 5, 52}, {22, 22, 58, 62}}},
        {"an unchanged span makes no entry and no shift",
         u16("ab 12 cd 3"),
         {{3, 2, u16("12")}, {9, 1, u16("three")}},
         u16("ab 12 cd three"),
         {{9, 9, 9, 13}}},
        {"an empty replacement ends one before it starts", u16("a/b"), {{1, 1, QString()}}, u16("ab"), {{1, 1, 1, 0}}},
        {"a character beyond the BMP counts two", u16("😀 5"), {{3, 1, u16("five")}}, u16("😀 five"), {{3, 3, 3, 6}}},
        {"records that touch",
         u16("12"),
         {{0, 1, u16("one")}, {1, 1, u16("two")}},
         u16("onetwo"),
         {{0, 0, 0, 2}, {1, 1, 3, 5}}},
        {"a record at the very end", u16("x 9"), {{2, 1, u16("nine")}}, u16("x nine"), {{2, 2, 2, 5}}},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const NormalizerResult result = applyReplacements(c.text, c.replacements);
        EXPECT_EQ(result.normalizedText.toStdString(), c.expectedText.toStdString());
        EXPECT_EQ(result.alignments, c.expectedAlignments);
    }
}

TEST(Replacements, KeepsTheFirstClaimOnEveryCodeUnit)
{
    Replacements list;
    EXPECT_TRUE(list.append(5, 4, u16("a")));
    EXPECT_FALSE(list.append(8, 3, u16("overlaps the end")));
    EXPECT_FALSE(list.append(2, 4, u16("overlaps the start")));
    EXPECT_FALSE(list.append(6, 1, u16("inside")));
    EXPECT_FALSE(list.append(0, 20, u16("around")));
    EXPECT_TRUE(list.append(9, 1, u16("touches the end")));
    EXPECT_TRUE(list.append(4, 1, u16("touches the start")));
    EXPECT_TRUE(list.append(6, 0, u16("empty, inside")));
    EXPECT_TRUE(list.append(0, 2, u16("first")));
    EXPECT_TRUE(list.append(0, 0, u16("empty at the same place")));

    QStringList order;
    for (const Replacement& r : list.sorted())
        order.append(r.normalized);
    // Stable: equal locations keep the order they were appended in.
    EXPECT_EQ(order.join(u'|').toStdString(),
              "first|empty at the same place|touches the start|a|empty, inside|touches the end");
}

TEST(Normalizer, TextWithoutWrittenFormsComesBackAsIs)
{
    const Normalizer normalizer;
    for (const QString& text : {QString(), u16("Nothing to read here."), u16("   ")}) {
        const NormalizerResult result = normalizer.normalize(text, Normalizer::Language::english);
        EXPECT_EQ(result.normalizedText.toStdString(), text.toStdString());
        EXPECT_TRUE(result.alignments.isEmpty());
    }
}

TEST(Normalizer, WorkedExample)
{
    const NormalizerResult result = Normalizer().normalize(u16("Call 202-555-0123 now"), Normalizer::Language::english);
    EXPECT_EQ(result.normalizedText.toStdString(), "Call two zero two, five five five, zero one two three now");
    EXPECT_EQ(result.alignments, (QList<Alignment>{{5, 16, 5, 52}}));
    EXPECT_EQ(result.toJSONString(false).toStdString(),
              R"({"normalizedText":"Call two zero two, five five five, zero one two three now","alignments":)"
              R"([{"wordStartIndex":5,"wordEndIndex":16,"normalizedStartIndex":5,"normalizedEndIndex":52}]})");
}

TEST(NormalizerResultJson, EscapesTextAndRoundTrips)
{
    const NormalizerResult plain{u16("say \"hi\"\\\n\t\x01 é 😀"), {}};
    EXPECT_EQ(plain.toJSONString(false).toStdString(),
              "{\"normalizedText\":\"say \\\"hi\\\"\\\\\\n\\t\\u0001 é 😀\",\"alignments\":[]}");

    const NormalizerResult twoAlignments{u16("a b"), {{0, 1, 0, 4}, {-1, 9, 2, 3}}};
    // A byte-order mark opening the text (found by fuzzing) is kept by its escape.
    const NormalizerResult byteOrderMark{QChar(0xFEFF) + u16("肘 þ"), {{0, 2, 0, 2}}};
    EXPECT_TRUE(byteOrderMark.toJSONString(false).contains(u"\\ufeff"));
    for (bool pretty : {false, true}) {
        for (const NormalizerResult& result : {plain, twoAlignments, byteOrderMark}) {
            const auto decoded = NormalizerResult::fromJSONString(result.toJSONString(pretty));
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, result);
        }
    }
    EXPECT_TRUE(twoAlignments.toJSONString(true).contains(u"\n"));
    EXPECT_FALSE(twoAlignments.toJSONString(false).contains(u"\n"));
}

TEST(NormalizerResultJson, TextThatIsNotUnicodeGivesAnEmptyObject)
{
    const QString lone = u16("a") + QChar(0xD800) + u16("b");
    EXPECT_EQ(NormalizerResult({lone, {}}).toJSONString(false).toStdString(), "{}");
    EXPECT_EQ(NormalizerResult({QString(QChar(0xDC00)), {}}).toJSONString(true).toStdString(), "{}");
}

TEST(NormalizerResultJson, DecodingNeedsEveryKeyWithItsType)
{
    const char* refused[] = {
        R"({"alignments":[]})",
        R"({"normalizedText":"x"})",
        R"({"normalizedText":5,"alignments":[]})",
        R"({"normalizedText":"x","alignments":{}})",
        R"({"normalizedText":"x","alignments":[{"wordStartIndex":1,"wordEndIndex":1,"normalizedStartIndex":1}]})",
        R"({"normalizedText":"x","alignments":[{"wordStartIndex":"1","wordEndIndex":1,"normalizedStartIndex":1,"normalizedEndIndex":1}]})",
        R"({"normalizedText":"x","alignments":[{"wordStartIndex":1.5,"wordEndIndex":1,"normalizedStartIndex":1,"normalizedEndIndex":1}]})",
        R"({"normalizedText":"x","alignments":[7]})",
        R"([])",
        R"(not json)",
    };
    for (const char* json : refused) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(NormalizerResult::fromJSONString(u16(json)).has_value());
    }

    const auto accepted = NormalizerResult::fromJSONString(u16(
        R"({"extra":true,"alignments":[{"normalizedEndIndex":4,"x":0,"wordStartIndex":1,"wordEndIndex":2,"normalizedStartIndex":3}],"normalizedText":"y"})"));
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(*accepted, (NormalizerResult{u16("y"), {{1, 2, 3, 4}}}));
}

TEST(Normalizer, CallsOnSeveralThreadsAgree)
{
    const QString text = u16("Call +1 (202) 555-0123 or No. 42, ISBN 978-0-306.");
    const NormalizerResult expected = Normalizer().normalize(text, Normalizer::Language::english);
    std::vector<NormalizerResult> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&text, &results, i] {
            for (int round = 0; round < 20; ++round)
                results[i] = Normalizer().normalize(text, Normalizer::Language::english);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const NormalizerResult& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
} // namespace NormalizerKit
