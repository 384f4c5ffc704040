#include "Shortcuts/shortcuts_mediator.h"

#include "Settings/shortcut_settings_providers.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

// The mediator over the two settings providers the application registers.

using namespace vorela;
using fdn::testing::runTask;

namespace {

class ShortcutSettingsProvidersTest : public ::testing::Test
{
protected:
    settings_testing::ObserverContainer services;
};

TEST_F(ShortcutSettingsProvidersTest, MediatorGathersTheTenFeaturesFromBothProviders)
{
    ShortcutsMediator mediator({DictationShortcutSettingsProvider::create(services.currentUser()),
                                PlaybackShortcutSettingsProvider::create(services.currentUser())});
    const auto registrations = runTask(mediator.currentRegistrations());
    ASSERT_EQ(registrations.size(), 10u);
    for (std::size_t i = 0; i < registrations.size(); ++i)
        EXPECT_EQ(registrations[i].first, allShortcutFeatures()[i]);
    EXPECT_EQ(registrations[3].second, PlaybackUserSettings::defaultPlayShortcut());
}

} // namespace
