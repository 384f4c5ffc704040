// The chunks of a reading on their own: a short text cut whole, a long one cut in two steps (from
// its start or up to an offset), a reading cut anew while its first cut goes on, and the rest
// dropped when no longer wanted or cut on the spot when needed.
#include "Playback/reading_chunks_p.h"

#include "Playback/tests/audio_service_fixture.h"
#include "Playback/word_tracking_p.h"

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
        chunks.start(text, {300, ReadingChunks::firstChunkSize, false}, 0,
                     {chunker, nullptr, owner, std::move(wanted)});
    }

    fdn::Broadcaster<QString> changes;
    int completions = 0;
    ReadingChunks chunks{changes, [this](qint64 count) {
                             ++completions;
                             counts.push_back(count);
                         }};
    std::vector<qint64> counts;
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

// The chunks known at once reach two past the one at the offset and begin the whole cut; once the
// rest is cut, they are the whole cut.
TEST_F(ReadingChunksTest, AStartAtAnOffsetCutsThroughItFirst)
{
    const QString text = sentences(400);
    for (const ReadingChunks::Cut cut :
         {ReadingChunks::Cut{300, ReadingChunks::firstChunkSize, false}, ReadingChunks::Cut{300, 0, true}}) {
        const QList<TextChunk> whole = chunker->chunkText(text, cut.maxChunkSize, cut.firstChunkSize,
                                                          cut.uniformChunks);
        for (const qint64 offset : {qint64(0), qint64(1), text.size() / 2, text.size() - 10}) {
            SCOPED_TRACE(::testing::Message() << "uniform " << cut.uniformChunks << ", offset " << offset);
            counts.clear();
            chunks.start(text, cut, offset, {chunker, nullptr, owner, [](const QString&) { return true; }});
            const qsizetype known = chunks.chunks().size();
            ASSERT_LE(known, whole.size());
            EXPECT_EQ(chunks.chunks(), whole.first(known));
            const qint64 at = chunkIndexAtOffset(whole, offset);
            EXPECT_TRUE(known == whole.size() || at + ReadingChunks::leadingChunkCount <= known) << known;
            if (offset < text.size() / 2) {
                EXPECT_LT(known, whole.size() / 4);
            }
            runUntilIdle();
            EXPECT_EQ(chunks.chunks(), whole);
            EXPECT_EQ(counts, (known == whole.size() ? std::vector<qint64>{} : std::vector<qint64>{whole.size()}));
        }
    }
}

// A reading cut anew (another engine's sizes) while its first cut is still going on: the new cut's
// chunks are used, and the first cut's number is told once, whether both are cut behind or on the
// spot; cut anew again, still once.
TEST_F(ReadingChunksTest, ARestartKeepsTheFirstCutForItsNumberOnly)
{
    const QString text = sentences(2000);
    const ReadingChunks::Cut firstCut{300, ReadingChunks::firstChunkSize, false};
    const ReadingChunks::Cut newCut{3000, 0, true};
    const qsizetype firstCount = chunker->chunkText(text, 300, ReadingChunks::firstChunkSize, false).size();
    const QList<TextChunk> whole = chunker->chunkText(text, 3000, 0, true);
    const auto wanted = [](const QString&) { return true; };
    for (const bool onTheSpot : {false, true}) {
        for (const bool twice : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "on the spot " << onTheSpot << ", twice " << twice);
            counts.clear();
            chunks.start(text, firstCut, 0, {chunker, nullptr, owner, wanted});
            ASSERT_TRUE(chunks.isPending());
            chunks.restart(text, newCut, text.size() / 5, {chunker, nullptr, owner, wanted});
            if (twice)
                chunks.restart(text, newCut, text.size() / 4, {chunker, nullptr, owner, wanted});
            EXPECT_TRUE(chunks.isPending());
            EXPECT_EQ(chunks.chunks(), whole.first(chunks.chunks().size()));
            EXPECT_TRUE(counts.empty());
            if (onTheSpot)
                chunks.completeNow(text);
            runUntilIdle();
            EXPECT_FALSE(chunks.isPending());
            EXPECT_EQ(chunks.chunks(), whole);
            EXPECT_EQ(counts, std::vector<qint64>{firstCount});
        }
    }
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
