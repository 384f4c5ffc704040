// The streams that carry the recorded microphone, on one server's routing: a card with a
// microphone and speakers, a noise-suppression chain (loopback from the microphone into a filter
// sink that plays into a null sink, whose monitor is remapped as the clean microphone), a loopback
// to the speakers, programs playing into the speakers and into the null sink, and a program that
// cleans what it records from a second null sink's monitor (where a loopback from the microphone
// plays) into the null sink.

#include "Platform/AudioDucking/feeding_streams.h"

#include <gtest/gtest.h>

namespace Platform {
namespace {

constexpr long long us = 4242;
constexpr long long someoneElse = 777;
constexpr long long suppressor = 555;
constexpr long long player = 888;

enum : std::uint32_t {
    cardModule = 1,
    nullSinkModule = 4,
    loopbackToFilterModule = 5,
    filterSinkModule = 6,
    remapModule = 7,
    loopbackToSpeakersModule = 8,
    rawSinkModule = 9,
    loopbackToRawModule = 10,
};
enum : std::uint32_t { cardMicrophone = 1, nullMonitor = 2, cleanMicrophone = 3, rawMonitor = 4 };
enum : std::uint32_t { speakers = 1, nullSink = 2, filterSink = 3, rawSink = 4 };
enum : std::uint32_t {
    loopbackIntoFilter = 10,
    filterIntoNullSink = 11,
    loopbackIntoSpeakers = 12,
    programIntoNullSink = 13,
    programIntoSpeakers = 14,
    suppressorIntoNullSink = 15,
    loopbackIntoRaw = 16,
    suppressorIntoSpeakers = 17,
};

SoundRoutes routes(std::uint32_t recorded, long long recorder)
{
    constexpr auto none = SoundRoutes::none;
    SoundRoutes r;
    r.sources = {{cardMicrophone, none, cardModule},
                 {nullMonitor, nullSink, nullSinkModule},
                 {cleanMicrophone, none, remapModule},
                 {rawMonitor, rawSink, rawSinkModule}};
    r.sinks = {
        {speakers, cardModule}, {nullSink, nullSinkModule}, {filterSink, filterSinkModule}, {rawSink, rawSinkModule}};
    r.sinkInputs = {{loopbackIntoFilter, filterSink, loopbackToFilterModule},
                    {filterIntoNullSink, nullSink, filterSinkModule},
                    {loopbackIntoSpeakers, speakers, loopbackToSpeakersModule},
                    {programIntoNullSink, nullSink, none, player},
                    {programIntoSpeakers, speakers, none, player},
                    {suppressorIntoNullSink, nullSink, none, suppressor},
                    {loopbackIntoRaw, rawSink, loopbackToRawModule},
                    {suppressorIntoSpeakers, speakers, none, suppressor}};
    r.sourceOutputs = {{cardMicrophone, loopbackToFilterModule, -1},
                       {nullMonitor, remapModule, -1},
                       {cardMicrophone, loopbackToSpeakersModule, -1},
                       {cardMicrophone, loopbackToRawModule, -1},
                       {rawMonitor, none, suppressor},
                       {recorded, none, recorder}};
    return r;
}

struct Case
{
    const char* name;
    std::uint32_t recorded;
    long long recorder;
    std::set<std::uint32_t> feeding;
};

// A program that only plays into the path (programIntoNullSink) adds its own sound; one that records
// (the suppressor) carries what it heard, and what feeds its recording is walked too.
TEST(FeedingStreamsTest, OnlyTheStreamsThatCarryRecordedSoundOnTheMicrophonesPathFeedIt)
{
    const std::set<std::uint32_t> cleaned{loopbackIntoFilter, filterIntoNullSink, suppressorIntoNullSink,
                                          loopbackIntoRaw};
    const Case cases[] = {
        {"the clean microphone: the loopbacks, the filter's and the suppressor's playback", cleanMicrophone, us,
         cleaned},
        {"the null sink's monitor itself", nullMonitor, us, cleaned},
        {"the suppressor's own source: the loopback into it", rawMonitor, us, {loopbackIntoRaw}},
        {"the card's microphone: its module records nothing", cardMicrophone, us, {}},
        {"another program records the clean microphone", cleanMicrophone, someoneElse, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sinkInputsFeedingCapture(routes(c.recorded, c.recorder), us), c.feeding) << c.name;
}

// A loop of modules (a loopback from a monitor into its own sink) ends the walk.
TEST(FeedingStreamsTest, ALoopOfRoutesEnds)
{
    constexpr auto none = SoundRoutes::none;
    SoundRoutes r;
    r.sources = {{5, 7, 9}};
    r.sinks = {{7, 9}};
    r.sinkInputs = {{20, 7, 11}};
    r.sourceOutputs = {{5, 11, -1}, {5, none, us}};
    EXPECT_EQ(sinkInputsFeedingCapture(r, us), std::set<std::uint32_t>{20});
}

} // namespace
} // namespace Platform
