#include "PhonemizerKit/phonemizer_internals.h"
#include "PhonemizerKit/phonemizer_kit.h"

#include <gtest/gtest.h>

namespace PhonemizerKit::detail {
namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(NormalizePunctuationTest, QuotesParenthesesAndPausesBecomeWhatEspeakReads)
{
    EXPECT_EQ(PhonemizerKit::normalizePunctuation(text("“Yes” (she said): no…")), text(" Yes ,she said,. no."));
    EXPECT_EQ(PhonemizerKit::normalizePunctuation(text("«a» ‹b› „c“ ‚d‘ it’s x–y—z; \"q\"")),
              text(" a  b  c   d' it's x.y.z.  q "));
    // A character outside the BMP passes unchanged.
    EXPECT_EQ(PhonemizerKit::normalizePunctuation(text("😀:")), text("😀."));
}

TEST(SplitAtPunctuationTest, CutsAtMarksButNotAtDecimalPoints)
{
    struct Case
    {
        const char* text;
        QStringList segments;
        QStringList marks;
    };
    const Case cases[] = {
        {"Hello, world.", {"Hello", " world", ""}, {",", "."}},
        {"Pi is 3.14 exactly.", {"Pi is 3.14 exactly", ""}, {"."}},
        {"rock'n'roll & well-known", {"rock'n'roll & well-known"}, {}},
        {".5 and 5.", {"", "5 and 5", ""}, {".", "."}},
        {"$5 at 50%", {"", "5 at 50", ""}, {"$", "%"}},
        {"a😀b", {"a", "b"}, {"😀"}},
        {"", {""}, {}},
    };
    for (const Case& c : cases) {
        const Segments cut = splitAtPunctuation(text(c.text));
        EXPECT_EQ(cut.segments, c.segments) << c.text;
        EXPECT_EQ(cut.marks, c.marks) << c.text;
    }
}

TEST(TokenizeWordsTest, JoinsContractionsAndCountsScalars)
{
    struct Case
    {
        const char* text;
        QStringList words;
        QList<Boundary> boundaries;
    };
    const Case cases[] = {
        {"don't stop rock'n'roll", {"don't", "stop", "rock'n'roll"}, {{0, 4}, {6, 9}, {11, 21}}},
        {"well-known 3.14", {"well-known", "3", "14"}, {{0, 9}, {11, 11}, {13, 14}}},
        {"it’s $5", {"it’s", "5"}, {{0, 3}, {6, 6}}},
        // The emoji is two UTF-16 units but one scalar.
        {"😀 hi", {"hi"}, {{2, 3}}},
        {"שלום world", {"שלום", "world"}, {{0, 3}, {5, 9}}},
    };
    for (const Case& c : cases) {
        const Words words = tokenizeWords(text(c.text));
        EXPECT_EQ(words.words, c.words) << c.text;
        EXPECT_EQ(words.boundaries, c.boundaries) << c.text;
    }
}

TEST(JoinPhonemeSegmentsTest, MarksFollowTheirPhonemesAndSpacesSeparate)
{
    EXPECT_EQ(joinPhonemeSegments({"həlˈoʊ", "wˈɜːld", ""}, {",", "."}), text("həlˈoʊ, wˈɜːld."));
    EXPECT_EQ(joinPhonemeSegments({"ɡˈoʊ", "", ""}, {"!", "!"}), text("ɡˈoʊ! !"));
    EXPECT_EQ(joinPhonemeSegments({"", ""}, {"?"}), text("?"));
    EXPECT_EQ(joinPhonemeSegments({""}, {}), QString());
}

TEST(EngineSafeTextTest, ScriptsThatSwitchTheEngineLanguageBecomeSpaces)
{
    const struct
    {
        const char* text;
        const char* engineText;
    } cases[] = {
        {"hello", "hello"},
        {"café naïve Ångström", "café naïve Ångström"},
        {"e\u0301 n\u0303", "e\u0301 n\u0303"}, // combining marks on Latin letters
        {"שלום мир ⴳ ᚠ 😀", "שלום мир ⴳ ᚠ 😀"},
        {"\u11FF", " "},
        {"a 한국 b", "a    b"},
        {"ㄱx", " x"},
        {"ⴳԴ", "ⴳ "},
        {"Բարեւ aԴ", "      a "},
        {"a \u0AFF", "a  "},
        {"\u0D01", " "},
        {"नमस्ते", "      "},
        {"ქართ Ა", "      "},
        {"αβ", "  "},
        {"5 \u2126", "5  "},
        {"\uA78C\uD7FF x", "   x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engineSafeText(QString::fromUtf8(c.text)), QString::fromUtf8(c.engineText)) << c.text;
}

TEST(LanguageSwitchMarkersTest, AreRemovedWithTheSpacesTheyLeave)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"həlˈoʊ (en)wˈɜːld", "həlˈoʊ wˈɜːld"}, {"a  (fr) b", "a b"}, {"(en-us)x (USA)y", "x y"}, {" (de) ", ""},
        {"(a) (abcde)", "(a) (abcde)"}, // one letter, five letters: no marker
    };
    for (const auto& c : cases)
        EXPECT_EQ(removeLanguageSwitchMarkers(text(c.in)), text(c.out)) << c.in;
}

