// The speed picker, the voice picker and the speaking-against-typing screen on a fake clock and
// scripted services: what each input sequence does to the speed, the samples requested, the
// events sent and the answers handed to the flow, and how the builder makes and keeps them.
#include "OnboardingFlow/Screens/speed_picker_step.h"
#include "OnboardingFlow/Screens/voice_picker_step.h"
#include "OnboardingFlow/Screens/voice_speed_comparison_step.h"
#include "OnboardingFlow/onboarding_node_view_builder.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_voice_services.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QSignalSpy>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include <unistd.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using namespace std::chrono_literals;
namespace sp = OnboardingFlow::speed_picker;

OnboardingVoice voice(const QString& id, const QString& name = {})
{
    OnboardingVoice v;
    v.id = id;
    v.name = name.isEmpty() ? id : name;
    v.previewURL = QUrl(QStringLiteral("https://voices.example/") + id + QStringLiteral(".mp3"));
    return v;
}

class VoiceStepsTest : public fdn::testing::FakeClockTest
{
protected:
    OnboardingAnalyticsContext context(const QString& type)
    {
        return {analytics, QStringLiteral("node"), type, [] { return std::optional<QString>(QStringLiteral("both")); }};
    }
    std::function<void(NodeFinishResult)> recorder()
    {
        return [this](NodeFinishResult result) { finishes.push_back(result); };
    }
    std::unique_ptr<OnboardingSpeedPickerNodeViewModel> speedPicker(std::optional<QString> voiceID)
    {
        auto model = std::make_unique<OnboardingSpeedPickerNodeViewModel>(
            recorder(), context(QStringLiteral("speed_picker")), speedService, preview, voices, voiceID, &clock);
        model->setPrintLine([this](const QString& line) { printed << line; });
        return model;
    }
    std::unique_ptr<OnboardingVoicePickerNodeViewModel> voicePicker(bool hasPreviouslyCompleted = false)
    {
        return std::make_unique<OnboardingVoicePickerNodeViewModel>(
            voices, preview, context(QStringLiteral("voice_picker")), recorder(), hasPreviouslyCompleted);
    }
    QList<std::optional<float>> playedRates() const
    {
        QList<std::optional<float>> rates;
        for (const auto& play : preview->plays)
            rates << play.rate;
        return rates;
    }
    QStringList playedVoices() const
    {
        QStringList ids;
        for (const auto& play : preview->plays)
            ids << play.voiceID;
        return ids;
    }
    void idle() { fdn::testing::runUntilIdle(clock); }
    // Work already posted starts first, so its sleeps count from now.
    void wait(fdn::Duration d)
    {
        idle();
        clock.advance(d);
        idle();
    }

    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<ScriptedSpeedService> speedService = std::make_shared<ScriptedSpeedService>();
    std::shared_ptr<ScriptedVoiceService> voices = std::make_shared<ScriptedVoiceService>(clock);
    std::shared_ptr<RecordingVoicePreviewService> preview = std::make_shared<RecordingVoicePreviewService>(clock);
    std::vector<NodeFinishResult> finishes;
    QStringList printed;
};

TEST(SpeedPickerValues, ClampingTextsCategoriesAndWordsPerMinute)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float in;
        float clamped;
    };
    const Case clamps[] = {{1.23f, 1.2f}, {1.25f, 1.3f}, {0.3f, 0.5f}, {5.0f, 4.5f},  {4.5f, 4.5f},  {4.46f, 4.5f},
                           {nan, 4.5f},   {inf, 4.5f},   {-inf, 0.5f}, {-3.0f, 0.5f}, {0.992f, 1.0f}};
    for (const Case& c : clamps)
        EXPECT_EQ(sp::clampedSpeed(c.in), c.clamped) << c.in;

    struct Shown
    {
        float speed;
        const char* shortest;
        const char* display;
        const char* category;
        int wpm;
    };
    const Shown shown[] = {
        {0.5f, "0.5", "0.5x", "slow", 100},        {0.8f, "0.8", "0.8x", "slow", 160},
        {0.9f, "0.9", "0.9x", "normal", 180},      {1.0f, "1.0", "1.0x", "normal", 200},
        {1.5f, "1.5", "1.5x", "normal", 300},      {1.6f, "1.6", "1.6x", "fast", 320},
        {2.5f, "2.5", "2.5x", "fast", 500},        {2.6f, "2.6", "2.6x", "speedReader", 520},
        {4.5f, "4.5", "4.5x", "speedReader", 900}, {1.55f, "1.55", "1.5x", "speedReader", 310},
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.speed);
        EXPECT_EQ(sp::shortestText(s.speed), QString::fromLatin1(s.shortest));
        EXPECT_EQ(sp::displayText(s.speed), QString::fromLatin1(s.display));
        EXPECT_EQ(sp::categoryKey(s.speed),
                  QStringLiteral("onboarding.speedPicker.label.") + QLatin1String(s.category));
        EXPECT_EQ(sp::wordsPerMinute(s.speed), s.wpm);
    }
    EXPECT_EQ(sp::wordsPerMinute(nan), 0);
    EXPECT_EQ(sp::sliderPercent(0.175), 17);
    EXPECT_EQ(sp::sliderPercent(std::nan("")), 0);
    EXPECT_EQ(sp::sliderPercent(1.0), 100);
}

