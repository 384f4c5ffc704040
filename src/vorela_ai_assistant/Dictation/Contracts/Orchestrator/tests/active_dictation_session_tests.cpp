// The content language of a session and the cached engine choice.
#include "Dictation/Contracts/Orchestrator/active_dictation_session.h"

#include "Foundation/testing/run.h"
#include "Settings/dictation_user_settings.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using DictationFlow::DictationEngine;

TEST(ActiveDictationSessionTest, TheContentLanguageIsAPlainTwoLetterFirstCodeOrUndefined)
{
    struct Case
    {
        QStringList codes;
        QString expected;
    };
    const Case cases[] = {
        {{"EN", "de"}, "en"},
        {{" fr "}, "fr"},
        {{"pt-BR"}, "undefined"},
        {{"eng", "de"}, "undefined"},
        {{}, "undefined"},
        // The empty code goes before the first is taken.
        {{"", "es"}, "es"},
        {{"e1"}, "undefined"},
        {{QString::fromUtf8("\xc3\xa9n")}, "undefined"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActiveDictationSession::contentLanguageCode(c.codes).toStdString(), c.expected.toStdString())
            << c.codes.join('|').toStdString();
}

class DictationPreferenceCacheTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    void TearDown() override { fdn::testing::runUntilIdle(clock); }

    void setEngine(DictationEngine engine)
    {
        fdn::testing::runTask(settings->engine->set(engine));
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<DictationUserSettings> settings = std::make_shared<DictationUserSettings>();
    std::shared_ptr<DictationPreferenceCache> cache = std::make_shared<DictationPreferenceCache>();
};

TEST_F(DictationPreferenceCacheTest, StartReadsTheEngineAndFollowsItsChanges)
{
    fdn::testing::runTask(settings->engine->set(DictationEngine::parakeetMultilingual));
    EXPECT_EQ(cache->engine, DictationEngine::vorelaCloud) << "the default before the first read";

    fdn::testing::runTask(cache->start(settings));
    EXPECT_EQ(cache->engine, DictationEngine::parakeetMultilingual);

    setEngine(DictationEngine::vorelaCloud);
    EXPECT_EQ(cache->engine, DictationEngine::vorelaCloud);
    setEngine(DictationEngine::parakeetMultilingual);
    EXPECT_EQ(cache->engine, DictationEngine::parakeetMultilingual);
}

TEST_F(DictationPreferenceCacheTest, AReleasedCacheEndsItsTaskAtTheNextChange)
{
    fdn::testing::runTask(cache->start(settings));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(cache->observeTasks.size(), 1u);
    const fdn::TaskHandle<void> task = cache->observeTasks.front();

    cache.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(task.isFinished()) << "nothing is cancelled with the cache";

    setEngine(DictationEngine::parakeetMultilingual);
    EXPECT_TRUE(task.isFinished());
}

TEST_F(DictationPreferenceCacheTest, TheTaskEndsWithTheSetting)
{
    fdn::testing::runTask(cache->start(settings));
    fdn::testing::runUntilIdle(clock);
    const fdn::TaskHandle<void> task = cache->observeTasks.front();
    settings.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(cache->engine, DictationEngine::vorelaCloud);
}

} // namespace
} // namespace vorela
