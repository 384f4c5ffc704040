#include "OnboardingFlow/Screens/speed_picker_step.h"

#include "OnboardingFlow/Screens/voice_step_support.h"
#include "OnboardingFlow/onboarding_services.h"

#include "Foundation/executor.h"
#include "Foundation/log.h"

#include <QPointer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace OnboardingFlow {
namespace speed_picker {

float clampedSpeed(float value)
{
    if (!(value < highestSpeed))
        return highestSpeed;
    return std::round(std::max(value, lowestSpeed) * 10.0f) / 10.0f;
}

QString shortestText(float speed)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, speed);
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
    if (std::isfinite(speed) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString displayText(float speed)
{
    return QString::asprintf("%.1fx", static_cast<double>(speed));
}

QString categoryKey(float speed)
{
    if (speed < 0.9f)
        return QStringLiteral("onboarding.speedPicker.label.slow");
    if (speed <= 1.5f)
        return QStringLiteral("onboarding.speedPicker.label.normal");
    if (speed >= 1.6f && speed <= 2.5f)
        return QStringLiteral("onboarding.speedPicker.label.fast");
    return QStringLiteral("onboarding.speedPicker.label.speedReader");
}

int wordsPerMinute(float speed)
{
    if (!std::isfinite(speed))
        return 0;
    return static_cast<int>(std::lround(static_cast<double>(speed) * 200.0));
}

int sliderPercent(double progress)
{
    if (std::isnan(progress))
        return 0;
    return static_cast<int>(std::clamp(progress, 0.0, 1.0) * 100.0);
}

} // namespace speed_picker

using namespace speed_picker;

OnboardingSpeedPickerNodeViewModel::OnboardingSpeedPickerNodeViewModel(
    std::function<void(NodeFinishResult)> onFinish, OnboardingAnalyticsContext analytics,
    std::shared_ptr<OnboardingSpeedService> speedService,
    std::shared_ptr<OnboardingVoicePreviewService> voicePreviewService,
    std::shared_ptr<OnboardingVoiceService> voiceService, std::optional<QString> selectedVoiceID, fdn::Clock* clock,
    QObject* parent)
    : QObject(parent)
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
    , m_speedService(std::move(speedService))
    , m_voicePreviewService(std::move(voicePreviewService))
    , m_voiceService(std::move(voiceService))
    , m_selectedVoiceID(std::move(selectedVoiceID))
    , m_clock(clock ? clock : &fdn::defaultClock())
{
}

OnboardingSpeedPickerNodeViewModel::~OnboardingSpeedPickerNodeViewModel() = default;

double OnboardingSpeedPickerNodeViewModel::sliderProgress() const
{
    if (m_isDragging)
        return m_draggingProgress;
    return (static_cast<double>(m_speed) - lowestSpeed) * 0.25;
}

void OnboardingSpeedPickerNodeViewModel::setSpeed(float speed)
{
    const float clamped = clampedSpeed(speed);
    if (clamped == m_speed)
        return;
    const double progressBefore = sliderProgress();
    m_speed = clamped;
    Q_EMIT speedChanged();
    if (sliderProgress() != progressBefore)
        Q_EMIT sliderProgressChanged();
}

void OnboardingSpeedPickerNodeViewModel::setDragging(bool dragging, double progress)
{
    const double progressBefore = sliderProgress();
    const bool draggingChanged = dragging != m_isDragging;
    m_isDragging = dragging;
    m_draggingProgress = progress;
    if (draggingChanged)
        Q_EMIT isDraggingChanged();
    if (sliderProgress() != progressBefore)
        Q_EMIT sliderProgressChanged();
}

QCoro::Task<void> OnboardingSpeedPickerNodeViewModel::onAppear(std::optional<QString> selectedVoiceID)
{
    const QPointer self(this);
    m_shown = true;
    setDragging(false, 0);
    m_selectedVoiceID = std::move(selectedVoiceID);
    const auto speedService = m_speedService;
    const float stored = co_await speedService->loadSpeed();
    if (!self)
        co_return;
    setSpeed(stored);
    if (m_selectedVoiceID) {
        const auto voiceService = m_voiceService;
        const QList<OnboardingVoice> voices = co_await voiceService->recommendedVoices();
        if (!self)
            co_return;
        m_previewVoice.reset();
        for (const OnboardingVoice& voice : voices) {
            if (m_selectedVoiceID && voice.id == *m_selectedVoiceID) {
                m_previewVoice = voice;
                break;
            }
        }
    } else {
        m_previewVoice.reset();
    }
    if (m_shown)
        startObservers();
}

void OnboardingSpeedPickerNodeViewModel::startObservers()
{
    followPreviewStates(m_playbackStateTask, this, m_voicePreviewService, [this](const VoicePreviewPlayback& playback) {
        if (m_failedSample.apply(playback))
            Q_EMIT sampleProblemChanged();
        if (applyPlayback(playback, m_currentPlaybackVoiceID, m_currentPlaybackState))
            Q_EMIT currentPlaybackChanged();
    });
    followPreviewLevels(m_audioLevelTask, this, m_voicePreviewService, [this](float level) {
        m_audioMeter.setAveragePower(static_cast<double>(level));
        m_audioMeter.setPeakPower(static_cast<double>(level));
    });
}

