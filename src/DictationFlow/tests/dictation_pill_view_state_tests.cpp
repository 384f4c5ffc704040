#include "DictationFlow/dictation_pill_view_state.h"
#include "DictationFlow/tests/pill_click_callbacks.h"

#include "DictationFlow/dictation_flow_strings.h"
#include "DictationFlow/dictation_setting_value_types.h"
#include "DictationFlow/tests/main_thread_clock_test.h"

#include "Foundation/l10n.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>

#include <memory>
#include <vector>

namespace DictationFlow {
namespace {

using namespace std::chrono_literals;
using Callback = DictationPillViewModel::Callback;

class PillViewStateTest : public testing::MainThreadClockTest
{
protected:
    void SetUp() override
    {
        for (const Callback which : testing::pillClickCallbacks)
            model->setCallback(which, [this, which] { ran.push_back(which); });
        model->setCallback(Callback::onVisualStateChanged, [this] { looks.push_back(state.visualStateName()); });
        model->setOnDragBegan([this](QSizeF translation) { drags.push_back(translation); });
        state.setViewModel(model.get());
    }
    void TearDown() override
    {
        state.setViewModel(nullptr);
        MainThreadClockTest::TearDown();
    }
    // The callbacks run by `action`, forgetting earlier ones.
    std::vector<Callback> runBy(const std::function<void()>& action)
    {
        ran.clear();
        action();
        return ran;
    }

