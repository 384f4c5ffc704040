#pragma once
// The observable state behind the floating pill: its owner's inputs (forwarded by the panel), the
// look they make, the life of the current tooltip, the instruction shown after the pointer rests
// on an idle pill, and whether a drag may begin. Every property notifies only on a real change
// (a NaN level always counts as one); setting a callback always notifies. Main thread; both timers
// run on an fdn clock and do nothing once the view model is gone.

#include "DictationFlow/dictation_state_types.h"
#include "DictationFlow/pill_layout.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QObject>
#include <QSizeF>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace DictationFlow {

class DictationPillViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float audioLevel READ audioLevel WRITE setAudioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(bool isCaptureLive READ isCaptureLive WRITE setCaptureLive NOTIFY isCaptureLiveChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted WRITE setAccessibilityGranted NOTIFY
                   accessibilityGrantedChanged)
    Q_PROPERTY(
        QString instructionPrefix READ instructionPrefix WRITE setInstructionPrefix NOTIFY instructionPrefixChanged)
    Q_PROPERTY(QStringList instructionShortcutKeys READ instructionShortcutKeys WRITE setInstructionShortcutKeys NOTIFY
                   instructionShortcutKeysChanged)
    Q_PROPERTY(
        QString instructionSuffix READ instructionSuffix WRITE setInstructionSuffix NOTIFY instructionSuffixChanged)
    Q_PROPERTY(bool isHovering READ isHovering WRITE setHovering NOTIFY isHoveringChanged)
    Q_PROPERTY(bool canReportProblem READ canReportProblem WRITE setCanReportProblem NOTIFY canReportProblemChanged)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY isDraggingChanged)
    Q_PROPERTY(bool educationMode READ educationMode WRITE setEducationMode NOTIFY educationModeChanged)

public:
    static constexpr std::chrono::seconds errorDismissDelay{5};
    static constexpr std::chrono::seconds actionableDismissDelay{10};
    static constexpr std::chrono::milliseconds instructionDelay{500};

    // The controls the pill view runs when the user clicks them, and the two the view model and
    // the view run themselves.
    enum class Callback {
        onStop,
        onCancel,
        onMicTap,
        onUndo,
        onCopyText,
        onRestoreClipboard,
        onOpenSoundSettings,
        onOpenSpeechModelSettings,
        onOpenSpeechRecognitionSettings,
        onRetryTranscription,
        onTryAgain,
        onReportProblem,
        onCurrentTooltipChanged,
        onVisualStateChanged,
        onDragEnded
    };
    static constexpr std::size_t callbackCount = 15;

    explicit DictationPillViewModel(QObject* parent = nullptr) : DictationPillViewModel(fdn::defaultClock(), parent) {}
    explicit DictationPillViewModel(fdn::Clock& clock, QObject* parent = nullptr);
    // What its timers and its view's run on.
    fdn::Clock& clock() const { return m_clock; }
    ~DictationPillViewModel() override;

    const DictationState& dictationState() const { return m_dictationState; }
    // A change to a state other than idle drops a pending instruction; a shown tooltip stays.
    void setDictationState(const DictationState& state);
    DictationActivationMode activationMode() const { return m_activationMode; }
    void setActivationMode(DictationActivationMode mode);
    float audioLevel() const { return m_audioLevel; }
    void setAudioLevel(float level);
    bool isCaptureLive() const { return m_isCaptureLive; }
    void setCaptureLive(bool live);
    bool accessibilityGranted() const { return m_accessibilityGranted; }
    // Every false (even an unchanged one) drops a pending instruction and a shown one.
    void setAccessibilityGranted(bool granted);
    QString instructionPrefix() const { return m_instructionPrefix; }
    void setInstructionPrefix(const QString& text);
    QStringList instructionShortcutKeys() const { return m_instructionShortcutKeys; }
    void setInstructionShortcutKeys(const QStringList& keys);
    QString instructionSuffix() const { return m_instructionSuffix; }
    void setInstructionSuffix(const QString& text);
    bool isHovering() const { return m_isHovering; }
    void setHovering(bool hovering);
    const std::optional<DictationTooltip>& currentTooltip() const { return m_currentTooltip; }
    // Every assignment stops the auto-dismiss timer; a different value notifies and then runs
    // onCurrentTooltipChanged. Owners show tooltips with presentTooltip; the panel clears the
    // instruction through here when hovering ends.
    void setCurrentTooltip(const std::optional<DictationTooltip>& tooltip);
    bool canReportProblem() const { return m_canReportProblem; }
    void setCanReportProblem(bool can);
    bool isDragging() const { return m_isDragging; }
    bool educationMode() const { return m_educationMode; }
    void setEducationMode(bool on);

    void setCallback(Callback which, std::function<void()> callback);
    // Runs the callback when it is set.
    void run(Callback which) const;
    // Run when a drag begins, with the gesture's translation (y down).
    void setOnDragBegan(std::function<void(QSizeF)> callback);

    PillVisualState visualState() const;
    bool isHandsFree() const { return m_activationMode == DictationActivationMode::handsFree; }
    bool canDrag() const { return m_dictationState.isIdle() && !m_educationMode; }
    bool showsReportProblem(DictationError error) const
    {
        return m_canReportProblem && severity(error) == TooltipSeverity::error;
    }
    // The pill body's size for the current look and mode.
    QSizeF bodySize() const { return PillLayout::size(visualState(), isHandsFree()); }

    // Shows or clears a tooltip; an equal one changes nothing (a running timer keeps running).
    // `error` goes away after 5 s, the four actionable ones after 10 s, the rest stay.
    void presentTooltip(const std::optional<DictationTooltip>& tooltip);
    // The pointer entered an idle pill: the instruction follows after half a second of hovering.
    void hoverBegan();
    void cancelInstructionTask();
    // The panel tears down.
    void cancelPendingTasks();
    // Every movement of the view's drag gesture; only the first of a drag has an effect.
    void dragChanged(QSizeF translation);
    void endDrag();

Q_SIGNALS:
    void dictationStateChanged();
    void activationModeChanged();
    void audioLevelChanged();
    void isCaptureLiveChanged();
    void accessibilityGrantedChanged();
    void instructionPrefixChanged();
    void instructionShortcutKeysChanged();
    void instructionSuffixChanged();
    void isHoveringChanged();
    void currentTooltipChanged();
    void canReportProblemChanged();
    void isDraggingChanged();
    void educationModeChanged();
    void callbackChanged(::DictationFlow::DictationPillViewModel::Callback which);
    void onDragBeganChanged();
    // The derived look changed (with the inputs that make it).
    void visualStateChanged();

private:
    void setDragging(bool dragging);
    // Emits visualStateChanged when the look differs from `before`.
    void notifyLook(PillVisualState before);

    fdn::Clock& m_clock;
    DictationState m_dictationState = DictationState::idle();
    DictationActivationMode m_activationMode = DictationActivationMode::handsFree;
    float m_audioLevel = 0;
    bool m_isCaptureLive = true;
    bool m_accessibilityGranted = true;
    QString m_instructionPrefix;
    QStringList m_instructionShortcutKeys{QStringLiteral("fn")};
    QString m_instructionSuffix;
    bool m_isHovering = false;
    std::optional<DictationTooltip> m_currentTooltip;
    bool m_canReportProblem = false;
    bool m_isDragging = false;
    bool m_educationMode = false;
    std::array<std::function<void()>, callbackCount> m_callbacks;
    std::function<void(QSizeF)> m_onDragBegan;

    fdn::TaskHandle<void> m_tooltipTask;
    fdn::TaskHandle<void> m_errorDismissTask;
};

} // namespace DictationFlow
