// The capture-state cache over the sound server's real source: mute and volume set with pactl
// come back through the cache, gain above the server's norm is capped at 1, and a server that
// stops answering leaves a refresh that ends after its bound with nothing known.
#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"

#include "Foundation/serial_queue.h"
#include "Foundation/testing/run.h"
#include "Platform/AudioInput/audio_input.h"
#include "Platform/PulseAudio/testing/sound_server_tools.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using Platform::Pulse::testing::pactl;

QCoro::Task<void> finished(fdn::TaskHandle<void> task)
{
    co_await task.finished();
}

std::optional<std::uint32_t> sourceIndex(Platform::AudioInput& input, const QString& name)
{
    for (const Platform::AudioSourceInfo& info : input.sources()) {
        if (info.name == name)
            return info.index;
    }
    return std::nullopt;
}

class AudioInputCaptureStateCacheDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Platform::Pulse::testing::hasTestMicrophone())
            << "no testmic on a sound server: run under scripts/headless-desktop";
    }
    void TearDown() override
    {
        pactl({QStringLiteral("set-source-mute"), QStringLiteral("testmic"), QStringLiteral("0")});
        pactl({QStringLiteral("set-source-volume"), QStringLiteral("testmic"), QStringLiteral("100%")});
    }

    // The state after a refresh that starts now.
    std::optional<AudioInputDeviceCaptureState> fresh(AudioInputCaptureStateCache& cache, std::uint32_t device)
    {
        fdn::testing::runTask(finished(cache.refresh(device)));
        return cache.snapshots().count(device) ? std::optional(cache.snapshots().at(device)) : std::nullopt;
    }

    fdn::SerialQueue queue{QStringLiteral("test.captureStateProducer")};
};

TEST_F(AudioInputCaptureStateCacheDesktopTest, MuteAndVolumeSetOnTheServerComeBackThroughTheCache)
{
    const std::shared_ptr<Platform::AudioInput> input = Platform::makePulseAudioInput();
    const std::optional<std::uint32_t> mic = sourceIndex(*input, QStringLiteral("testmic"));
    ASSERT_TRUE(mic);
    const auto cache = AudioInputCaptureStateCache::create(audioInputCaptureStateProducer(input), queue.executor());

    struct Step
    {
        const char* mute;
        const char* volume;
        bool muted;
        float expectedVolume;
    };
    const Step steps[] = {
        {"1", "50%", true, 0.5F},  {"0", "50%", false, 0.5F}, {"0", "25%", false, 0.25F},
        {"1", "150%", true, 1.0F}, {"0", "0%", false, 0.0F},
    };
    for (const Step& step : steps) {
        pactl({QStringLiteral("set-source-mute"), QStringLiteral("testmic"), QString::fromLatin1(step.mute)});
        pactl({QStringLiteral("set-source-volume"), QStringLiteral("testmic"), QString::fromLatin1(step.volume)});
        const std::optional<AudioInputDeviceCaptureState> state = fresh(*cache, *mic);
        ASSERT_TRUE(state) << step.volume;
        EXPECT_EQ(state->isMuted, step.muted) << step.mute << " " << step.volume;
        ASSERT_TRUE(state->inputVolume) << step.volume;
        EXPECT_NEAR(*state->inputVolume, step.expectedVolume, 0.01) << step.volume;
    }

    EXPECT_EQ(fresh(*cache, 999999), AudioInputDeviceCaptureState{}) << "a source that is not there";
}

TEST_F(AudioInputCaptureStateCacheDesktopTest, AServerThatNeverAnswersCostsARefreshNoMoreThanItsBound)
{
    Platform::Pulse::testing::PrivateSoundServer server(
        "load-module module-null-sink sink_name=privatesink\n"
        "load-module module-remap-source master=privatesink.monitor source_name=privatemic\n");
    ASSERT_TRUE(server.start());
    Platform::PulseAudioInputOptions options;
    options.server = server.address();
    // Far longer than the cache waits.
    options.timeout = 5s;
    const std::shared_ptr<Platform::AudioInput> input = Platform::makePulseAudioInput(options);
    const std::optional<std::uint32_t> mic = sourceIndex(*input, QStringLiteral("privatemic"));
    ASSERT_TRUE(mic);
    const auto cache = AudioInputCaptureStateCache::create(audioInputCaptureStateProducer(input), queue.executor());
    ASSERT_TRUE(fresh(*cache, *mic) && cache->snapshots().at(*mic).isMuted == false);

    server.freeze();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(fresh(*cache, *mic), AudioInputDeviceCaptureState{});
    EXPECT_LT(elapsed.elapsed(), 2500) << "the cache's one-second bound, not the server's";
    server.thaw();
}

} // namespace
} // namespace vorela
