#include "DictationFlow/dictation_pill_view_model.h"

#include "DictationFlow/tests/main_thread_clock_test.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace DictationFlow {
namespace {

using namespace std::chrono_literals;
using Callback = DictationPillViewModel::Callback;

class PillViewModelTest : public testing::MainThreadClockTest
{
protected:
    void SetUp() override
    {
        model->setCallback(Callback::onCurrentTooltipChanged, [this] { ++tooltipChanges; });
    }
    void TearDown() override
    {
        model.reset();
        MainThreadClockTest::TearDown();
    }

    std::unique_ptr<DictationPillViewModel> model = std::make_unique<DictationPillViewModel>(clock);
    int tooltipChanges = 0;
};

TEST(PillLayoutTest, LooksSizesAndNames)
{
    struct Row
    {
        PillVisualState state;
        QSizeF hold;
        QSizeF handsFree;
        const char* name;
        bool expanded;
    };
    const Row rows[] = {
        {PillVisualState::inactive, {52, 10}, {52, 10}, "idle", false},
        {PillVisualState::hoveredLogo, {70, 28}, {70, 28}, "idle", true},
        {PillVisualState::hoveredTooltip, {70, 28}, {70, 28}, "idle", true},
        {PillVisualState::talking, {70, 28}, {110, 28}, "recording", true},
        {PillVisualState::processing, {88, 28}, {88, 28}, "processing", true},
        {PillVisualState::cancelled, {52, 10}, {52, 10}, "cancelled", false},
        {PillVisualState::dragging, {70, 28}, {70, 28}, "dragging", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PillLayout::size(row.state, false), row.hold);
        EXPECT_EQ(PillLayout::size(row.state, true), row.handsFree);
        EXPECT_EQ(identifierName(row.state), QLatin1String(row.name));
        EXPECT_EQ(isExpanded(row.state), row.expanded);
        // Every body is a capsule.
        EXPECT_DOUBLE_EQ(PillLayout::cornerRadius(row.hold), row.hold.height() / 2);
    }
    EXPECT_DOUBLE_EQ(PillLayout::cornerRadius({400, 300}), 99);
    EXPECT_EQ(PillLayout::panelSize, QSizeF(400, 94));
}

TEST_F(PillViewModelTest, StartsIdleCleanAndHandsFree)
{
    EXPECT_EQ(model->dictationState(), DictationState::idle(DictationIdleContext::clean()));
    EXPECT_EQ(model->activationMode(), DictationActivationMode::handsFree);
    EXPECT_EQ(model->instructionShortcutKeys(), QStringList{QStringLiteral("fn")});
    EXPECT_EQ(model->instructionPrefix(), QStringLiteral("Press"));
    EXPECT_TRUE(model->isCaptureLive());
    EXPECT_TRUE(model->accessibilityGranted());
    EXPECT_FALSE(model->currentTooltip());
    EXPECT_EQ(model->visualState(), PillVisualState::inactive);
    EXPECT_TRUE(model->canDrag());
}

TEST_F(PillViewModelTest, VisualStateFollowsTheFirstRuleThatMatches)
{
    struct Row
    {
        const char* name;
        DictationState state;
        bool hovering;
        std::optional<DictationTooltip> tooltip;
        PillVisualState look;
    };
    const Row rows[] = {
        {"recording", DictationState::recording(), true, DictationTooltip::instruction(), PillVisualState::talking},
        {"transcribing", DictationState::transcribing(), false, std::nullopt, PillVisualState::processing},
        {"inserting", DictationState::inserting(), true, std::nullopt, PillVisualState::processing},
        {"cancelled", DictationState::cancelled(), true, std::nullopt, PillVisualState::cancelled},
        {"instruction", DictationState::idle(), false, DictationTooltip::instruction(),
         PillVisualState::hoveredTooltip},
        {"hovered", DictationState::idle(), true, DictationTooltip::silence(), PillVisualState::hoveredLogo},
        {"other tooltip", DictationState::idle(DictationIdleContext::noSpeech()), false, DictationTooltip::noSpeech(),
         PillVisualState::inactive},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DictationPillViewModel vm(clock);
        vm.setDictationState(row.state);
        vm.setHovering(row.hovering);
        vm.setCurrentTooltip(row.tooltip);
        EXPECT_EQ(vm.visualState(), row.look);
    }
}

TEST_F(PillViewModelTest, TalkingIsWiderHandsFreeAndDraggingWinsOverAnyState)
{
    model->setDictationState(DictationState::recording());
    EXPECT_EQ(model->bodySize(), QSizeF(110, 28));
    model->setActivationMode(DictationActivationMode::hold);
    EXPECT_EQ(model->bodySize(), QSizeF(70, 28));

    model->setDictationState(DictationState::idle());
    model->dragChanged({12, 3});
    model->setDictationState(DictationState::transcribing());
    EXPECT_EQ(model->visualState(), PillVisualState::dragging);
}

TEST_F(PillViewModelTest, NotifiesOnlyRealChangesButEveryNaNAndEveryCallback)
{
    int levels = 0;
    int states = 0;
    int looks = 0;
    int callbacks = 0;
    QObject::connect(model.get(), &DictationPillViewModel::audioLevelChanged, [&] { ++levels; });
    QObject::connect(model.get(), &DictationPillViewModel::dictationStateChanged, [&] { ++states; });
    QObject::connect(model.get(), &DictationPillViewModel::visualStateChanged, [&] { ++looks; });
    QObject::connect(model.get(), &DictationPillViewModel::callbackChanged, [&] { ++callbacks; });

    model->setAudioLevel(0);
    model->setAudioLevel(0.5F);
    model->setAudioLevel(0.5F);
    EXPECT_EQ(levels, 1);
    model->setAudioLevel(std::numeric_limits<float>::quiet_NaN());
    model->setAudioLevel(std::numeric_limits<float>::quiet_NaN());
    model->setAudioLevel(std::numeric_limits<float>::infinity());
    model->setAudioLevel(std::numeric_limits<float>::infinity());
    EXPECT_EQ(levels, 4);

    model->setDictationState(DictationState::idle());
    model->setDictationState(DictationState::idle(DictationIdleContext::error(DictationError::startFailed)));
    model->setDictationState(DictationState::idle(DictationIdleContext::error(DictationError::startFailed)));
    EXPECT_EQ(states, 1) << "a different idle context is a change, an equal one is not";
    EXPECT_EQ(looks, 0) << "both idle states look inactive";
    model->setDictationState(DictationState::recording());
    EXPECT_EQ(looks, 1);

    model->setCallback(Callback::onStop, nullptr);
    model->setCallback(Callback::onStop, nullptr);
    EXPECT_EQ(callbacks, 2);
}

TEST_F(PillViewModelTest, AnErrorGoesAwayFiveSecondsAfterItsFirstShowing)
{
    const auto failed = DictationTooltip::error(DictationError::startFailed);
    model->presentTooltip(failed);
    advance(3s);
    model->presentTooltip(failed);
    advance(1999ms);
    EXPECT_EQ(model->currentTooltip(), failed);
    advance(1ms);
    EXPECT_FALSE(model->currentTooltip());
    EXPECT_EQ(tooltipChanges, 2);
}

TEST_F(PillViewModelTest, ADifferentErrorRestartsTheFiveSeconds)
{
    model->presentTooltip(DictationTooltip::error(DictationError::startFailed));
    advance(3s);
    model->presentTooltip(DictationTooltip::error(DictationError::transcriptionFailed));
    advance(4s);
    EXPECT_EQ(model->currentTooltip(), DictationTooltip::error(DictationError::transcriptionFailed));
    advance(1s);
    EXPECT_FALSE(model->currentTooltip());
}

TEST_F(PillViewModelTest, EachTooltipHasItsOwnLife)
{
    struct Row
    {
        const char* name;
        DictationTooltip tooltip;
        std::optional<std::chrono::seconds> life;
    };
    const Row rows[] = {
        {"error", DictationTooltip::error(DictationError::noMicSignal), 5s},
        {"no microphone", DictationTooltip::noMicrophoneAvailable(), 10s},
        {"offline model", DictationTooltip::offlineModelNotAvailable(), 10s},
        {"speech permission", DictationTooltip::speechRecognitionPermissionDenied(), 10s},
        {"retry", DictationTooltip::retryTranscription(), 10s},
        {"copy offer", DictationTooltip::copyOffer(), std::nullopt},
        {"secure input", DictationTooltip::secureInputBlocked(SecureInputCause::ambiguous), std::nullopt},
        {"no speech", DictationTooltip::noSpeech(), std::nullopt},
        {"silence", DictationTooltip::silence(), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DictationPillViewModel vm(clock);
        vm.presentTooltip(row.tooltip);
        const auto life = row.life.value_or(60s);
        advance(life - 1ms);
        EXPECT_EQ(vm.currentTooltip(), row.tooltip);
        advance(1ms);
        EXPECT_EQ(vm.currentTooltip().has_value(), !row.life.has_value());
    }
}

TEST_F(PillViewModelTest, ATooltipWithoutTimerStopsTheErrorsAndNoneClearsAtOnce)
{
    model->presentTooltip(DictationTooltip::error(DictationError::startFailed));
    model->presentTooltip(DictationTooltip::copyOffer());
    advance(30s);
    EXPECT_EQ(model->currentTooltip(), DictationTooltip::copyOffer());

    model->presentTooltip(DictationTooltip::error(DictationError::startFailed));
    tooltipChanges = 0;
    model->presentTooltip(std::nullopt);
    EXPECT_FALSE(model->currentTooltip());
    EXPECT_EQ(tooltipChanges, 1);
    model->presentTooltip(std::nullopt);
    advance(10s);
    EXPECT_EQ(tooltipChanges, 1);
}

TEST_F(PillViewModelTest, AnAssignmentOfTheSameTooltipStopsItsTimer)
{
    const auto failed = DictationTooltip::error(DictationError::startFailed);
    model->presentTooltip(failed);
    tooltipChanges = 0;
    model->setCurrentTooltip(failed);
    advance(6s);
    EXPECT_EQ(model->currentTooltip(), failed);
    EXPECT_EQ(tooltipChanges, 0);
}

TEST_F(PillViewModelTest, TheInstructionFollowsHalfASecondOfHovering)
{
    model->setHovering(true);
    model->hoverBegan();
    advance(400ms);
    model->setHovering(false);
    advance(1s);
    EXPECT_FALSE(model->currentTooltip());

    model->setHovering(true);
    model->hoverBegan();
    advance(499ms);
    EXPECT_FALSE(model->currentTooltip());
    advance(1ms);
    EXPECT_EQ(model->currentTooltip(), DictationTooltip::instruction());
    EXPECT_EQ(model->visualState(), PillVisualState::hoveredTooltip);
    advance(60s);
    EXPECT_EQ(model->currentTooltip(), DictationTooltip::instruction()) << "no timer: the panel clears it";
}

TEST_F(PillViewModelTest, NoInstructionOverATooltipWithoutPermissionOrOnceRecording)
{
    model->setHovering(true);
    model->presentTooltip(DictationTooltip::silence());
    model->hoverBegan();
    model->presentTooltip(std::nullopt);
    advance(1s);
    EXPECT_FALSE(model->currentTooltip()) << "a tooltip was shown when hovering began";

    model->setAccessibilityGranted(false);
    model->hoverBegan();
    advance(1s);
    EXPECT_FALSE(model->currentTooltip());

    model->setAccessibilityGranted(true);
    model->hoverBegan();
    model->setDictationState(DictationState::recording());
    model->setDictationState(DictationState::idle());
    advance(1s);
    EXPECT_FALSE(model->currentTooltip()) << "recording dropped the pending instruction";

    model->hoverBegan();
    model->setDictationState(DictationState::idle(DictationIdleContext::noSpeech()));
    advance(1s);
    EXPECT_EQ(model->currentTooltip(), DictationTooltip::instruction()) << "an idle change keeps it";
}

TEST_F(PillViewModelTest, WithdrawingThePermissionRemovesTheInstructionEvenWhenUnchanged)
{
    model->setHovering(true);
    model->hoverBegan();
    advance(1s);
    ASSERT_EQ(model->currentTooltip(), DictationTooltip::instruction());
    model->setAccessibilityGranted(false);
    EXPECT_FALSE(model->currentTooltip());

    model->setAccessibilityGranted(true);
    model->hoverBegan();
    advance(1s);
    model->setAccessibilityGranted(false);
    model->setCurrentTooltip(DictationTooltip::instruction());
    model->setAccessibilityGranted(false);
    EXPECT_FALSE(model->currentTooltip()) << "an unchanged false still removes it";

    // Other tooltips stay.
    model->presentTooltip(DictationTooltip::copyOffer());
    model->setAccessibilityGranted(false);
    EXPECT_EQ(model->currentTooltip(), DictationTooltip::copyOffer());
}

TEST_F(PillViewModelTest, ADragBeginsOnlyOnAnIdlePillOutsideEducation)
{
    std::vector<QSizeF> began;
    int ended = 0;
    model->setOnDragBegan([&](QSizeF t) { began.push_back(t); });
    model->setCallback(Callback::onDragEnded, [&] { ++ended; });

    model->setDictationState(DictationState::recording());
    EXPECT_FALSE(model->canDrag());
    model->dragChanged({10, 0});
    model->setDictationState(DictationState::idle());
    model->setEducationMode(true);
    EXPECT_FALSE(model->canDrag());
    model->dragChanged({10, 0});
    EXPECT_TRUE(began.empty());
    EXPECT_FALSE(model->isDragging());
    model->endDrag();
    EXPECT_EQ(ended, 0);

    model->setEducationMode(false);
    model->presentTooltip(DictationTooltip::error(DictationError::startFailed));
    model->dragChanged({11, -4});
    model->dragChanged({30, 9});
    EXPECT_EQ(began, std::vector<QSizeF>{QSizeF(11, -4)});
    EXPECT_TRUE(model->isDragging());
    EXPECT_FALSE(model->currentTooltip());
    model->endDrag();
    model->endDrag();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(model->isDragging());

    // The error's timer went with it: a later tooltip is not cleared at the old deadline.
    advance(2s);
    model->presentTooltip(DictationTooltip::copyOffer());
    advance(5s);
    EXPECT_EQ(model->currentTooltip(), DictationTooltip::copyOffer());
}

TEST_F(PillViewModelTest, ADragDropsAPendingInstruction)
{
    model->setHovering(true);
    model->hoverBegan();
    model->dragChanged({12, 0});
    model->endDrag();
    advance(1s);
    EXPECT_FALSE(model->currentTooltip());
}

TEST_F(PillViewModelTest, NothingFiresAfterTheViewModelIsGone)
{
    model->setHovering(true);
    model->hoverBegan();
    model->presentTooltip(std::nullopt);
    auto other = std::make_unique<DictationPillViewModel>(clock);
    int otherChanges = 0;
    other->setCallback(Callback::onCurrentTooltipChanged, [&] { ++otherChanges; });
    other->presentTooltip(DictationTooltip::retryTranscription());
    other->setHovering(true);
    model.reset();
    other.reset();
    advance(20s);
    EXPECT_EQ(otherChanges, 1);
}

TEST_F(PillViewModelTest, ReportProblemOnlyForErrorsWhenAllowed)
{
    EXPECT_FALSE(model->showsReportProblem(DictationError::startFailed));
    model->setCanReportProblem(true);
    EXPECT_TRUE(model->showsReportProblem(DictationError::startFailed));
    EXPECT_FALSE(model->showsReportProblem(DictationError::noMicSignal));
}

} // namespace
} // namespace DictationFlow
