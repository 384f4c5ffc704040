#pragma once
// The reading-speed step: a factor from 0.5 to 4.5 on a 0.1 grid, changed by the minus and plus
// buttons (repeating while held), six presets or the vertical slider. The chosen voice's sample
// plays 0.3 s after the last change; Next stores the speed and hands it to the flow. Main thread.

#include "OnboardingFlow/Screens/voice_step_support.h"
#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_service_types.h"

#include "AppUI/Controls/audio_meter.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OnboardingFlow {

class OnboardingSpeedService;
class OnboardingVoicePreviewService;
class OnboardingVoiceService;

namespace speed_picker {

inline constexpr float lowestSpeed = 0.5f;
inline constexpr float highestSpeed = 4.5f;
inline constexpr float buttonStep = 0.1f;
inline constexpr std::chrono::milliseconds holdFirstRepeatDelay{400};
inline constexpr std::chrono::milliseconds holdRepeatInterval{100};
inline constexpr std::chrono::milliseconds sampleDelay{300};

// On the 0.1 grid within 0.5…4.5; anything not below 4.5 (NaN too) gives 4.5.
float clampedSpeed(float value);
// The shortest text that reads back as the same float, always with a decimal point: "1.0", "0.8".
QString shortestText(float speed);
// "%.1fx": 1.0x, 2.5x.
QString displayText(float speed);
// The string-table key of the category shown above the controls.
QString categoryKey(float speed);
// Nearest whole number to speed × 200, halves away from zero; 0 for a value that is not finite.
int wordsPerMinute(float speed);
// The slider's accessibility value: the percent, truncated; 0 for NaN.
int sliderPercent(double progress);

} // namespace speed_picker

class OnboardingSpeedPickerNodeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float speed READ speed NOTIFY speedChanged)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY isDraggingChanged)
    Q_PROPERTY(double sliderProgress READ sliderProgress NOTIFY sliderProgressChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY speedChanged)
    Q_PROPERTY(QString categoryKey READ categoryKey NOTIFY speedChanged)
    Q_PROPERTY(int wordsPerMinute READ wordsPerMinute NOTIFY speedChanged)
    Q_PROPERTY(bool canDecrease READ canDecrease NOTIFY speedChanged)
    Q_PROPERTY(bool canIncrease READ canIncrease NOTIFY speedChanged)
    Q_PROPERTY(QVariant currentPlaybackVoiceID READ currentPlaybackVoiceIDValue NOTIFY currentPlaybackChanged)
    Q_PROPERTY(AppUI::AudioMeter* audioMeter READ audioMeter CONSTANT)
    // Says on screen that the preview voice's sample could not play; empty otherwise.
    Q_PROPERTY(QString sampleProblem READ sampleProblem NOTIFY sampleProblemChanged)

