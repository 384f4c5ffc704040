// The chunks of a reading on their own: a short text cut whole, a long one cut in two steps, and
// the rest dropped when no longer wanted or cut on the spot when needed.
#include "Playback/reading_chunks_p.h"

#include "Playback/tests/audio_service_fixture.h"

namespace vorela::playback::testing {
namespace {

using fdn::testing::runUntilIdle;

QString sentences(int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(QStringLiteral("This is sentence number %1 of the reading.").arg(i));
    return parts.join(QLatin1Char(' '));
}

class ReadingChunksTest : public ::testing::Test
{
protected:
    void start(
        const QString& text, std::function<bool(const QString&)> wanted = [](const QString&) { return true; })
    {
        chunks.start(text, 300, chunker, nullptr, owner, std::move(wanted));
    }

    fdn::Broadcaster<QString> changes;
    int completions = 0;
    ReadingChunks chunks{changes, [this] { ++completions; }};
    std::shared_ptr<TextChunking> chunker = std::make_shared<SentenceTextChunking>();
    std::shared_ptr<int> owner = std::make_shared<int>(0);
};

TEST_F(ReadingChunksTest, AShortTextIsCutWholeAtOnce)
{
    start(sentences(2));
    EXPECT_FALSE(chunks.isPending());
    EXPECT_FALSE(chunks.chunks().isEmpty());
    runUntilIdle();
    EXPECT_EQ(completions, 0);
}

TEST_F(ReadingChunksTest, ALongTextStartsWithItsFirstChunksAndTheRestFollows)
{
    const QString text = sentences(200);
    start(text);
    ASSERT_TRUE(chunks.isPending());
    const QList<TextChunk> first = chunks.chunks();
    EXPECT_LE(first.size(), ReadingChunks::leadingChunkCount);
    EXPECT_LE(first.front().text.size(), ReadingChunks::firstChunkSize);
    runUntilIdle();
    EXPECT_FALSE(chunks.isPending());
    EXPECT_EQ(completions, 1);
    ASSERT_GT(chunks.chunks().size(), first.size());
    // What is read and cached of the first chunks stays valid.
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_EQ(chunks.chunks().at(i).text, first.at(i).text);
    EXPECT_EQ(chunks.chunks().back().globalStartOffset + chunks.chunks().back().text.size(), text.size());
}

TEST_F(ReadingChunksTest, TheRestIsDroppedWhenNoLongerWantedAndCutOnTheSpotWhenNeeded)
{
    struct Case
    {
        const char* name;
        bool wanted;
        bool ownerLives;
        bool cancelled;
    };
    const std::vector<Case> cases = {
        {"no longer wanted", false, true, false},
        {"its owner is gone", true, false, false},
        {"cancelled", true, true, true},
    };
    const QString text = sentences(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner = std::make_shared<int>(0);
        completions = 0;
        start(text, [&c](const QString&) { return c.wanted; });
        const qsizetype first = chunks.chunks().size();
        if (!c.ownerLives)
            owner.reset();
        if (c.cancelled)
            chunks.cancelPending();
        runUntilIdle();
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(chunks.chunks().size(), first);
        chunks.completeNow(text);
        EXPECT_EQ(completions, c.cancelled ? 0 : 1);
        EXPECT_EQ(chunks.chunks().size() > first, !c.cancelled);
    }
}

} // namespace
} // namespace vorela::playback::testing
