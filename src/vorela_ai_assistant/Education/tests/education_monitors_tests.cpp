#include "Education/education_monitors.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

using S = DictationState;
using E = EducationDictationEvent;

std::vector<E> eventsFor(const S& start, const std::vector<S>& states)
{
    auto [updates, publish] = fdn::makeStream<DictationStateEvent>(fdn::Buffering::unbounded());
    auto held = std::make_shared<fdn::AsyncStream<DictationStateEvent>>(std::move(updates));
    EducationDictationMonitor monitor([start] { return start; }, [held] { return std::move(*held); });
    auto events = monitor.events();
    for (const S& state : states)
        publish.yield(DictationStateEvent{state, {}});
    publish.finish();
    return fdn::testing::runTask(fdn::testing::drain(events));
}

TEST(EducationDictationMonitor, StartsOnLeavingIdleAndEndsOnLeavingRecording)
{
    EXPECT_EQ(eventsFor(S::idle(), {S::recording(), S::transcribing(), S::inserting(), S::idle()}),
              (std::vector<E>{E::started, E::recordingEnded}));
    EXPECT_EQ(eventsFor(S::idle(), {S::recording(), S::cancelled()}), (std::vector<E>{E::started, E::recordingEnded}));
    EXPECT_EQ(eventsFor(S::idle(), {S::cancelled()}), std::vector<E>{E::started});
    // Subscribed while recording: no start for that dictation, but its end.
    EXPECT_EQ(eventsFor(S::recording(), {S::recording(), S::transcribing()}), std::vector<E>{E::recordingEnded});
    EXPECT_EQ(eventsFor(S::idle(), {S::idle(), S::idle()}), std::vector<E>{});
    EXPECT_EQ(eventsFor(S::idle(), {}), std::vector<E>{});
}

} // namespace
