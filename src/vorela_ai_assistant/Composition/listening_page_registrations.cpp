#include "Composition/listening_page_registrations.h"

#include "AppUI/floating_panel.h"

#include "Composition/app_ui_bootstrap.h"
#include "Composition/listening_registrations.h"
#include "Composition/main_shell_registrations.h"
#include "Composition/read_aloud_registrations.h"
#include "Composition/shortcuts_page_registrations.h"
#include "Composition/voice_intent_reconciler_registrations.h"
#include "Composition/voice_store_registrations.h"

#include "Authentication/Session/database_accessor_key.h"
#include "MainShell/main_content_view_model.h"
#include "Playback/audio_service.h"
#include "Database/Listening/listening_session_service.h"
#include "ReadAloud/tts_voice_intent_reconciler.h"
#include "Settings/current_user_observing_service.h"
#include "Analytics/analytics_service.h"
#include "ReadAloudAdapters/listening_stats_and_analytics.h"
#include "ReadAloudAdapters/text_to_speech_flow_integration.h"
#include "ReadAloudAdapters/text_to_speech_settings_service_adapter.h"
#include "VoiceStore/universal_voice_store.h"

#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults_key.h"

#include <QPointer>
#include <QQuickItem>

namespace vorela {

namespace {

// Keeps one page integration with the window's content model, found again by its name.
template<typename Integration>
class IntegrationHolder final : public QObject
{
public:
    IntegrationHolder(std::unique_ptr<Integration> made, const QString& name, QObject* parent)
        : QObject(parent)
        , integration(std::move(made))
    {
        setObjectName(name);
    }
    std::unique_ptr<Integration> integration;
};

template<typename Integration>
Integration& integrationOf(QObject& owner, const QString& name,
                           const std::function<std::unique_ptr<Integration>()>& make)
{
    // By name and dynamic_cast: the holder has no meta-object of its own to find it by.
    for (QObject* child : owner.children())
        if (child->objectName() == name)
            if (auto* holder = dynamic_cast<IntegrationHolder<Integration>*>(child))
                return *holder->integration;
    return *(new IntegrationHolder<Integration>(make(), name, &owner))->integration;
}

// The listening page of the latest window content, and a history scroll asked for before it was
// made.
QPointer<QObject>& listeningHolder()
{
    static QPointer<QObject> holder;
    return holder;
}
bool pendingHistoryScroll = false;
bool pendingVoicePicker = false;

QQuickItem* placed(QQuickItem* page, QQuickItem* parent)
{
    if (page) {
        page->setParent(parent);
        page->setParentItem(parent);
    }
    return page;
}

} // namespace

std::shared_ptr<TextToSpeechSettingsServiceAdapter> makeTextToSpeechSettingsServiceAdapter(
    fdn::ServiceContainer& container)
{
    TextToSpeechSettingsServiceAdapter::Dependencies d;
    d.currentUserObserver = container.resolve(currentUserObserverKey);
    d.databaseAccessor = container.resolve(databaseAccessorKey);
    d.audioService = container.resolve(playback::audioServiceKey);
    d.voiceStore = container.resolve(voiceStoreKey);
    d.voiceIntentReconciler = container.resolve(ttsVoiceIntentReconcilerKey);
    // The interactor is resolved at the first speed change, not when the page is made.
    auto interactor = std::make_shared<fdn::LazyInjected<readaloud::HeadlessInteracting>>(playbackInteractorKey,
                                                                                          container);
    d.changeSpeed = [interactor](float speed) { (*interactor)->changeSpeed(speed); };
    d.minimalVoice = voiceForIdentifier;
    d.listeningSessionService = container.resolve(listeningSessionServiceKey);
    // The container keeps the cache for the process.
    d.avatarCache = container.resolve(voiceAvatarCacheKey).get();
    d.center = container.resolve(fdn::notificationCenterKey);
    // The process's store, which outlives the page.
    d.defaults = container.resolve(fdn::standardDefaultsKey).get();
    d.miniPlayerShownHere = AppUI::floatingPanelsShowHere();
    return std::make_shared<TextToSpeechSettingsServiceAdapter>(std::move(d));
}

std::shared_ptr<AppTTSStatsService> makeAppTTSStatsService(fdn::ServiceContainer& container)
{
    return std::make_shared<AppTTSStatsService>(container.resolve(ttsStatsTrackerKey));
}

std::unique_ptr<TextToSpeechFlowIntegration> makeTextToSpeechFlowIntegration(fdn::ServiceContainer& container)
{
    TextToSpeechFlow::TextToSpeechFlow::Options options;
    // Its sided commits reach the shortcuts' health telemetry on the container's centre.
    options.recorder = std::make_shared<TextToSpeechFlow::TextToSpeechMainPageViewModel::Recorder>(
        ShortcutsKit::ShortcutRecorderPlatform::system(container.resolve(fdn::notificationCenterKey)));
    return std::make_unique<TextToSpeechFlowIntegration>(
        makeTextToSpeechSettingsServiceAdapter(container), makeTextToSpeechShortcutServiceAdapter(container),
        makeAppTTSStatsService(container), container.resolve(analyticsServiceKey), std::move(options));
}

TextToSpeechFlowIntegration* currentListeningIntegration()
{
    auto* holder = dynamic_cast<IntegrationHolder<TextToSpeechFlowIntegration>*>(listeningHolder().data());
    return holder ? holder->integration.get() : nullptr;
}

void requestListeningHistoryScroll()
{
    if (TextToSpeechFlowIntegration* integration = currentListeningIntegration())
        integration->flow().requestHistoryScroll();
    else
        pendingHistoryScroll = true;
}

void openListeningVoicePicker()
{
    if (TextToSpeechFlowIntegration* integration = currentListeningIntegration())
        integration->flow().settingsState()->raiseVoicePickerOpenRequestID();
    else
        pendingVoicePicker = true;
}

void registerShortcutsAndListeningPages(fdn::ServiceContainer& container)
{
    const std::shared_ptr<MainShellSlotMakers> makers = container.resolve(mainShellSlotMakersKey);
    fdn::ServiceContainer* services = &container;
    makers->slots.shortcuts = [services](const MainContentContext& context) -> QQuickItem* {
        ShortcutsFlowIntegration& integration = integrationOf<ShortcutsFlowIntegration>(
            context.viewModel, QStringLiteral("shortcutsFlowIntegration"),
            [services] { return makeShortcutsFlowIntegration(*services); });
        return placed(integration.flow().createPage(context.engine), context.parent);
    };
    makers->slots.textToSpeech = [services](const MainContentContext& context) -> QQuickItem* {
        const QString name = QStringLiteral("textToSpeechFlowIntegration");
        TextToSpeechFlowIntegration& integration = integrationOf<TextToSpeechFlowIntegration>(
            context.viewModel, name, [services] { return makeTextToSpeechFlowIntegration(*services); });
        listeningHolder() = context.viewModel.findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
        if (std::exchange(pendingHistoryScroll, false))
            integration.flow().requestHistoryScroll();
        if (std::exchange(pendingVoicePicker, false))
            integration.flow().settingsState()->raiseVoicePickerOpenRequestID();
        return placed(integration.flow().makeRootView(context.engine), context.parent);
    };
}

} // namespace vorela
