#include "Shortcuts/shortcuts_mediator.h"

#include "Foundation/clock.h"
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
    fdn::FakeClock clock;
    ShortcutsMediator mediator({std::make_shared<MapRegistrant>(std::map<ShortcutFeature, int>{
                                    {ShortcutFeature::holdToDictate, 63}, {ShortcutFeature::handsFreeMode, 49}}),
                                std::make_shared<MapRegistrant>(std::map<ShortcutFeature, int>{
                                    {ShortcutFeature::forward, 14}, {ShortcutFeature::play, 0}})});
    const auto registrations = fdn::testing::runTask(mediator.currentRegistrations(), clock);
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
    EXPECT_EQ(displayName(ShortcutFeature::backward).toStdString(), "Skip back");
}

using ShortcutsKit::KeyComboPtr;
using ShortcutsKit::KeySide;
using ShortcutsKit::Modifier;
using ShortcutsKit::ModifierSpec;

// Holds settings per feature; a save's persist action writes into it.
class StoreRegistrant final : public ShortcutRegistrant
{
public:
    QCoro::Task<std::optional<ShortcutSetting>> currentSetting(ShortcutFeature feature) override
    {
        const auto it = settings.find(feature);
        if (it == settings.end())
            co_return std::nullopt;
        ShortcutSetting setting = it->second;
        co_return setting;
    }

    std::map<ShortcutFeature, ShortcutSetting> settings;
};

ShortcutSetting tapSetting(KeyComboPtr combo, ShortcutActivationType type = ShortcutActivationType::tap)
{
    return ShortcutSetting{type, std::move(combo), false, {type}};
}

KeyComboPtr optionLetter(KeySide side)
{
    return KeyCombo::fromSpecs(0, {ModifierSpec(Modifier::option, side)}, std::nullopt, false);
}

KeyComboPtr rightOptionAlone()
{
    return KeyCombo::fromSpecs(0, {ModifierSpec(Modifier::option, KeySide::right)}, std::nullopt, true);
}

class ShortcutsMediatorSaveTest : public fdn::testing::FakeClockTest
{
protected:
    ShortcutSaveResult save(KeyComboPtr combo, ShortcutFeature feature)
    {
        auto persist = [this, combo, feature]() -> QCoro::Task<void> {
            ++persisted;
            store->settings[feature] = tapSetting(combo);
            co_return;
        };
        return fdn::testing::runTask(mediator.save(combo, settingKey(feature), persist), clock);
    }

    std::shared_ptr<StoreRegistrant> store = std::make_shared<StoreRegistrant>();
    ShortcutsMediator mediator{{store}};
    int persisted = 0;
};

TEST_F(ShortcutsMediatorSaveTest, ConflictNamesTheOtherFeatureAndPersistsNothing)
{
    store->settings[ShortcutFeature::pause] = tapSetting(KeyCombo::make(12, 0x800), ShortcutActivationType::doubleTap);
    const auto result = save(KeyCombo::make(12, 0x800), ShortcutFeature::play);
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(*result.error(),
              ShortcutCheckError::conflict(displayName(ShortcutFeature::pause), ShortcutActivationType::doubleTap));
    EXPECT_EQ(persisted, 0);
}

TEST_F(ShortcutsMediatorSaveTest, AFeatureNeverConflictsWithItself)
{
    store->settings[ShortcutFeature::play] = tapSetting(KeyCombo::make(0, 0x800));
    const auto result = save(KeyCombo::make(0, 0x800), ShortcutFeature::play);
    EXPECT_TRUE(result.isSuccess());
    EXPECT_FALSE(result.showAdvisory());
    EXPECT_EQ(persisted, 1);
}

TEST_F(ShortcutsMediatorSaveTest, SystemReservedCombinationIsRefusedWithNothingElseSet)
{
    const auto result = save(KeyCombo::make(12, 0x100), ShortcutFeature::play);
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error()->kind(), ShortcutCheckError::Kind::reservedBySystem);
    EXPECT_EQ(persisted, 0);
}

TEST_F(ShortcutsMediatorSaveTest, ModifierOnlyHoldShortcutTakesPrecedenceOnCompatibleSidesOnly)
{
    store->settings[ShortcutFeature::holdToDictate] = tapSetting(rightOptionAlone(), ShortcutActivationType::hold);
    for (KeySide side : {KeySide::right, KeySide::either}) {
        const auto result = save(optionLetter(side), ShortcutFeature::play);
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(*result.error(), ShortcutCheckError::precedenceBlocked(displayName(ShortcutFeature::holdToDictate)));
    }
    EXPECT_TRUE(save(optionLetter(KeySide::left), ShortcutFeature::play).isSuccess());
    // Hands-free is never blocked by hold-to-dictate.
    EXPECT_TRUE(save(optionLetter(KeySide::right), ShortcutFeature::handsFreeMode).isSuccess());
}

TEST_F(ShortcutsMediatorSaveTest, ModifierOnlyShortcutInsideAnotherOneRaisesTheAdvisory)
{
    store->settings[ShortcutFeature::play] = tapSetting(optionLetter(KeySide::right));
    const auto result = save(rightOptionAlone(), ShortcutFeature::screenshot);
    EXPECT_TRUE(result.isSuccess());
    EXPECT_TRUE(result.showAdvisory());

    store->settings.clear();
    store->settings[ShortcutFeature::handsFreeMode] = tapSetting(optionLetter(KeySide::right));
    const auto hold = save(rightOptionAlone(), ShortcutFeature::holdToDictate);
    EXPECT_TRUE(hold.isSuccess());
    EXPECT_FALSE(hold.showAdvisory());
}

TEST_F(ShortcutsMediatorSaveTest, BackToBackSavesRunInOrderAndTheSecondSeesTheFirst)
{
    // The first store takes a while: the second check must still come after it.
    auto first = mediator.save(KeyCombo::make(0, 0x800), settingKey(ShortcutFeature::play),
                               [this]() -> QCoro::Task<void> {
                                   co_await fdn::sleep(std::chrono::seconds(1));
                                   ++persisted;
                                   store->settings[ShortcutFeature::play] = tapSetting(KeyCombo::make(0, 0x800));
                                   co_return;
                               });
    auto second = mediator.save(KeyCombo::make(0, 0x800), settingKey(ShortcutFeature::pause),
                                [this]() -> QCoro::Task<void> {
                                    ++persisted;
                                    co_return;
                                });
    const auto secondResult = fdn::testing::runTask(std::move(second), clock);
    const auto firstResult = fdn::testing::runTask(std::move(first), clock);
    EXPECT_TRUE(firstResult.isSuccess());
    ASSERT_FALSE(secondResult.isSuccess());
    EXPECT_EQ(secondResult.error()->kind(), ShortcutCheckError::Kind::conflict);
    EXPECT_EQ(persisted, 1);
}

} // namespace
