// The sound server's microphones on the headless desktop's PulseAudio: sources as listed, devices
// plugged and pulled (a null sink's monitor remapped with a USB bus), record streams that fail
// rather than move, a server that restarts, and one that is not there.

#include "Platform/AudioInput/audio_input.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/threads.h"
#include "Platform/PulseAudio/testing/sound_server_tools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace Platform {
namespace {

using namespace std::chrono_literals;

using Pulse::testing::pactl;
using Pulse::testing::PluggedMicrophone;
using Pulse::testing::PrivateSoundServer;

std::optional<AudioSourceInfo> byName(const std::vector<AudioSourceInfo>& sources, const QString& name)
{
    for (const AudioSourceInfo& info : sources)
        if (info.name == name)
            return info;
    return std::nullopt;
}

class PulseAudioInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Pulse::testing::hasTestMicrophone()) {
            ASSERT_FALSE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "no testmic on the desktop's server";
            GTEST_SKIP() << "no sound server: run under scripts/headless-desktop";
        }
        input = makePulseAudioInput();
        subscription = input->subscribe(fdn::mainExecutor().shared_from_this(),
                                        [this](const AudioInputEvent& event) { events.push_back(event); });
    }

    int count(AudioInputEventKind kind, std::uint32_t index = noAudioSource) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const AudioInputEvent& e) {
            return e.kind == kind && (index == noAudioSource || e.index == index);
        }));
    }

    std::shared_ptr<AudioInput> input;
    std::unique_ptr<AudioInputSubscription> subscription;
    std::vector<AudioInputEvent> events;
};

TEST_F(PulseAudioInputTest, ListsTheMicrophoneAndTheMonitorAsOne)
{
    const std::vector<AudioSourceInfo> sources = input->sources();
    const auto mic = byName(sources, QStringLiteral("testmic"));
    const auto monitor = byName(sources, QStringLiteral("testsink.monitor"));
    ASSERT_TRUE(mic && monitor);
    EXPECT_FALSE(mic->isMonitor);
    EXPECT_TRUE(monitor->isMonitor);
    EXPECT_EQ(mic->description, QStringLiteral("TestMic"));
    EXPECT_TRUE(mic->bus.isEmpty()); // a filter source over the sink's monitor
    EXPECT_TRUE(isMicrophone(*mic));
    EXPECT_FALSE(isMicrophone(*monitor));
    EXPECT_GE(mic->channels, 1);
    EXPECT_GT(mic->sampleRate, 0);
    EXPECT_EQ(input->defaultSourceIndex(), mic->index);
    EXPECT_EQ(input->source(mic->index)->name, QStringLiteral("testmic"));
    EXPECT_EQ(input->isMuted(mic->index), false);
    ASSERT_TRUE(input->volume(mic->index));
    EXPECT_NEAR(*input->volume(mic->index), 1.0f, 0.01f);
    EXPECT_FALSE(input->source(987654));
    EXPECT_EQ(input->access(), AudioInputAccess::Granted);
}

// The device listener's loop thread carries its name; the thread that made the input keeps its own
// (a name given after the loop started would rename the caller, here the main thread).
TEST_F(PulseAudioInputTest, TheDeviceListenerNamesItsOwnThreadNotTheCaller)
{
    const auto nameOf = [](const QString& task) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
    };
    const QString listener = QStringLiteral("com.vorela.AudioDeviceListener").left(15);
    EXPECT_NE(nameOf(QString::number(::gettid())), listener);
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_TRUE(
        std::any_of(tasks.cbegin(), tasks.cend(), [&](const QString& task) { return nameOf(task) == listener; }));
}

TEST_F(PulseAudioInputTest, ASourceOfTheMonitorClassIsAMonitorThoughNoSinksOwn)
{
    PluggedMicrophone plugged(QStringLiteral("classmonitor"),
                              QStringLiteral("device.class=monitor device.description=Loopback"));
    ASSERT_TRUE(plugged.plugged());
    const auto source = byName(input->sources(), QStringLiteral("classmonitor"));
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->isMonitor);
    EXPECT_FALSE(isMicrophone(*source));
}

TEST_F(PulseAudioInputTest, GainAndMuteAreTheSources)
{
    PluggedMicrophone plugged(QStringLiteral("gainmic"));
    ASSERT_TRUE(plugged.plugged());
    pactl({QStringLiteral("set-source-volume"), QStringLiteral("gainmic"), QStringLiteral("50%")});
    pactl({QStringLiteral("set-source-mute"), QStringLiteral("gainmic"), QStringLiteral("1")});
    const auto mic = byName(input->sources(), QStringLiteral("gainmic"));
    ASSERT_TRUE(mic);
    EXPECT_EQ(input->isMuted(mic->index), true);
    EXPECT_NEAR(*input->volume(mic->index), 0.5f, 0.01f);
}

