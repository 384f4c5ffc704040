// The words of a reading on their own: tables that arrive after the offset, tables no longer
// wanted, the word announced on a change only, and where sentence skips go.
#include "Playback/spoken_words_p.h"

#include "Playback/tests/audio_service_fixture.h"

namespace vorela::playback::testing {
namespace {

using fdn::testing::runUntilIdle;

const QString text = QStringLiteral("One two three. Four five six. Seven eight.");

class SpokenWordsTest : public ::testing::Test
{
protected:
    void prepare(bool wanted = true)
    {
        words.prepare(text, std::make_shared<SentenceTextChunking>(), nullptr, owner,
                      [wanted](const QString& prepared) { return wanted && prepared == text; });
    }

    fdn::Broadcaster<QString> changes;
    SpokenWords words{changes};
    std::shared_ptr<int> owner = std::make_shared<int>(0);
};

TEST_F(SpokenWordsTest, AnOffsetHeardBeforeTheTablesIsAppliedWithThem)
{
    Collector<qint64> indices(words.wordIndices());
    prepare();
    words.follow(text.indexOf(QStringLiteral("five")));
    EXPECT_FALSE(words.currentWordIndex());
    runUntilIdle();
    ASSERT_EQ(words.words().size(), 8);
    EXPECT_EQ(words.currentWordIndex(), 4);
    EXPECT_EQ(words.currentWordRange()->location, text.indexOf(QStringLiteral("five")));
    EXPECT_EQ(*indices, std::vector<qint64>{4});
    // The same word again is not announced.
    words.follow(text.indexOf(QStringLiteral("five")) + 1);
    runUntilIdle();
    EXPECT_EQ(indices.size(), 1u);
}

TEST_F(SpokenWordsTest, TablesNoLongerWantedOrWithoutTheirOwnerAreDropped)
{
    prepare(false);
    runUntilIdle();
    EXPECT_TRUE(words.words().isEmpty());

    prepare();
    owner.reset();
    runUntilIdle();
    EXPECT_TRUE(words.words().isEmpty());
}

TEST_F(SpokenWordsTest, SkipsGoToSentenceStarts)
{
    prepare();
    runUntilIdle();
    struct Case
    {
        const char* at;
        std::optional<qint64> next;
        qint64 previous;
    };
    const std::vector<Case> cases = {
        {"One", text.indexOf(QStringLiteral("Four")), 0},
        // Within two words of a sentence's start a skip back goes to the one before.
        {"five", text.indexOf(QStringLiteral("Seven")), text.indexOf(QStringLiteral("One"))},
        {"six", text.indexOf(QStringLiteral("Seven")), text.indexOf(QStringLiteral("One"))},
        {"eight", std::nullopt, text.indexOf(QStringLiteral("Four"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        words.follow(text.indexOf(QString::fromLatin1(c.at)));
        EXPECT_EQ(words.nextSentenceOffset(), c.next);
        EXPECT_EQ(words.previousSentenceOffset(), c.previous);
    }
}

TEST_F(SpokenWordsTest, AResetKeepingThePositionDropsOnlyTheSentences)
{
    prepare();
    runUntilIdle();
    words.follow(text.indexOf(QStringLiteral("two")));
    words.reset(true);
    EXPECT_EQ(words.currentWordIndex(), 1);
    EXPECT_TRUE(words.sentenceFirstWordIndices().isEmpty());
    EXPECT_EQ(words.words().size(), 8);
    words.reset(false);
    EXPECT_FALSE(words.currentWordIndex());
    EXPECT_TRUE(words.words().isEmpty());
    EXPECT_EQ(words.nextSentenceOffset(), std::nullopt);
    EXPECT_EQ(words.previousSentenceOffset(), std::nullopt);
}

} // namespace
} // namespace vorela::playback::testing
