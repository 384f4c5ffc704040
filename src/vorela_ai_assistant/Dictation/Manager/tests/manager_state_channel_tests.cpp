// The manager's state and its two streams: the states in order, each stream handed out once and
// ended once, and which states the log must see.
#include "Dictation/Manager/manager_state_channel_p.h"

#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace vorela {
namespace {

using fdn::testing::drain;
using fdn::testing::runTask;
using Kind = DictationSessionManagerState::Kind;

TEST(ManagerStateChannelTest, StatesArriveInOrderAndTheLastIsTheCurrentOne)
{
    ManagerStateChannel channel;
    EXPECT_EQ(channel.state().kind(), Kind::idle);
    channel.enter(DictationSessionManagerState::starting());
    channel.enter(DictationSessionManagerState::recording());
    channel.enter(DictationSessionManagerState::succeeded());
    channel.finishStates();
    EXPECT_EQ(channel.state().kind(), Kind::succeeded);

    std::vector<Kind> kinds;
    for (const auto& state : runTask(drain(channel.takeStates())))
        kinds.push_back(state.kind());
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::starting, Kind::recording, Kind::succeeded}));
}

TEST(ManagerStateChannelTest, EachStreamIsHandedOutOnceThenAnEndedOneComes)
{
    ManagerStateChannel channel;
    auto states = channel.takeStates();
    auto vad = channel.takeVadActivity();
    channel.enter(DictationSessionManagerState::starting());
    channel.relayVadActivity(VadActivityEvent::speechStarted);
    EXPECT_TRUE(runTask(drain(channel.takeStates())).empty());
    EXPECT_TRUE(runTask(drain(channel.takeVadActivity())).empty());
    channel.finishStates();
    channel.finishVadActivity();
    EXPECT_EQ(runTask(drain(std::move(states))).size(), 1U);
    EXPECT_EQ(runTask(drain(std::move(vad))), std::vector<VadActivityEvent>{VadActivityEvent::speechStarted});
}

TEST(ManagerStateChannelTest, VoiceActivityEndsOnceAndLaterEventsAreNotDelivered)
{
    ManagerStateChannel channel;
    channel.relayVadActivity(VadActivityEvent::speechStarted);
    channel.relayVadActivity(VadActivityEvent::speechEnded);
    channel.finishVadActivity();
    channel.finishVadActivity();
    channel.relayVadActivity(VadActivityEvent::speechStarted);
    EXPECT_EQ(runTask(drain(channel.takeVadActivity())),
              (std::vector<VadActivityEvent>{VadActivityEvent::speechStarted, VadActivityEvent::speechEnded}));
}

TEST(ManagerStateChannelTest, OnlyFailuresAndMicrophoneTroubleAreLogged)
{
    const SessionErrorValue error(std::make_exception_ptr(std::runtime_error("boom")));
    const std::vector<std::pair<DictationSessionManagerState, bool>> cases{
        {DictationSessionManagerState::idle(), false},
        {DictationSessionManagerState::starting(), false},
        {DictationSessionManagerState::recording(), false},
        {DictationSessionManagerState::processing(), false},
        {DictationSessionManagerState::succeeded(), false},
        {DictationSessionManagerState::failed(error), true},
        {DictationSessionManagerState::microphoneDisconnected(), true},
        {DictationSessionManagerState::noMicSignal(), true},
    };
    for (const auto& [state, logged] : cases)
        EXPECT_EQ(ManagerStateChannel::isLogged(state), logged) << state.textForm().toStdString();
}

TEST(ManagerStateChannelTest, ATransitionIsLoggedFromTheStateBeforeOnlyWhenItMustBeSeen)
{
    ManagerStateChannel channel;
    const auto log = std::make_shared<record_testing::KeptSessionLog>();
    channel.setLogger(log);
    channel.transition(DictationSessionManagerState::recording());
    channel.transition(DictationSessionManagerState::noMicSignal());
    channel.end(
        DictationSessionManagerState::failed(SessionErrorValue(std::make_exception_ptr(std::runtime_error("boom")))));
    const std::vector<DictationSessionManagerState> states = runTask(drain(channel.takeStates()));
    std::vector<Kind> kinds;
    for (const auto& state : states)
        kinds.push_back(state.kind());
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::recording, Kind::noMicSignal, Kind::failed}));
    std::vector<std::pair<QString, QString>> logged;
    for (const auto& line : log->lines()) {
        EXPECT_EQ(line.message, QStringLiteral("managerState transition"));
        logged.emplace_back(line.metadata.value(QStringLiteral("from")), line.metadata.value(QStringLiteral("to")));
    }
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].first, DictationSessionManagerState::recording().textForm());
    EXPECT_EQ(logged[1].first, DictationSessionManagerState::noMicSignal().textForm());
    // The end ended the voice activity too.
    EXPECT_TRUE(runTask(drain(channel.takeVadActivity())).empty());
}

} // namespace
} // namespace vorela