// What the microphone warning follows in place of reading the devices again and again.
TEST_F(PulseAudioInputTest, MuteAndVolumeChangesAreReportedAndAStreamStartingIsNot)
{
    PluggedMicrophone plugged(QStringLiteral("gainevents"));
    ASSERT_TRUE(plugged.plugged());
    const auto mic = byName(input->sources(), QStringLiteral("gainevents"));
    ASSERT_TRUE(mic);
    ASSERT_TRUE(fdn::testing::eventually([&] { return count(AudioInputEventKind::SourceAdded, mic->index) == 1; }));
    {
        // A stream opened and closed on the source: state changes of the source, nothing to report.
        AudioCaptureCallbacks callbacks;
        callbacks.onSamples = [](const std::int16_t*, std::size_t) {};
        callbacks.onFailed = [](std::int32_t) {};
        std::unique_ptr<AudioCaptureStream> stream = input->openCapture({mic->index}, std::move(callbacks));
        std::this_thread::sleep_for(200ms);
    }
    pactl({QStringLiteral("set-source-mute"), QStringLiteral("gainevents"), QStringLiteral("1")});
    EXPECT_TRUE(fdn::testing::eventually([&] { return count(AudioInputEventKind::GainChanged, mic->index) >= 1; }));
    pactl({QStringLiteral("set-source-volume"), QStringLiteral("gainevents"), QStringLiteral("40%")});
    EXPECT_TRUE(fdn::testing::eventually([&] { return count(AudioInputEventKind::GainChanged, mic->index) >= 2; }));
    // Reported after every earlier event (the server answers in order): then all of them are in.
    pactl({QStringLiteral("set-default-source"), QStringLiteral("gainevents")});
    EXPECT_TRUE(fdn::testing::eventually([&] { return count(AudioInputEventKind::DefaultSourceChanged) >= 1; }));
    pactl({QStringLiteral("set-default-source"), QStringLiteral("testmic")});
    EXPECT_EQ(count(AudioInputEventKind::GainChanged, mic->index), 2);
    EXPECT_EQ(count(AudioInputEventKind::ActivePortChanged, mic->index), 0);
}

TEST_F(PulseAudioInputTest, APluggedMicrophoneComesAndGoesWithItsBus)
{
    std::optional<AudioSourceInfo> mic;
    {
        PluggedMicrophone plugged(QStringLiteral("usbmic"));
        ASSERT_TRUE(plugged.plugged());
        mic = byName(input->sources(), QStringLiteral("usbmic"));
        ASSERT_TRUE(mic);
        EXPECT_EQ(mic->bus, QStringLiteral("usb"));
        EXPECT_EQ(mic->description, QStringLiteral("Plugged"));
        EXPECT_TRUE(fdn::testing::eventually([&] { return count(AudioInputEventKind::SourceAdded, mic->index) == 1; }));

        pactl({QStringLiteral("set-default-source"), QStringLiteral("usbmic")});
        EXPECT_TRUE(fdn::testing::eventually([&] { return count(AudioInputEventKind::DefaultSourceChanged) == 1; }));
        EXPECT_EQ(input->defaultSourceIndex(), mic->index);
        pactl({QStringLiteral("set-default-source"), QStringLiteral("testmic")});
        // A volume change is a change of the source, not of its port.
        pactl({QStringLiteral("set-source-volume"), QStringLiteral("usbmic"), QStringLiteral("70%")});
    }
    EXPECT_TRUE(fdn::testing::eventually([&] { return count(AudioInputEventKind::SourceRemoved, mic->index) == 1; }));
    EXPECT_TRUE(fdn::testing::eventually([&] { return count(AudioInputEventKind::DefaultSourceChanged) == 2; }));
    EXPECT_EQ(count(AudioInputEventKind::ActivePortChanged), 0);
    EXPECT_FALSE(input->source(mic->index));
}