TEST_F(VoiceStepsTest, SpeedPickerShowsTheStoredSpeedCorrected)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> cases[] = {{1.23f, 1.2f}, {1.25f, 1.3f}, {0.3f, 0.5f},
                                             {5.0f, 4.5f},  {nan, 4.5f},   {1.0f, 1.0f}};
    for (const auto& [stored, shown] : cases) {
        SCOPED_TRACE(stored);
        speedService->stored = stored;
        auto model = speedPicker(std::nullopt);
        fdn::testing::runTask(model->onAppear(std::nullopt), clock);
        EXPECT_EQ(model->speed(), shown);
        EXPECT_DOUBLE_EQ(model->sliderProgress(), (static_cast<double>(shown) - 0.5) * 0.25);
        idle();
        EXPECT_TRUE(preview->plays.empty()) << "no sample when the step is shown";
    }
}

// One input of the speed picker's table.
struct Input
{
    enum Kind { plus, minus, preset, holdUp, holdDown, release, drag, endDrag, wait, expectPlays, expectSpeed } kind;
    double value = 0;
};

TEST_F(VoiceStepsTest, SpeedPickerInputSequences)
{
    struct Case
    {
        const char* name;
        float start;
        std::vector<Input> inputs;
        float speed;
        QList<std::optional<float>> rates;
    };
    using I = Input;
    const std::vector<Case> cases = {
        {"three clicks within the delay: one sample at the last speed",
         1.0f,
         {{I::plus},
          {I::wait, 0.1},
          {I::plus},
          {I::wait, 0.1},
          {I::plus},
          {I::wait, 0.29},
          {I::expectPlays, 0},
          {I::wait, 0.01}},
         1.3f,
         {1.3f}},
        {"minus at the bottom stays and still plays", 0.5f, {{I::minus}, {I::wait, 0.3}}, 0.5f, {0.5f}},
        {"plus at the top stays and still plays", 4.5f, {{I::plus}, {I::wait, 0.3}}, 4.5f, {4.5f}},
        {"a preset equal to the speed still plays", 1.0f, {{I::preset, 1.0}, {I::wait, 0.3}}, 1.0f, {1.0f}},
        {"a preset out of range is clamped", 1.0f, {{I::preset, 9.0}, {I::wait, 0.3}}, 4.5f, {4.5f}},
        {"held 1.05 s: seven steps, the sample only after the last",
         1.0f,
         {{I::holdUp},
          {I::wait, 0.39},
          {I::expectSpeed, 1.0},
          {I::wait, 0.01},
          {I::expectSpeed, 1.1},
          {I::wait, 0.65},
          {I::release},
          {I::expectPlays, 0},
          {I::wait, 0.24},
          {I::expectPlays, 0},
          {I::wait, 0.01},
          {I::expectPlays, 1}},
         1.7f,
         {1.7f}},
        {"held down to the limit keeps the bottom",
         0.8f,
         {{I::holdDown}, {I::wait, 1.0}, {I::release}, {I::wait, 0.3}},
         0.5f,
         {0.5f}},
        {"a second hold replaces the first",
         1.0f,
         {{I::holdUp}, {I::wait, 0.2}, {I::holdDown}, {I::wait, 0.4}, {I::release}, {I::wait, 0.3}},
         0.9f,
         {0.9f}},
        {"released before the first repeat: no step",
         1.0f,
         {{I::holdUp}, {I::wait, 0.3}, {I::release}, {I::wait, 1.0}},
         1.0f,
         {}},
        {"a drag to the middle is 2.5, played after its end",
         1.0f,
         {{I::drag, 0.5}, {I::wait, 1.0}, {I::expectPlays, 0}, {I::endDrag}, {I::wait, 0.3}},
         2.5f,
         {2.5f}},
        {"a drag past the ends stays at the ends",
         1.0f,
         {{I::drag, 1.7}, {I::expectSpeed, 4.5}, {I::drag, -0.4}, {I::endDrag}, {I::wait, 0.3}},
         0.5f,
         {0.5f}},
        {"a NaN position is the bottom", 1.0f, {{I::drag, std::nan("")}, {I::endDrag}, {I::wait, 0.3}}, 0.5f, {0.5f}},
        {"0.123 snaps to 1.0", 2.0f, {{I::drag, 0.123}, {I::endDrag}, {I::wait, 0.3}}, 1.0f, {1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preview->plays.clear();
        speedService->stored = c.start;
        voices->recommended = {voice(QStringLiteral("ava")), voice(QStringLiteral("ben"))};
        auto model = speedPicker(QStringLiteral("ben"));
        fdn::testing::runTask(model->onAppear(QStringLiteral("ben")), clock);
        idle();
        const fdn::UptimeInstant start = clock.uptimeNow();
        for (const Input& input : c.inputs) {
            switch (input.kind) {
            case Input::plus:
                model->incrementSpeed();
                break;
            case Input::minus:
                model->decrementSpeed();
                break;
            case Input::preset:
                model->selectPreset(static_cast<float>(input.value));
                break;
            case Input::holdUp:
                model->startHold(true);
                break;
            case Input::holdDown:
                model->startHold(false);
                break;
            case Input::release:
                model->stopHold();
                break;
            case Input::drag:
                model->updateDrag(input.value);
                break;
            case Input::endDrag:
                model->endDrag();
                break;
            case Input::wait:
                wait(std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(input.value)));
                break;
            case Input::expectPlays:
                EXPECT_EQ(preview->plays.size(), static_cast<std::size_t>(input.value))
                    << (preview->plays.empty() ? 0 : (preview->plays[0].at - start).count());
                break;
            case Input::expectSpeed:
                EXPECT_EQ(model->speed(), static_cast<float>(input.value));
                break;
            }
            idle();
        }
        EXPECT_EQ(model->speed(), c.speed);
        EXPECT_EQ(playedRates(), c.rates);
        for (const auto& play : preview->plays)
            EXPECT_EQ(play.voiceID, QStringLiteral("ben"));
        model->onDisappear();
        idle();
    }
}

TEST_F(VoiceStepsTest, SpeedPickerSliderFollowsTheDragThenSnaps)
{
    auto model = speedPicker(std::nullopt);
    fdn::testing::runTask(model->onAppear(std::nullopt), clock);
    QSignalSpy progress(model.get(), &OnboardingSpeedPickerNodeViewModel::sliderProgressChanged);
    model->updateDrag(0.52);
    EXPECT_TRUE(model->isDragging());
    EXPECT_DOUBLE_EQ(model->sliderProgress(), 0.52);
    EXPECT_EQ(model->speed(), 2.6f);
    model->endDrag();
    EXPECT_FALSE(model->isDragging());
    EXPECT_NEAR(model->sliderProgress(), 0.525, 1e-6);
    EXPECT_EQ(progress.count(), 2);
    // Storing an equal value disturbs nobody.
    QSignalSpy speed(model.get(), &OnboardingSpeedPickerNodeViewModel::speedChanged);
    model->selectPreset(2.6f);
    EXPECT_EQ(speed.count(), 0);
}

TEST_F(VoiceStepsTest, SpeedPickerWithoutAPreviewVoiceOnlySaysSo)
{
    voices->recommended = {voice(QStringLiteral("ava"))};
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, QStringLiteral("[SpeedPicker] No preview voice available, selectedVoiceID=nil")},
        {QStringLiteral("gone"), QStringLiteral("[SpeedPicker] No preview voice available, selectedVoiceID=gone")},
    };
    for (const auto& [voiceID, line] : cases) {
        printed.clear();
        voices->recommendedCalls = 0;
        auto model = speedPicker(voiceID);
        fdn::testing::runTask(model->onAppear(voiceID), clock);
        EXPECT_EQ(voices->recommendedCalls, voiceID ? 1 : 0);
        model->incrementSpeed();
        wait(300ms);
        EXPECT_TRUE(preview->plays.empty());
        EXPECT_EQ(printed, QStringList{line});
    }
    auto model = speedPicker(QStringLiteral("ava"));
    fdn::testing::runTask(model->onAppear(QStringLiteral("ava")), clock);
    printed.clear();
    model->selectPreset(1.5f);
    wait(300ms);
    EXPECT_EQ(printed,
              QStringList{QStringLiteral(
                  "[SpeedPicker] Playing preview for ava at rate 1.5, previewURL=https://voices.example/ava.mp3")});
}