void OnboardingSpeedPickerNodeViewModel::onDisappear()
{
    m_shown = false;
    if (m_failedSample.clear())
        Q_EMIT sampleProblemChanged();
    if (m_voicePreviewService)
        m_voicePreviewService->stop();
    m_playbackStateTask.cancel();
    m_audioLevelTask.cancel();
    m_previewDebounceTask.cancel();
}

void OnboardingSpeedPickerNodeViewModel::decrementSpeed()
{
    setSpeed(m_speed - buttonStep);
    schedulePreview();
}

void OnboardingSpeedPickerNodeViewModel::incrementSpeed()
{
    setSpeed(m_speed + buttonStep);
    schedulePreview();
}

void OnboardingSpeedPickerNodeViewModel::selectPreset(float value)
{
    setSpeed(value);
    schedulePreview();
}

void OnboardingSpeedPickerNodeViewModel::startHold(bool increasing)
{
    m_holdTimer.replace(
        fdn::mainExecutor(),
        [self = QPointer(this), clock = m_clock, increasing](std::stop_token token) -> QCoro::Task<void> {
            try {
                co_await clock->sleep(holdFirstRepeatDelay, token);
            } catch (const fdn::CancellationError&) {
            }
            while (!token.stop_requested() && self) {
                self->setSpeed(self->m_speed + (increasing ? buttonStep : -buttonStep));
                self->schedulePreview();
                try {
                    co_await clock->sleep(holdRepeatInterval, token);
                } catch (const fdn::CancellationError&) {
                }
            }
        });
}

void OnboardingSpeedPickerNodeViewModel::stopHold()
{
    m_holdTimer.cancel();
}

void OnboardingSpeedPickerNodeViewModel::updateDrag(double progress)
{
    // A slider with no height reports NaN: the bottom, never a NaN speed.
    const double limited = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    setDragging(true, limited);
    setSpeed(static_cast<float>(limited * 4.0 + 0.5));
}

void OnboardingSpeedPickerNodeViewModel::endDrag()
{
    setDragging(false, m_draggingProgress);
    schedulePreview();
}

void OnboardingSpeedPickerNodeViewModel::schedulePreview()
{
    m_previewDebounceTask.replace(
        fdn::mainExecutor(), [self = QPointer(this), clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
            try {
                co_await clock->sleep(sampleDelay, token);
            } catch (const fdn::CancellationError&) {
            }
            if (!self || token.stop_requested())
                co_return;
            if (!self->m_previewVoice) {
                self->print(QStringLiteral("[SpeedPicker] No preview voice available, selectedVoiceID=")
                            + self->m_selectedVoiceID.value_or(QStringLiteral("nil")));
                co_return;
            }
            const OnboardingVoice voice = *self->m_previewVoice;
            const float rate = self->m_speed;
            self->print(QStringLiteral("[SpeedPicker] Playing preview for %1 at rate %2, previewURL=%3")
                            .arg(voice.id, shortestText(rate),
                                 voice.previewURL ? voice.previewURL->toString() : QStringLiteral("nil")));
            const auto service = self->m_voicePreviewService;
            co_await service->play(voice, rate);
        });
}

void OnboardingSpeedPickerNodeViewModel::continueTapped()
{
    m_analytics.track(OnboardingAnalyticEvent::onboarding_screen_result,
                      {{QStringLiteral("result"), shortestText(m_speed)}});
    m_holdTimer.cancel();
    m_previewDebounceTask.cancel();
    if (m_voicePreviewService)
        m_voicePreviewService->stop();
    m_playbackStateTask.cancel();
    m_audioLevelTask.cancel();
    m_shown = false;

    fdn::spawn(fdn::mainExecutor(),
               [self = QPointer(this), service = m_speedService, speed = m_speed]() -> QCoro::Task<void> {
                   co_await service->saveSpeed(self ? self->m_speed : speed);
               });

    UserPersonalizationModel answers;
    answers.selectedSpeedFactor = m_speed;
    finishWith(m_onFinish, answers);
}

void OnboardingSpeedPickerNodeViewModel::appear(const QVariant& selectedVoiceID)
{
    appearLater(this, voiceIDFromView(selectedVoiceID));
}

void OnboardingSpeedPickerNodeViewModel::print(const QString& line) const
{
    if (m_printLine) {
        m_printLine(line);
        return;
    }
    // A developer's trace: the terminal a newcomer starts the program from shows only what they need.
    static const fdn::Logger logger(QStringLiteral("OnboardingFlow.SpeedPicker"));
    logger.debug(line);
}

QVariant OnboardingSpeedPickerNodeViewModel::currentPlaybackVoiceIDValue() const
{
    return m_currentPlaybackVoiceID ? QVariant(*m_currentPlaybackVoiceID) : QVariant();
}

} // namespace OnboardingFlow
