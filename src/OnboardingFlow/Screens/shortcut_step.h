#pragma once
// The three shortcut screens (dictation, read-aloud, screenshot) share one model: the shortcut
// shown as key caps, a hold of it that marks the step tried and its release that finishes it, a
// recording of another combination checked by the service, and a reset to the default. What
// differs is the service's operations for the shortcut, the texts, the activation of a recorded
// combination and whether modifier gestures count. Main thread.

#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_services.h"

#include "Foundation/task.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace OnboardingFlow {

enum class ShortcutStepState { idle, pressed, recording };

// A refused combination, whatever its field.
struct ShortcutStepConflict
{
    QUuid id;
    QString message;

    friend bool operator==(const ShortcutStepConflict& a, const ShortcutStepConflict& b) { return a.id == b.id; }
};

struct ShortcutStepKind
{
    std::function<QCoro::Task<ShortcutsKit::ShortcutSetting>()> current;
    std::function<ShortcutsKit::ShortcutSetting()> defaultSetting;
    // None when stored; the conflict when refused (nothing stored).
    std::function<QCoro::Task<std::optional<ShortcutStepConflict>>(ShortcutsKit::ShortcutSetting)> apply;
    // Of a recorded combination when no shortcut is shown yet; the only one it offers.
    ShortcutsKit::ShortcutActivationType recordedActivation = ShortcutsKit::ShortcutActivationType::tap;
    // Gestures of a modifier key ("modifier_…" shortcuts) are not tries of this shortcut.
    bool ignoresModifierGestures = false;
    // The screen's own text keys: title, the customize question, the links' accessible names.
    QString textPrefix;
};

ShortcutStepKind dictationShortcutKind(std::shared_ptr<OnboardingShortcutService> service);
ShortcutStepKind listeningShortcutKind(std::shared_ptr<OnboardingShortcutService> service);
ShortcutStepKind screenshotShortcutKind(std::shared_ptr<OnboardingShortcutService> service);

class OnboardingShortcutStepModel : public QObject
{
    Q_OBJECT
    // "idle", "pressed" or "recording".
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(bool hasBeenPressed READ hasBeenPressed NOTIFY hasBeenPressedChanged)
    // The key caps of the shown shortcut; none until it is loaded.
    Q_PROPERTY(QStringList keys READ keys NOTIFY currentSettingChanged)
    // Empty without a conflict.
    Q_PROPERTY(QString conflictMessage READ conflictMessage NOTIFY shortcutConflictChanged)
    Q_PROPERTY(QString textPrefix READ textPrefix CONSTANT)
    // Where no press can reach us: what the user does instead; empty otherwise.
    Q_PROPERTY(QString unheardAdvice READ unheardAdvice NOTIFY unheardAdviceChanged)

public:
    OnboardingShortcutStepModel(ShortcutStepKind kind, OnboardingAnalyticsContext analytics,
                                std::shared_ptr<OnboardingShortcutService> service,
                                std::function<void(NodeFinishResult)> onFinish, QObject* parent = nullptr);
    ~OnboardingShortcutStepModel() override;

    ShortcutStepState state() const { return m_state; }
    bool hasBeenPressed() const { return m_hasBeenPressed; }
    // The builder: a node completed in an earlier pass starts with continue enabled.
    void setHasBeenPressed(bool pressed);
    const std::optional<ShortcutsKit::ShortcutSetting>& currentSetting() const { return m_currentSetting; }
    const std::optional<ShortcutStepConflict>& shortcutConflict() const { return m_shortcutConflict; }
    QStringList keys() const;
    QString conflictMessage() const { return m_shortcutConflict ? m_shortcutConflict->message : QString(); }
    const QString& textPrefix() const { return m_kind.textPrefix; }
    // Whether presses of the shortcut can reach the step at all (asked as it appears).
    bool hearsShortcuts() const { return !m_unheard.has_value(); }
    QString unheardAdvice() const { return m_unheard.value_or(QString()); }
    bool isRecorderRunning() const { return m_recording->isRecording(); }

    // Each showing: back to idle, the recorder's callbacks, the event listener, the shortcut.
    QCoro::Task<void> onAppear();
    Q_INVOKABLE void appear();
    Q_INVOKABLE void onDisappear();
    // The application or one of its windows gained (true) or lost (false) the focus.
    Q_INVOKABLE void handleFocusChange(bool gained);
    Q_INVOKABLE void beginCustomizing();
    QCoro::Task<void> resetToDefault();
    Q_INVOKABLE void reset();
    Q_INVOKABLE void finish();

Q_SIGNALS:
    void stateChanged();
    void hasBeenPressedChanged();
    void currentSettingChanged();
    void shortcutConflictChanged();
    void unheardAdviceChanged();

private:
    QString stateName() const;
    void setState(ShortcutStepState state);
    void setConflict(std::optional<ShortcutStepConflict> conflict);
    void setCurrentSetting(ShortcutsKit::ShortcutSetting setting);
    void startEventListener();
    void handleShortcutEvent(const ShortcutsKit::ShortcutEvent& event);
    QCoro::Task<void> applyRecordedCombo(ShortcutsKit::KeyComboPtr combo);
    void handleRecordingCancelled();

    ShortcutStepKind m_kind;
    OnboardingAnalyticsContext m_analytics;
    std::shared_ptr<OnboardingShortcutService> m_service;
    std::function<void(NodeFinishResult)> m_onFinish;
    std::unique_ptr<OnboardingShortcutRecording> m_recording;
    ShortcutStepState m_state = ShortcutStepState::idle;
    bool m_hasBeenPressed = false;
    std::optional<QString> m_unheard;
    std::optional<ShortcutStepConflict> m_shortcutConflict;
    std::optional<ShortcutsKit::ShortcutSetting> m_currentSetting;
    fdn::TaskSlot m_eventListener;
    fdn::TaskSlot m_work;
    bool m_isFinished = false;
    // Combinations are handed over only while the step listens for them.
    bool m_takesCombos = false;
    bool m_stoppingForFocus = false;
};

class OnboardingDictationShortcutNodeViewModel final : public OnboardingShortcutStepModel
{
    Q_OBJECT
public:
    OnboardingDictationShortcutNodeViewModel(OnboardingAnalyticsContext analytics,
                                             std::shared_ptr<OnboardingShortcutService> service,
                                             std::function<void(NodeFinishResult)> onFinish, QObject* parent = nullptr);
};

class OnboardingListeningShortcutNodeViewModel final : public OnboardingShortcutStepModel
{
    Q_OBJECT
public:
    OnboardingListeningShortcutNodeViewModel(OnboardingAnalyticsContext analytics,
                                             std::shared_ptr<OnboardingShortcutService> service,
                                             std::function<void(NodeFinishResult)> onFinish, QObject* parent = nullptr);
};

class OnboardingScreenshotShortcutNodeViewModel final : public OnboardingShortcutStepModel
{
    Q_OBJECT
public:
    OnboardingScreenshotShortcutNodeViewModel(OnboardingAnalyticsContext analytics,
                                              std::shared_ptr<OnboardingShortcutService> service,
                                              std::function<void(NodeFinishResult)> onFinish,
                                              QObject* parent = nullptr);
};

} // namespace OnboardingFlow