// The preview's trace is a developer's: in the debug log, never on the terminal a newcomer started
// the program from.
TEST_F(VoiceStepsTest, SpeedPickerTracesThePreviewInTheDebugLogOnly)
{
    const auto logs = fdn::testing::processLogLines();
    voices->recommended = {voice(QStringLiteral("ava"))};
    auto model = std::make_unique<OnboardingSpeedPickerNodeViewModel>(
        recorder(), context(QStringLiteral("speed_picker")), speedService, preview, voices, QStringLiteral("ava"),
        &clock);
    fdn::testing::runTask(model->onAppear(QStringLiteral("ava")), clock);
    QTemporaryFile out;
    ASSERT_TRUE(out.open());
    std::fflush(stdout);
    const int kept = ::dup(STDOUT_FILENO);
    ASSERT_GE(::dup2(out.handle(), STDOUT_FILENO), 0);
    model->selectPreset(1.5f);
    wait(300ms);
    std::fflush(stdout);
    ::dup2(kept, STDOUT_FILENO);
    ::close(kept);
    EXPECT_EQ(out.readAll(), QByteArray());
    const QString line = QStringLiteral("[SpeedPicker] Playing preview for ava at rate 1.5");
    EXPECT_FALSE(logs->lines().filter(line).isEmpty()) << logs->lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logs->linesFrom(fdn::LogLevel::info).filter(line).isEmpty()) << "above the debug level";
}

