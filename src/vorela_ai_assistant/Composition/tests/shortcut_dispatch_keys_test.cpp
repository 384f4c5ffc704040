#include "Composition/shortcut_dispatch_keys.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

TEST(ShortcutDispatchKeysTest, TheMediatorAsksTheDictationThenThePlaybackProvider)
{
    fdn::ServiceContainer container(QStringLiteral("shortcut-keys-tests"));
    const settings_testing::ObserverContainer user;
    container.replaceInstance(dictationShortcutSettingsProviderKey,
                              DictationShortcutSettingsProvider::create(user.currentUser()));
    container.replaceInstance(playbackShortcutSettingsProviderKey,
                              PlaybackShortcutSettingsProvider::create(user.currentUser()));
    const auto mediator = container.resolve(shortcutsMediatorKey);
    ASSERT_EQ(mediator->registrants().size(), 2u);
    EXPECT_EQ(mediator->registrants()[0],
              std::static_pointer_cast<ShortcutRegistrant>(container.resolve(dictationShortcutSettingsProviderKey)));
    EXPECT_EQ(mediator->registrants()[1],
              std::static_pointer_cast<ShortcutRegistrant>(container.resolve(playbackShortcutSettingsProviderKey)));
    EXPECT_EQ(container.resolve(shortcutsMediatorKey), mediator);
    // The stored defaults: three dictation and seven playback shortcuts.
    EXPECT_EQ(fdn::testing::runTask(mediator->currentRegistrations()).size(), 10u);
}

} // namespace
