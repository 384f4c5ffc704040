#pragma once
// The pill's small decisions, plain values without side effects: how a dictation state shows in
// the pill (tooltip and visibility), who takes the pill's one banner slot, and the bookkeeping of
// the microphone warning beside it. Main thread (no shared state).

#include "DictationFlow/dictation_setting_value_types.h"
#include "DictationFlow/dictation_state_types.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vorela {

namespace screenshot {
enum class SecureInputCause;
}

struct DictationPillDecision
{
    class Visibility
    {
    public:
        enum class Case { showThenHide, showThenClearTooltip, hide, show };

        static Visibility showThenHide(double after) { return Visibility(Case::showThenHide, after); }
        static Visibility showThenClearTooltip(double after) { return Visibility(Case::showThenClearTooltip, after); }
        static Visibility hide() { return Visibility(Case::hide, 0); }
        static Visibility show() { return Visibility(Case::show, 0); }

        Case kind() const { return m_case; }
        // Seconds; 0 for hide and show.
        double after() const { return m_after; }

        friend bool operator==(const Visibility&, const Visibility&) = default;

    private:
        Visibility(Case c, double after) : m_case(c), m_after(after) {}
        Case m_case;
        double m_after;
    };

    std::optional<DictationFlow::DictationTooltip> tooltip;
    Visibility visibility = Visibility::hide();

    // `pillMode` is the effective mode; `secureInputCause` the orchestrator's last one. With
    // `takesTheKeyboard` (a pill that maps takes the keyboard from the field dictated into, and
    // a transcript written there while it shows goes nowhere) it never shows.
    static DictationPillDecision make(const DictationFlow::DictationState& state,
                                      DictationFlow::DictationPillMode pillMode,
                                      std::optional<DictationFlow::SecureInputCause> secureInputCause,
                                      bool takesTheKeyboard = false);
    // The secure-input hint's cause as the pill's tooltip names it.
    static DictationFlow::SecureInputCause pillCause(screenshot::SecureInputCause hinted);
    // After a start or a transcription that failed, the pill offers to report the problem.
    static bool canReportProblem(const DictationFlow::DictationState& state);

    friend bool operator==(const DictationPillDecision&, const DictationPillDecision&) = default;
};

// "showThenHide(after: 3.0)" and so on.
QString describe(const DictationPillDecision::Visibility& visibility);
// The tooltip's case name ("noSpeech"), "nil" for none.
QString describe(const std::optional<DictationFlow::DictationTooltip>& tooltip);

// One rule for the banner slot: no opinion (none), or the decision: the warning that takes the
// slot, or none when the slot stays with the Bluetooth tip.
class DictationBannerSlotRule
{
public:
    virtual ~DictationBannerSlotRule() = default;
    virtual std::optional<std::optional<DictationFlow::DictationMicrophoneWarning>> resolveSlot(
        DictationFlow::DictationMicrophoneWarning warning, bool isBluetoothTipVisible) const = 0;
};

class DictationActionRequiredWarningRule final : public DictationBannerSlotRule
{
public:
    std::optional<std::optional<DictationFlow::DictationMicrophoneWarning>> resolveSlot(
        DictationFlow::DictationMicrophoneWarning warning, bool isBluetoothTipVisible) const override;
};

class DictationTipOwnedSlotRule final : public DictationBannerSlotRule
{
public:
    std::optional<std::optional<DictationFlow::DictationMicrophoneWarning>> resolveSlot(
        DictationFlow::DictationMicrophoneWarning warning, bool isBluetoothTipVisible) const override;
};

class DictationAdvisoryWarningRule final : public DictationBannerSlotRule
{
public:
    std::optional<std::optional<DictationFlow::DictationMicrophoneWarning>> resolveSlot(
        DictationFlow::DictationMicrophoneWarning warning, bool isBluetoothTipVisible) const override;
};

// The warning that may take the slot: a muted microphone gives way to a visible Bluetooth tip,
// every other warning shows regardless of it.
std::optional<DictationFlow::DictationMicrophoneWarning> resolveBannerSlot(
    std::optional<DictationFlow::DictationMicrophoneWarning> warning, bool isBluetoothTipVisible);

struct DictationPillMicrophoneWarningState
{
    class Transition
    {
    public:
        enum class Case { none, hide, show };
        static Transition none() { return Transition(Case::none, std::nullopt); }
        static Transition hide() { return Transition(Case::hide, std::nullopt); }
        static Transition show(DictationFlow::DictationMicrophoneWarning warning)
        {
            return Transition(Case::show, warning);
        }
        Case kind() const { return m_case; }
        // Set for show only.
        const std::optional<DictationFlow::DictationMicrophoneWarning>& warning() const { return m_warning; }
        friend bool operator==(const Transition&, const Transition&) = default;

    private:
        Transition(Case c, std::optional<DictationFlow::DictationMicrophoneWarning> w) : m_case(c), m_warning(w) {}
        Case m_case;
        std::optional<DictationFlow::DictationMicrophoneWarning> m_warning;
    };

    // A dismissed warning is forgotten once it stayed absent this long (seconds).
    static constexpr double dismissedRecoveryWindow = 0.5;

    std::optional<DictationFlow::DictationMicrophoneWarning> activeWarning;
    std::optional<DictationFlow::DictationMicrophoneWarning> dismissedWarning;
    std::optional<DictationFlow::DictationMicrophoneWarning> visibleWarning;
    std::optional<double> remainingDuration;
    bool isCountdownPaused = false;
    std::optional<double> dismissedWarningRecoveryElapsed;
    bool dismissedWarningExpiredWithTransientWindow = false;

    // `candidate` is the slot resolution's result.
    Transition apply(std::optional<DictationFlow::DictationMicrophoneWarning> candidate);
    Transition tick(double elapsed);
    Transition dismiss(bool expiredWithTransientWindow);

    friend bool operator==(const DictationPillMicrophoneWarningState&,
                           const DictationPillMicrophoneWarningState&) = default;
};

// Whether a warning card may be shown now beside the pill.
bool isMicrophoneWarningEligible(const DictationFlow::DictationState& state, DictationFlow::DictationPillMode pillMode,
                                 const std::optional<DictationFlow::DictationTooltip>& tooltip);

} // namespace vorela