TEST_F(VoiceStepsTest, SpeedPickerFollowsThePlayerUntilHidden)
{
    auto model = speedPicker(QStringLiteral("ava"));
    voices->recommended = {voice(QStringLiteral("ava"))};
    fdn::testing::runTask(model->onAppear(QStringLiteral("ava")), clock);
    idle();
    preview->pushState(QStringLiteral("ava"), VoicePreviewPlaybackState::playing);
    preview->pushLevel(0.4f);
    idle();
    EXPECT_EQ(model->currentPlaybackVoiceID(), QStringLiteral("ava"));
    EXPECT_EQ(model->currentPlaybackState(), VoicePreviewPlaybackState::playing);
    EXPECT_DOUBLE_EQ(model->audioMeter()->averagePower(), static_cast<double>(0.4f));
    EXPECT_DOUBLE_EQ(model->audioMeter()->peakPower(), static_cast<double>(0.4f));
    preview->pushState(QStringLiteral("ava"), VoicePreviewPlaybackState::idle);
    idle();
    EXPECT_FALSE(model->currentPlaybackVoiceID());
    EXPECT_TRUE(model->sampleProblem().isEmpty());

    // A sample that cannot play says so until the next one starts.
    preview->pushState(QStringLiteral("ava"), VoicePreviewPlaybackState::failed);
    preview->pushState(QStringLiteral("ava"), VoicePreviewPlaybackState::idle);
    idle();
    EXPECT_TRUE(model->sampleProblem().contains(QStringLiteral("could not play")))
        << model->sampleProblem().toStdString();
    preview->pushState(QStringLiteral("ava"), VoicePreviewPlaybackState::loading);
    idle();
    EXPECT_TRUE(model->sampleProblem().isEmpty());
    preview->pushState(QStringLiteral("ava"), VoicePreviewPlaybackState::idle);
    idle();

    // Hidden with a sample pending: it stops what plays, the pending sample never comes, and
    // the player's later news is not followed.
    model->incrementSpeed();
    model->onDisappear();
    EXPECT_EQ(preview->stops, 1);
    preview->pushState(QStringLiteral("ava"), VoicePreviewPlaybackState::loading);
    preview->pushLevel(0.9f);
    wait(1s);
    EXPECT_TRUE(preview->plays.empty());
    EXPECT_EQ(model->currentPlaybackState(), VoicePreviewPlaybackState::idle);
    EXPECT_DOUBLE_EQ(model->audioMeter()->averagePower(), static_cast<double>(0.4f));
}

TEST_F(VoiceStepsTest, SpeedPickerNextStoresAndHandsOverOnlyTheSpeed)
{
    voices->recommended = {voice(QStringLiteral("ava"))};
    auto model = speedPicker(QStringLiteral("ava"));
    fdn::testing::runTask(model->onAppear(QStringLiteral("ava")), clock);
    model->selectPreset(2.0f);
    model->startHold(true);
    model->continueTapped();
    wait(2s);
    EXPECT_TRUE(preview->plays.empty()) << "neither the pending sample nor the hold goes on";
    EXPECT_EQ(model->speed(), 2.0f);
    EXPECT_EQ(preview->stops, 1);
    EXPECT_EQ(speedService->saved, std::vector<float>{2.0f});
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events[0].name, QStringLiteral("Onboarding Screen Result"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("result")), QStringLiteral("2.0"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("screen_type")), QStringLiteral("speed_picker"));
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_FALSE(finishes[0].overrideNextNodeID);
    UserPersonalizationModel expected;
    expected.selectedSpeedFactor = 2.0f;
    EXPECT_EQ(finishes[0].updatedPersonalization, expected);

    // Back, a change, and again: the stored speed replaces the unconfirmed one.
    speedService->stored = 1.5f;
    model->selectPreset(0.8f);
    fdn::testing::runTask(model->onAppear(QStringLiteral("ava")), clock);
    EXPECT_EQ(model->speed(), 1.5f);
}

TEST_F(VoiceStepsTest, SpeedPickerGoneMidHoldOrMidDelayLeavesNothingRunning)
{
    voices->recommended = {voice(QStringLiteral("ava"))};
    auto model = speedPicker(QStringLiteral("ava"));
    fdn::testing::runTask(model->onAppear(QStringLiteral("ava")), clock);
    model->startHold(true);
    model->incrementSpeed();
    model.reset();
    wait(2s);
    EXPECT_TRUE(preview->plays.empty());
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(VoiceInitials, FirstAndLastWords)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ava", "A"}, {"Ava Maria Lopez", "AL"}, {"  ben   stone ", "BS"},    {"", ""},
        {"   ", ""},  {"élodie roux", "ÉR"},     {"English (America)", "EA"}, {"English (Great Britain)", "EB"},
    };
    for (const auto& [name, initials] : cases)
        EXPECT_EQ(voiceInitials(QString::fromUtf8(name)), QString::fromUtf8(initials)) << name;
    EXPECT_EQ(voiceInitials(QString::fromUtf8("\xF0\x9F\x8E\xA4 star")), QString::fromUtf8("\xF0\x9F\x8E\xA4S"));
}

