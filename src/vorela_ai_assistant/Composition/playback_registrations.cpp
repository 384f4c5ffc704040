#include "Composition/playback_registrations.h"

#include "AppUI/floating_panel.h"

#include "AuthenticationModule/auth_telemetry.h"
#include "AuthenticationModule/current_user_interactor.h"
#include "Composition/app_ui_bootstrap.h"
#include "Composition/authentication_module_entry.h"
#include "Composition/bridged_stream.h"
#include "Composition/network_registrations.h"
#include "Composition/read_aloud_registrations.h"
#include "Composition/speech_registrations.h"
#include "Composition/telemetry_registrations.h"

#include "Playback/audio_service.h"
#include "Playback/engine_errors.h"
#include "Playback/tts_fallback_banner_observer.h"
#include "ReadAloud/Panels/playback_latency_tracking.h"

#include "Banners/Panels/banner_notice.h"
#include "Banners/Panels/banner_panel.h"
#include "Banners/banner_service.h"
#include "SpeechEngines/Cloud/audio_api.h"
#include "SpeechEngines/Cloud/http_service.h"
#include "SpeechEngines/Cloud/network_request_engine.h"
#include "SpeechEngines/Cloud/network_stream_engine.h"
#include "Network/network_monitoring.h"
#include "SpeechEngines/OnDevice/local_inference_engine.h"
#include "SpeechEngines/OnDevice/local_inference_synthesis_backend.h"
#include "SpeechEngines/OnDevice/tessaline_telemetry_reporter.h"
#include "SpeechEngines/SystemVoice/system_voice_engine.h"

#include "Analytics/analytics_service.h"
#include "Platform/AudioOutput/audio_output.h"
#include "Platform/Notifications/freedesktop_notifications.h"
#include "Platform/Workspace/workspace_notifications.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/process_resource_sampling.h"

#include "Foundation/idle_thread_end.h"
#include "Foundation/log.h"
#include "Foundation/serial_queue.h"
#include "Foundation/thread_pool.h"
#include "Foundation/user_defaults_key.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <mutex>

namespace vorela {

namespace {

// The one raw event of the on-device language report, as product analytics takes it.
class ProductAnalyticsEvents final : public playback::AnalyticsEventLogging
{
public:
    explicit ProductAnalyticsEvents(std::shared_ptr<AnalyticsService> analytics) : m_analytics(std::move(analytics)) {}
    void logRawEvent(const QString& name, const std::map<QString, QString>& properties) override
    {
        AnalyticsProperties parameters;
        for (const auto& [key, value] : properties)
            parameters.emplace(key, AnalyticsValue(value));
        m_analytics->logRawEvent(name, parameters);
    }

private:
    std::shared_ptr<AnalyticsService> m_analytics;
};

std::shared_ptr<speech::LocalInferenceEngine> makeLocalEngine(fdn::ServiceContainer& container)
{
    return std::make_shared<speech::LocalInferenceEngine>(speech::LocalInferenceEngine::applicationDependencies(
        container.resolve(appObservabilityKey), container.resolve(fdn::standardDefaultsKey)));
}

// Word tables (user-initiated) and resource samples (utility) run off the main thread, each on a
// queue of its own that lives as long as the process. The queue is kept in static storage and never
// destroyed, so no thread is joined during exit; a queue only its executor pointed to would be lost.
struct ProcessQueue
{
    explicit ProcessQueue(const QString& name)
        : queue(new fdn::SerialQueue(name))
        , executor(queue->executor().shared_from_this())
    {
        // Their jobs leave nothing on the thread: a reading now and then holds no thread between.
        fdn::endThreadWhenIdle(*queue);
    }
    fdn::SerialQueue* queue;
    std::shared_ptr<fdn::Executor> executor;
};

// The first reading's stream would otherwise start behind what an idle sink rendered ahead (see
// holdSinkLatency). Taken once, off the main thread, since the sound server may be slow to answer;
// after a restart of the server the hold takes itself again. Never given back: the server drops it
// with the connection at exit.
void holdTheSinkReadyForReadings()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fdn::startInThreadPool([] {
            try {
                static const Platform::SinkLatencyHold* const hold = Platform::holdSinkLatency().release();
                (void)hold;
            } catch (const Platform::AudioOutputError& error) {
                fdn::Logger(QStringLiteral("com.vorela.ai-assistant.AudioService"))
                    .warning(QStringLiteral("The sound server could not be readied for readings: ")
                             + QString::fromUtf8(error.what()));
            }
        });
    });
}

} // namespace

