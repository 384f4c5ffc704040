#include "PlayerEngine/text_chunking.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorela::speech {
namespace {

QString letters(qsizetype n, char c = 'a')
{
    return QString(n, QLatin1Char(c));
}

// Checks what every chunk list must hold: indices in order, offsets growing and matching the text.
void expectConsistent(const QString& text, const QList<TextChunk>& chunks)
{
    qint64 lastOffset = -1;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].index, i);
        EXPECT_GT(chunks[i].globalStartOffset, lastOffset);
        lastOffset = chunks[i].globalStartOffset;
        EXPECT_EQ(text.mid(chunks[i].globalStartOffset, chunks[i].text.size()), chunks[i].text);
        EXPECT_FALSE(chunks[i].text.trimmed().isEmpty());
    }
}

TEST(ChunkAllowance, IsATenthRoundedUp)
{
    EXPECT_EQ(chunkAllowance(100), 10);
    EXPECT_EQ(chunkAllowance(300), 30);
    EXPECT_EQ(chunkAllowance(3000), 300);
    EXPECT_EQ(chunkAllowance(0), 0);
    EXPECT_EQ(chunkAllowance(101), 11);
}

TEST(ChunkText, BlankTextsGiveNoChunksFromEitherChunker)
{
    for (const QString& text : {QString(), QStringLiteral("   \n\r\n \t\u2028")}) {
        EXPECT_TRUE(chunkText(text, 300, 100, false).isEmpty());
        EXPECT_TRUE(chunkBySentences(text, 300).isEmpty());
    }
}

TEST(ChunkText, ShortTextsAreOneChunk)
{
    EXPECT_EQ(chunkText(QStringLiteral("abc"), 300, 100, false),
              (QList<TextChunk>{TextChunk{0, QStringLiteral("abc"), 0}}));
    const QString text139 = letters(139);
    EXPECT_EQ(chunkText(text139, 300, 100, false).size(), 1);
}

TEST(ChunkText, A140CharacterTextIsCutFromA110CharacterWindow)
{
    // A sentence end at 50 of the first 110 characters, and one just past them.
    const QString text = letters(49) + QLatin1Char('.') + letters(60) + QLatin1Char('.') + letters(29);
    ASSERT_EQ(text.size(), 140);
    const QList<TextChunk> chunks = chunkText(text, 300, 100, false);
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].text.size(), 50);
    EXPECT_EQ(chunks[1].globalStartOffset, 50);
    expectConsistent(text, chunks);
}

TEST(ChunkText, AnEarlyFirstCutIsRetriedFromTheFullWindow)
{
    // Last sentence end of the first 110 characters at 30: too short, cut again from 330.
    const QString early = letters(29) + QLatin1Char('.') + letters(200) + QLatin1Char('.') + letters(269);
    const QList<TextChunk> retried = chunkText(early, 300, 100, false);
    ASSERT_FALSE(retried.isEmpty());
    EXPECT_EQ(retried[0].text.size(), 231);
    expectConsistent(early, retried);

    // At 40 the short first chunk stands.
    const QString later = letters(39) + QLatin1Char('.') + letters(200) + QLatin1Char('.') + letters(259);
    const QList<TextChunk> kept = chunkText(later, 300, 100, false);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(kept[0].text.size(), 40);
}

TEST(ChunkText, AWindowWithoutBreaksIsCutAtItsFullLength)
{
    const QString text = letters(700);
    const QList<TextChunk> chunks = chunkText(text, 300, 100, false);
    ASSERT_EQ(chunks.size(), 3);
    // The first window taken whole is long enough: no retry.
    EXPECT_EQ(chunks[0].text.size(), 110);
    EXPECT_EQ(chunks[1].text.size(), 330);
    EXPECT_EQ(chunks[2].text.size(), 260);
    expectConsistent(text, chunks);

    const QList<TextChunk> uniform = chunkText(text, 300, 0, true);
    ASSERT_EQ(uniform.size(), 3);
    EXPECT_EQ(uniform[0].text.size(), 330);
    EXPECT_EQ(uniform[2].text.size(), 40);
}

TEST(ChunkText, ABlankPieceGivesNoChunkButItsLengthCounts)
{
    // A sentence of 100 characters, then a run of spaces cut on its own, then text. Offsets in
    // UTF-16: the emoji counts 2.
    const QString head = QStringLiteral("\U0001F600") + letters(98) + QLatin1Char('.');
    const QString text = head + QString(120, QLatin1Char(' ')) + letters(200) + QLatin1Char('.');
    const QList<TextChunk> chunks = chunkText(text, 100, 100, false);
    ASSERT_GE(chunks.size(), 2);
    EXPECT_EQ(chunks[0].text, head);
    EXPECT_EQ(chunks[0].globalStartOffset, 0);
    for (const TextChunk& chunk : chunks)
        EXPECT_FALSE(chunk.text.trimmed().isEmpty());
    EXPECT_EQ(chunks[1].globalStartOffset, head.size() + 120);
    expectConsistent(text, chunks);
}