TEST_F(VoiceStepsTest, VoicePickerInitialSelection)
{
    struct Case
    {
        const char* name;
        QList<OnboardingVoice> recommended;
        std::optional<QString> preferred;
        QString selected;
        int voiceCount;
    };
    const QList<OnboardingVoice> abc = {voice(QStringLiteral("a")), voice(QStringLiteral("b")),
                                        voice(QStringLiteral("c"))};
    const Case cases[] = {
        {"the stored choice", abc, QStringLiteral("b"), QStringLiteral("b"), 3},
        {"a stored choice not offered: the first", abc, QStringLiteral("x"), QStringLiteral("a"), 3},
        {"no stored choice: the first", abc, std::nullopt, QStringLiteral("a"), 3},
        {"nothing recommended: the default voice", {}, QStringLiteral("b"), QStringLiteral("default"), 1},
    };
    voices->setupVoice = voice(QStringLiteral("default"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preview->plays.clear();
        analytics->events.clear();
        voices->recommended = c.recommended;
        auto model = voicePicker();
        EXPECT_FALSE(model->showsNextButton());
        fdn::testing::runTask(model->onAppear(c.preferred), clock);
        idle();
        EXPECT_EQ(model->voices().size(), c.voiceCount);
        EXPECT_EQ(model->selectedVoiceID(), c.selected);
        EXPECT_TRUE(model->showsNextButton());
        EXPECT_EQ(playedVoices(), QStringList{c.selected});
        EXPECT_EQ(playedRates(), QList<std::optional<float>>{std::nullopt}) << "at the player's current rate";
        EXPECT_TRUE(analytics->events.empty()) << "the automatic sample sends nothing";
    }
}

TEST_F(VoiceStepsTest, VoicePickerTaps)
{
    using State = VoicePreviewPlaybackState;
    struct Case
    {
        const char* name;
        QString playingVoice;
        State playingState;
        QString tapped;
        QString selected;
        QStringList played;
        int stops;
        QStringList events;
    };
    const QString click = QStringLiteral("Onboarding Button Clicked");
    const QString sample = QStringLiteral("Voice Sample Played");
    const Case cases[] = {
        {"the loading card stops",
         QStringLiteral("a"),
         State::loading,
         QStringLiteral("a"),
         QStringLiteral("a"),
         {},
         1,
         {click}},
        {"the playing card of another selection stops and selects",
         QStringLiteral("b"),
         State::playing,
         QStringLiteral("b"),
         QStringLiteral("b"),
         {},
         1,
         {click}},
        {"the selected card after its end plays again",
         QStringLiteral("a"),
         State::idle,
         QStringLiteral("a"),
         QStringLiteral("a"),
         {QStringLiteral("a")},
         0,
         {click, sample}},
        {"another card while one plays",
         QStringLiteral("a"),
         State::playing,
         QStringLiteral("b"),
         QStringLiteral("b"),
         {QStringLiteral("b")},
         0,
         {click, sample}},
        {"a failed card plays again",
         QStringLiteral("a"),
         State::failed,
         QStringLiteral("a"),
         QStringLiteral("a"),
         {QStringLiteral("a")},
         0,
         {click, sample}},
        {"an unknown id: selected, nothing plays",
         QString(),
         State::idle,
         QStringLiteral("zz"),
         QStringLiteral("zz"),
         {},
         0,
         {click}},
    };
    voices->recommended = {voice(QStringLiteral("a")), voice(QStringLiteral("b"))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = voicePicker();
        fdn::testing::runTask(model->onAppear(std::nullopt), clock);
        idle();
        if (!c.playingVoice.isEmpty())
            preview->pushState(c.playingVoice, c.playingState);
        idle();
        EXPECT_EQ(model->isPlaying(c.playingVoice),
                  c.playingState == State::loading || c.playingState == State::playing);
        preview->plays.clear();
        preview->stops = 0;
        analytics->events.clear();
        model->selectVoice(c.tapped);
        idle();
        EXPECT_EQ(model->selectedVoiceID(), c.selected);
        EXPECT_EQ(playedVoices(), c.played);
        EXPECT_EQ(preview->stops, c.stops);
        EXPECT_EQ(analytics->names(), c.events);
        EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("voice_id")), c.tapped);
        EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("button_name")),
                  QStringLiteral("voice_selected"));
        if (c.events.size() > 1) {
            const auto& props = analytics->events[1].properties;
            EXPECT_EQ(props.value(QStringLiteral("voice_slug")), c.tapped);
            EXPECT_EQ(props.value(QStringLiteral("is_onboarding")), QStringLiteral("true"));
            EXPECT_EQ(props.value(QStringLiteral("source")), QStringLiteral("voice_selection"));
            EXPECT_EQ(props.value(QStringLiteral("screen_name")), QStringLiteral("voice_selection"));
        }
        model->onDisappear();
        idle();
    }
}

