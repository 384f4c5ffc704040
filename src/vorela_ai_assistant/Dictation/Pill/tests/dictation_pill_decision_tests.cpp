#include "Dictation/Pill/dictation_pill_decision.h"

#include "Screenshot/secure_input_hint.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using DictationFlow::allDictationPillModes;
using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationMicrophoneWarning;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationState;
using DictationFlow::DictationTooltip;
using DictationFlow::SecureInputCause;
using Visibility = DictationPillDecision::Visibility;
using Transition = DictationPillMicrophoneWarningState::Transition;

DictationState idleError(DictationError error)
{
    return DictationState::idle(DictationIdleContext::error(error));
}

struct DecisionCase
{
    const char* name;
    DictationState state;
    std::optional<DictationTooltip> tooltip;
    Visibility showAlways;
    Visibility otherModes;
};

TEST(DictationPillDecision, followsTheTableForEveryStateAndMode)
{
    const std::vector<DecisionCase> cases{
        {"clean", DictationState::idle(), std::nullopt, Visibility::show(), Visibility::hide()},
        {"micDisconnected", DictationState::idle(DictationIdleContext::micDisconnected()),
         DictationTooltip::microphoneDisconnected(), Visibility::showThenClearTooltip(3.0),
         Visibility::showThenHide(3.0)},
        {"clipboardFallback", DictationState::idle(DictationIdleContext::clipboardFallback()),
         DictationTooltip::clipboardFallback(), Visibility::showThenClearTooltip(5.0), Visibility::showThenHide(5.0)},
        {"secureInputBlocked", DictationState::idle(DictationIdleContext::secureInputBlocked()),
         DictationTooltip::secureInputBlocked(SecureInputCause::ambiguous), Visibility::showThenClearTooltip(3.0),
         Visibility::showThenHide(3.0)},
        {"copyOffer", DictationState::idle(DictationIdleContext::copyOffer()), DictationTooltip::copyOffer(),
         Visibility::showThenClearTooltip(5.0), Visibility::showThenHide(5.0)},
        {"noSpeech", DictationState::idle(DictationIdleContext::noSpeech()), DictationTooltip::noSpeech(),
         Visibility::showThenClearTooltip(5.0), Visibility::showThenHide(5.0)},
        {"permissionDenied", idleError(DictationError::permissionDenied), std::nullopt, Visibility::show(),
         Visibility::showThenHide(11.0)},
        {"noMicrophoneAvailable", idleError(DictationError::noMicrophoneAvailable), std::nullopt, Visibility::show(),
         Visibility::show()},
        {"offlineModelNotAvailable", idleError(DictationError::offlineModelNotAvailable),
         DictationTooltip::offlineModelNotAvailable(), Visibility::show(), Visibility::showThenHide(11.0)},
        {"speechRecognitionPermissionDenied", idleError(DictationError::speechRecognitionPermissionDenied),
         DictationTooltip::speechRecognitionPermissionDenied(), Visibility::show(), Visibility::showThenHide(11.0)},
        {"startFailed", idleError(DictationError::startFailed), DictationTooltip::error(DictationError::startFailed),
         Visibility::show(), Visibility::showThenHide(6.0)},
        {"transcriptionFailed", idleError(DictationError::transcriptionFailed),
         DictationTooltip::error(DictationError::transcriptionFailed), Visibility::show(),
         Visibility::showThenHide(6.0)},
        {"noMicSignal", idleError(DictationError::noMicSignal), DictationTooltip::error(DictationError::noMicSignal),
         Visibility::show(), Visibility::showThenHide(6.0)},
        {"networkUnavailable", idleError(DictationError::networkUnavailable),
         DictationTooltip::error(DictationError::networkUnavailable), Visibility::show(),
         Visibility::showThenHide(6.0)},
        {"microphoneInterrupted", idleError(DictationError::microphoneInterrupted),
         DictationTooltip::error(DictationError::microphoneInterrupted), Visibility::show(),
         Visibility::showThenHide(6.0)},
        {"notKept",
         DictationState::idle(DictationIdleContext::notKept({DictationFlow::DictationNotKept::What::recording, true})),
         DictationTooltip::notKept({DictationFlow::DictationNotKept::What::recording, true}), Visibility::show(),
         Visibility::showThenHide(6.0)},
        {"partialText", DictationState::idle(DictationIdleContext::partialText()), DictationTooltip::partialText(),
         Visibility::show(), Visibility::showThenHide(6.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DictationPillDecision::make(c.state, DictationPillMode::showAlways, std::nullopt),
                  (DictationPillDecision{c.tooltip, c.showAlways}));
        for (auto mode : {DictationPillMode::showDuringDictation, DictationPillMode::dontShow})
            EXPECT_EQ(DictationPillDecision::make(c.state, mode, std::nullopt),
                      (DictationPillDecision{c.tooltip, c.otherModes}));
    }
}

TEST(DictationPillDecision, activeStatesShowWithoutTooltipUnlessTheModeIsDontShow)
{
    for (const auto& state : {DictationState::recording(), DictationState::transcribing(), DictationState::inserting(),
                              DictationState::cancelled()}) {
        SCOPED_TRACE(state.description().toStdString());
        EXPECT_EQ(DictationPillDecision::make(state, DictationPillMode::showAlways, std::nullopt),
                  (DictationPillDecision{std::nullopt, Visibility::show()}));
        EXPECT_EQ(DictationPillDecision::make(state, DictationPillMode::showDuringDictation, std::nullopt),
                  (DictationPillDecision{std::nullopt, Visibility::show()}));
        EXPECT_EQ(DictationPillDecision::make(state, DictationPillMode::dontShow, std::nullopt),
                  (DictationPillDecision{std::nullopt, Visibility::hide()}));
    }
}

// Where a shown pill takes the keyboard from the field dictated into, it never shows, whatever
// the state, the mode and the idle's tooltip.
TEST(DictationPillDecision, aPillThatTakesTheKeyboardNeverShows)
{
    for (const auto& state :
         {DictationState::recording(), DictationState::transcribing(), DictationState::inserting(),
          DictationState::cancelled(), DictationState::idle(), DictationState::idle(DictationIdleContext::copyOffer()),
          idleError(DictationError::noMicrophoneAvailable)}) {
        SCOPED_TRACE(state.description().toStdString());
        for (auto mode : allDictationPillModes())
            EXPECT_EQ(DictationPillDecision::make(state, mode, std::nullopt, true),
                      (DictationPillDecision{std::nullopt, Visibility::hide()}));
    }
}

TEST(DictationPillDecision, secureInputTooltipCarriesTheKnownCause)
{
    const auto decision = DictationPillDecision::make(DictationState::idle(DictationIdleContext::secureInputBlocked()),
                                                      DictationPillMode::showAlways,
                                                      SecureInputCause::focusedFieldIsSecure);
    EXPECT_EQ(decision.tooltip, DictationTooltip::secureInputBlocked(SecureInputCause::focusedFieldIsSecure));
}

TEST(DictationPillDecision, visibilitiesDescribeThemselvesWithTheirDuration)
{
    EXPECT_EQ(describe(Visibility::showThenHide(3.0)), QStringLiteral("showThenHide(after: 3.0)"));
    EXPECT_EQ(describe(Visibility::showThenClearTooltip(5)), QStringLiteral("showThenClearTooltip(after: 5.0)"));
    EXPECT_EQ(describe(Visibility::hide()), QStringLiteral("hide"));
}

TEST(DictationPillDecision, tooltipsDescribeThemselvesByTheirCase)
{
    EXPECT_EQ(describe(std::optional(DictationTooltip::noSpeech())), QStringLiteral("noSpeech"));
    EXPECT_EQ(describe(std::optional(DictationTooltip::retryTranscription())), QStringLiteral("retryTranscription"));
    EXPECT_EQ(describe(std::optional(DictationTooltip::notKept({}))), QStringLiteral("notKept"));
    EXPECT_EQ(describe(std::optional(DictationTooltip::partialText())), QStringLiteral("partialText"));
    EXPECT_EQ(describe(std::optional<DictationTooltip>()), QStringLiteral("nil"));
}

TEST(BannerSlot, mutedMicrophoneGivesWayToAVisibleBluetoothTipAndNothingElseDoes)
{
    EXPECT_EQ(resolveBannerSlot(std::nullopt, true), std::nullopt);
    EXPECT_EQ(resolveBannerSlot(DictationMicrophoneWarning::mutedInputDevice, true), std::nullopt);
    EXPECT_EQ(resolveBannerSlot(DictationMicrophoneWarning::mutedInputDevice, false),
              DictationMicrophoneWarning::mutedInputDevice);
    for (auto warning :
         {DictationMicrophoneWarning::clamshellModeBuiltInMicrophone,
          DictationMicrophoneWarning::savedMicrophoneUnavailable,
          DictationMicrophoneWarning::microphonePermissionDenied, DictationMicrophoneWarning::noInputDeviceAvailable}) {
        EXPECT_EQ(resolveBannerSlot(warning, true), warning);
        EXPECT_EQ(resolveBannerSlot(warning, false), warning);
    }
}

TEST(BannerSlot, eachRuleDecidesOnlyItsOwnCase)
{
    const auto muted = DictationMicrophoneWarning::mutedInputDevice;
    EXPECT_FALSE(DictationActionRequiredWarningRule().resolveSlot(muted, true).has_value());
    EXPECT_FALSE(DictationTipOwnedSlotRule().resolveSlot(muted, false).has_value());
    EXPECT_EQ(DictationTipOwnedSlotRule().resolveSlot(muted, true),
              std::optional<std::optional<DictationMicrophoneWarning>>(std::optional<DictationMicrophoneWarning>()));
    EXPECT_EQ(DictationAdvisoryWarningRule().resolveSlot(muted, true), std::optional(muted));
}

TEST(MicrophoneWarningState, aNewWarningShowsOnceAndAgainOnlyAfterItStayedAwayHalfASecond)
{
    const auto muted = DictationMicrophoneWarning::mutedInputDevice;
    DictationPillMicrophoneWarningState state;
    EXPECT_EQ(state.apply(muted), Transition::show(muted));
    EXPECT_EQ(state.apply(muted), Transition::none());
    EXPECT_EQ(state.dismiss(false), Transition::hide());
    EXPECT_EQ(state.dismissedWarning, muted);
    EXPECT_EQ(state.apply(muted), Transition::none());

    EXPECT_EQ(state.apply(std::nullopt), Transition::none());
    EXPECT_EQ(state.dismissedWarningRecoveryElapsed, 0.0);
    for (int i = 0; i < 3; ++i)
        state.tick(0.1);
    EXPECT_EQ(state.apply(muted), Transition::none()) << "absent only 0.3 s";

    EXPECT_EQ(state.apply(std::nullopt), Transition::none());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(state.tick(0.1), Transition::none());
    EXPECT_FALSE(state.dismissedWarning);
    EXPECT_EQ(state.apply(muted), Transition::show(muted));
}

TEST(MicrophoneWarningState, replacingTheActiveWarningShowsTheNewOneUnlessItWasDismissed)
{
    const auto muted = DictationMicrophoneWarning::mutedInputDevice;
    const auto none = DictationMicrophoneWarning::noInputDeviceAvailable;
    DictationPillMicrophoneWarningState state;
    state.apply(muted);
    state.dismiss(true);
    EXPECT_TRUE(state.dismissedWarningExpiredWithTransientWindow);
    EXPECT_EQ(state.apply(none), Transition::show(none));
    EXPECT_FALSE(state.dismissedWarning);
    EXPECT_FALSE(state.dismissedWarningExpiredWithTransientWindow);

    // A card up for another warning while the dismissed one returns: the card goes.
    state.activeWarning = none;
    state.visibleWarning = none;
    state.dismissedWarning = muted;
    state.remainingDuration = 2.0;
    state.isCountdownPaused = true;
    EXPECT_EQ(state.apply(muted), Transition::hide());
    EXPECT_EQ(state.activeWarning, muted);
    EXPECT_FALSE(state.visibleWarning);
    EXPECT_FALSE(state.remainingDuration);
    EXPECT_FALSE(state.isCountdownPaused);
}

TEST(MicrophoneWarningState, ticksOfNothingAndDismissWithoutAWarningChangeNothing)
{
    DictationPillMicrophoneWarningState state;
    EXPECT_EQ(state.dismiss(false), Transition::none());
    EXPECT_EQ(state, DictationPillMicrophoneWarningState());
    state.apply(DictationMicrophoneWarning::mutedInputDevice);
    state.dismiss(false);
    state.apply(std::nullopt);
    const auto before = state;
    EXPECT_EQ(state.tick(0), Transition::none());
    EXPECT_EQ(state, before);
}

TEST(MicrophoneWarningEligibility, tooltipsStateAndModeDecideInThatOrder)
{
    const auto denied = idleError(DictationError::permissionDenied);
    const auto recording = DictationState::recording();
    EXPECT_FALSE(isMicrophoneWarningEligible(DictationState::idle(), DictationPillMode::showAlways,
                                             DictationTooltip::copyOffer()));
    EXPECT_TRUE(isMicrophoneWarningEligible(DictationState::idle(), DictationPillMode::showAlways,
                                            DictationTooltip::silence()));
    EXPECT_TRUE(isMicrophoneWarningEligible(recording, DictationPillMode::showAlways, DictationTooltip::noMicSignal()));
    EXPECT_FALSE(isMicrophoneWarningEligible(DictationState::cancelled(), DictationPillMode::showAlways, std::nullopt));
    EXPECT_TRUE(isMicrophoneWarningEligible(recording, DictationPillMode::showDuringDictation, std::nullopt));
    EXPECT_FALSE(isMicrophoneWarningEligible(DictationState::transcribing(), DictationPillMode::showDuringDictation,
                                             std::nullopt));
    EXPECT_TRUE(isMicrophoneWarningEligible(denied, DictationPillMode::showDuringDictation, std::nullopt));
    EXPECT_FALSE(isMicrophoneWarningEligible(recording, DictationPillMode::dontShow, std::nullopt));
    EXPECT_TRUE(isMicrophoneWarningEligible(denied, DictationPillMode::dontShow, std::nullopt));
}

TEST(DictationPillDecision, onlyAFailedStartOrTranscriptionOffersAProblemReport)
{
    const std::vector<std::pair<DictationState, bool>> cases{
        {idleError(DictationError::startFailed), true},
        {idleError(DictationError::transcriptionFailed), true},
        {idleError(DictationError::permissionDenied), false},
        {DictationState::idle(DictationIdleContext::noSpeech()), false},
        {DictationState::idle(), false},
        {DictationState::recording(), false},
        {DictationState::transcribing(), false},
    };
    for (const auto& [state, offers] : cases)
        EXPECT_EQ(DictationPillDecision::canReportProblem(state), offers) << state.description().toStdString();
}

TEST(DictationPillDecision, theHintsSecureInputCauseKeepsItsMeaning)
{
    using Hinted = screenshot::SecureInputCause;
    const std::vector<std::pair<Hinted, SecureInputCause>> cases{
        {Hinted::focusedFieldIsSecure, SecureInputCause::focusedFieldIsSecure},
        {Hinted::elsewhereOnSystem, SecureInputCause::elsewhereOnSystem},
        {Hinted::handsFreeUndeliverable, SecureInputCause::handsFreeUndeliverable},
        {Hinted::ambiguous, SecureInputCause::ambiguous},
    };
    for (const auto& [hinted, shown] : cases)
        EXPECT_EQ(DictationPillDecision::pillCause(hinted), shown) << static_cast<int>(hinted);
}

} // namespace
} // namespace vorela