public:
    // `clock`: the default clock when null. The preview's trace goes to `setPrintLine`'s function,
    // else to the debug log.
    OnboardingSpeedPickerNodeViewModel(std::function<void(NodeFinishResult)> onFinish,
                                       OnboardingAnalyticsContext analytics,
                                       std::shared_ptr<OnboardingSpeedService> speedService,
                                       std::shared_ptr<OnboardingVoicePreviewService> voicePreviewService,
                                       std::shared_ptr<OnboardingVoiceService> voiceService,
                                       std::optional<QString> selectedVoiceID, fdn::Clock* clock = nullptr,
                                       QObject* parent = nullptr);
    ~OnboardingSpeedPickerNodeViewModel() override;

    float speed() const { return m_speed; }
    bool isDragging() const { return m_isDragging; }
    double draggingProgress() const { return m_draggingProgress; }
    double sliderProgress() const;
    QString speedText() const { return speed_picker::displayText(m_speed); }
    QString categoryKey() const { return speed_picker::categoryKey(m_speed); }
    int wordsPerMinute() const { return speed_picker::wordsPerMinute(m_speed); }
    bool canDecrease() const { return m_speed > speed_picker::lowestSpeed; }
    bool canIncrease() const { return m_speed < speed_picker::highestSpeed; }
    const std::optional<QString>& selectedVoiceID() const { return m_selectedVoiceID; }
    const std::optional<OnboardingVoice>& previewVoice() const { return m_previewVoice; }
    const std::optional<QString>& currentPlaybackVoiceID() const { return m_currentPlaybackVoiceID; }
    VoicePreviewPlaybackState currentPlaybackState() const { return m_currentPlaybackState; }
    QString sampleProblem() const
    {
        return m_failedSample.problemText(m_previewVoice ? QList<OnboardingVoice>{*m_previewVoice}
                                                         : QList<OnboardingVoice>{});
    }
    AppUI::AudioMeter* audioMeter() { return &m_audioMeter; }

    // Loads the stored speed and the preview voice, then follows the preview's states and levels.
    QCoro::Task<void> onAppear(std::optional<QString> selectedVoiceID);
    void onDisappear();
    void decrementSpeed();
    void incrementSpeed();
    void selectPreset(float value);
    void startHold(bool increasing);
    void stopHold();
    void updateDrag(double progress);
    void endDrag();
    void continueTapped();

    // From the view: an empty or null voice id is none.
    Q_INVOKABLE void appear(const QVariant& selectedVoiceID);
    Q_INVOKABLE void disappear() { onDisappear(); }
    Q_INVOKABLE void decrement() { decrementSpeed(); }
    Q_INVOKABLE void increment() { incrementSpeed(); }
    Q_INVOKABLE void choosePreset(double value) { selectPreset(static_cast<float>(value)); }
    Q_INVOKABLE void beginHold(bool increasing) { startHold(increasing); }
    Q_INVOKABLE void endHold() { stopHold(); }
    Q_INVOKABLE void dragTo(double progress) { updateDrag(progress); }
    Q_INVOKABLE void finishDrag() { endDrag(); }
    Q_INVOKABLE void next() { continueTapped(); }

    void setPrintLine(std::function<void(const QString&)> printLine) { m_printLine = std::move(printLine); }

Q_SIGNALS:
    void speedChanged();
    void isDraggingChanged();
    void sliderProgressChanged();
    void currentPlaybackChanged();
    void sampleProblemChanged();

private:
    void setSpeed(float speed);
    void setDragging(bool dragging, double progress);
    void schedulePreview();
    void startObservers();
    void print(const QString& line) const;
    QVariant currentPlaybackVoiceIDValue() const;

    float m_speed = 1.0f;
    bool m_isDragging = false;
    double m_draggingProgress = 0;
    std::function<void(NodeFinishResult)> m_onFinish;
    std::optional<QString> m_currentPlaybackVoiceID;
    VoicePreviewPlaybackState m_currentPlaybackState = VoicePreviewPlaybackState::idle;
    FailedSample m_failedSample;
    AppUI::AudioMeter m_audioMeter;
    OnboardingAnalyticsContext m_analytics;
    std::shared_ptr<OnboardingSpeedService> m_speedService;
    std::shared_ptr<OnboardingVoicePreviewService> m_voicePreviewService;
    std::shared_ptr<OnboardingVoiceService> m_voiceService;
    std::optional<QString> m_selectedVoiceID;
    std::optional<OnboardingVoice> m_previewVoice;
    fdn::Clock* m_clock;
    std::function<void(const QString&)> m_printLine;
    // Observers start only while the screen is shown: a load that answers after it was hidden
    // leaves nothing running.
    bool m_shown = false;
    fdn::TaskSlot m_holdTimer;
    fdn::TaskSlot m_previewDebounceTask;
    fdn::TaskSlot m_playbackStateTask;
    fdn::TaskSlot m_audioLevelTask;
};

} // namespace OnboardingFlow
