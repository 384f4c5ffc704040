// The pill's settings follow: the current values first, each change after, nothing once stopped.

#include "Dictation/Pill/pill_settings_watch.h"

#include "Settings/dictation_user_settings.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(PillSettingsWatch, EachHookHearsTheValueThenEveryChangeUntilStopped)
{
    fdn::FakeClock clock; // nothing here sleeps on it: runs only drain posted work
    auto settings = std::make_shared<DictationUserSettings>();
    std::vector<DictationFlow::DictationPillMode> modes;
    std::vector<std::vector<double>> origins;
    int shortcuts = 0;
    PillSettingsWatch watch({[&](DictationFlow::DictationPillMode m) { modes.push_back(m); },
                             [&](const std::vector<double>& o) { origins.push_back(o); }, [&] { ++shortcuts; }});
    watch.startModeAndOrigin(settings);
    watch.startShortcuts(settings);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(modes.size(), 1u);
    EXPECT_EQ(origins.size(), 1u);
    EXPECT_EQ(shortcuts, 2) << "the hold and the hands-free shortcut";

    fdn::testing::runTask(settings->pillMode->set(DictationFlow::DictationPillMode::dontShow));
    fdn::testing::runTask(settings->pillOrigin->set({1, 2}));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes.back(), DictationFlow::DictationPillMode::dontShow);
    EXPECT_EQ(origins.back(), (std::vector<double>{1, 2}));

    watch.stop();
    fdn::testing::runTask(settings->pillMode->set(DictationFlow::DictationPillMode::showAlways));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(modes.size(), 2u);
}

} // namespace
} // namespace vorela