TEST_F(VoiceStepsTest, VoicePickerFollowsStatesAndLevels)
{
    voices->recommended = {voice(QStringLiteral("a")), voice(QStringLiteral("b"))};
    auto model = voicePicker();
    fdn::testing::runTask(model->onAppear(std::nullopt), clock);
    idle();
    preview->pushState(QStringLiteral("a"), VoicePreviewPlaybackState::failed);
    idle();
    EXPECT_EQ(model->currentPlaybackVoiceID(), QStringLiteral("a"));
    EXPECT_FALSE(model->isPlaying(QStringLiteral("a")));
    preview->pushState(QStringLiteral("a"), VoicePreviewPlaybackState::idle);
    idle();
    EXPECT_FALSE(model->currentPlaybackVoiceID());

    const std::pair<float, double> levels[] = {
        {0.005f, 0.0}, {0.2f, 0.2f}, {0.204f, 0.2f}, {0.1f, 0.1f}, {std::numeric_limits<float>::quiet_NaN(), 0.1f}};
    for (const auto& [level, shown] : levels) {
        preview->pushLevel(level);
        idle();
        EXPECT_DOUBLE_EQ(model->audioMeter()->averagePower(), static_cast<double>(static_cast<float>(shown))) << level;
        EXPECT_DOUBLE_EQ(model->audioMeter()->peakPower(), model->audioMeter()->averagePower());
    }
}

// The player's idle follows a failure at once; the step keeps saying so until another sample
// starts or the step goes.
TEST_F(VoiceStepsTest, VoicePickerSaysOnScreenThatASampleCannotPlay)
{
    voices->recommended = {voice(QStringLiteral("a"), QStringLiteral("Amelia")), voice(QStringLiteral("b"))};
    auto model = voicePicker();
    QSignalSpy changes(model.get(), &OnboardingVoicePickerNodeViewModel::sampleProblemChanged);
    fdn::testing::runTask(model->onAppear(std::nullopt), clock);
    idle();
    EXPECT_TRUE(model->sampleProblem().isEmpty());

    preview->pushState(QStringLiteral("a"), VoicePreviewPlaybackState::loading);
    preview->pushState(QStringLiteral("a"), VoicePreviewPlaybackState::failed);
    preview->pushState(QStringLiteral("a"), VoicePreviewPlaybackState::idle);
    idle();
    EXPECT_TRUE(model->sampleProblem().contains(QStringLiteral("Amelia"))) << model->sampleProblem().toStdString();
    EXPECT_TRUE(model->sampleProblem().contains(QStringLiteral("could not play")))
        << model->sampleProblem().toStdString();
    EXPECT_EQ(changes.count(), 1);

    preview->pushState(QStringLiteral("b"), VoicePreviewPlaybackState::loading);
    idle();
    EXPECT_TRUE(model->sampleProblem().isEmpty());

    preview->pushState(QStringLiteral("b"), VoicePreviewPlaybackState::failed);
    idle();
    EXPECT_FALSE(model->sampleProblem().isEmpty());
    model->onDisappear();
    EXPECT_TRUE(model->sampleProblem().isEmpty());
}

TEST_F(VoiceStepsTest, VoicePickerNextReportsAndHandsOverTheVoice)
{
    voices->recommended = {voice(QStringLiteral("a"), QStringLiteral("Ava")),
                           voice(QStringLiteral("b"), QStringLiteral("Ben"))};
    auto model = voicePicker();
    model->continueTapped();
    EXPECT_TRUE(finishes.empty()) << "nothing selected yet";
    fdn::testing::runTask(model->onAppear(std::nullopt), clock);
    idle();
    model->selectVoice(QStringLiteral("b"));
    analytics->events.clear();
    preview->stops = 0;
    model->continueTapped();
    EXPECT_EQ(preview->stops, 1);
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events[0].name, QStringLiteral("Onboarding Screen Result"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("result")), QStringLiteral("b"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("selected_voice_name")), QStringLiteral("Ben"));
    ASSERT_EQ(finishes.size(), 1u);
    UserPersonalizationModel expected;
    expected.selectedVoiceID = QStringLiteral("b");
    expected.selectedVoiceName = QStringLiteral("Ben");
    EXPECT_EQ(finishes[0].updatedPersonalization, expected);

    model->selectVoice(QStringLiteral("gone"));
    model->continueTapped();
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("selected_voice_name")),
              QStringLiteral("unknown"));
    expected.selectedVoiceID = QStringLiteral("gone");
    expected.selectedVoiceName.reset();
    EXPECT_EQ(finishes.back().updatedPersonalization, expected);
}

