// The prefetch of the default suggestion, through the controller: held back by its gates, read
// or joined by the card, not retried for a text that failed.
#include "GrammarPolish/Controller/tests/grammar_polish_controller_fixture.h"

namespace vorela::grammarpolish {
namespace {

using namespace controller_testing;

TEST_F(GrammarPolishPrefetchTest, aSettledChevronPrefetchesAndTheCardReadsTheCache)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    showChevronFor(selection(QStringLiteral("Their is a mistak.")));
    advance(300ms);
    EXPECT_TRUE(provider->requests.empty()) << "debounced";
    advance(50ms);
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(provider->requests.front().mode, GrammarPolishMode::improve);
    EXPECT_TRUE(observability->names().contains(QStringLiteral("polishing.prefetch.completed")));
    controller->viewModel().chevronTapped();
    settle();
    EXPECT_EQ(provider->requests.size(), 1u) << "the card found the prefetched suggestion";
    EXPECT_EQ(requestedWith("cache_hit"), 1);
}

TEST_F(GrammarPolishPrefetchTest, theCardJoinsAPrefetchStillRunning)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    provider->holdReplies = true;
    showChevronFor(selection(QStringLiteral("Their is a mistak.")));
    advance(350ms);
    ASSERT_TRUE(controller->requests().hasRunningPrefetch());
    controller->viewModel().chevronTapped();
    settle();
    EXPECT_EQ(requestedWith("prefetch_join"), 1);
    provider->releaseAll();
    settle();
    EXPECT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(controller->requests().inFlightCount(), 0);
    EXPECT_EQ(requestedWith("live"), 0);
    EXPECT_TRUE(controller->requests().cacheSize() > 0);
}

TEST_F(GrammarPolishPrefetchTest, prefetchingIsHeldBackByItsGates)
{
    struct Case
    {
        const char* name;
        QString text;
        bool flag;
        unsigned buttons;
        bool prefetches;
    };
    const std::vector<Case> cases{
        {"500 units", QString(500, QChar(u'a')), true, 0, true},
        {"501 units", QString(501, QChar(u'a')), true, 0, false},
        {"flag off", QStringLiteral("Short text."), false, 0, false},
        {"a button held", QStringLiteral("Short text."), true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        provider = std::make_shared<FakeProvider>();
        prefetchFlag = c.flag;
        pointer.setPressedButtonsMask(c.buttons);
        GrammarPolishControllerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startEnabled());
        showChevronFor(selection(c.text));
        advance(400ms);
        EXPECT_EQ(provider->requests.size(), c.prefetches ? 1u : 0u);
    }
    pointer.setPressedButtonsMask(0);
}

TEST_F(GrammarPolishPrefetchTest, aFailedPrefetchIsNotRetriedForItsTextOnly)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    provider->nextFailure = GrammarPolishTransformError(GrammarPolishTransformError::Kind::network);
    const GrammarPolishTarget first = selection(QStringLiteral("First text."));
    showChevronFor(first);
    advance(350ms);
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_TRUE(observability->names().contains(QStringLiteral("polishing.prefetch.failed")));
    provider->nextFailure.reset();
    controller->requests().schedulePrefetch(first, true);
    settle();
    EXPECT_EQ(provider->requests.size(), 1u) << "not again for the same text";
    controller->requests().schedulePrefetch(selection(QStringLiteral("Other text.")), true);
    settle();
    EXPECT_EQ(provider->requests.size(), 2u);
}

TEST_F(GrammarPolishPrefetchTest, anotherSelectionWithinTheDebounceReplacesThePendingPrefetch)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    showChevronFor(selection(QStringLiteral("First text.")));
    advance(100ms);
    showChevronFor(selection(QStringLiteral("Second text."), SelectionReadOutcome::good, 9));
    advance(400ms);
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(provider->requests.front().text, QStringLiteral("Second text."));
}

} // namespace
} // namespace vorela::grammarpolish
