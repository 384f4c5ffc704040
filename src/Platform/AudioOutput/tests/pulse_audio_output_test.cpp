// Playback on the null sink of scripts/headless-desktop, and the errors without a server.

#include "Platform/AudioOutput/audio_output.h"
#include "Platform/AudioOutput/tests/sink_monitor.h"
#include "Platform/PulseAudio/testing/sound_server_tools.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/process_budget.h"
#include "Foundation/testing/threads.h"
#include "Foundation/thread_pool.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

namespace Platform {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;

QVector<float> tone(std::chrono::milliseconds length, int rate)
{
    QVector<float> samples(qsizetype(rate * length.count() / 1000));
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(i) / rate));
    return samples;
}

class PulsePlaybackTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    void SetUp() override
    {
        try {
            output = makePulseAudioOutput();
        } catch (const AudioOutputError& error) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << error.what();
            GTEST_SKIP() << "no sound server: run under scripts/headless-desktop";
        }
    }

    std::unique_ptr<AudioStream> open()
    {
        AudioStreamCallbacks callbacks;
        callbacks.executor = fdn::mainExecutor().shared_from_this();
        callbacks.onEnded = [this](AudioStreamState state) {
            EXPECT_FALSE(ended.has_value()) << "ended twice";
            ended = state;
            EXPECT_TRUE(fdn::mainExecutor().isCurrent());
        };
        return output->openStream(AudioFormat{1, rate}, std::move(callbacks));
    }

    const int rate = 22050;
    std::unique_ptr<AudioOutput> output;
    std::optional<AudioStreamState> ended;
};

TEST_F(PulsePlaybackTest, AShortBufferPlaysToItsEndAndTimeAdvances)
{
    auto stream = open();
    const auto started = std::chrono::steady_clock::now();
    stream->write(tone(300ms, rate));
    stream->drain();

    std::chrono::microseconds midway{0};
    ASSERT_TRUE(eventually([&] {
        if (!ended && midway == 0us)
            midway = stream->playedTime();
        return ended.has_value();
    }));
    EXPECT_EQ(*ended, AudioStreamState::Drained);
    // The null sink plays in real time: draining takes about the buffer's length.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    EXPECT_GE(stream->playedTime(), 250ms);
    EXPECT_LE(stream->playedTime(), 600ms);
    EXPECT_LT(midway, stream->playedTime());
}

TEST_F(PulsePlaybackTest, TheSamplesReachTheSink)
{
    std::unique_ptr<AudioStream> stream;
    const float peak = Platform::testing::peakHeardOnTheSink(
        [&] {
        stream = open();
        stream->write(tone(300ms, rate));
        stream->drain();
        ASSERT_TRUE(eventually([&] { return ended.has_value(); }));
        EXPECT_EQ(*ended, AudioStreamState::Drained);
        },
        0ms);
    ASSERT_GE(peak, 0) << "no parec";
    EXPECT_NEAR(peak, 0.3f, 0.05f);
}

// What the sink's monitor heard while `play` ran.
float peakHeard(const std::function<void()>& play)
{
    return Platform::testing::peakHeardOnTheSink(play);
}

TEST_F(PulsePlaybackTest, AWriteShorterThanThePrebufferIsHeardWithoutADrain)
{
    auto stream = open();
    const float peak = peakHeard([&] {
        stream->write(tone(8ms, rate));
        const auto until = std::chrono::steady_clock::now() + 600ms;
        while (std::chrono::steady_clock::now() < until) {
            fdn::testing::runUntilIdle(clock);
            std::this_thread::sleep_for(5ms);
        }
    });
    ASSERT_GE(peak, 0) << "no parec";
    EXPECT_NEAR(peak, 0.3f, 0.05f);
}

