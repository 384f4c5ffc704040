#include "Composition/read_aloud_registrations.h"
#include "Composition/app_ui_bootstrap.h"
#include "Composition/read_aloud_neighbour_tasks.h"
#include "Composition/screenshot_registrations.h"
#include "Composition/secure_input_registrations.h"
#include "Composition/voice_intent_reconciler_registrations.h"

#include "Settings/current_user_observing_service.h"
#include "Banners/banner_service.h"
#include "Database/Listening/listening_session_service.h"
#include "Database/tts_stats_tracker.h"
#include "Composition/listening_registrations.h"
#include "Playback/ResourceSamples/resource_sample_recording.h"
#include "Playback/tts_fallback_banner_observer.h"
#include "ReadAloud/browser_permission_service.h"
#include "ReadAloud/headless_interactor.h"
#include "ReadAloud/tts_voice_intent_reconciler.h"
#include "PerceivedLatency/latency_tracker.h"
#include "ReadAloud/Panels/tooltip_services.h"
#include "Screenshot/screenshot_capture.h"
#include "Screenshot/screenshot_disclaimer_coordinator.h"
#include "Screenshot/screenshot_service.h"
#include "Screenshot/vision_ocr_service.h"
#include "Settings/playback_preferences.h"
#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/notification_center.h"
#include "Foundation/notification_center_key.h"

#include <QApplication>

namespace vorela {

// In read_aloud_dictation_check.cpp.
bool isDictationRecordingIn(fdn::ServiceContainer& container);

namespace {

using readaloud::ContentSelectionFailureReason;
using readaloud::EventAttributes;
using readaloud::ScreenshotReadError;
using readaloud::ScreenshotReadOutcome;
using screenshot::ScreenshotCaptureError;
using screenshot::ScreenshotDisclaimerCoordinator;

TelemetryAttributes telemetryAttributes(const EventAttributes& attributes)
{
    TelemetryAttributes out;
    for (const auto& [key, value] : attributes) {
        switch (value.typeId()) {
        case QMetaType::Bool:
            out[key] = value.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            out[key] = value.toLongLong();
            break;
        case QMetaType::Double:
            out[key] = value.toDouble();
            break;
        default:
            out[key] = value.toString();
            break;
        }
    }
    return out;
}

ScreenshotDisclaimerCoordinator::Outcome disclaimerOutcome(ScreenshotReadOutcome outcome)
{
    switch (outcome) {
    case ScreenshotReadOutcome::ttsStarted:
        return ScreenshotDisclaimerCoordinator::Outcome::ttsStarted;
    case ScreenshotReadOutcome::emptyOCR:
        return ScreenshotDisclaimerCoordinator::Outcome::emptyOCR;
    case ScreenshotReadOutcome::userCancelled:
        return ScreenshotDisclaimerCoordinator::Outcome::userCancelled;
    case ScreenshotReadOutcome::shortcutDisabled:
        return ScreenshotDisclaimerCoordinator::Outcome::shortcutDisabled;
    case ScreenshotReadOutcome::shortcutLikelyBlocked:
        return ScreenshotDisclaimerCoordinator::Outcome::shortcutLikelyBlocked;
    case ScreenshotReadOutcome::otherFailure:
        break;
    }
    return ScreenshotDisclaimerCoordinator::Outcome::otherFailure;
}

const QString kScreenshotSource = QStringLiteral("main_app_shortcut");

// The interactor's neighbours, each resolved from the container when first used.
class ContainerReadAloudNeighbours final : public readaloud::ReadAloudNeighbours
{
public:
    explicit ContainerReadAloudNeighbours(fdn::ServiceContainer& container)
        : m_container(container)
        , m_preferences(container.resolve(playbackPreferencesKey))
        , m_listening(container.resolve(listeningSessionServiceKey))
        , m_stats(container.resolve(ttsStatsTrackerKey))
        , m_observability(container.resolve(appObservabilityKey))
        , m_speedTooltip(container.resolve(speedTooltipServiceKey))
        , m_latencyTooltip(container.resolve(latencyTooltipServiceKey))
        , m_banners(container.resolve(bannerServiceKey))
        , m_screenshot(container.resolve(screenshot::screenshotServiceKey))
        , m_ocr(container.resolve(screenshot::ocrServiceKey))
        , m_disclaimer(container.resolve(screenshot::screenshotDisclaimerCoordinatorKey))
        , m_latency(container.resolve(readaloud::readAloudLatencyTrackerKey))
        , m_captures(container.resolve(screenshot::screenshotCaptureCoordinatorKey))
    {
    }

