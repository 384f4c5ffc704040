#include "Tessaline/text_preparation.h"
#include "test_support.h"

using namespace Tessaline;

TEST(TextPreparationTest, ChunksBreakAtThePreferredMarkOfEachWindow)
{
    struct Case
    {
        QString text;
        qint64 maxLength;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Hello, world. How are you?"),
         10,
         {QStringLiteral("Hello,"), QStringLiteral(" world."), QStringLiteral(" How are "), QStringLiteral("you?")}},
        {QStringLiteral("abcdefghijkl"), 5, {QStringLiteral("abcde"), QStringLiteral("fghij"), QStringLiteral("kl")}},
        {QStringLiteral(".bcdef, gh"), 6, {QStringLiteral("."), QStringLiteral("bcdef,"), QStringLiteral(" gh")}},
        {QStringLiteral("it\u2019s fine"),
         4,
         {QStringLiteral("it\u2019"), QStringLiteral("s "), QStringLiteral("fine")}},
        {QStringLiteral("😀😀😀😀"), 3, {QStringLiteral("😀😀😀"), QStringLiteral("😀")}},
        {QString(), 3, {}},
    };
    for (const auto& c : cases) {
        const QStringList chunks = splitTextIntoChunks(c.text, c.maxLength);
        EXPECT_EQ(chunks, c.expected) << c.text.toStdString();
        EXPECT_EQ(chunks.join(QString()), c.text);
    }
}

TEST(TextPreparationTest, StrayPeriodsGoAndDecimalsAndTheFinalPeriodStay)
{
    struct Case
    {
        QString text;
        QString cleaned;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Mr. Smith paid 3.50 dollars."), QStringLiteral("Mr Smith paid 3.50 dollars.")},
        {QStringLiteral("."), QStringLiteral(".")},
        {QStringLiteral("a.b"), QStringLiteral("ab")},
        {QStringLiteral("e.g. this"), QStringLiteral("eg this")},
        {QStringLiteral("😀 a.b 😀."), QStringLiteral("😀 ab 😀.")},
    };
    for (const auto& c : cases) {
        const auto chunks = sanitizeTextForSynthesis(c.text, 500);
        ASSERT_EQ(chunks.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(chunks[0].text, c.cleaned);
    }
}

TEST(TextPreparationTest, SentencesKeepTheirUntrimmedRanges)
{
    const QString text = QStringLiteral("  First one.   Second one?\n");
    const auto sentences = splitTextIntoSentences(text);
    ASSERT_EQ(sentences.size(), 2u);
    EXPECT_EQ(sentences[0].text, QStringLiteral("First one."));
    EXPECT_EQ(sentences[1].text, QStringLiteral("Second one?"));
    EXPECT_EQ(sentences[0].range.start, 0);
    EXPECT_EQ(sentences[1].range.end(), text.size());
    EXPECT_TRUE(splitTextIntoSentences(QStringLiteral(" \n\t ")).empty());
    EXPECT_TRUE(sanitizeTextForSynthesis(QStringLiteral("   "), 100).empty());
}

TEST(TextPreparationTest, CutSentenceSharesItsSpanEvenly)
{
    // 25 characters cut into three chunks: 8, 8 and 9.
    const QString text = QStringLiteral("aaaaaaa bbbbbbb cccccccc!");
    ASSERT_EQ(text.size(), 25);
    const auto chunks = sanitizeTextForSynthesis(text, 9);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].range, (CharacterRange{0, 8}));
    EXPECT_EQ(chunks[1].range, (CharacterRange{8, 8}));
    EXPECT_EQ(chunks[2].range, (CharacterRange{16, 9}));
}

TEST(TextPreparationTest, RangesCountCharactersNotCodeUnits)
{
    const QString text = QStringLiteral("😀 Hi there. Bye.");
    const auto sentences = splitTextIntoSentences(text);
    ASSERT_EQ(sentences.size(), 2u);
    EXPECT_EQ(sentences[1].range.start, 12);
    EXPECT_EQ(utf16Span(text, sentences[1].range), (std::pair<qint64, qint64>{13, 17}));
}

TEST(TextPreparationTest, HostileTextKeepsChunksBoundedOrderedAndInsideTheText)
{
    const QString loneSurrogates = QStringLiteral("a") + QChar(0xD800) + QStringLiteral(" b. c") + QChar(0xDC00)
        + QStringLiteral(".");
    QString numbers;
    for (int i = 0; i < 1000; ++i)
        numbers += QString::number(i * 7919) + QStringLiteral(", ");
    const std::vector<QString> texts{
        loneSurrogates,
        QString::fromUtf8("nul\0 inside. text", 17),
        QString(100 * 1024, QLatin1Char('w')),
        QString(50 * 1024, QLatin1Char('x')) + QStringLiteral(" ") + QString(50 * 1024, QLatin1Char('y')),
        QStringLiteral("?!... ;;; ,,, ()[]"),
        QStringLiteral("👩‍👩‍👧‍👦 שלום עולם. مرحبا بالعالم! 😀😀😀"),
        QStringLiteral("1234567890123456789012345 and 9999999999999999999999999."),
        numbers,
        QString(500, QLatin1Char('"')) + QStringLiteral("deep") + QString(500, QLatin1Char('"')),
    };
    for (const QString& text : texts) {
        const auto chunks = sanitizeTextForSynthesis(text, 120);
        ASSERT_FALSE(chunks.empty()) << text.left(20).toStdString();
        qint64 previousStart = 0;
        for (const auto& chunk : chunks) {
            EXPECT_LE(splitTextIntoChunks(chunk.text, 120).size(), 1) << text.left(20).toStdString();
            EXPECT_GE(chunk.range.start, previousStart);
            EXPECT_GE(chunk.range.length, 0);
            previousStart = chunk.range.start;
        }
        const auto [from, to] = utf16Span(text, chunks.back().range);
        EXPECT_LE(from, to);
        EXPECT_LE(to, text.size());
    }
}

// A title before a name ends no sentence, so its period is a stray one; a period that ends a
// sentence still ends it.
TEST(TextPreparationTest, TitleBeforeANameStaysInItsSentence)
{
    struct Case
    {
        QString text;
        QStringList chunks;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Dr. Smith paid 3.50 dollars."), {QStringLiteral("Dr Smith paid 3.50 dollars.")}},
        {QStringLiteral("Ask Prof. Lee. Then go."), {QStringLiteral("Ask Prof Lee."), QStringLiteral("Then go.")}},
        {QStringLiteral("She is here. Dr. Ames left."),
         {QStringLiteral("She is here."), QStringLiteral("Dr Ames left.")}},
    };
    for (const auto& c : cases) {
        QStringList chunks;
        for (const auto& chunk : sanitizeTextForSynthesis(c.text, 500))
            chunks.append(chunk.text);
        EXPECT_EQ(chunks, c.chunks) << c.text.toStdString();
    }
}