    std::unique_ptr<DictationPillViewModel> model = std::make_unique<DictationPillViewModel>(clock);
    DictationPillViewState state;
    std::vector<Callback> ran;
    std::vector<QString> looks;
    std::vector<QSizeF> drags;
};

TEST_F(PillViewStateTest, EachTooltipGetsItsViewTextsIdentifierAndAction)
{
    model->setDictationState(DictationState::idle());
    struct Row
    {
        DictationTooltip tooltip;
        const char* view;
        const char* textKey; // null: checked apart
        const char* identifier;
        TooltipSeverity severity;
        std::optional<Callback> action;
    };
    const Row rows[] = {
        {DictationTooltip::silence(),
         "popover",
         "dictation.pill.tooltip.silence",
         "dictation.pill.tooltip.silence",
         TooltipSeverity::info,
         {}},
        {DictationTooltip::noSpeech(), "noSpeech", "dictation.pill.tooltip.noSpeech", "dictation.pill.tooltip.noSpeech",
         TooltipSeverity::info, Callback::onTryAgain},
        {DictationTooltip::clipboardFallback(), "actionableError", "dictation.pill.tooltip.clipboard",
         "dictation.pill.tooltip.clipboard", TooltipSeverity::info, Callback::onRestoreClipboard},
        {DictationTooltip::microphoneDisconnected(),
         "popover",
         "dictation.pill.tooltip.micDisconnected",
         "dictation.pill.tooltip.micDisconnected",
         TooltipSeverity::info,
         {}},
        {DictationTooltip::noMicSignal(),
         "popover",
         "dictation.pill.tooltip.noMicSignal",
         "dictation.pill.tooltip.noMicSignal",
         TooltipSeverity::info,
         {}},
        {DictationTooltip::noMicrophoneAvailable(), "actionableError", "dictation.error.noMicrophone",
         "dictation.pill.tooltip.noMicrophone", TooltipSeverity::error, Callback::onOpenSoundSettings},
        {DictationTooltip::offlineModelNotAvailable(), "actionableError", "dictation.error.offlineModelNotAvailable",
         "dictation.pill.tooltip.offlineModel", TooltipSeverity::error, Callback::onOpenSpeechModelSettings},
        {DictationTooltip::speechRecognitionPermissionDenied(), "actionableError", nullptr,
         "dictation.pill.tooltip.speechRecognitionPermission", TooltipSeverity::error,
         Callback::onOpenSpeechRecognitionSettings},
        {DictationTooltip::retryTranscription(), "actionableError", "dictation.pill.tooltip.retryTranscription.title",
         "dictation.pill.tooltip.retryTranscription", TooltipSeverity::info, Callback::onRetryTranscription},
        {DictationTooltip::copyOffer(), "copyOffer", "dictation.pill.dictationFinished", "", TooltipSeverity::info,
         Callback::onCopyText},
        {DictationTooltip::notKept({DictationNotKept::What::partOfRecording, true}),
         "error",
         "dictation.pill.tooltip.notKept.partOfRecording.diskFull",
         "dictation.pill.tooltip.notKept",
         TooltipSeverity::error,
         {}},
        {DictationTooltip::partialText(),
         "popover",
         "dictation.pill.tooltip.partialText",
         "dictation.pill.tooltip.partialText",
         TooltipSeverity::info,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        model->presentTooltip(row.tooltip);
        EXPECT_EQ(state.tooltipView(), QLatin1String(row.view));
        if (row.textKey) {
            EXPECT_EQ(state.tooltipText(), dictationString(QLatin1String(row.textKey)));
        }
        EXPECT_EQ(state.tooltipIdentifier(), QLatin1String(row.identifier));
        EXPECT_EQ(pillTooltipContent(*model).severity, row.severity);
        const auto actions = runBy([&] { state.tooltipAction(); });
        EXPECT_EQ(actions, row.action ? std::vector<Callback>{*row.action} : std::vector<Callback>{});
        model->presentTooltip(std::nullopt);
    }
    // The permission tooltip has texts of its own where the table has none.
    model->presentTooltip(DictationTooltip::speechRecognitionPermissionDenied());
    EXPECT_FALSE(state.tooltipText().startsWith(QLatin1String("dictation.")));
    EXPECT_FALSE(state.tooltipButtonTitle().startsWith(QLatin1String("dictation.")));
    model->presentTooltip(std::nullopt);
    EXPECT_EQ(state.tooltipView(), QString());
}

TEST_F(PillViewStateTest, TheCompiledInTableHasATextForEveryTooltipSoNoneShowsAKey)
{
    // Only the program's own table, nothing another test registered.
    fdn::l10n::resetForTesting();
    detail::loadStringTableOrStop(QStringLiteral(":/DictationFlow_DictationFlow/en.json"));
    model->setDictationState(DictationState::idle());
    model->setCanReportProblem(true);
    std::vector<DictationTooltip> tooltips = {
        DictationTooltip::silence(),
        DictationTooltip::noSpeech(),
        DictationTooltip::clipboardFallback(),
        DictationTooltip::microphoneDisconnected(),
        DictationTooltip::noMicSignal(),
        DictationTooltip::noMicrophoneAvailable(),
        DictationTooltip::offlineModelNotAvailable(),
        DictationTooltip::speechRecognitionPermissionDenied(),
        DictationTooltip::retryTranscription(),
        DictationTooltip::partialText(),
    };
    for (const DictationError error :
         {DictationError::permissionDenied, DictationError::noMicrophoneAvailable, DictationError::startFailed,
          DictationError::transcriptionFailed, DictationError::offlineModelNotAvailable,
          DictationError::speechRecognitionPermissionDenied, DictationError::noMicSignal,
          DictationError::networkUnavailable, DictationError::microphoneInterrupted})
        tooltips.push_back(DictationTooltip::error(error));
    for (const SecureInputCause cause : {SecureInputCause::focusedFieldIsSecure, SecureInputCause::elsewhereOnSystem,
                                         SecureInputCause::handsFreeUndeliverable, SecureInputCause::ambiguous})
        tooltips.push_back(DictationTooltip::secureInputBlocked(cause));
    for (const auto what :
         {DictationNotKept::What::history, DictationNotKept::What::recording, DictationNotKept::What::partOfRecording})
        for (const bool diskFull : {false, true})
            tooltips.push_back(DictationTooltip::notKept({what, diskFull}));
    const auto isKey = [](const QString& text) { return text.startsWith(QLatin1String("dictation.")); };
    for (const DictationTooltip& tooltip : tooltips) {
        model->presentTooltip(tooltip);
        SCOPED_TRACE(state.tooltipText().toStdString());
        EXPECT_FALSE(state.tooltipText().isEmpty());
        EXPECT_FALSE(isKey(state.tooltipText()));
        EXPECT_FALSE(isKey(state.tooltipButtonTitle()));
    }
}

TEST_F(PillViewStateTest, TheInstructionShowsTheOwnersKeys)
{
    model->setInstructionShortcutKeys({QStringLiteral("Ctrl"), QStringLiteral("Ctrl")});
    model->setHovering(true);
    model->presentTooltip(DictationTooltip::instruction());
    EXPECT_EQ(state.tooltipView(), QStringLiteral("instruction"));
    EXPECT_EQ(state.visualStateName(), QStringLiteral("hoveredTooltip"));
    EXPECT_TRUE(runBy([&] { state.tooltipAction(); }).empty());
}

TEST_F(PillViewStateTest, OnlyErrorSeverityOffersTheReportLinkAndOnlyWhenAllowed)
{
    struct Row
    {
        DictationError error;
        bool canReport;
        bool offersLink;
        TooltipSeverity severity;
    };
    const Row rows[] = {
        {DictationError::noMicSignal, true, false, TooltipSeverity::info},
        {DictationError::startFailed, true, true, TooltipSeverity::error},
        {DictationError::startFailed, false, false, TooltipSeverity::error},
        {DictationError::networkUnavailable, true, true, TooltipSeverity::error},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(rawValue(row.error).toStdString() + (row.canReport ? " may report" : ""));
        model->setCanReportProblem(row.canReport);
        model->presentTooltip(DictationTooltip::error(row.error));
        EXPECT_EQ(state.tooltipView(), QStringLiteral("error"));
        EXPECT_EQ(state.tooltipText(), message(row.error));
        EXPECT_EQ(state.tooltipSeverity(), row.severity == TooltipSeverity::error ? "error" : "info");
        EXPECT_EQ(state.tooltipHasButton(), row.offersLink);
        EXPECT_EQ(runBy([&] { state.tooltipAction(); }),
                  row.offersLink ? std::vector<Callback>{Callback::onReportProblem} : std::vector<Callback>{});
        model->presentTooltip(std::nullopt);
    }
}

TEST_F(PillViewStateTest, EverySecureInputCauseSharesOneIdentifierWithItsOwnText)
{
    const SecureInputCause causes[] = {SecureInputCause::focusedFieldIsSecure, SecureInputCause::elsewhereOnSystem,
                                       SecureInputCause::handsFreeUndeliverable, SecureInputCause::ambiguous};
    QStringList texts;
    for (const SecureInputCause cause : causes) {
        model->presentTooltip(DictationTooltip::secureInputBlocked(cause));
        EXPECT_EQ(state.tooltipIdentifier(), QStringLiteral("dictation.pill.tooltip.secureInputBlocked"));
        EXPECT_EQ(state.tooltipText(), secureInputMessage(cause));
        EXPECT_FALSE(texts.contains(state.tooltipText()));
        texts << state.tooltipText();
    }
}

TEST_F(PillViewStateTest, CancelledShowsTheUndoWhateverTheTooltipAndEducationShowsNone)
{
    model->presentTooltip(DictationTooltip::silence());
    model->setDictationState(DictationState::cancelled());
    EXPECT_EQ(state.tooltipView(), QStringLiteral("cancelled"));
    EXPECT_EQ(runBy([&] { state.tooltipAction(); }), std::vector<Callback>{Callback::onUndo});
    EXPECT_EQ(QSizeF(state.bodyWidth(), state.bodyHeight()), QSizeF(52, 10));
    EXPECT_EQ(runBy([&] { state.micTap(); }), std::vector<Callback>{Callback::onMicTap}) << "the capsule still clicks";

    model->setDictationState(DictationState::idle());
    model->setEducationMode(true);
    EXPECT_EQ(state.tooltipView(), QString());
    EXPECT_EQ(state.content(), QStringLiteral("wave"));
    EXPECT_EQ(QSizeF(state.bodyWidth(), state.bodyHeight()), QSizeF(88, 28));
    EXPECT_EQ(state.contentOpacity(), 1);
    EXPECT_EQ(state.waveLevel(), 0);
    EXPECT_FALSE(state.waveConnecting());

    // Once dictation starts the normal layout applies.
    model->setActivationMode(DictationActivationMode::hold);
    model->setDictationState(DictationState::recording());
    EXPECT_EQ(state.content(), QStringLiteral("hold"));
    EXPECT_EQ(QSizeF(state.bodyWidth(), state.bodyHeight()), QSizeF(70, 28));
    EXPECT_EQ(state.tooltipView(), QStringLiteral("popover"));
}

TEST_F(PillViewStateTest, EachLookHasItsSizeContentClicksAndName)
{
    struct Row
    {
        const char* look;
        std::function<void(DictationPillViewModel&)> enter;
        QSizeF size;
        const char* content;
        bool takesClicks;
        const char* word;
    };
    const Row rows[] =
        {
            {"inactive", [](auto&) {}, {52, 10}, "", true, "idle"},
            {"hoveredLogo", [](auto& m) { m.setHovering(true); }, {70, 28}, "mic", true, "idle"},
            {"hoveredTooltip",
             [](auto& m) { m.presentTooltip(DictationTooltip::instruction()); },
             {70, 28},
             "mic",
             true,
             "idle"},
            {"talking",
             [](auto& m) {
        m.setActivationMode(DictationActivationMode::hold);
        m.setDictationState(DictationState::recording());
             },
             {70, 28},
             "hold",
             false,
             "recording"},
            {"talking",
             [](auto& m) { m.setDictationState(DictationState::recording()); },
             {110, 28},
             "handsFree",
             false,
             "recording"},
            {"processing",
             [](auto& m) { m.setDictationState(DictationState::transcribing()); },
             {88, 28},
             "processing",
             false,
             "processing"},
            {"processing",
             [](auto& m) { m.setDictationState(DictationState::inserting()); },
             {88, 28},
             "processing",
             false,
             "processing"},
            {"cancelled",
             [](auto& m) { m.setDictationState(DictationState::cancelled()); },
             {52, 10},
             "",
             true,
             "cancelled"},
            {"dragging",
             [](auto& m) {
        m.dragChanged({1, 1});
             },
             {70, 28},
             "drag",
             false,
             "dragging"},
              };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.look) + " " + row.content);
        auto fresh = std::make_unique<DictationPillViewModel>(clock);
        for (const Callback which : testing::pillClickCallbacks)
            fresh->setCallback(which, [this, which] { ran.push_back(which); });
        DictationPillViewState look;
        look.setViewModel(fresh.get());
        row.enter(*fresh);
        EXPECT_EQ(look.visualStateName(), QLatin1String(row.look));
        EXPECT_EQ(QSizeF(look.bodyWidth(), look.bodyHeight()), row.size);
        EXPECT_DOUBLE_EQ(look.cornerRadius(), row.size.height() / 2);
        EXPECT_EQ(look.content(), QLatin1String(row.content));
        EXPECT_EQ(look.takesClicks(), row.takesClicks);
        EXPECT_EQ(look.stateWord(), QLatin1String(row.word));
        EXPECT_EQ(runBy([&] { look.micTap(); }),
                  row.takesClicks ? std::vector<Callback>{Callback::onMicTap} : std::vector<Callback>{});
        const bool handsFree = QLatin1String(row.content) == QLatin1String("handsFree");
        const std::vector<Callback> buttons = runBy([&] {
            look.cancel();
            look.accept();
        });
        const std::vector<Callback> bothButtons{Callback::onCancel, Callback::onStop};
        EXPECT_EQ(buttons, handsFree ? bothButtons : std::vector<Callback>{});
        look.setViewModel(nullptr);
    }
}