    std::optional<readaloud::ReadAloudUser> currentUser() const override
    {
        auto user = users()->currentUser();
        if (!user)
            return std::nullopt;
        return readaloud::ReadAloudUser{user->uid(), user->isAnonymous()};
    }
    // A dictation records only through an orchestrator that exists.
    bool isDictationRecording() const override { return isDictationRecordingIn(m_container); }
    bool enqueueSelectedText() const override { return m_preferences->enqueueSelectedText(); }
    bool saveListeningHistory() const override
    {
        auto preferences = users()->preferencesInteractor();
        return preferences && preferences->playback()->saveListeningHistory->value();
    }
    bool showSpeedAsWPM() const override { return m_preferences->showSpeedAsWPM(); }
    std::optional<QString> voiceIdPreference() const override { return m_preferences->voiceId(); }
    void setSpeedPreference(float rate) override { m_preferences->updateSpeedRate(rate); }
    void setVoiceIdPreference(const QString& voiceId) override { m_preferences->updateVoiceId(voiceId); }

    QCoro::Task<void> storeSession(readaloud::StoredTTSSession session) override
    {
        return storeTTSSession(m_container, std::move(session));
    }
    void postSessionDidSave() override
    {
        m_container.resolve(fdn::notificationCenterKey)->post(QStringLiteral("ttsSessionDidSave"));
    }
    void startListeningSession(const QString& text, const QString& sourceApplication,
                               const std::optional<QString>& websiteHostname) override
    {
        m_listening->startSession(text, sourceApplication, websiteHostname);
    }
    void attachListeningWebsiteHostname(const QString& websiteHostname) override
    {
        m_listening->attachWebsiteHostname(websiteHostname);
    }
    void markListeningSessionStopped() override { m_listening->markStoppedByUser(); }
    void recordListeningStats(std::optional<QUuid> sessionId, qint64 wordCount, double wallClockSeconds,
                              double speedRate) override
    {
        std::shared_ptr<TTSStatsTracker> stats = m_stats;
        auto record = [stats, sessionId, wordCount, wallClockSeconds, speedRate]() -> QCoro::Task<void> {
            co_await stats->recordSession(sessionId, wordCount, wallClockSeconds, speedRate);
        };
        fdn::spawn(std::move(record));
    }

    void emitEvent(const QString& name, std::optional<QUuid> sessionId, const EventAttributes& attributes) override
    {
        const ObservabilityEventSpec spec{name, TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                          TelemetryPrivacyClass::operational, TelemetryCardinality::medium};
        m_observability->makeScope(TelemetryFeatureArea::tts, sessionId).emit(spec, telemetryAttributes(attributes));
    }
    void recordScreenshotPipeline(const QString& phase, const EventAttributes& attributes) override
    {
        m_recordSample(QStringLiteral("screenshot_to_tts"), phase, TelemetryFeatureArea::screenshotOCR,
                       telemetryAttributes(attributes), m_observability, std::nullopt);
    }

    void startLatencyMeasurement() override { m_latency->core().start(); }
    void showSpeedTooltip(float rate, bool showWPM) override { m_speedTooltip->show(rate, showWPM); }
    void showSelectionFailedBanner(ContentSelectionFailureReason reason) override
    {
        BannerContent content;
        content.badge = BannerContent::Badge{QApplication::translate("ReadAloud", "Read aloud"),
                                             QStringLiteral("exclamationmark.bubble"),
                                             BannerContent::Badge::Style::neutral};
        if (reason == ContentSelectionFailureReason::clipboardCannotBeKept) {
            content.title = QApplication::translate("ReadAloud", "Couldn't copy the selected text");
            content.body = QApplication::translate(
                "ReadAloud",
                "Your computer can't start another program right now, so your clipboard could not be kept safe "
                "while Vorela copied. Close some programs, then try again.");
        } else {
            content.title = QApplication::translate("ReadAloud", "Couldn't find any selected text");
            content.body = QApplication::translate("ReadAloud", "Select some text, then try again.");
        }
        content.isDismissible = true;
        content.autoDismissAfter = 5.0;
        m_banners->show(content, std::nullopt, BannerPlacement::topRightOfCursorScreen);
    }
    void beep() override { QApplication::beep(); }

