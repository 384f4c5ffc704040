#include "Dictation/Adapters/dictation_flow_integration.h"

#include "DictationFlow/tests/dictionary_page_fixture.h"
#include "DictationFlow/tests/journal_services.h"
#include "Settings/user_preferences_interactor.h"

#include "ShortcutsKit/testing/key_labels.h"

#include "Platform/Keyboard/testing/session_kinds.h"

#include "Foundation/testing/run.h"

#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

using namespace vorela;
using DictationFlow::DictationFlowAction;
using DictationFlow::DictationSubRoute;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;

namespace {

ShortcutSetting shortcut(ShortcutActivationType activation, ShortcutsKit::KeyComboPtr combo)
{
    return {activation, std::move(combo), false, {activation}};
}

class DictationFlowIntegrationTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    void TearDown() override
    {
        integration.reset();
        runUntilIdle(clock);
    }

    void make()
    {
        using namespace DictationFlow::testing;
        integration = DictationFlowIntegration::make(
            *navigation,
            {std::make_shared<FakeAudioService>(journal), std::make_shared<FakeSettingsService>(journal),
             std::make_shared<ScriptedDictionaryService>(), std::make_shared<JournalAnalytics>(),
             std::make_shared<FakeStatsService>(journal)},
            interactor->dictation(), keyLabels, keyboard);
        runUntilIdle(clock);
    }
    DictationFlow::DictationFlowState& state() { return *integration->flow()->state(); }
    void set(const SettingPtr<ShortcutSetting>& setting, const ShortcutSetting& value)
    {
        runTask(setting->set(value));
        runUntilIdle(clock);
    }
    void request()
    {
        integration->flow()->mainPageViewModel().actions().yield(
            DictationFlowAction::navigateTo(DictationSubRoute::dictionary));
    }

    QStringList journal;
    std::shared_ptr<UserPreferencesInteractor> interactor = std::make_shared<UserPreferencesInteractor>();
    std::unique_ptr<AppNavigationModel> navigation = std::make_unique<AppNavigationModel>();
    std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels = ShortcutsKit::testing::usKeyLabels();
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard;
    std::shared_ptr<DictationFlowIntegration> integration;
};

TEST_F(DictationFlowIntegrationTest, MakingStartsTheModuleAndShowsTheStoredShortcutAtOnce)
{
    const auto hold = KeyCombo::make(3, 0x40000);
    set(interactor->dictation()->holdToDictateShortcut, shortcut(ShortcutActivationType::hold, hold));
    make();
    EXPECT_TRUE(integration->flow()->isStarted());
    EXPECT_TRUE(journal.contains(QStringLiteral("refresh")));
    ASSERT_FALSE(hold->displayComponents(*keyLabels).isEmpty());
    EXPECT_EQ(state().heroShortcutKeys(), hold->displayComponents(*keyLabels));
    EXPECT_FALSE(state().heroShortcutsSameKey());
}

TEST_F(DictationFlowIntegrationTest, TheHeroShowsTheKeysThatWorkInThisSessionAndNoneWhereNoKeyDoes)
{
    namespace session = Platform::Keyboard::testing;
    // Where no key works the page's hero hides its keys; the pill and Home name the command to bind.
    const std::pair<const session::SessionKind&, QStringList> cases[] = {
        {session::x11Session, {"Ctrl", "Alt", "Space"}},
        {session::kdeReboundSession, {"Shift", "Super", "A"}},
        {session::gnomeSession, {}},
    };
    set(interactor->dictation()->holdToDictateShortcut,
        shortcut(ShortcutActivationType::hold, KeyCombo::make(49, 0x1800)));
    for (const auto& [kind, keys] : cases) {
        const session::PlayedSession played(kind, {{49, 0x1800}});
        keyboard = played.keyboard();
        make();
        EXPECT_EQ(state().heroShortcutKeys(), keys) << kind.name;
        integration.reset();
        runUntilIdle(clock);
    }
}