TEST_F(PulseAudioInputTest, FiftyPlugEventsInASecondAllArrive)
{
    // 25 microphones plugged and pulled in a burst (each a remap of the one null sink).
    const QString sink = pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=burst_sink")});
    ASSERT_FALSE(sink.isEmpty());
    const auto started = std::chrono::steady_clock::now();
    std::vector<QString> modules;
    for (int i = 0; i < 25; ++i)
        modules.push_back(pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                 QStringLiteral("master=burst_sink.monitor"),
                                 QStringLiteral("source_name=burst") + QString::number(i)}));
    for (const QString& module : modules)
        pactl({QStringLiteral("unload-module"), module});
    const auto took = std::chrono::steady_clock::now() - started;
    pactl({QStringLiteral("unload-module"), sink});
    EXPECT_TRUE(fdn::testing::eventually([&] {
        return count(AudioInputEventKind::SourceAdded) >= 26 && count(AudioInputEventKind::SourceRemoved) >= 26;
    })) << count(AudioInputEventKind::SourceAdded)
        << " added, " << count(AudioInputEventKind::SourceRemoved) << " removed";
    // The burst's own 25 and 25, and the sink's monitor once each way.
    EXPECT_EQ(count(AudioInputEventKind::SourceAdded), 26);
    EXPECT_EQ(count(AudioInputEventKind::SourceRemoved), 26);
    RecordProperty("burstMs", int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

struct Heard
{
    std::mutex mutex;
    std::vector<std::size_t> fragments;
    std::size_t samples = 0;
    std::vector<std::int32_t> failures;
    AudioCaptureCallbacks callbacks()
    {
        AudioCaptureCallbacks callbacks;
        callbacks.onSamples = [this](const std::int16_t*, std::size_t count) {
            std::lock_guard lock(mutex);
            fragments.push_back(count);
            samples += count;
        };
        callbacks.onFailed = [this](std::int32_t status) {
            std::lock_guard lock(mutex);
            failures.push_back(status);
        };
        return callbacks;
    }
    std::size_t total()
    {
        std::lock_guard lock(mutex);
        return samples;
    }
    std::size_t failureCount()
    {
        std::lock_guard lock(mutex);
        return failures.size();
    }
};

TEST_F(PulseAudioInputTest, RecordsMonoAtTheSourcesRateInShortFragments)
{
    const auto mic = byName(input->sources(), QStringLiteral("testmic"));
    ASSERT_TRUE(mic);
    Heard heard;
    const int rate = int(mic->sampleRate);
    auto stream = input->openCapture(AudioCaptureRequest{mic->index, rate, 1, 20ms}, heard.callbacks());
    EXPECT_EQ(stream->sampleRate(), rate);
    EXPECT_EQ(stream->channels(), 1);
    ASSERT_TRUE(fdn::testing::eventually([&] { return heard.total() >= std::size_t(rate); }, 5s));
    stream.reset();
    std::lock_guard lock(heard.mutex);
    std::vector<std::size_t> sizes = heard.fragments;
    std::sort(sizes.begin(), sizes.end());
    EXPECT_LE(sizes[sizes.size() / 2], std::size_t(rate) * 30 / 1000) << "median fragment";
    EXPECT_TRUE(heard.failures.empty());
}

TEST_F(PulseAudioInputTest, AStreamWhoseSourceGoesFailsInsteadOfMoving)
{
    PluggedMicrophone plugged(QStringLiteral("lostmic"));
    ASSERT_TRUE(plugged.plugged());
    const auto mic = byName(input->sources(), QStringLiteral("lostmic"));
    ASSERT_TRUE(mic);
    Heard heard;
    auto stream = input->openCapture(AudioCaptureRequest{mic->index, int(mic->sampleRate), 1, 20ms}, heard.callbacks());
    plugged.unplug();
    ASSERT_TRUE(fdn::testing::eventually([&] { return heard.failureCount() == 1; }, 3s));
    EXPECT_NE(heard.failures.front(), AudioInputStatus::noErr);
    // No stream of ours went on to another source.
    EXPECT_FALSE(pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")})
                     .contains(QStringLiteral("protocol-native")));
    stream.reset();
    EXPECT_THROW(input->openCapture(AudioCaptureRequest{mic->index, 48000, 1, 20ms}, heard.callbacks()),
                 AudioInputError);
}

TEST(PulseAudioInputAbsentTest, AServerThatIsNotThereIsAnErrorNotAHang)
{
    QTemporaryDir dir;
    PulseAudioInputOptions options;
    options.server = QStringLiteral("unix:") + dir.filePath(QStringLiteral("nobody"));
    const auto started = std::chrono::steady_clock::now();
    auto input = makePulseAudioInput(options);
    try {
        input->sources();
        ADD_FAILURE() << "listed sources without a server";
    } catch (const AudioInputError& error) {
        EXPECT_EQ(error.status(), AudioInputStatus::hardwareNotRunning);
    }
    EXPECT_THROW(input->defaultSourceIndex(), AudioInputError);
    EXPECT_FALSE(input->source(0));
    EXPECT_FALSE(input->isMuted(0));
    EXPECT_EQ(input->access(), AudioInputAccess::Granted);
    EXPECT_THROW(input->openCapture({}, {}), AudioInputError);
    input.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// A server of the test's own holding one microphone, "privatemic".
constexpr const char* privateMicrophoneScript =
    "load-module module-null-sink sink_name=privatesink\n"
    "load-module module-remap-source master=privatesink.monitor source_name=privatemic\n";

TEST(PulseAudioInputPrivateServerTest, ARestartedServerIsReportedAndAnsweredAgain)
{
    PrivateSoundServer server(privateMicrophoneScript);
    ASSERT_TRUE(server.start());
    PulseAudioInputOptions options;
    options.server = server.address();
    options.reconnectInterval = 50ms;
    const QString reconnector = QStringLiteral("pulse-reconnect");
    const int reconnectorsBefore = fdn::testing::threadsNamed(reconnector);
    auto input = makePulseAudioInput(options);
    std::vector<AudioInputEvent> events;
    auto subscription = input->subscribe(fdn::mainExecutor().shared_from_this(),
                                         [&events](const AudioInputEvent& event) { events.push_back(event); });
    ASSERT_TRUE(byName(input->sources(), QStringLiteral("privatemic")));
    // Connected, nothing waits to reconnect.
    EXPECT_EQ(fdn::testing::threadsNamed(reconnector), reconnectorsBefore);
    Heard heard;
    auto stream = input->openCapture(
        AudioCaptureRequest{byName(input->sources(), QStringLiteral("privatemic"))->index, 44100, 1, 20ms},
        heard.callbacks());

    server.kill();
    EXPECT_TRUE(fdn::testing::eventually([&] { return heard.failureCount() == 1; }, 3s));
    const auto whileDown = std::chrono::steady_clock::now();
    EXPECT_THROW(input->sources(), AudioInputError);
    EXPECT_LT(std::chrono::steady_clock::now() - whileDown, 2500ms);
    // Down, the reconnector runs until the server is back.
    EXPECT_TRUE(fdn::testing::eventually(
        [&] { return fdn::testing::threadsNamed(reconnector) == reconnectorsBefore + 1; }, 3s));
    ASSERT_TRUE(server.start());
    const auto restarted = [&] {
        return std::count_if(events.begin(), events.end(),
                             [](const AudioInputEvent& e) { return e.kind == AudioInputEventKind::ServerRestarted; });
    };
    ASSERT_TRUE(fdn::testing::eventually([&] { return restarted() == 1; }, 5s));
    EXPECT_TRUE(byName(input->sources(), QStringLiteral("privatemic")));
    EXPECT_TRUE(
        fdn::testing::eventually([&] { return fdn::testing::threadsNamed(reconnector) == reconnectorsBefore; }, 3s));
    // Events flow on the new connection.
    PluggedMicrophone plugged(QStringLiteral("aftermic"), QStringLiteral("device.bus=usb"), server.address());
    EXPECT_TRUE(fdn::testing::eventually([&] {
        return std::any_of(events.begin(), events.end(),
                           [](const AudioInputEvent& e) { return e.kind == AudioInputEventKind::SourceAdded; });
    }));
    stream.reset();
    EXPECT_EQ(restarted(), 1);
}

TEST(PulseAudioInputPrivateServerTest, AServerThatStopsAnsweringIsAnErrorWithinTheBound)
{
    PrivateSoundServer server(privateMicrophoneScript);
    ASSERT_TRUE(server.start());
    PulseAudioInputOptions options;
    options.server = server.address();
    options.timeout = 500ms;
    auto input = makePulseAudioInput(options);
    const auto mic = byName(input->sources(), QStringLiteral("privatemic"));
    ASSERT_TRUE(mic);

    server.freeze();
    const auto frozen = std::chrono::steady_clock::now();
    try {
        input->sources();
        ADD_FAILURE() << "a frozen server answered";
    } catch (const AudioInputError& error) {
        EXPECT_EQ(error.status(), AudioInputStatus::hardwareNotReady);
    }
    EXPECT_THROW(input->openCapture(AudioCaptureRequest{mic->index, 44100, 1, 20ms}, {}), AudioInputError);
    EXPECT_FALSE(input->source(mic->index));
    // Three waits of half a second each, and no more.
    EXPECT_LT(std::chrono::steady_clock::now() - frozen, 2500ms);
    server.thaw();
    EXPECT_TRUE(byName(input->sources(), QStringLiteral("privatemic")));
}

} // namespace
} // namespace Platform
