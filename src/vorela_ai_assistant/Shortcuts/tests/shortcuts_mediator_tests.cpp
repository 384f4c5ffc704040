#include "Shortcuts/shortcuts_mediator.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <map>

using namespace vorela;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

namespace {

class MapRegistrant final : public ShortcutRegistrant
{
public:
    explicit MapRegistrant(std::map<ShortcutFeature, int> keyCodes) : m_keyCodes(std::move(keyCodes)) {}
    QCoro::Task<std::optional<ShortcutSetting>> currentSetting(ShortcutFeature feature) override
    {
        const auto it = m_keyCodes.find(feature);
        if (it == m_keyCodes.end())
            co_return std::nullopt;
        co_return ShortcutSetting{
            ShortcutActivationType::tap, KeyCombo::make(it->second, 0x800), false, {ShortcutActivationType::tap}};
    }

private:
    std::map<ShortcutFeature, int> m_keyCodes;
};

TEST(ShortcutsMediatorTest, RegistrationsFollowRegistrantThenFeatureOrder)
{
    ShortcutsMediator mediator({std::make_shared<MapRegistrant>(std::map<ShortcutFeature, int>{
                                    {ShortcutFeature::holdToDictate, 63}, {ShortcutFeature::handsFreeMode, 49}}),
                                std::make_shared<MapRegistrant>(std::map<ShortcutFeature, int>{
                                    {ShortcutFeature::forward, 14}, {ShortcutFeature::play, 0}})});
    const auto registrations = fdn::testing::runTask(mediator.currentRegistrations());
    std::vector<ShortcutFeature> features;
    for (const auto& [feature, setting] : registrations)
        features.push_back(feature);
    EXPECT_EQ(features,
              (std::vector{ShortcutFeature::handsFreeMode, ShortcutFeature::holdToDictate, ShortcutFeature::play,
                           ShortcutFeature::forward}));
    EXPECT_EQ(registrations.back().second.keyCombo->keyCode(), 14);
}

TEST(ShortcutFeatureTest, KeysAndNames)
{
    EXPECT_EQ(allShortcutFeatures().size(), 10u);
    EXPECT_EQ(settingKey(ShortcutFeature::pasteLastTranscript), QStringLiteral("pasteLastTranscriptShortcut"));
    EXPECT_EQ(displayNameKey(ShortcutFeature::play), QStringLiteral("main.shortcuts.startAndStop"));
    EXPECT_EQ(displayNameKey(ShortcutFeature::backward), QStringLiteral("main.shortcuts.skipBack"));
}

} // namespace