std::shared_ptr<playback::AudioServiceProtocol> makeAudioService(fdn::ServiceContainer& container)
{
    holdTheSinkReadyForReadings();

    static const ProcessQueue wordTables(QStringLiteral("com.vorela.ai-assistant.tts-word-tables"));
    static const ProcessQueue resourceSamples(QStringLiteral("com.vorela.ai-assistant.tts-resource-samples"));

    const std::shared_ptr<speech::AudioAPI> api = container.resolve(audioAPIKey);
    auto local = makeLocalEngine(container);

    playback::AudioServiceDependencies deps;
    deps.systemVoiceEngine = std::make_shared<speech::SystemVoiceEngine>();
    deps.requestEngine = std::make_shared<speech::NetworkRequestEngine>(api);
    deps.streamEngine = std::make_shared<speech::NetworkStreamEngine>(api);
    deps.localEngine = local;
    deps.warmUpCloudToken = [api] { api->prewarmToken(); };
    deps.observability = container.resolve(appObservabilityKey);
    deps.analytics = std::make_shared<ProductAnalyticsEvents>(container.resolve(analyticsServiceKey));
    deps.networkMonitor = container.resolve(networkMonitorKey);
    {
        // The tracking keeps the process's tracker alive.
        const std::shared_ptr<readaloud::LatencyTracker> tracker = container.resolve(
            readaloud::readAloudLatencyTrackerKey);
        const auto tracking = std::make_shared<readaloud::PlaybackLatencyTracking>(tracker->core());
        deps.latencyTracker = std::shared_ptr<playback::LatencyTracking>(
            tracking.get(), [tracker, tracking](playback::LatencyTracking*) {});
    }
    deps.resourceSampler = container.resolve(processResourceSamplerKey);
    deps.wordTableExecutor = wordTables.executor;
    deps.resourceSampleExecutor = resourceSamples.executor;
    deps.classifyEngineError = playback::classifySpeechEngineError;
    deps.isEngineCancellation = playback::isSpeechEngineCancellation;
    const std::shared_ptr<playback::AudioService> service = playback::AudioService::create(std::move(deps));

    // The engine is the service's for its whole life; its reports reach the service while it lives.
    std::weak_ptr<playback::AudioService> weak = service;
    local->onVoiceFallback = [weak](const speech::LocalInferenceVoiceFallbackEvent& event) {
        if (const auto self = weak.lock())
            self->handleLocalVoiceFallback(event);
    };
    local->onLanguageUnsupported = [weak](const speech::LocalInferenceLanguageUnsupportedEvent& event) {
        if (const auto self = weak.lock())
            self->handleLocalLanguageUnsupported(event);
    };
    return service;
}

namespace {

// The cloud voice had no sign-in to read with: the session's token could not be fetched.
bool signInUnreadable(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthenticationModule::AuthError&) {
        return true;
    } catch (const speech::HTTPService::RequestError& e) {
        return e.errorCase() == speech::HTTPService::RequestError::Case::authorizationRequired;
    } catch (...) {
    }
    return false;
}

// The main window's Unlock Keyring on the screen, while a shown window shows it.
std::optional<QRectF> mainWindowUnlockKeyring()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick || !quick->isVisible() || quick->visibility() == QWindow::Minimized)
            continue;
        const auto* button = quick->contentItem()->findChild<QQuickItem*>(QStringLiteral("unlockKeyringButton"));
        if (button && button->isVisible())
            return QRectF(button->mapToGlobal(QPointF(0, 0)), button->size());
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<playback::TTSFallbackBannerObserver> makeTTSFallbackBannerObserver(fdn::ServiceContainer& container)
{
    // The playback service first, then the banners.
    auto audio = container.resolve(playback::audioServiceKey);
    playback::TTSFallbackBannerObserver::Keyring keyring;
    if (const std::shared_ptr<AuthenticationModule::CurrentUserInteractor> current =
            authenticationModule(container)->currentUserInteractor();
        current && current->keyringAccess()) {
        const auto isLocked = [](Platform::KeyringAccess access) { return access == Platform::KeyringAccess::locked; };
        keyring.isLocked = [current, isLocked] { return isLocked(current->keyringAccess()->get()); };
        keyring.unlock = [current] { current->requestKeyringUnlock(); };
        keyring.lockChanges = [current, isLocked] {
            return bridgedStream<bool>(current->keyringAccess()->stream(), isLocked);
        };
        keyring.keepsTheCause = signInUnreadable;
        keyring.unlockShownAt = mainWindowUnlockKeyring;
    }
    return std::make_shared<playback::TTSFallbackBannerObserver>(container.resolve(bannerServiceKey), std::move(audio),
                                                                 std::move(keyring));
}

void registerPlaybackServices(fdn::ServiceContainer& container)
{
    container.replace<BannerServiceType>(
        bannerServiceKey, [](fdn::ServiceContainer& c) -> std::shared_ptr<BannerServiceType> {
            std::shared_ptr<BannerPresenter> presenter = std::make_shared<PanelBannerPresenter>(processPanelForms(c));
            // Where no panel can show without taking the keyboard, every banner is a desktop notice.
            if (!AppUI::floatingPanelsShowHere())
                presenter = std::make_shared<NoticeBannerPresenter>(
                    std::make_shared<Platform::FreedesktopNotifications>(QStringLiteral("Vorela")), nullptr);
            return std::make_shared<BannerService>(std::move(presenter),
                                                   [&c] { return c.resolve(appObservabilityKey); });
        });
    container.replace<playback::AudioServiceProtocol>(playback::audioServiceKey, makeAudioService);
    container.replace<playback::TTSFallbackBannerObserver>(playback::ttsFallbackBannerObserverKey,
                                                           makeTTSFallbackBannerObserver);
}

} // namespace vorela