TEST_F(PulsePlaybackTest, PauseHoldsTheTimeAndFlushDropsWhatIsQueued)
{
    // The stream time follows what is heard only once the sink runs at a low latency.
    QProcess reader;
    reader.setStandardOutputFile(QProcess::nullDevice());
    reader.start(
        QStringLiteral("parec"),
        {QStringLiteral("--device=testsink.monitor"), QStringLiteral("--raw"), QStringLiteral("--latency-msec=10")});
    if (!reader.waitForStarted(3000))
        GTEST_SKIP() << "no parec";
    std::this_thread::sleep_for(2s);

    auto stream = open();
    stream->write(tone(3000ms, rate));
    ASSERT_TRUE(eventually([&] { return stream->playedTime() >= 200ms; }));
    stream->setPaused(true);
    std::this_thread::sleep_for(100ms);
    const auto held = stream->playedTime();
    std::this_thread::sleep_for(400ms);
    EXPECT_LT(stream->playedTime() - held, 30ms);
    stream->setPaused(false);
    ASSERT_TRUE(eventually([&] { return stream->playedTime() >= held + 100ms; }));

    // Dropped: a drain now ends long before the 3 s written.
    stream->flush();
    const auto flushed = std::chrono::steady_clock::now();
    stream->drain();
    ASSERT_TRUE(eventually([&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, AudioStreamState::Drained);
    EXPECT_LT(std::chrono::steady_clock::now() - flushed, 1s);
    reader.terminate();
    reader.waitForFinished(3000);
}

TEST_F(PulsePlaybackTest, StopEndsEarly)
{
    auto stream = open();
    stream->write(tone(5000ms, rate));
    stream->drain();
    ASSERT_TRUE(eventually([&] { return stream->playedTime() >= 100ms; }));
    const auto stopped = std::chrono::steady_clock::now();
    stream->stop();
    ASSERT_TRUE(eventually([&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, AudioStreamState::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
    EXPECT_LT(stream->playedTime(), 2s);
    // A late drain completion must not follow.
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(*ended, AudioStreamState::Stopped);
}

TEST_F(PulsePlaybackTest, DestroyingAPlayingStreamReportsNothing)
{
    auto stream = open();
    stream->write(tone(2000ms, rate));
    stream->drain();
    ASSERT_TRUE(eventually([&] { return stream->playedTime() > 0us; }));
    stream.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(ended.has_value());
}

TEST_F(PulsePlaybackTest, AFormatTheServerCannotTakeIsATypedError)
{
    const AudioFormat cases[] = {{0, 22050}, {1, 0}, {300, 22050}};
    for (const AudioFormat& format : cases) {
        try {
            output->openStream(format, AudioStreamCallbacks{});
            ADD_FAILURE() << "opened " << format.channels << " channels at " << format.sampleRate;
        } catch (const AudioOutputError& error) {
            EXPECT_EQ(error.kind(), AudioOutputError::Kind::StreamFailed);
        }
    }
}

// The latency the server reports for the sink under our streams, as the user's tools show it.
std::optional<std::chrono::microseconds> sinkLatencyUnderOurStreams(const QString& server = {})
{
    const QString listing = Pulse::testing::pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, server);
    std::optional<std::chrono::microseconds> latest;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("Sink Latency:")))
            latest = std::chrono::microseconds(trimmed.section(QLatin1Char(' '), 2, 2).toLongLong());
    }
    return latest;
}

// A stream joining the sink `server` plays on, 150 ms after it began: the sink latency under it.
std::optional<std::chrono::microseconds> latencyOfAJoiningStream(AudioOutput& output, int rate,
                                                                 const QString& server = {})
{
    auto stream = output.openStream(AudioFormat{1, rate}, AudioStreamCallbacks{});
    stream->write(tone(1000ms, rate));
    std::this_thread::sleep_for(150ms);
    return sinkLatencyUnderOurStreams(server);
}

TEST_F(PulsePlaybackTest, AStreamJoiningAHeldSinkIsNotQueuedBehindWhatItRenderedAhead)
{
    // Nothing else on the test sink asks for a low latency, so it renders 2 s at a time; the hold
    // has to outlast that block for the sink to take its request.
    const std::unique_ptr<SinkLatencyHold> hold = holdSinkLatency();
    std::this_thread::sleep_for(2500ms);

    const auto latency = latencyOfAJoiningStream(*output, rate);
    ASSERT_TRUE(latency) << "no pactl";
    EXPECT_LT(*latency, 100ms) << latency->count() << " us";
}

// Corked streams of this program on `server`: a hold's.
int heldStreams(const QString& server)
{
    const QString listing = Pulse::testing::pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, server);
    return int(listing.split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts)
                   .filter(QStringLiteral("Corked: yes"))
                   .filter(QStringLiteral("application.name = \"Vorela\""))
                   .size());
}

// A restart drops the hold's stream with its connection: the hold takes itself again once the
// server is back, and the sink under a new stream is low again. Its retries run only while the
// server is away.
TEST(PulseSinkLatencyHoldTest, IsTakenAgainWhenTheServerComesBack)
{
    Pulse::testing::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    PulseAudioOutputOptions options;
    options.server = server.address();
    options.reconnectInterval = 50ms;
    const QString retrying = QStringLiteral("pulse-sink-hold");
    const int retryingBefore = fdn::testing::threadsNamed(retrying);
    const std::unique_ptr<SinkLatencyHold> hold = holdSinkLatency(options);
    EXPECT_EQ(heldStreams(server.address()), 1);

    server.kill();
    EXPECT_TRUE(eventually([&] { return fdn::testing::threadsNamed(retrying) == retryingBefore + 1; }, 3s));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(eventually([&] { return heldStreams(server.address()) == 1; }, 5s));
    EXPECT_TRUE(eventually([&] { return fdn::testing::threadsNamed(retrying) == retryingBefore; }, 3s));

    std::this_thread::sleep_for(2500ms);
    const std::unique_ptr<AudioOutput> output = makePulseAudioOutput(options);
    const auto latency = latencyOfAJoiningStream(*output, 22050, server.address());
    ASSERT_TRUE(latency) << "no pactl";
    EXPECT_LT(*latency, 100ms) << latency->count() << " us";
    EXPECT_EQ(heldStreams(server.address()), 1);
}