    QCoro::Task<bool> screenshotShouldBailEarly() override
    {
        std::shared_ptr<ScreenshotDisclaimerCoordinator> disclaimer = m_disclaimer;
        const bool bail = co_await disclaimer->shouldBailEarlyWithDisclaimer(kScreenshotSource);
        co_return bail;
    }
    qint64 activeCaptureSessions() const override { return m_captures->isCaptureInProgress() ? 1 : 0; }
    void beginCaptureSession() override { m_captures->beginCapture(); }
    void endCaptureSession() override { m_captures->endCapture(); }
    QCoro::Task<QImage> captureScreenshot(QUuid operationId) override
    {
        std::shared_ptr<screenshot::ScreenshotServiceProtocol> service = m_screenshot;
        std::optional<ScreenshotReadError> failure;
        QImage image;
        try {
            image = co_await service->captureScreenshot(operationId, QStringLiteral("shortcut"));
        } catch (const ScreenshotCaptureError& e) {
            failure = readError(e);
        }
        if (failure)
            throw *failure;
        co_return image;
    }
    void prepareScreenshotCapture() override
    {
        m_screenshot->prepareCapture();
        m_ocr->prepareForPicture();
    }
    void dropPreparedScreenshotCapture() override { m_screenshot->dropPreparedCapture(); }
    QCoro::Task<std::optional<QString>> recognizeText(QImage image, QUuid operationId) override
    {
        std::shared_ptr<screenshot::VisionOCRService> ocr = m_ocr;
        std::optional<QString> text = co_await ocr->recognizeText(std::move(image), operationId,
                                                                  QStringLiteral("shortcut"));
        co_return text;
    }
    void reportScreenshotOutcome(ScreenshotReadOutcome outcome) override
    {
        m_disclaimer->report(disclaimerOutcome(outcome), kScreenshotSource);
    }
    qint64 consecutiveBlockedCount() const override { return m_disclaimer->consecutiveBlockedCount(); }

    // Tells the interactor of every change of the signed-in user and of deleted history rows.
    void follow(const std::shared_ptr<readaloud::HeadlessInteractor>& interactor)
    {
        m_userTask = followCurrentUser(*users(), interactor);
        m_deletions = followDeletedSessions(interactor, *m_container.resolve(fdn::notificationCenterKey));
    }
    // The signed-in user's stored speed, voice and engine, now and on every change.
    void syncPreferences(const std::shared_ptr<readaloud::HeadlessInteractor>& interactor)
    {
        auto preferences = users()->preferencesInteractor();
        if (!preferences)
            return;
        for (auto& task : followPlaybackSettings(preferences->playback(), interactor))
            m_preferenceTasks.push_back(std::move(task));
    }
    ~ContainerReadAloudNeighbours() override
    {
        m_userTask.cancel();
        for (auto& task : m_preferenceTasks)
            task.cancel();
    }

private:
    static ScreenshotReadError readError(const ScreenshotCaptureError& error)
    {
        using Case = ScreenshotCaptureError::Case;
        using Kind = ScreenshotReadError::Kind;
        switch (error.errorCase()) {
        case Case::userCancelled:
            return {Kind::userCancelled, {}};
        case Case::shortcutDisabled:
            return {Kind::shortcutDisabled, {}};
        case Case::shortcutLikelyBlocked:
            return {Kind::shortcutLikelyBlocked, {}};
        case Case::screenRecordingDenied:
            return {Kind::screenRecordingDenied, {}};
        default:
            return {Kind::other, QStringLiteral("ScreenshotCaptureError")};
        }
    }
    std::shared_ptr<CurrentUserObservingService> users() const { return m_container.resolve(currentUserObserverKey); }

