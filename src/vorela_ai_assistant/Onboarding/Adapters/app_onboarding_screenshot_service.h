#pragma once
// The screenshot demo: one capture, recognition and reading per attempt over the screenshot
// service, text recognition, the shortcut disclaimer and the playback service, answered as the
// demo's result, reported to the disclaimer and sampled for resources. It answers once playback
// has started; the finish callback follows when playback goes idle, unless stopped first. Main
// thread.

#include "OnboardingFlow/onboarding_services.h"

#include "Playback/audio_service.h"
#include "Screenshot/screenshot_disclaimer_coordinator.h"
#include "Telemetry/telemetry_event.h"

#include "Foundation/task.h"

#include <QImage>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class AppOnboardingScreenshotService final : public OnboardingFlow::OnboardingScreenshotService,
                                             public std::enable_shared_from_this<AppOnboardingScreenshotService>
{
    struct Passkey
    {
    };

public:
    using Outcome = screenshot::ScreenshotDisclaimerCoordinator::Outcome;

    struct Dependencies
    {
        // The disclaimer: true when the shortcut is switched off (its banner is then shown).
        std::function<QCoro::Task<bool>(QString source)> shouldBailEarlyWithDisclaimer;
        // True when the disclaimer showed its banner.
        std::function<bool(Outcome outcome, const QString& source)> report;
        std::function<std::int64_t()> consecutiveBlockedCount;
        // Throws screenshot::ScreenshotCaptureError or another error.
        std::function<QCoro::Task<QImage>(QUuid operationId, QString entrypoint)> captureScreenshot;
        std::function<QCoro::Task<std::optional<QString>>(QImage image, QUuid operationId, QString entrypoint)>
            recognizeText;
        // True (and reported) while a dictation records.
        std::function<bool(const QString& source)> isBlockedByDictation;
        std::shared_ptr<playback::AudioServiceProtocol> audio;
        // Started without waiting: the resource sample of one attempt.
        std::function<void(QString phase, TelemetryAttributes attributes, QUuid operationId)> recordResourceSample;
    };

    static inline const QString entrypoint = QStringLiteral("onboarding");

    static std::shared_ptr<AppOnboardingScreenshotService> create(Dependencies dependencies);
    AppOnboardingScreenshotService(Passkey, Dependencies dependencies);
    ~AppOnboardingScreenshotService() override;
    AppOnboardingScreenshotService(const AppOnboardingScreenshotService&) = delete;
    AppOnboardingScreenshotService& operator=(const AppOnboardingScreenshotService&) = delete;

    QCoro::Task<OnboardingFlow::OnboardingScreenshotResult> captureAndRead(
        std::function<void()> onReadingStarted, std::function<void()> onReadingFinished) override;
    void stop() override;

private:
    void waitForTheEndOfPlayback(std::function<void()> onReadingFinished);

    Dependencies m_dependencies;
    fdn::TaskHandle<void> m_endOfPlayback;
};

} // namespace vorela
