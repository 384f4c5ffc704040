// The shortcuts and listening pages in the shell's content slots over the container's own
// entries (a fake signed-in user, a real voice store over a catalogue double, a per-user
// database): each page is made once per window content, shows the stored settings, and a
// shortcut saved through it is stored at once.
#include "Composition/listening_page_registrations.h"

#include "Composition/listening_registrations.h"
#include "Composition/main_shell_registrations.h"
#include "Composition/shortcuts_page_registrations.h"
#include "Composition/voice_store_registrations.h"

#include "Authentication/Session/database_accessor_key.h"
#include "Database/database_accessor.h"
#include "Database/tts_stats_tracker.h"
#include "MainShell/main_content_view_model.h"
#include "Playback/audio_service.h"
#include "Playback/testing/stub_audio_service.h"
#include "Settings/playback_user_settings.h"
#include "MainShellContracts/main_shell_coordinator.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"
#include "ReadAloudAdapters/text_to_speech_flow_integration.h"
#include "VoiceStore/tests/test_catalogue.h"
#include "VoiceStore/universal_voice_store.h"

#include "Analytics/analytics_service.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Foundation/paths.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/user_defaults_key.h"
#include "Foundation/testing/run.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

class ListeningPageRegistrationsTest : public fdn::testing::FakeClockTest
{
protected:
    ListeningPageRegistrationsTest()
    {
        services.container.replaceInstance(fdn::standardDefaultsKey, fdn::testing::ownDefaults());
        services.container.replaceInstance<AnalyticsService>(analyticsServiceKey, std::make_shared<AnalyticsService>());
        services.container.replaceInstance<AppObservability>(
            appObservabilityKey,
            std::make_shared<DefaultAppObservability>(std::make_shared<vorela::testing::RecordingTelemetry>()));
        services.container.replaceInstance<playback::AudioServiceProtocol>(
            playback::audioServiceKey, std::make_shared<playback::testing::StubAudioService>());
        auto accessor = std::make_shared<DatabaseAccessor>(users);
        services.container.replaceInstance<DatabaseAccessor>(databaseAccessorKey, accessor);
        services.container.replaceInstance<TTSStatsTracker>(ttsStatsTrackerKey,
                                                            std::make_shared<TTSStatsTracker>(accessor, users));
        services.container.replaceInstance<voices::UniversalVoiceStore>(
            voiceStoreKey,
            voices::testing::makeTestStore(catalogue, {voices::testing::catalogueVoice(QStringLiteral("ava"))}, {},
                                           &clock));
        registerShortcutsAndListeningPages(services.container);
        makers = services.container.resolve(mainShellSlotMakersKey);
    }
    ~ListeningPageRegistrationsTest() override
    {
        content.reset();
        clock.advance(30s);
        fdn::testing::runUntilIdle(clock);
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(std::make_shared<AuthenticationModule::User>(
            QStringLiteral("user-53"), std::nullopt, std::nullopt, std::nullopt, false, false, nullptr));
    settings_testing::ObserverContainer services;
    std::shared_ptr<voices::testing::FakeCatalogueStore> catalogue =
        std::make_shared<voices::testing::FakeCatalogueStore>();
    std::shared_ptr<MainShellSlotMakers> makers;
    AppNavigationModel navigation;
    std::unique_ptr<MainContentViewModel> content = std::make_unique<MainContentViewModel>(
        navigation, MainContentViewModel::Dependencies{});
    QQmlEngine engine;
    QQuickItem parent;
};

TEST_F(ListeningPageRegistrationsTest, BothPagesFillTheirSlotsOncePerContentAndFollowTheStoredSettings)
{
    ASSERT_TRUE(makers->slots.shortcuts);
    ASSERT_TRUE(makers->slots.textToSpeech);
    // The shell's voice picker request before the page exists waits for the page.
    EXPECT_EQ(currentListeningIntegration(), nullptr);
    openListeningVoicePicker();
    const MainContentContext context{engine, &parent, *content};
    QQuickItem* shortcuts = makers->slots.shortcuts(context);
    QQuickItem* listening = makers->slots.textToSpeech(context);
    ASSERT_TRUE(shortcuts);
    ASSERT_TRUE(listening);
    ASSERT_TRUE(currentListeningIntegration());
    const auto& listeningState = *currentListeningIntegration()->flow().settingsState();
    EXPECT_EQ(listeningState.voicePickerOpenRequestID(), 1);
    openListeningVoicePicker();
    EXPECT_EQ(listeningState.voicePickerOpenRequestID(), 2);
    EXPECT_EQ(shortcuts->parentItem(), &parent);
    EXPECT_EQ(listening->parentItem(), &parent);
    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);

    // A second showing of the same content reuses the integrations.
    ASSERT_TRUE(makers->slots.textToSpeech(context));
    QList<QObject*> holders;
    for (QObject* child : content->children())
        if (child->objectName().endsWith(QStringLiteral("FlowIntegration")))
            holders.append(child);
    EXPECT_EQ(holders.size(), 2);

    // A shortcut saved through the listening page's service is stored and reaches its state.
    const PlaybackUserSettings& playback = *services.observer->interactor->playback();
    auto service = makeTextToSpeechShortcutServiceAdapter(services.container);
    const ShortcutsKit::ShortcutSetting next{ShortcutsKit::ShortcutActivationType::tap,
                                             ShortcutsKit::KeyCombo::make(40, 0x900),
                                             false,
                                             {ShortcutsKit::ShortcutActivationType::tap}};
    EXPECT_FALSE(fdn::testing::runTask(service->updateForwardShortcut(next), clock));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(playback.forwardShortcut->value(), next);
    EXPECT_EQ(listeningState.shortcut(TextToSpeechFlow::TextToSpeechField::forward), next)
        << "the page's state follows the stored setting";
    EXPECT_EQ(listeningState.selectedVoiceId(), playback.voiceId->value());

    content.reset();
    EXPECT_EQ(currentListeningIntegration(), nullptr) << "the integrations go with the window content";
}

} // namespace
} // namespace vorela