TEST_F(VoiceStepsTest, VoicePickerRevisitKeepsItsVoicesAndPlaysAgain)
{
    voices->recommended = {voice(QStringLiteral("a")), voice(QStringLiteral("b"))};
    auto model = voicePicker();
    fdn::testing::runTask(model->onAppear(std::nullopt), clock);
    idle();
    model->selectVoice(QStringLiteral("b"));
    model->onDisappear();
    idle();
    preview->plays.clear();
    fdn::testing::runTask(model->onAppear(QStringLiteral("a")), clock);
    idle();
    EXPECT_EQ(voices->recommendedCalls, 1);
    EXPECT_EQ(model->selectedVoiceID(), QStringLiteral("b"));
    EXPECT_EQ(playedVoices(), QStringList{QStringLiteral("b")});
}

// A first run: the catalogue's voices come after the step has shown the default voice, or while
// it loads, or while it is hidden; a voice the user chose stays chosen while it is listed.
TEST_F(VoiceStepsTest, VoicePickerTakesTheVoicesThatComeLater)
{
    const QList<OnboardingVoice> ab = {voice(QStringLiteral("a")), voice(QStringLiteral("b"))};
    voices->setupVoice = voice(QStringLiteral("default"));
    auto model = voicePicker();
    fdn::testing::runTask(model->onAppear(QStringLiteral("b")), clock);
    idle();
    ASSERT_EQ(model->voices().size(), 1);
    preview->plays.clear();

    voices->recommended = ab;
    voices->announceChange();
    idle();
    EXPECT_EQ(model->voices(), ab);
    EXPECT_EQ(model->selectedVoiceID(), QStringLiteral("b")) << "the stored choice, now listed";
    EXPECT_EQ(playedVoices(), QStringList{QStringLiteral("b")}) << "the sample of the voice now selected";

    model->selectVoice(QStringLiteral("a"));
    idle();
    preview->plays.clear();
    voices->recommended = {voice(QStringLiteral("c")), voice(QStringLiteral("a"))};
    voices->announceChange();
    idle();
    EXPECT_EQ(model->voices().size(), 2);
    EXPECT_EQ(model->selectedVoiceID(), QStringLiteral("a")) << "the user's choice is still listed";
    EXPECT_TRUE(preview->plays.empty()) << "nothing new to hear";

    voices->recommended = {};
    voices->announceChange();
    idle();
    EXPECT_EQ(model->voices().size(), 2) << "an empty answer keeps the cards";

    model->onDisappear();
    voices->recommended = {voice(QStringLiteral("d"))};
    voices->announceChange();
    idle();
    EXPECT_EQ(model->selectedVoiceID(), QStringLiteral("d"));
    EXPECT_TRUE(preview->plays.empty()) << "hidden: no sample";
    fdn::testing::runTask(model->onAppear(std::nullopt), clock);
    idle();
    EXPECT_EQ(playedVoices(), QStringList{QStringLiteral("d")});

    // The list changes while the first one is asked for: the later one is shown, its sample once.
    model.reset();
    voices->recommended = {};
    voices->answerDelay = 500ms;
    preview->plays.clear();
    auto loading = voicePicker();
    loading->appear(QVariant());
    idle();
    voices->recommended = ab;
    voices->answerDelay = 0ms;
    voices->announceChange();
    wait(500ms);
    EXPECT_EQ(loading->voices(), ab);
    EXPECT_EQ(loading->selectedVoiceID(), QStringLiteral("a"));
    EXPECT_EQ(playedVoices(), QStringList{QStringLiteral("a")});
}

TEST_F(VoiceStepsTest, VoicePickerHiddenBeforeTheVoicesCome)
{
    voices->recommended = {voice(QStringLiteral("a"))};
    voices->answerDelay = 500ms;
    auto shown = voicePicker(true);
    EXPECT_TRUE(shown->showsNextButton()) << "finished before: Next at once";
    shown->continueTapped();
    EXPECT_TRUE(finishes.empty());
    shown->appear(QVariant());
    idle();
    shown->onDisappear();
    wait(500ms);
    EXPECT_EQ(shown->selectedVoiceID(), QStringLiteral("a"));
    EXPECT_TRUE(preview->plays.empty()) << "the screen is gone: no sample";
    preview->pushState(QStringLiteral("a"), VoicePreviewPlaybackState::playing);
    idle();
    EXPECT_FALSE(shown->currentPlaybackVoiceID()) << "and nobody follows the player";

    auto gone = voicePicker();
    gone->appear(QVariant());
    idle();
    gone.reset();
    wait(500ms);
    EXPECT_TRUE(preview->plays.empty());
}