// Once no thread can start for the process (out of processes), a reading's stream opens on the
// connection the process's latency hold keeps, and is heard.
TEST(PulseAudioOutOfProcessesTest, AStreamPlaysOnTheConnectionTheHoldKeeps)
{
    const std::unique_ptr<SinkLatencyHold> hold = holdSinkLatency();
    fdn::testing::ProcessBudget budget;
    std::optional<AudioStreamState> ended;
    const float peak = Platform::testing::peakHeardOnTheSink([&] {
        ASSERT_TRUE(budget.leaveNoneSpare(::getpid())) << budget.error().toStdString();
        ASSERT_FALSE(fdn::threadCanStart());
        const std::unique_ptr<AudioOutput> output = makePulseAudioOutput();
        AudioStreamCallbacks callbacks;
        callbacks.executor = fdn::mainExecutor().shared_from_this();
        callbacks.onEnded = [&](AudioStreamState state) { ended = state; };
        const std::unique_ptr<AudioStream> stream = output->openStream(AudioFormat{1, 22050}, std::move(callbacks));
        stream->write(tone(300ms, 22050));
        stream->drain();
        ASSERT_TRUE(eventually([&] { return ended.has_value(); }));
        EXPECT_EQ(*ended, AudioStreamState::Drained);
    });
    ASSERT_GE(peak, 0) << "no parec";
    EXPECT_NEAR(peak, 0.3f, 0.05f);
}

// A connection of its own then has a loop whose thread never started: the connection fails in
// its time, where libpulse would wait for that thread for good.
TEST(PulseAudioOutOfProcessesTest, ANewConnectionFailsInItsTime)
{
    fdn::testing::ProcessBudget budget;
    ASSERT_TRUE(budget.leaveNoneSpare(::getpid())) << budget.error().toStdString();
    PulseAudioOutputOptions options;
    options.applicationName = QStringLiteral("Vorela out of processes");
    options.timeout = 500ms;
    const auto started = std::chrono::steady_clock::now();
    try {
        makePulseAudioOutput(options);
        ADD_FAILURE() << "connected without a loop thread";
    } catch (const AudioOutputError& error) {
        EXPECT_EQ(error.kind(), AudioOutputError::Kind::NoServer);
        EXPECT_TRUE(std::string(error.what()).starts_with("cannot start the audio loop")) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_GE(budget.refused(), 1);
}

// A listening socket that never answers: the client waits for a server that stays silent.
class SilentServer
{
public:
    explicit SilentServer(const QString& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        std::strncpy(address.sun_path, bytes.constData(), sizeof(address.sun_path) - 1);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_fd, 4) != 0)
            ADD_FAILURE() << "cannot listen on " << bytes.constData();
    }
    ~SilentServer() { ::close(m_fd); }

private:
    int m_fd = -1;
};

TEST(PulseAudioOutputTest, WithoutAServerFailsWithATypedErrorInTime)
{
    QTemporaryDir dir;
    const QString silentPath = dir.filePath(QStringLiteral("silent"));
    SilentServer silent(silentPath);
    const QString cases[] = {
        QStringLiteral("unix:") + dir.filePath(QStringLiteral("missing")),
        QStringLiteral("unix:") + silentPath,
    };
    for (const QString& server : cases) {
        PulseAudioOutputOptions options;
        options.server = server;
        options.timeout = 300ms;
        const std::function<void()> connects[] = {
            [&] { makePulseAudioOutput(options); },
            [&] { holdSinkLatency(options); },
        };
        for (const auto& connect : connects) {
            const auto started = std::chrono::steady_clock::now();
            try {
                connect();
                ADD_FAILURE() << "connected to " << server.toStdString();
            } catch (const AudioOutputError& error) {
                EXPECT_EQ(error.kind(), AudioOutputError::Kind::NoServer) << server.toStdString();
            }
            EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << server.toStdString();
        }
    }
}

} // namespace
} // namespace Platform