TEST_F(PillViewStateTest, TheMeterFollowsTheLevelOnlyWhileCaptureIsLive)
{
    model->setDictationState(DictationState::recording());
    QSignalSpy looks(&state, &DictationPillViewState::lookChanged);
    QSignalSpy levels(&state, &DictationPillViewState::levelChanged);
    QSignalSpy tooltips(&state, &DictationPillViewState::tooltipChanged);
    model->setAudioLevel(std::numeric_limits<float>::quiet_NaN());
    model->setAudioLevel(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(levels.count(), 2) << "a NaN level always notifies";
    EXPECT_EQ(looks.count(), 0) << "levels leave the look alone";
    EXPECT_EQ(tooltips.count(), 0);
    model->setAudioLevel(0.03f);
    EXPECT_FLOAT_EQ(float(state.waveLevel()), 0.03f);
    EXPECT_FALSE(state.waveConnecting());
    model->setCaptureLive(false);
    EXPECT_TRUE(state.waveConnecting());
    model->setDictationState(DictationState::transcribing());
    EXPECT_FALSE(state.waveConnecting()) << "processing shows flat bars";
    EXPECT_EQ(state.waveLevel(), 0);
}

TEST_F(PillViewStateTest, TheContentFadesInOnlyAfterTheCapsuleHasGrown)
{
    model->setHovering(true);
    EXPECT_FALSE(state.isExpanded());
    EXPECT_EQ(state.contentOpacity(), 0);
    advance(119ms);
    EXPECT_FALSE(state.isExpanded());
    advance(1ms);
    EXPECT_TRUE(state.isExpanded());
    EXPECT_TRUE(state.animatesExpansion());
    EXPECT_EQ(state.contentOpacity(), 1);

    // Between two grown looks the content stays.
    model->setDictationState(DictationState::recording());
    EXPECT_TRUE(state.isExpanded());
    model->setDictationState(DictationState::transcribing());
    EXPECT_TRUE(state.isExpanded());

    // Back to collapsed: gone at once, without animation.
    model->setHovering(false);
    model->setDictationState(DictationState::idle());
    EXPECT_FALSE(state.isExpanded());
    EXPECT_FALSE(state.animatesExpansion());
    EXPECT_EQ(looks, (std::vector<QString>{"hoveredLogo", "talking", "processing", "inactive"}));
}

TEST_F(PillViewStateTest, AQuickReturnToCollapsedNeverRevealsTheContent)
{
    model->setHovering(true);
    advance(60ms);
    model->setHovering(false);
    advance(60ms);
    model->setHovering(true);
    advance(100ms);
    EXPECT_FALSE(state.isExpanded()) << "the second reveal waits its own 0.12 s";
    advance(20ms);
    EXPECT_TRUE(state.isExpanded());

    model->setHovering(false);
    model->setHovering(true);
    state.setViewModel(nullptr);
    advance(200ms);
    EXPECT_FALSE(state.isExpanded()) << "a released view model cancels the pending reveal";
}

TEST_F(PillViewStateTest, ADragMovesThePillOnlyWhenIdleOutsideEducation)
{
    model->setDictationState(DictationState::recording());
    state.dragChanged(12, -30);
    model->setDictationState(DictationState::cancelled());
    state.dragChanged(12, -30);
    model->setDictationState(DictationState::idle());
    model->setEducationMode(true);
    state.dragChanged(12, -30);
    EXPECT_TRUE(drags.empty());

    model->setEducationMode(false);
    state.dragChanged(12, -30);
    EXPECT_EQ(drags, std::vector<QSizeF>{QSizeF(12, -30)});
    EXPECT_EQ(state.visualStateName(), QStringLiteral("dragging"));
    EXPECT_EQ(state.contentOpacity(), 1) << "the drag icon shows at once";
}

TEST(MicrophoneWarningCardTest, EachWarningHasItsBadgeTextsAndAction)
{
    struct Row
    {
        DictationMicrophoneWarning warning;
        const char* name;
        const char* badgeKey;
        const char* icon;
        const char* style;
        const char* titleKey;
        const char* actionID;
        const char* actionKey;
    };
    const Row rows[] = {
        {DictationMicrophoneWarning::clamshellModeBuiltInMicrophone, "clamshellModeBuiltInMicrophone",
         "dictation.pill.microphoneWarning.headsUpLabel", "exclamationmark.bubble", "neutral",
         "dictation.pill.microphoneWarning.clamshell.title", "select_microphone",
         "dictation.pill.microphoneWarning.selectAction"},
        {DictationMicrophoneWarning::mutedInputDevice, "mutedInputDevice",
         "dictation.pill.microphoneWarning.headsUpLabel", "exclamationmark.bubble", "neutral",
         "dictation.pill.microphoneWarning.muted.title", "select_microphone",
         "dictation.pill.microphoneWarning.selectAction"},
        {DictationMicrophoneWarning::savedMicrophoneUnavailable, "savedMicrophoneUnavailable",
         "dictation.pill.microphoneWarning.headsUpLabel", "exclamationmark.bubble", "neutral",
         "dictation.pill.microphoneWarning.savedUnavailable.title", "select_microphone",
         "dictation.pill.microphoneWarning.selectAction"},
        {DictationMicrophoneWarning::microphonePermissionDenied, "microphonePermissionDenied",
         "dictation.pill.microphoneWarning.actionRequiredLabel", "exclamationmark.triangle.fill", "error",
         "dictation.pill.microphoneWarning.permissionDenied.title", "grant_permission",
         "dictation.pill.microphoneWarning.permissionDenied.grantAction"},
        {DictationMicrophoneWarning::noInputDeviceAvailable, "noInputDeviceAvailable",
         "dictation.pill.microphoneWarning.headsUpLabel", "exclamationmark.bubble", "neutral",
         "dictation.pill.microphoneWarning.noInputDevice.title", "open_sound_input_settings",
         "dictation.pill.microphoneWarning.openSoundInputAction"},
    };
    DictationFlowTexts texts;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QVariantMap card = texts.microphoneWarningCard(QLatin1String(row.name));
        EXPECT_EQ(card, microphoneWarningCardContent(row.warning));
        const QVariantMap badge = card.value(QStringLiteral("badge")).toMap();
        EXPECT_EQ(badge.value(QStringLiteral("text")).toString(), dictationString(QLatin1String(row.badgeKey)));
        EXPECT_EQ(badge.value(QStringLiteral("icon")).toMap().value(QStringLiteral("system")).toString(),
                  QLatin1String(row.icon));
        EXPECT_EQ(badge.value(QStringLiteral("style")).toString(), QLatin1String(row.style));
        EXPECT_EQ(card.value(QStringLiteral("title")).toString(), dictationString(QLatin1String(row.titleKey)));
        EXPECT_FALSE(card.value(QStringLiteral("body")).toString().isEmpty());
        const QVariantMap action = card.value(QStringLiteral("primaryAction")).toMap();
        EXPECT_EQ(action.value(QStringLiteral("id")).toString(), QLatin1String(row.actionID));
        EXPECT_EQ(action.value(QStringLiteral("label")).toString(), dictationString(QLatin1String(row.actionKey)));
        EXPECT_TRUE(card.value(QStringLiteral("isDismissible")).toBool());
        EXPECT_FALSE(card.contains(QStringLiteral("autoDismissAfter")));
    }
    EXPECT_TRUE(texts.microphoneWarningCard(QStringLiteral("MutedInputDevice")).isEmpty());
}

} // namespace
} // namespace DictationFlow
