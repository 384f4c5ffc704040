// Timed on the null sink of scripts/headless-desktop: play() to first sound through the real
// playback service with a system voice, on the real system voice engine, recorded from the
// sink's monitor. Prints the figures recorded in docs/PERFORMANCE.md and checks their goal.
#include "Playback/audio_service.h"
#include "Playback/testing/playback_fakes.h"

#include "SpeechEngines/SystemVoice/simple_voice.h"
#include "SpeechEngines/SystemVoice/system_voice_engine.h"
#include "PlayerEngine/testing/monitor_recorder.h"

#include "Platform/AudioOutput/audio_output.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/serial_queue.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorela::playback::testing {
namespace {

using namespace std::chrono_literals;
using speech::testing::MonitorRecorder;

void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

const char* const kSentences[] = {
    "The quick brown fox jumps over the lazy dog. ",
    "Please read this paragraph aloud before the meeting starts. ",
    "Seven small boats sailed slowly toward the northern harbour. ",
    "Tomorrow we will test the new reading voice again. ",
    "Every morning she walks to the station with her neighbour. ",
};

// 200 characters, a different first sentence on each play.
QString textOf(int play)
{
    QString text;
    for (int i = 0; text.size() < 200; ++i)
        text += QString::fromUtf8(kSentences[(play + i) % std::size(kSentences)]);
    return text.left(200);
}

TEST(PlaybackFirstSoundBench, PlayToFirstSoundWithTheSystemVoice)
{
    try {
        Platform::makePulseAudioOutput();
    } catch (const Platform::AudioOutputError& error) {
        if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
            FAIL() << error.what();
        GTEST_SKIP() << "no sound server: run under scripts/headless-desktop";
    }
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start()) << "no parec";
    runFor(2000ms);

    // As the composition root builds it, with scripted doubles for the three engines not used.
    // On the heap and never destroyed, as there: a static queue would be joined after the
    // application object is gone, and that join never returns.
    static fdn::SerialQueue* const wordTables = new fdn::SerialQueue(QStringLiteral("bench.tts-word-tables"));
    AudioServiceDependencies deps;
    deps.systemVoiceEngine = std::make_shared<speech::SystemVoiceEngine>();
    deps.requestEngine = std::make_shared<ScriptedPlayerEngine>();
    deps.streamEngine = std::make_shared<ScriptedPlayerEngine>();
    deps.localEngine = std::make_shared<ScriptedPlayerEngine>();
    deps.observability = std::make_shared<DefaultAppObservability>(
        std::make_shared<vorela::testing::RecordingTelemetry>());
    deps.networkMonitor = std::make_shared<FakeNetworkMonitor>();
    deps.wordTableExecutor = wordTables->executor().shared_from_this();
    const auto service = AudioService::create(std::move(deps));
    service->setVoice(std::make_shared<speech::SimpleVoice>(
        speech::alexVoiceIdentifier(), speech::systemVoiceProvider(), vms::Locale(QStringLiteral("en_US"))));
    runFor(100ms);

    // The first play also connects to the sound server and starts espeak-ng: timed apart.
    constexpr int kPlays = 21;
    std::vector<std::chrono::steady_clock::time_point> played;
    for (int i = 0; i < kPlays; ++i) {
        played.push_back(std::chrono::steady_clock::now());
        service->play(textOf(i));
        runFor(250ms);
        service->stop();
        // Silence before the next play, so its first sound stands out.
        runFor(300ms);
    }
    runFor(200ms);

    std::vector<double> firstSound;
    double coldStart = 0;
    for (size_t i = 0; i < played.size(); ++i) {
        // From a little before the call: the monitor's time line runs a sink latency ahead.
        const std::optional<qint64> heard = recorder.firstSound(recorder.indexAt(played[i] - 100ms));
        ASSERT_TRUE(heard.has_value()) << i;
        const double latency = ms(recorder.timeOf(*heard) - played[i]);
        if (i == 0)
            coldStart = latency;
        else
            firstSound.push_back(latency);
    }
    const double median = percentile(firstSound, 0.5);
    std::printf("play() to first sound through the service, system voice, 200 characters: median %.1f ms, p95 %.1f "
                "ms, max %.1f ms over %zu plays; first play %.1f ms\n",
                median, percentile(firstSound, 0.95), percentile(firstSound, 1.0), firstSound.size(), coldStart);
    std::vector<double> sorted = firstSound;
    std::sort(sorted.begin(), sorted.end());
    std::printf("first sound, each play (ms):");
    for (const double value : sorted)
        std::printf(" %.1f", value);
    std::printf("\n");
    ::testing::Test::RecordProperty("first_sound_median_ms", std::to_string(median));
    EXPECT_LE(median, 100.0);
}

} // namespace
} // namespace vorela::playback::testing
