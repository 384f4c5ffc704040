#include "Composition/home_registrations.h"

#include "Composition/stored_data_notices_registrations.h"
#include "Composition/update_registrations.h"

#include "Composition/dictation_orchestrator_registrations.h"
#include "Composition/key_code_transformer_key.h"
#include "Composition/read_aloud_registrations.h"
#include "Composition/settings_pages_registrations.h"
#include "Composition/shortcut_registrations.h"

#include "Analytics/analytics_service.h"
#include "Authentication/Session/database_accessor_key.h"
#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"
#include "Home/app_home_services.h"
#include "Home/home_transcript_retry_service.h"
#include "Dictation/Results/EmptyTranscription/silero_empty_transcription_classifier.h"
#include "Playback/audio_service.h"
#include "ReadAloud/headless_interactor.h"
#include "Settings/legacy_app_migration.h"

#include "DatabaseKit/database_configuration.h"
#include "HomeFlow/home_desktop_services.h"
#include "HomeFlow/home_recording_player.h"
#include "Platform/AudioOutput/audio_output.h"
#include "Platform/Browser/system_web_browser.h"
#include "Platform/Keyboard/keyboard_layer.h"

#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <QDir>
#include <QFileInfo>

namespace vorela {

namespace {

class OrchestratorDictationControls final : public HomeDictationControls
{
public:
    explicit OrchestratorDictationControls(std::shared_ptr<AppDictationOrchestrator> orchestrator)
        : m_orchestrator(std::move(orchestrator))
    {
    }
    fdn::AsyncStream<DictationStateEvent> stateEvents() override
    {
        return m_orchestrator->statePublisher()->stateEventBroadcaster.subscribe();
    }
    const DictationObservableState& observedState() const override { return *m_orchestrator->dictationSessionState(); }
    QCoro::Task<void> stopTranscribeOnly() override { co_await m_orchestrator->stopDictationTranscribeOnly(); }
    void cancelDictation() override { m_orchestrator->cancelDictation(); }
    QCoro::Task<void> undoCancellation() override { return m_orchestrator->undoCancellation(); }

private:
    std::shared_ptr<AppDictationOrchestrator> m_orchestrator;
};

// A file a session names is played, copied or saved only from inside the signed-in user's storage
// folder, whatever the stored path or a link on the way says.
HomeFlow::HomeContainmentCheck insideUserStorage(std::shared_ptr<CurrentUserObservingService> observer)
{
    return [observer = std::move(observer)](const QString& path) {
        const AuthenticationModule::UserPtr user = observer->currentUser();
        if (!user)
            return false;
        QString root;
        try {
            root = QDir(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user->uid())).canonicalPath();
        } catch (const std::exception&) {
            return false;
        }
        return !root.isEmpty() && QFileInfo(path).canonicalFilePath().startsWith(root + QLatin1Char('/'));
    };
}

HomeFlow::HomeDesktop homeDesktop(fdn::ServiceContainer& container,
                                  std::shared_ptr<CurrentUserObservingService> observer)
{
    HomeFlow::HomeDesktop desktop;
    // One connection to the sound server, made when the first recording is played.
    auto output = std::make_shared<std::unique_ptr<Platform::AudioOutput>>();
    desktop.recordingPlayers = std::make_shared<HomeFlow::StreamingRecordingPlayerFactory>(
        [output]() -> Platform::AudioOutput& {
            if (!*output)
                *output = Platform::makePulseAudioOutput();
            return **output;
        });
    desktop.savePanel = std::make_shared<HomeFlow::FileDialogSavePanel>();
    desktop.pasteboard = std::make_shared<HomeFlow::SystemPasteboard>();
    desktop.webBrowser = std::make_shared<Platform::SystemWebBrowser>();
    desktop.webApplicationHost = webApplicationHost().value_or(QString());
    desktop.isInsideStorage = insideUserStorage(std::move(observer));
    desktop.keyLabels = container.resolve(ShortcutsKit::keyCodeTransformerKey);
    desktop.keyboard = container.resolve(keyboardLayerKey);
    return desktop;
}

} // namespace

std::shared_ptr<HomeFlowIntegration> makeHomeFlowIntegration(fdn::ServiceContainer& container)
{
    const auto accessor = container.resolve(databaseAccessorKey);
    const auto observer = container.resolve(currentUserObserverKey);
    const auto center = container.resolve(fdn::notificationCenterKey);
    HomeFlowIntegration::Services services;
    services.center = center;
    services.currentUserObserver = observer;
    fdn::ServiceContainer* c = &container;
    auto makeRetryService = [c, accessor, observer](std::shared_ptr<HomeSessionCache> cache) {
        auto engine = std::make_shared<RetryTranscriptionEngine>(std::make_shared<SileroEmptyTranscriptionClassifier>(),
                                                                 makeDictationSessionFactoryServices(*c));
        return std::make_shared<HomeTranscriptRetryService>(HomeTranscriptRetryService::Dependencies{
            accessor, observer, std::move(engine), HomeTranscriptRetryService::upsertInto(std::move(cache))});
    };
    services.timeline = std::make_shared<HomeTimelineServiceAdapter>(HomeTimelineServiceAdapter::Dependencies{
        accessor, observer, container.resolve(homeSessionCacheKey), std::move(makeRetryService), center});
    services.dictationAdapter = std::make_shared<ActiveDictationServiceAdapter>(
        std::make_shared<OrchestratorDictationControls>(container.resolve(appDictationOrchestratorKey)));
    const std::shared_ptr<readaloud::ReadAloudNeighbours> neighbours = makeReadAloudNeighbours(container);
    services.ttsSessions = std::make_shared<HomeTTSSessionServiceAdapter>(
        HomeTTSSessionServiceAdapter::Dependencies{accessor, container.resolve(playback::audioServiceKey),
                                                   [neighbours](const QString& reason) {
        return readaloud::HeadlessInteractor::isBlockedByDictation(reason, *neighbours);
                                                   },
                                                   center});
    services.analytics = std::make_shared<AppHomeAnalyticsService>(container.resolve(analyticsServiceKey));
    services.defaultUpdateAvailability = container.resolve(updateAvailabilitySurfaceBridgeKey);
    services.storedDataNotices = container.resolve(storedDataNoticesKey);
    services.desktop = homeDesktop(container, observer);
    const fdn::UserDefaults& standard = *container.resolve(fdn::standardDefaultsKey);
    services.isLibraryCardEligible = LegacyAppMigration::hasLegacySettings(standard)
        && standard.boolValue(QStringLiteral("isOnboarded"));
    return HomeFlowIntegration::make(std::make_shared<AppHomeIssueReportingService>(center), nullptr,
                                     std::make_shared<AppHomeSettingsNavigationService>(center), std::move(services));
}

} // namespace vorela