TEST(ChunkText, CharactersAreGraphemeClusters)
{
    // 60 characters of e + combining acute (120 UTF-16 units) and CR LF pairs count as one each.
    QString text;
    for (int i = 0; i < 150; ++i)
        text += QStringLiteral("e\u0301");
    const QList<TextChunk> chunks = chunkText(text, 100, 100, true);
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].text.size(), 220);
    EXPECT_EQ(chunks[1].globalStartOffset, 220);
    EXPECT_EQ(findBreakPoint(QStringLiteral("ab\r\ncd"), 99), 3);
}

struct BreakCase
{
    const char* name;
    QString window;
    qint64 expected;
};

class FindBreakPoint : public ::testing::TestWithParam<BreakCase>
{
};

TEST_P(FindBreakPoint, PrefersSentenceEndThenClauseBreakThenWhitespace)
{
    EXPECT_EQ(findBreakPoint(GetParam().window, 77), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindBreakPoint,
    ::testing::Values(BreakCase{"sentenceEndWinsOverLaterBreaks", QStringLiteral("abc.efgh, jklmn opqr"), 4},
                      BreakCase{"clauseBreakOverLaterSpaces", QStringLiteral("abcdefgh, jklmn opqr"), 9},
                      BreakCase{"lastWhitespace", QStringLiteral("abcdefghi jklmn opqr"), 16},
                      BreakCase{"lettersOnly", QStringLiteral("abcdefghijklmnopqrst"), 77},
                      BreakCase{"empty", QString(), 77},
                      BreakCase{"lineFeedEndsASentence", QStringLiteral("ab\ncd, ef"), 3},
                      BreakCase{"emDash", QStringLiteral("ab\u2014cd"), 3},
                      BreakCase{"periodWithCombiningMarkIsNoSentenceEnd", QStringLiteral("ab.\u0301cd"), 77}),
    [](const ::testing::TestParamInfo<BreakCase>& param) { return std::string(param.param.name); });

QString sentence(qsizetype characters)
{
    // Words of four letters and a space, the first capitalised (a full stop before a lower-case
    // letter ends no sentence), ending with a full stop and a space.
    QString s = QStringLiteral("A");
    while (s.size() < characters - 2)
        s += QStringLiteral("abcd ");
    s.truncate(characters - 2);
    if (s.endsWith(QLatin1Char(' ')))
        s[s.size() - 1] = QLatin1Char('x');
    return s + QStringLiteral(". ");
}

TEST(ChunkBySentences, PacksWholeSentencesUpToTheSize)
{
    const QString text = sentence(200) + sentence(150) + sentence(40);
    const QList<TextChunk> chunks = chunkBySentences(text, 300);
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].text.size(), 200);
    EXPECT_EQ(chunks[1].text.size(), 190);
    EXPECT_EQ(chunks[1].globalStartOffset, 200);
    expectConsistent(text, chunks);
}

TEST(ChunkBySentences, ASentenceWithinTheAllowanceStaysWholeALongerOneIsCut)
{
    const QString whole = sentence(20) + sentence(330);
    const QList<TextChunk> kept = chunkBySentences(whole, 300);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[1].text.size(), 330);

    // 331 characters: cut after its full stop, the trailing space left as a blank piece.
    const QString cut = sentence(20) + sentence(331);
    const QList<TextChunk> pieces = chunkBySentences(cut, 300);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].text.size(), 20);
    EXPECT_EQ(pieces[1].globalStartOffset, 20);
    EXPECT_EQ(pieces[1].text.size(), 330);

    // Pieces of a long sentence carry its offset plus their own.
    const QString longer = sentence(20) + sentence(500) + sentence(30);
    const QList<TextChunk> parts = chunkBySentences(longer, 300);
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[1].globalStartOffset, 20);
    EXPECT_EQ(parts[2].globalStartOffset, 20 + parts[1].text.size());
    EXPECT_EQ(parts[3].globalStartOffset, 520);
    expectConsistent(longer, parts);
    expectConsistent(cut, pieces);
}

TEST(TokenizeWords, SplitsOnWhitespaceKeepingPunctuationAndCountsUtf16)
{
    const QString text = QStringLiteral(" Hello, \U0001F600world \u2014 ok\r\nend");
    const WordTable table = tokenizeWords(text);
    EXPECT_EQ(table.words,
              (QStringList{QStringLiteral("Hello,"), QStringLiteral("\U0001F600world"), QStringLiteral("\u2014"),
                           QStringLiteral("ok"), QStringLiteral("end")}));
    EXPECT_EQ(table.ranges, (QList<WordRange>{{1, 6}, {8, 7}, {16, 1}, {18, 2}, {22, 3}}));
    EXPECT_TRUE(tokenizeWords(QString()).words.isEmpty());
}