TEST(LetterToPhonemeTest, SpellsLatinLettersAndDropsTheRest)
{
    QString spelled;
    for (QChar c : QStringLiteral("xq"))
        spelled += letterToPhoneme(c);
    EXPECT_EQ(spelled, QStringLiteral("kskw"));
    EXPECT_EQ(letterToPhoneme(u'a'), text("ɐ"));
    EXPECT_EQ(letterToPhoneme(u'j'), text("dʒ"));
    for (QChar c : text("A7é-"))
        EXPECT_EQ(letterToPhoneme(c), QString()) << int(c.unicode());
}

TEST(MergeSourceWordsTest, ARewrittenSpanIsOneWord)
{
    const QString original = text("I paid $5.50 on 3/4 ok");
    // "$5.50" (7..11) and "3/4" (16..18) were rewritten.
    const QList<NormalizerKit::Alignment> alignments{{7, 11, 7, 40}, {16, 18, 45, 60}};
    const Words merged = mergeSourceWords(original, alignments);
    EXPECT_EQ(merged.words, (QStringList{"I", "paid", "$5.50", "on", "3/4", "ok"}));
    EXPECT_EQ(merged.boundaries, (QList<Boundary>{{0, 0}, {2, 5}, {7, 11}, {13, 14}, {16, 18}, {20, 21}}));
}

TEST(AdjustBoundariesTest, CarriesPhonemeRangesBackToTheCallersWords)
{
    // The caller wrote "I owe $5 now"; the phonemized text is "I owe five dollars now".
    const QString original = text("I owe $5 now");
    NormalizerKit::NormalizerResult normalized;
    normalized.normalizedText = text("I owe five dollars now");
    normalized.alignments = {{6, 7, 6, 17}};
    WordBoundaryPhonemizerResult spoken;
    spoken.phonemes = text("aɪ ˈoʊ fˈaɪv dˈɑːlɚz nˈaʊ");
    spoken.words = {"I", "owe", "five", "dollars", "now"};
    spoken.wordBoundaries = {{0, 0}, {2, 4}, {6, 9}, {11, 17}, {19, 21}};
    spoken.phonemeWordBoundaries = {{0, 1}, {3, 5}, {7, 11}, {13, 19}, {21, 24}};
    spoken.originalText = normalized.normalizedText;

    const WordBoundaryPhonemizerResult r = adjustBoundariesForNormalizedText(spoken, normalized, original);
    EXPECT_EQ(r.phonemes, spoken.phonemes);
    EXPECT_EQ(r.originalText, original);
    EXPECT_EQ(r.words, (QStringList{"I", "owe", "$5", "now"}));
    EXPECT_EQ(r.wordBoundaries, (QList<Boundary>{{0, 0}, {2, 4}, {6, 7}, {9, 11}}));
    // "$5" takes both spoken words. The others map letter by letter onto their phonemes ("now"
    // past the span's growth of 10), so a word ends where its last letter's phonemes start.
    EXPECT_EQ(r.phonemeWordBoundaries, (QList<Boundary>{{0, 0}, {3, 5}, {7, 19}, {21, 23}}));
}

TEST(AdjustBoundariesTest, ASpanWithoutAWholeSpokenWordUsesItsLetters)
{
    // "5" became "five", which espeak read together with the "x" after it.
    const QString original = text("a 5x b");
    NormalizerKit::NormalizerResult normalized;
    normalized.normalizedText = text("a fivex b");
    normalized.alignments = {{2, 2, 2, 5}};
    WordBoundaryPhonemizerResult spoken;
    spoken.phonemes = text("ɐ fˈaɪvɛks bˈiː");
    spoken.words = {"a", "fivex", "b"};
    spoken.wordBoundaries = {{0, 0}, {2, 6}, {8, 8}};
    spoken.phonemeWordBoundaries = {{0, 0}, {2, 9}, {11, 14}};
    spoken.originalText = normalized.normalizedText;

    const WordBoundaryPhonemizerResult r = adjustBoundariesForNormalizedText(spoken, normalized, original);
    EXPECT_EQ(r.words, (QStringList{"a", "5", "b"}));
    EXPECT_EQ(r.wordBoundaries, (QList<Boundary>{{0, 0}, {2, 2}, {5, 5}}));
    // "5" gets the phonemes of the letters "five"; "b" is found past the span's growth of 3.
    EXPECT_EQ(r.phonemeWordBoundaries, (QList<Boundary>{{0, 0}, {2, 6}, {11, 11}}));
}

} // namespace
} // namespace PhonemizerKit::detail
