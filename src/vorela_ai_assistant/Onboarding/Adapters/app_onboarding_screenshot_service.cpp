#include "Onboarding/Adapters/app_onboarding_screenshot_service.h"

#include "Screenshot/screenshot_capture.h"

#include "Foundation/executor.h"

#include <QElapsedTimer>

#include <typeinfo>
#include <utility>

namespace vorela {

using OnboardingFlow::OnboardingScreenshotResult;
using screenshot::ScreenshotCaptureError;

namespace {

TelemetryAttributes commonAttributes(const QUuid& operationId, const QElapsedTimer& started)
{
    TelemetryAttributes attributes;
    attributes[TelemetryAttributeKey(QStringLiteral("operation.id"))] = TelemetryValue(
        operationId.toString(QUuid::WithoutBraces));
    attributes[TelemetryAttributeKey(QStringLiteral("capture.entrypoint"))] = TelemetryValue(
        AppOnboardingScreenshotService::entrypoint);
    attributes[TelemetryAttributeKey(QStringLiteral("capture.pipeline_duration_ms"))] = TelemetryValue(
        qint64(started.elapsed()));
    return attributes;
}

} // namespace

std::shared_ptr<AppOnboardingScreenshotService> AppOnboardingScreenshotService::create(Dependencies dependencies)
{
    return std::make_shared<AppOnboardingScreenshotService>(Passkey{}, std::move(dependencies));
}

AppOnboardingScreenshotService::AppOnboardingScreenshotService(Passkey, Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

AppOnboardingScreenshotService::~AppOnboardingScreenshotService()
{
    m_endOfPlayback.cancel();
}

QCoro::Task<OnboardingScreenshotResult> AppOnboardingScreenshotService::captureAndRead(
    std::function<void()> onReadingStarted, std::function<void()> onReadingFinished)
{
    const std::shared_ptr<AppOnboardingScreenshotService> self = shared_from_this();
    const bool bail = co_await m_dependencies.shouldBailEarlyWithDisclaimer(entrypoint);
    if (bail)
        co_return OnboardingScreenshotResult::shortcutUnavailable;

    const QUuid operationId = QUuid::createUuid();
    QElapsedTimer started;
    started.start();
    m_endOfPlayback.cancel();
    m_endOfPlayback = {};

    const auto sample = [&](const QString& phase, TelemetryAttributes attributes) {
        if (m_dependencies.recordResourceSample)
            m_dependencies.recordResourceSample(phase, std::move(attributes), operationId);
    };
    const auto with = [](TelemetryAttributes attributes, const char* key, TelemetryValue value) {
        attributes[TelemetryAttributeKey(QString::fromLatin1(key))] = std::move(value);
        return attributes;
    };

    QImage image;
    std::optional<ScreenshotCaptureError::Case> captureError;
    QString otherErrorType;
    bool otherError = false;
    try {
        image = co_await m_dependencies.captureScreenshot(operationId, entrypoint);
    } catch (const ScreenshotCaptureError& error) {
        captureError = error.errorCase();
    } catch (const std::exception& error) {
        otherError = true;
        otherErrorType = QString::fromLatin1(typeid(error).name());
    }
    if (captureError || otherError) {
        const TelemetryAttributes common = commonAttributes(operationId, started);
        using Case = ScreenshotCaptureError::Case;
        if (captureError == Case::userCancelled) {
            m_dependencies.report(Outcome::userCancelled, entrypoint);
            sample(QStringLiteral("cancelled"), with(common, "capture.failure_reason", "user_cancelled"));
            co_return OnboardingScreenshotResult::cancelled;
        }
        if (captureError == Case::shortcutDisabled) {
            m_dependencies.report(Outcome::shortcutDisabled, entrypoint);
            sample(QStringLiteral("failed"), with(common, "capture.failure_reason", "shortcut_disabled"));
            co_return OnboardingScreenshotResult::shortcutUnavailable;
        }
        if (captureError == Case::shortcutLikelyBlocked) {
            const bool shown = m_dependencies.report(Outcome::shortcutLikelyBlocked, entrypoint);
            TelemetryAttributes attributes = with(common, "capture.failure_reason", "shortcut_likely_blocked");
            attributes = with(std::move(attributes), "capture.consecutive_blocked_count",
                              TelemetryValue(m_dependencies.consecutiveBlockedCount()));
            sample(QStringLiteral("failed"), std::move(attributes));
            co_return shown ? OnboardingScreenshotResult::shortcutUnavailable : OnboardingScreenshotResult::failed;
        }
        m_dependencies.report(Outcome::otherFailure, entrypoint);
        const QString type = captureError ? QStringLiteral("ScreenshotCaptureError") : otherErrorType;
        sample(QStringLiteral("cancelled"), with(common, "error.type", TelemetryValue(type)));
        co_return OnboardingScreenshotResult::cancelled;
    }

    const std::optional<QString> text = co_await m_dependencies.recognizeText(std::move(image), operationId,
                                                                              entrypoint);
    if (!text || text->isEmpty()) {
        m_dependencies.report(Outcome::emptyOCR, entrypoint);
        sample(QStringLiteral("failed"),
               with(commonAttributes(operationId, started), "capture.pipeline_outcome", "empty_ocr_result"));
        co_return OnboardingScreenshotResult::failed;
    }
    if (m_dependencies.isBlockedByDictation
        && m_dependencies.isBlockedByDictation(QStringLiteral("onboarding.screenshot.captureAndRead"))) {
        m_dependencies.report(Outcome::otherFailure, entrypoint);
        co_return OnboardingScreenshotResult::failed;
    }
    if (onReadingStarted)
        onReadingStarted();
    // Subscribed before playing: the idle that ends this reading cannot slip past.
    waitForTheEndOfPlayback(std::move(onReadingFinished));
    m_dependencies.audio->play(*text, std::nullopt);
    m_dependencies.report(Outcome::ttsStarted, entrypoint);
    sample(QStringLiteral("completed"),
           with(commonAttributes(operationId, started), "capture.pipeline_outcome", "tts_started"));
    co_return OnboardingScreenshotResult::success;
}

void AppOnboardingScreenshotService::waitForTheEndOfPlayback(std::function<void()> onReadingFinished)
{
    const std::weak_ptr<AppOnboardingScreenshotService> weak = weak_from_this();
    m_endOfPlayback = fdn::spawn(
        fdn::mainExecutor(),
        [weak, onReadingFinished = std::move(onReadingFinished), states = m_dependencies.audio->statePublisher(),
         current = m_dependencies.audio->state()](std::stop_token token) mutable -> QCoro::Task<void> {
            // The publication repeats the state current at subscription first; that one is skipped.
            bool skippedCurrent = false;
            while (true) {
                const auto state = co_await states.next(token);
                if (!state || token.stop_requested())
                    co_return;
                if (!skippedCurrent && *state == current) {
                    skippedCurrent = true;
                    continue;
                }
                skippedCurrent = true;
                if (*state != playback::AudioState::idle)
                    continue;
                if (!weak.lock())
                    co_return;
                if (onReadingFinished)
                    onReadingFinished();
                co_return;
            }
        });
}

void AppOnboardingScreenshotService::stop()
{
    m_endOfPlayback.cancel();
    m_endOfPlayback = {};
    m_dependencies.audio->stop();
}

} // namespace vorela