    fdn::ServiceContainer& m_container;
    std::shared_ptr<PlaybackPreferences> m_preferences;
    std::shared_ptr<ListeningSessionService> m_listening;
    std::shared_ptr<TTSStatsTracker> m_stats;
    std::shared_ptr<AppObservability> m_observability;
    std::shared_ptr<readaloud::SpeedTooltipServiceProtocol> m_speedTooltip;
    // Made with the interactor, so it listens before the first read request.
    std::shared_ptr<readaloud::LatencyTooltipServiceProtocol> m_latencyTooltip;
    std::shared_ptr<BannerServiceType> m_banners;
    std::shared_ptr<screenshot::ScreenshotServiceProtocol> m_screenshot;
    std::shared_ptr<screenshot::VisionOCRService> m_ocr;
    std::shared_ptr<ScreenshotDisclaimerCoordinator> m_disclaimer;
    std::shared_ptr<readaloud::LatencyTracker> m_latency;
    std::shared_ptr<screenshot::ScreenshotCaptureCoordinator> m_captures;
    ResourceSampleRecorder m_recordSample = defaultResourceSampleRecorder();
    fdn::TaskHandle<void> m_userTask;
    std::vector<fdn::TaskHandle<void>> m_preferenceTasks;
    fdn::NotificationToken m_deletions;
};

} // namespace

std::shared_ptr<readaloud::ReadAloudNeighbours> makeReadAloudNeighbours(fdn::ServiceContainer& container)
{
    return std::make_shared<ContainerReadAloudNeighbours>(container);
}

std::shared_ptr<readaloud::SpeedTooltipServiceProtocol> makeSpeedTooltipService(fdn::ServiceContainer& container)
{
    std::weak_ptr<PlaybackPreferences> preferences = container.resolve(playbackPreferencesKey);
    return std::make_shared<readaloud::SpeedTooltipService>(
        [preferences] {
        auto p = preferences.lock();
        return p && p->showSpeedTooltip();
        },
        processPanelForms(container));
}

std::shared_ptr<readaloud::LatencyTooltipServiceProtocol> makeLatencyTooltipService(fdn::ServiceContainer& container)
{
    std::weak_ptr<PlaybackPreferences> preferences = container.resolve(playbackPreferencesKey);
    const std::shared_ptr<readaloud::LatencyTracker> readAloud = container.resolve(
        readaloud::readAloudLatencyTrackerKey);
    const std::shared_ptr<readaloud::DictationLatencyTracker> dictation = container.resolve(
        readaloud::dictationLatencyTrackerKey);
    const auto service = std::make_shared<readaloud::LatencyTooltipService>(
        [preferences] {
        auto p = preferences.lock();
        return p && p->showLatencyTooltip();
        },
        readAloud->core(), *dictation, processPanelForms(container));
    // The service subscribes to both trackers: they live as long as it does.
    return std::shared_ptr<readaloud::LatencyTooltipServiceProtocol>(
        service.get(), [service, readAloud, dictation](readaloud::LatencyTooltipServiceProtocol*) {});
}

std::shared_ptr<readaloud::HeadlessInteracting> makePlaybackInteractor(fdn::ServiceContainer& container)
{
    auto neighbours = std::make_shared<ContainerReadAloudNeighbours>(container);
    auto interactor = readaloud::HeadlessInteractor::create(container.resolve(playback::audioServiceKey),
                                                            container.resolve(contentSelectorServiceKey), neighbours,
                                                            nullptr, container.resolve(ttsVoiceIntentReconcilerKey));
    neighbours->follow(interactor);
    neighbours->syncPreferences(interactor);
    // Started once, with the interactor: engine fall-back banners and the secure-input hint.
    container.resolve(playback::ttsFallbackBannerObserverKey)->startObserving();
    container.resolve(secureInputHintCoordinatorKey)->startObserving();
    return interactor;
}

std::shared_ptr<readaloud::BrowserPermissionService> makeBrowserPermissionService(fdn::ServiceContainer& container)
{
    return std::make_shared<readaloud::BrowserPermissionService>(container.resolve(fdn::notificationCenterKey));
}

} // namespace vorela
