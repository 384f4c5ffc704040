// The word diff of the suggestion card: tokens, the longest common subsequence with deletions
// before insertions, merging, canonical equivalence and the size cap.
#include "GrammarPolishKit/grammar_polish_diff.h"

#include <gtest/gtest.h>

namespace {

using namespace GrammarPolishKit;
using Kind = GrammarPolishDiffSegmentKind;
using Segments = QList<GrammarPolishDiffSegment>;

const Kind U = Kind::unchanged;
const Kind D = Kind::deleted;
const Kind I = Kind::inserted;

std::string describe(const Segments& segments)
{
    std::string out;
    for (const GrammarPolishDiffSegment& s : segments)
        out += std::string(s.kind == U ? "=" : s.kind == D ? "-" : "+") + "[" + s.text.toStdString() + "]";
    return out;
}

// The text the segments read back, in NFC: unchanged segments hold the source's form.
QString read(const Segments& segments, Kind skipped)
{
    QString text;
    for (const GrammarPolishDiffSegment& s : segments) {
        if (s.kind != skipped)
            text += s.text;
    }
    return text.normalized(QString::NormalizationForm_C);
}

QString nfc(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

TEST(GrammarPolishDiffTest, SegmentsFollowTokensAndPutDeletionsFirst)
{
    struct Case
    {
        const char* name;
        QString source;
        QString suggestion;
        Segments expected;
    };
    const Case cases[] = {
        {"worked example", "The cat sat.", "The dog sat.", {{U, "The "}, {D, "cat"}, {I, "dog"}, {U, " sat."}}},
        {"both empty", "", "", {{U, ""}}},
        {"empty source", "", "Hello", {{U, "Hello"}}},
        {"empty suggestion", "Hello", "", {{U, ""}}},
        {"two spaces to one", "a  b", "a b", {{U, "a"}, {D, "  "}, {I, " "}, {U, "b"}}},
        {"punctuation run whole", "Really?!", "Really?", {{U, "Really"}, {D, "?!"}, {I, "?"}}},
        {"joiners keep a word whole",
         "I don't know",
         "I do not know",
         {{U, "I "}, {D, "don't"}, {I, "do not"}, {U, " know"}}},
        {"typographic apostrophe, underscore, hyphen",
         QString::fromUtf8("it\xE2\x80\x99s snake_case well-known"),
         QString::fromUtf8("it\xE2\x80\x99s snake_case well known"),
         {{U, QString::fromUtf8("it\xE2\x80\x99s snake_case ")}, {D, "well-known"}, {I, "well known"}}},
        {"two emoji are one punctuation token",
         QString::fromUtf8("ok \xF0\x9F\x91\x8D\xF0\x9F\x8E\x89"),
         QString::fromUtf8("ok \xF0\x9F\x91\x8D"),
         {{U, "ok "},
          {D, QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8E\x89")},
          {I, QString::fromUtf8("\xF0\x9F\x91\x8D")}}},
        {"combining mark stays in its word",
         QString::fromUtf8("cafe\xCC\x81 noir"),
         QString::fromUtf8("cafe\xCC\x81 blanc"),
         {{U, QString::fromUtf8("cafe\xCC\x81 ")}, {D, "noir"}, {I, "blanc"}}},
        {"decomposed token equals precomposed",
         QString::fromUtf8("un cafe\xCC\x81 noir"),
         QString::fromUtf8("le caf\xC3\xA9 noir"),
         {{D, "un"}, {I, "le"}, {U, QString::fromUtf8(" cafe\xCC\x81 noir")}}},
        {"RTL words and U+200F",
         QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x80\x8F\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"),
         QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"),
         {{U, QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ")},
          {D, QString::fromUtf8("\xE2\x80\x8F")},
          {U, QString::fromUtf8("\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D")}}},
        {"object replacement is punctuation",
         QString::fromUtf8("see \xEF\xBF\xBC here"),
         "see here",
         {{U, "see"}, {D, QString::fromUtf8(" \xEF\xBF\xBC")}, {U, " here"}}},
    };
    for (const Case& c : cases) {
        const Segments actual = GrammarPolishDiff::segments(c.source, c.suggestion);
        EXPECT_EQ(describe(actual), describe(c.expected)) << c.name;
        EXPECT_TRUE(actual == c.expected) << c.name;
    }
}

TEST(GrammarPolishDiffTest, CanonicallyEqualTextsGiveTheSourceUnchanged)
{
    const QString decomposed = QString::fromUtf8("Cre\xCC\x80me bru\xCC\x82le\xCC\x81"
                                                 "e");
    const Segments actual = GrammarPolishDiff::segments(decomposed,
                                                        QString::fromUtf8("Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                                                                          "e"));
    ASSERT_EQ(actual.size(), 1);
    EXPECT_EQ(actual[0].kind, U);
    EXPECT_EQ(actual[0].text.toStdU16String(), decomposed.toStdU16String());
}

TEST(GrammarPolishDiffTest, SegmentsReadBackBothTextsWithoutNeighboursOfOneKind)
{
    const QString loneLow(QChar(0xDC00));
    const std::pair<QString, QString> cases[] = {
        {"The quick brown fox.", "A quick, brown fox!"},
        {"aaa bbb aaa", "bbb aaa bbb"},
        {QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 family e\xCC\x81t\xC3\xA9"),
         QString::fromUtf8("the family \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xC3\xA9t\xC3\xA9!")},
        {"bad" + loneLow + "text here", "bad text" + loneLow + " here"},
        {"line one\r\nline two", "line one\nline 2"},
        {QString::fromUtf8("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xE2\x80\x8F 123"),
         QString::fromUtf8("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 123 \xEF\xBF\xBC")},
    };
    for (const auto& [source, suggestion] : cases) {
        const Segments actual = GrammarPolishDiff::segments(source, suggestion);
        EXPECT_EQ(read(actual, I), nfc(source)) << describe(actual);
        EXPECT_EQ(read(actual, D), nfc(suggestion)) << describe(actual);
        for (qsizetype k = 1; k < actual.size(); ++k)
            EXPECT_NE(actual[k - 1].kind, actual[k].kind) << describe(actual);
    }
}

// A text of `tokens` alternating word and space tokens, all words `word`.
QString tokens(qsizetype count, const QString& word)
{
    QString text;
    for (qsizetype k = 0; k < count; ++k)
        text += k % 2 == 0 ? word : QStringLiteral(" ");
    return text;
}

TEST(GrammarPolishDiffTest, TablesUpToTheCapAreDiffedAndLargerOnesFallBack)
{
    struct Case
    {
        qsizetype sourceTokens;
        qsizetype suggestionTokens;
        bool diffed;
    };
    const Case cases[] = {
        {1000, 1000, true},
        {100, 10000, true},
        {101, 9901, false}, // 1,000,001 pairs
        {1, 1'000'001, false},
    };
    for (const Case& c : cases) {
        const QString source = tokens(c.sourceTokens, "w");
        const QString suggestion = tokens(c.suggestionTokens, "x");
        const Segments actual = GrammarPolishDiff::segments(source, suggestion);
        if (c.diffed) {
            EXPECT_GT(actual.size(), 1) << c.sourceTokens << "x" << c.suggestionTokens;
            EXPECT_EQ(read(actual, I), source);
            EXPECT_EQ(read(actual, D), suggestion);
        } else {
            ASSERT_EQ(actual.size(), 1) << c.sourceTokens << "x" << c.suggestionTokens;
            EXPECT_EQ(actual[0].kind, U);
            EXPECT_EQ(actual[0].text, suggestion);
        }
    }
}

} // namespace
