#pragma once
// The dictation demo: an introduction, then a simulated chat window and a simulated mail window
// in which the user clicks the field, holds the dictation shortcut, speaks and sees the
// transcript land in the field. The text lands in those simulated fields only. Hints are timed
// on the continuous clock. Main thread.

#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"

#include "AppUI/Controls/audio_meter.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "ShortcutsKit/shortcut_events.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OnboardingFlow {

class OnboardingDictationService;
class OnboardingShortcutService;
struct OnboardingDictationState;

enum class DemoStage { transition, demo };
enum class DemoStep { slack, email };
enum class DemoInputState { prompt, idle, dictating, processing, finished };

QString rawValue(DemoStage stage);
QString rawValue(DemoStep step);
QString rawValue(DemoInputState state);

// What the demo asks of the desktop beyond its services.
struct DictationDemoEnvironment
{
    // The default clock when null.
    fdn::Clock* clock = nullptr;
    // Whether capture from the microphone is allowed; none: nothing on this desktop forbids it.
    std::function<bool()> isMicrophoneAuthorized;
    // Where the user grants the microphone; none: this desktop has no such page, nothing opens.
    std::function<void()> openMicrophoneSettings;
};

class OnboardingDictationDemoNodeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString stage READ stageName NOTIFY stageChanged)
    Q_PROPERTY(QString currentDemo READ currentDemoName NOTIFY currentDemoChanged)
    Q_PROPERTY(QString inputState READ inputStateName NOTIFY inputStateChanged)
    Q_PROPERTY(QString titleKey READ titleKey NOTIFY titleKeysChanged)
    Q_PROPERTY(QString subtitleKey READ subtitleKeyOrEmpty NOTIFY titleKeysChanged)
    Q_PROPERTY(QString displayedText READ displayedText NOTIFY displayedTextChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(bool isFieldFocused READ isFieldFocused NOTIFY isFieldFocusedChanged)
    Q_PROPERTY(bool shouldWiggleField READ shouldWiggleField NOTIFY shouldWiggleFieldChanged)
    Q_PROPERTY(bool showPromptTooltip READ showPromptTooltip NOTIFY showPromptTooltipChanged)
    Q_PROPERTY(bool showIdleKeyboardHint READ showIdleKeyboardHint NOTIFY showIdleKeyboardHintChanged)
    Q_PROPERTY(float audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(bool showMicPermissionError READ showMicPermissionError NOTIFY showMicPermissionErrorChanged)
    // Why the last dictation gave no text, until the next hold or window; empty otherwise.
    Q_PROPERTY(QString failureText READ failureText NOTIFY failureTextChanged)
    // The shortcut's display parts; ["fn"] before the setting is known.
    Q_PROPERTY(QStringList displayKeys READ displayKeys NOTIFY currentSettingChanged)
    // In place of the keys where none set the shortcut off in this session: the command to bind.
    Q_PROPERTY(QString bindText READ bindText NOTIFY currentSettingChanged)
    // audioLevel, for the waveform that reads a level holder once per frame.
    Q_PROPERTY(AppUI::AudioMeter* levelMeter READ levelMeter CONSTANT)

public:
    static constexpr std::chrono::milliseconds wiggleDelay{5000};
    static constexpr std::chrono::milliseconds tooltipDelay{10500};
    static constexpr std::chrono::milliseconds idleHintDelay{10000};
    static constexpr std::chrono::milliseconds advanceCooldown{750};
    // Processing shows at least this long after the stop request.
    static constexpr std::chrono::milliseconds processingFloor{900};
    // A shorter hold is a slip, not a dictation.
    static constexpr std::chrono::milliseconds minimumHold{1000};

    OnboardingDictationDemoNodeViewModel(std::function<void(NodeFinishResult)> onFinish,
                                         OnboardingAnalyticsContext analytics, bool hasPreviouslyCompleted,
                                         std::shared_ptr<OnboardingDictationService> dictationService,
                                         std::shared_ptr<OnboardingShortcutService> shortcutService,
                                         DictationDemoEnvironment environment = {}, QObject* parent = nullptr);
    ~OnboardingDictationDemoNodeViewModel() override;

    DemoStage stage() const { return m_stage; }
    DemoStep currentDemo() const { return m_currentDemo; }
    DemoInputState inputState() const;
    QString stageName() const { return rawValue(m_stage); }
    QString currentDemoName() const { return rawValue(m_currentDemo); }
    QString inputStateName() const { return rawValue(inputState()); }
    QString titleKey() const;
    std::optional<QString> subtitleKey() const;
    QString subtitleKeyOrEmpty() const { return subtitleKey().value_or(QString()); }
    const QString& displayedText() const { return m_displayedText; }
    bool isRecording() const { return m_isRecording; }
    bool isProcessing() const { return m_isProcessing; }
    bool isFieldFocused() const { return m_isFieldFocused; }
    bool shouldWiggleField() const { return m_shouldWiggleField; }
    bool showPromptTooltip() const { return m_showPromptTooltip; }
    bool showIdleKeyboardHint() const { return m_showIdleKeyboardHint; }
    float audioLevel() const { return m_audioLevel; }
    bool showMicPermissionError() const { return m_showMicPermissionError; }
    const QString& failureText() const { return m_failureText; }
    const std::optional<ShortcutsKit::ShortcutSetting>& currentSetting() const { return m_currentSetting; }
    QStringList displayKeys() const;
    QString bindText() const;
    AppUI::AudioMeter* levelMeter() { return &m_levelMeter; }
    bool hasPreviouslyCompleted() const { return m_hasPreviouslyCompleted; }
    bool isFinished() const { return m_isFinished; }
    bool hasPendingStop() const { return m_stopTask.has_value(); }

    // The screen came on screen: everything reset, the shortcut and dictation followed.
    Q_INVOKABLE void onAppear();
    // Stops the dictation, the loops and the timers.
    Q_INVOKABLE void onDisappear();
    // Leaving the window stops following the shortcut; coming back resumes it.
    Q_INVOKABLE void handleWindowFocusChange(bool focused);
    // The continue action of every stage and window, with a short cooldown against double clicks.
    Q_INVOKABLE void advance();
    // From the mail window back to the chat window.
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void focusField();
    Q_INVOKABLE void grantMicrophonePermission();
    Q_INVOKABLE void dismissMicPermissionError();
    Q_INVOKABLE void startIdleTimer();
    // startIdleTimer() only while the focused field waits for a hold.
    Q_INVOKABLE void resumeIdleHintTimer();
    Q_INVOKABLE void dismissIdleKeyboardHint();

Q_SIGNALS:
    void stageChanged();
    void currentDemoChanged();
    void inputStateChanged();
    void titleKeysChanged();
    void displayedTextChanged();
    void isRecordingChanged();
    void isProcessingChanged();
    void isFieldFocusedChanged();
    void shouldWiggleFieldChanged();
    void showPromptTooltipChanged();
    void showIdleKeyboardHintChanged();
    void audioLevelChanged();
    void showMicPermissionErrorChanged();
    void failureTextChanged();
    void currentSettingChanged();

private:
    // Setters publish only changes; the derived input state and titles follow.
    void setStage(DemoStage stage);
    void setCurrentDemo(DemoStep step);
    void setDisplayedText(const QString& text);
    void setIsRecording(bool value);
    void setIsProcessing(bool value);
    void setIsFieldFocused(bool value);
    void setShouldWiggleField(bool value);
    void setShowPromptTooltip(bool value);
    void setShowIdleKeyboardHint(bool value);
    void setAudioLevel(float level);
    void setShowMicPermissionError(bool value);
    void setFailureText(const QString& text);
    void publishDerived();

    void startShortcutLoop();
    void startStateLoop();
    void startAudioLevelLoop();
    // The demo application's name for the dictation, or none when a hold does nothing now.
    std::optional<QString> beginHold();
    void endHold();
    void startStopTask();
    void finishProcessing(const QString& text);
    void handleState(const OnboardingDictationState& state);
    void startPromptTimer();
    void presentMicPermissionError();
    void abortActiveDictation();
    void switchWindow(DemoStep step);
    void cancelStopTask();
    void trackButton(const QString& name, bool withStep = true);
    void trackRefusedAdvance(const QString& reason);
    bool matchesCurrentShortcut(const ShortcutsKit::ShortcutEvent& event) const;

    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
    bool m_hasPreviouslyCompleted;
    std::shared_ptr<OnboardingDictationService> m_dictationService;
    std::shared_ptr<OnboardingShortcutService> m_shortcutService;
    fdn::Clock* m_clock;
    std::function<bool()> m_isMicrophoneAuthorized;
    std::function<void()> m_openMicrophoneSettings;

    DemoStage m_stage = DemoStage::transition;
    DemoStep m_currentDemo = DemoStep::slack;
    QString m_displayedText;
    bool m_isRecording = false;
    bool m_isProcessing = false;
    bool m_isFieldFocused = false;
    bool m_shouldWiggleField = false;
    bool m_showPromptTooltip = false;
    bool m_showIdleKeyboardHint = false;
    float m_audioLevel = 0;
    bool m_showMicPermissionError = false;
    QString m_failureText;
    std::optional<ShortcutsKit::ShortcutSetting> m_currentSetting;
    std::optional<QDateTime> m_holdStartTime;
    bool m_isFinished = false;
    std::optional<fdn::ContinuousInstant> m_lastAdvanceAt;

    DemoInputState m_publishedInputState = DemoInputState::prompt;
    QString m_publishedTitleKey;
    AppUI::AudioMeter m_levelMeter;

    fdn::TaskHandle<void> m_shortcutTask;
    fdn::TaskHandle<void> m_stateTask;
    fdn::TaskHandle<void> m_audioLevelTask;
    fdn::TaskHandle<void> m_promptTimerTask;
    fdn::TaskHandle<void> m_idleTimerTask;
    fdn::TaskHandle<void> m_loadSettingTask;
    // Set while a stop is being processed; a cancelled stop may keep its handle, as the demo
    // asks "is a stop pending" by its presence.
    std::optional<fdn::TaskHandle<void>> m_stopTask;
};

} // namespace OnboardingFlow
