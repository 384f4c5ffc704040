#include "Shortcuts/shortcut_handlers_chain_factory.h"
#include "Shortcuts/application_shortcut_handler.h"
#include "Shortcuts/dictation_shortcut_handler.h"
#include "Shortcuts/playback_shortcut_handler.h"
#include "Shortcuts/screenshot_shortcut_handler.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

class ShortcutHandlersChainFactoryTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override { fdn::testing::runUntilIdle(clock); }
    static std::vector<std::shared_ptr<ShortcutHandler>> links(std::shared_ptr<ShortcutHandler> root)
    {
        std::vector<std::shared_ptr<ShortcutHandler>> all;
        for (auto h = std::move(root); h; h = h->next())
            all.push_back(h);
        return all;
    }

    // The handlers follow the signed-in user's shortcut settings from their first turn; nothing
    // else is asked for until a shortcut comes.
    ShortcutHandlersChainFactory::Dependencies services() const
    {
        ShortcutHandlersChainFactory::Dependencies dependencies;
        const auto currentUser = [observer = observer] { return observer; };
        dependencies.dictation.currentUser = currentUser;
        dependencies.playback.currentUser = currentUser;
        dependencies.screenshot.currentUser = currentUser;
        return dependencies;
    }

    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    ShortcutHandlersChainFactory factory{services()};
};

TEST_F(ShortcutHandlersChainFactoryTest, LinksApplicationDictationPlaybackAndScreenshotInThatOrder)
{
    const auto chain = links(factory.makeChain());
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(chain.size(), 4u);
    const auto application = std::dynamic_pointer_cast<ApplicationShortcutHandler>(chain[0]);
    ASSERT_TRUE(application);
    EXPECT_TRUE(std::dynamic_pointer_cast<DictationShortcutHandler>(chain[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<PlaybackShortcutHandler>(chain[2]));
    EXPECT_TRUE(std::dynamic_pointer_cast<ScreenshotShortcutHandler>(chain[3]));
    EXPECT_FALSE(chain[3]->next());
    // Control-comma, as the status menu shows it.
    ASSERT_TRUE(application->settingsCombo());
    EXPECT_EQ(application->settingsCombo()->keyCode(), 43);
    EXPECT_EQ(application->settingsCombo()->modifiers(), 0x1000);
}

TEST_F(ShortcutHandlersChainFactoryTest, MakesOnlyTheGivenDomainsInPriorityOrderAndThrowsForNone)
{
    ShortcutHandlersChainFactory partial{services(), {ShortcutDomain::screenshot, ShortcutDomain::playback}};
    const auto chain = links(partial.makeChain());
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<PlaybackShortcutHandler>(chain[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<ScreenshotShortcutHandler>(chain[1]));

    ShortcutHandlersChainFactory none{services(), {}};
    EXPECT_THROW(none.makeChain(), ShortcutHandlersChainFactoryError);
}

TEST_F(ShortcutHandlersChainFactoryTest, EachCallBuildsAnIndependentChain)
{
    const auto first = links(factory.makeChain());
    const auto second = links(factory.makeChain());
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(first.size(), second.size());
    for (const auto& handler : first)
        EXPECT_EQ(std::find(second.begin(), second.end(), handler), second.end());
}

} // namespace