TEST_F(DictationFlowIntegrationTest, EitherShortcutsChangeRefreshesBothHeroValues)
{
    make();
    const auto& settings = *interactor->dictation();
    const QStringList defaultKeys = DictationUserSettings::defaultHoldToDictateShortcut().keyCombo->displayComponents(
        *keyLabels);
    EXPECT_EQ(state().heroShortcutKeys(), defaultKeys);
    EXPECT_FALSE(state().heroShortcutsSameKey());

    // The same combination under another activation type counts as the same key.
    const auto holdCombo = DictationUserSettings::defaultHoldToDictateShortcut().keyCombo;
    set(settings.handsFreeShortcut, shortcut(ShortcutActivationType::doubleTap, holdCombo));
    EXPECT_EQ(state().heroShortcutKeys(), defaultKeys);
    EXPECT_TRUE(state().heroShortcutsSameKey());

    const auto moved = KeyCombo::make(9, 0x20000);
    set(settings.holdToDictateShortcut, shortcut(ShortcutActivationType::hold, moved));
    EXPECT_EQ(state().heroShortcutKeys(), moved->displayComponents(*keyLabels));
    EXPECT_FALSE(state().heroShortcutsSameKey());

    set(settings.handsFreeShortcut, shortcut(ShortcutActivationType::tap, moved));
    EXPECT_EQ(state().heroShortcutKeys(), moved->displayComponents(*keyLabels));
    EXPECT_TRUE(state().heroShortcutsSameKey());
}

TEST_F(DictationFlowIntegrationTest, TheModulesRequestOpensTheDictionaryUnderTheDictationPage)
{
    make();
    request();
    runUntilIdle(clock);
    EXPECT_EQ(navigation->currentRoute(), AppRoute::dictation(DictationSubRoute::dictionary));
    EXPECT_EQ(navigation->trailParent(), AppRoute::dictation());
    // Again while it is current: only the parent is set again.
    navigation->navigateToTrailParent();
    navigation->navigate(AppRoute::dictation(DictationSubRoute::dictionary));
    const std::size_t entries = navigation->history().size();
    request();
    runUntilIdle(clock);
    EXPECT_EQ(navigation->history().size(), entries);
    EXPECT_EQ(navigation->trailParent(), AppRoute::dictation());
    // With the navigation released the requests are dropped (the sanitizers see any use of it).
    navigation.reset();
    request();
    runUntilIdle(clock);
}

TEST_F(DictationFlowIntegrationTest, AfterReleaseNoShortcutChangeReachesTheModule)
{
    make();
    const std::shared_ptr<DictationFlow::DictationFlow> flow = integration->flow();
    const QStringList shown = flow->state()->heroShortcutKeys();
    integration.reset();
    runUntilIdle(clock);
    set(interactor->dictation()->holdToDictateShortcut,
        shortcut(ShortcutActivationType::hold, KeyCombo::make(11, 0x20000)));
    set(interactor->dictation()->handsFreeShortcut, shortcut(ShortcutActivationType::tap, KeyCombo::make(11, 0x20000)));
    EXPECT_EQ(flow->state()->heroShortcutKeys(), shown);
    EXPECT_FALSE(flow->state()->heroShortcutsSameKey());
}

TEST_F(DictationFlowIntegrationTest, TheContentIsTheDictationPageOrItsDictionaryPage)
{
    make();
    QQmlEngine engine;
    const std::unique_ptr<QQuickItem> page(integration->content(std::nullopt, engine));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->objectName(), QStringLiteral("dictation.page"));
    EXPECT_EQ(page->property("flowState").value<QObject*>(), integration->flow()->state().get());

    const std::unique_ptr<QQuickItem> dictionary(integration->content(DictationSubRoute::dictionary, engine));
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->objectName(), QStringLiteral("dictation.dictionary.page"));
    EXPECT_EQ(dictionary->property("viewModel").value<QObject*>(), &integration->flow()->dictionaryPageViewModel());
}

} // namespace