TEST(SentenceBoundaries, StartAtTheFirstLetterOrDigit)
{
    const QString text = QStringLiteral("\"Hi there.\" (2 apples.) ... ");
    const QList<SentenceBoundary> boundaries = sentenceBoundaries(text);
    ASSERT_FALSE(boundaries.isEmpty());
    EXPECT_EQ(boundaries[0].startOffset, 1);
    for (const SentenceBoundary& boundary : boundaries) {
        EXPECT_TRUE(text.at(boundary.startOffset).isLetterOrNumber()) << boundary.startOffset;
        EXPECT_GT(boundary.endOffset, boundary.startOffset);
    }
    EXPECT_TRUE(sentenceBoundaries(QStringLiteral("... !!! ")).isEmpty());
}

TEST(SentenceFirstWordIndices, MapsEachSentenceToItsWordOnce)
{
    const QList<WordRange> words{{5, 3}, {9, 4}, {20, 2}, {30, 5}};
    const QList<SentenceBoundary> sentences{{2, 4}, {5, 15}, {10, 19}, {20, 29}, {31, 40}};
    // Before the first word: nothing; 5 -> 0; 10 -> 1; 20 -> 2; 31 -> 3.
    EXPECT_EQ(sentenceFirstWordIndices(sentences, words), (QList<qint64>{0, 1, 2, 3}));
    // Two sentences on the same word give it once.
    EXPECT_EQ(sentenceFirstWordIndices({{9, 10}, {11, 12}}, words), (QList<qint64>{1}));
    EXPECT_TRUE(sentenceFirstWordIndices({}, words).isEmpty());
    EXPECT_TRUE(sentenceFirstWordIndices(sentences, {}).isEmpty());
}

TEST(ChunkText, AHalfMillionCharacterTextIsCutInOnePass)
{
    QString text;
    while (text.size() < 500001)
        text += QStringLiteral("Words e\u0301 \U0001F600 and more, then a stop.\r\n");
    text.truncate(500001);
    const auto started = std::chrono::steady_clock::now();
    const QList<TextChunk> chunks = chunkText(text, 300, 100, false);
    const QList<TextChunk> bySentence = chunkBySentences(text, 300);
    const WordTable words = tokenizeWords(text);
    const QList<qint64> firsts = sentenceFirstWordIndices(sentenceBoundaries(text), words.ranges);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GT(chunks.size(), 1000);
    EXPECT_GT(bySentence.size(), 1000);
    EXPECT_FALSE(firsts.isEmpty());
    expectConsistent(text, chunks);
    expectConsistent(text, bySentence);
    EXPECT_EQ(chunks.last().globalStartOffset + chunks.last().text.size(), text.size());
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 5);
}

// Texts whose cuts fall on the hard places: clusters across the read part's end (combining
// marks, emoji sequences, flags, surrogate pairs), blank runs, no breaks at all, short texts.
TEST(LeadingChunks, AreTheFirstChunksOfTheWholeTextAndReadOnlyWhatTheyNeed)
{
    struct Case
    {
        const char* name;
        QString unit;
        qsizetype size;
    };
    const QList<Case> cases{
        {"prose", QStringLiteral("The quick brown fox jumps over the lazy dog. "), 20000},
        {"combining marks", QStringLiteral("e\u0301\u0302\u0303 "), 20000},
        {"emoji sequences", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 x, "), 20000},
        {"flags", QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), 20000},
        {"no breaks", QStringLiteral("a"), 20000},
        {"blank runs", QString(700, QLatin1Char(' ')) + QStringLiteral("word. "), 30000},
        {"line ends", QStringLiteral("Line one\r\nLine two.\r\n"), 20000},
        {"short", QStringLiteral("Just a few words. "), 400},
        {"one chunk", QStringLiteral("Hi. "), 40},
    };
    for (const Case& c : cases) {
        QString text;
        while (text.size() < c.size)
            text += c.unit;
        for (const qsizetype cut : {c.size, c.size + 1, c.size + 2, c.size + 3}) {
            const QString whole = text.left(std::min(cut, text.size()));
            for (const bool uniform : {false, true}) {
                const QList<TextChunk> all = chunkText(whole, 300, 100, uniform);
                bool complete = false;
                const QList<TextChunk> leading = leadingChunks(whole, 300, 100, uniform, 3, &complete);
                if (complete) {
                    EXPECT_EQ(leading, all) << c.name << " " << cut;
                } else {
                    ASSERT_EQ(leading.size(), 3) << c.name << " " << cut;
                    EXPECT_EQ(leading, all.first(3)) << c.name << " " << cut << (uniform ? " uniform" : "");
                }
            }
        }
    }
    // A long text is not read whole for its first chunks.
    QString longText;
    while (longText.size() < 200000)
        longText += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    bool complete = true;
    EXPECT_EQ(leadingChunks(longText, 3000, 100, false, 3, &complete), chunkText(longText, 3000, 100, false).first(3));
    EXPECT_FALSE(complete);
}

} // namespace
} // namespace vorela::speech