TEST_F(VoiceStepsTest, SpeedComparisonTimeline)
{
    OnboardingVoiceSpeedComparisonNodeViewModel model(recorder(), context(QStringLiteral("voice_speed_comparison")),
                                                      &clock);
    struct Moment
    {
        std::chrono::milliseconds after;
        bool headline, bars, caption, next;
    };
    const Moment moments[] = {
        {0ms, true, false, false, false},   {1099ms, true, false, false, false}, {1100ms, true, true, false, false},
        {3099ms, true, true, false, false}, {3100ms, true, true, true, false},   {3999ms, true, true, true, false},
        {4000ms, true, true, true, true},
    };
    model.viewAppeared();
    idle();
    std::chrono::milliseconds now{0};
    for (const Moment& m : moments) {
        wait(m.after - now);
        now = m.after;
        SCOPED_TRACE(m.after.count());
        EXPECT_EQ(model.showHeadline(), m.headline);
        EXPECT_EQ(model.showBars(), m.bars);
        EXPECT_EQ(model.fill(), m.bars ? 1.0 : 0.0);
        EXPECT_EQ(model.showCaption(), m.caption);
        EXPECT_EQ(model.showNext(), m.next);
        if (!m.next) {
            model.continueTapped();
            EXPECT_TRUE(finishes.empty());
        }
    }
    model.continueTapped();
    model.continueTapped();
    ASSERT_EQ(finishes.size(), 2u);
    EXPECT_FALSE(finishes[0].overrideNextNodeID);
    EXPECT_FALSE(finishes[0].updatedPersonalization);
    EXPECT_EQ(analytics->names(),
              (QStringList{QStringLiteral("Onboarding Button Clicked"), QStringLiteral("Onboarding Button Clicked")}));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("button_name")), QStringLiteral("continue"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("screen_name")),
              QStringLiteral("dictation_stat_faster"));

    // Shown again and left at once: everything at once, nothing left asleep.
    model.viewAppeared();
    idle();
    EXPECT_FALSE(model.showBars());
    model.viewDisappeared();
    idle();
    EXPECT_TRUE(model.showNext());
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(VoiceStepsTest, BuilderMakesAndKeepsTheVoiceSteps)
{
    OnboardingNodeViewBuilder::Services services;
    services.clock = &clock;
    services.analyticsService = analytics;
    OnboardingNodeViewBuilder builder(services);
    auto node = [](const QString& id, ScreenNodeType type) {
        ScreenNode screen;
        screen.identifier = id;
        screen.screenType = type;
        return screen;
    };
    UserPersonalizationModel personalization;
    personalization.selectedVoiceID = QStringLiteral("ava");
    int backs = 0;
    auto back = [&backs] { ++backs; };

    auto speed = builder.makeNodeView(node(QStringLiteral("speed"), ScreenNodeType::speedPicker), recorder(), back,
                                      personalization, false);
    EXPECT_EQ(speed->viewType(), QStringLiteral("OnboardingSpeedPickerNodeView"));
    EXPECT_TRUE(speed->hasBack());
    EXPECT_EQ(speed->arguments().value(QStringLiteral("selectedVoiceID")), QStringLiteral("ava"));
    auto* speedModel = qobject_cast<OnboardingSpeedPickerNodeViewModel*>(speed->viewModel());
    ASSERT_TRUE(speedModel);
    EXPECT_EQ(speedModel->selectedVoiceID(), QStringLiteral("ava"));
    // Without a host speed service: the no-op one, at normal speed.
    fdn::testing::runTask(speedModel->onAppear(QStringLiteral("ava")), clock);
    EXPECT_EQ(speedModel->speed(), 1.0f);

    auto voicesView = builder.makeNodeView(node(QStringLiteral("voices"), ScreenNodeType::voicePicker), recorder(),
                                           back, personalization, true);
    EXPECT_EQ(voicesView->viewType(), QStringLiteral("OnboardingVoicePickerNodeView"));
    EXPECT_EQ(voicesView->arguments().value(QStringLiteral("preferredVoiceID")), QStringLiteral("ava"));
    auto* voiceModel = qobject_cast<OnboardingVoicePickerNodeViewModel*>(voicesView->viewModel());
    ASSERT_TRUE(voiceModel);
    EXPECT_TRUE(voiceModel->hasPreviouslyCompleted());

    auto comparison = builder.makeNodeView(node(QStringLiteral("cmp"), ScreenNodeType::voiceSpeedComparison),
                                           recorder(), back, personalization, false);
    EXPECT_EQ(comparison->viewType(), QStringLiteral("OnboardingVoiceSpeedComparisonNodeView"));
    EXPECT_FALSE(comparison->hasBack()) << "the comparison offers no way back";
    EXPECT_TRUE(qobject_cast<OnboardingVoiceSpeedComparisonNodeViewModel*>(comparison->viewModel()));

    // Again, with other answers: the same models; only the view's arguments follow the call.
    UserPersonalizationModel later;
    auto speedAgain = builder.makeNodeView(node(QStringLiteral("speed"), ScreenNodeType::speedPicker), recorder(), {},
                                           later, true);
    EXPECT_EQ(speedAgain->viewModel(), speedModel);
    EXPECT_FALSE(speedAgain->hasBack());
    EXPECT_FALSE(speedAgain->arguments().contains(QStringLiteral("selectedVoiceID")));
    auto voicesAgain = builder.makeNodeView(node(QStringLiteral("voices"), ScreenNodeType::voicePicker), recorder(),
                                            back, later, false);
    EXPECT_EQ(voicesAgain->viewModel(), voiceModel);
    EXPECT_TRUE(voiceModel->hasPreviouslyCompleted());
    voicesAgain->back();
    EXPECT_EQ(backs, 1);
}

} // namespace
