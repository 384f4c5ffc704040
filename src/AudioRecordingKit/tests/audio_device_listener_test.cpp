// Device changes over the scriptable server: plugs and pulls, the default, ports, a restarted
// server and the watched device's loss, each as its event, on streams registered with the
// listener's queue.

#include "AudioRecordingKit/audio_device_id.h"
#include "AudioRecordingKit/audio_device_listener.h"

#include "Platform/AudioInput/fake_audio_input.h"

#include "Foundation/task.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <gtest/gtest.h>

namespace AudioRecordingKit {
namespace {

using Kind = Platform::AudioInputEventKind;
using Platform::fakeSource;

class AudioDeviceListenerTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    void SetUp() override
    {
        input->sourceList = {fakeSource(0, QStringLiteral("mic"), QStringLiteral("Mic"), QStringLiteral("usb"))};
        input->defaultSource = 0;
    }

    // Consumes a new stream of the listener on the main thread.
    fdn::testing::Collection<DeviceChangeEvent> consume(AudioDeviceListener& of)
    {
        fdn::testing::Collection<DeviceChangeEvent> received = fdn::testing::collect(of.makeEventStream());
        of.sync();
        fdn::testing::runUntilIdle(clock);
        return received;
    }

    // Lets the server's events reach the queue, the queue's events the consumers.
    void settle()
    {
        listener.sync();
        listener.sync(); // jobs the first round posted
        fdn::testing::runUntilIdle(clock);
    }

    void plug(std::uint32_t index, const QString& description, int channels = 1)
    {
        input->putSource(fakeSource(index, QStringLiteral("s") + QString::number(index), description,
                                    QStringLiteral("usb"), channels));
        input->emit({Kind::SourceAdded, index});
    }

    void pull(std::uint32_t index)
    {
        input->removeSource(index);
        input->emit({Kind::SourceRemoved, index});
    }

    static std::vector<QString> texts(const std::vector<DeviceChangeEvent>& events)
    {
        std::vector<QString> out;
        for (const DeviceChangeEvent& event : events) {
            QString text = caseName(event);
            if (event.device())
                text += QStringLiteral(" ") + event.device()->name;
            out.push_back(text);
        }
        return out;
    }

    std::shared_ptr<Platform::FakeAudioInput> input = std::make_shared<Platform::FakeAudioInput>();
    AudioDeviceListener listener{input};
};

TEST_F(AudioDeviceListenerTest, PlugsAndPullsBecomeConnectAndDisconnect)
{
    auto events = consume(listener);
    listener.startListening();
    listener.startListening(); // installs nothing more
    settle();
    EXPECT_EQ(input->subscriberCount(), 1);

    plug(4, QStringLiteral("Headset"), 2);
    settle();
    ASSERT_EQ(events.size(), 1u);
    const DeviceChangeEvent& connected = events.front();
    EXPECT_EQ(connected.eventCase(), DeviceChangeEvent::Case::deviceConnected);
    EXPECT_EQ(connected.device()->id, deviceIdOfSource(4));
    EXPECT_EQ(connected.device()->name, QStringLiteral("Headset"));
    EXPECT_EQ(connected.device()->channelCount, 2);
    EXPECT_EQ(connected.device()->deviceType, AudioInputDeviceType::unknown);
    EXPECT_FALSE(connected.device()->isDefault);

    pull(4);
    settle();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.back().eventCase(), DeviceChangeEvent::Case::deviceDisconnected);
    EXPECT_EQ(events.back().device()->id, deviceIdOfSource(4));
    EXPECT_EQ(events.back().device()->name, QStringLiteral("Disconnected Device"));
    EXPECT_EQ(events.back().device()->channelCount, 1);
}

TEST_F(AudioDeviceListenerTest, ANamelessOrSilentSourceIsKnownButNotAnnounced)
{
    auto events = consume(listener);
    listener.startListening();
    settle();
    plug(5, QString());
    plug(6, QStringLiteral("No input"), 0);
    settle();
    EXPECT_TRUE(events.empty());
    // Known now: its loss is still reported.
    pull(5);
    settle();
    EXPECT_EQ(texts(events.values()),
              (std::vector<QString>{QStringLiteral("deviceDisconnected(6) Disconnected Device")}));
}

TEST_F(AudioDeviceListenerTest, DefaultPortAndRestartEvents)
{
    Platform::AudioSourceInfo ported = fakeSource(2, QStringLiteral("ported"), QStringLiteral("Ported"));
    ported.hasPorts = true;
    input->putSource(ported);
    auto events = consume(listener);
    listener.startListening();
    settle();

    input->defaultSource = 2;
    input->emit({Kind::DefaultSourceChanged, Platform::noAudioSource});
    input->emit({Kind::ActivePortChanged, 2});
    input->emit({Kind::ActivePortChanged, 0}); // a source without ports has no data source
    input->emit({Kind::ServerRestarted, Platform::noAudioSource});
    settle();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].eventCase(), DeviceChangeEvent::Case::defaultDeviceChanged);
    EXPECT_EQ(events[0].device()->id, deviceIdOfSource(2));
    EXPECT_TRUE(events[0].device()->isDefault);
    EXPECT_EQ(events[1].eventCase(), DeviceChangeEvent::Case::dataSourceChanged);
    EXPECT_EQ(events[1].deviceId(), deviceIdOfSource(2));
    EXPECT_EQ(events[2].eventCase(), DeviceChangeEvent::Case::audioServiceRestarted);

    // A default that is a monitor, or none at all, is not announced.
    Platform::AudioSourceInfo monitor = fakeSource(9, QStringLiteral("m"), QStringLiteral("Monitor"));
    monitor.isMonitor = true;
    input->putSource(monitor);
    input->defaultSource = 9;
    input->emit({Kind::DefaultSourceChanged, Platform::noAudioSource});
    // The listener reads the default on its own thread: let it read this one first.
    settle();
    input->defaultSource = Platform::noAudioSource;
    input->emit({Kind::DefaultSourceChanged, Platform::noAudioSource});
    settle();
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(AudioDeviceListenerTest, TheWatchedDeviceReportsItsLossByName)
{
    auto events = consume(listener);
    listener.startListening();
    listener.watchDeviceAlive(deviceIdOfSource(0));
    settle();
    // Another device's loss is not the watched one's.
    plug(3, QStringLiteral("Other"));
    settle();
    events.clear();
    pull(3);
    settle();
    pull(0);
    settle();
    // The watch's event (with the name) and the list's (without).
    EXPECT_EQ(texts(events.values()),
              (std::vector<QString>{QStringLiteral("deviceDisconnected(4) Disconnected Device"),
                                    QStringLiteral("deviceDisconnected(1) Mic"),
                                    QStringLiteral("deviceDisconnected(1) Disconnected Device")}));
}

TEST_F(AudioDeviceListenerTest, AWatchAloneListensAndEndsWithStopOrUnwatch)
{
    auto events = consume(listener);
    listener.watchDeviceAlive(deviceIdOfSource(0));
    settle();
    EXPECT_EQ(input->subscriberCount(), 1);
    listener.stopListening(); // not listening: still ends the watch
    EXPECT_EQ(input->subscriberCount(), 0);
    listener.watchDeviceAlive(deviceIdOfSource(0));
    listener.unwatchDeviceAlive();
    settle();
    pull(0);
    settle();
    EXPECT_TRUE(events.empty());
}

TEST_F(AudioDeviceListenerTest, AWatchOnAMissingDeviceFailsAndIsAbsent)
{
    auto events = consume(listener);
    listener.watchDeviceAlive(deviceIdOfSource(42));
    settle();
    EXPECT_EQ(input->subscriberCount(), 0);
    input->emit({Kind::SourceRemoved, 42});
    settle();
    EXPECT_TRUE(events.empty());
}

TEST_F(AudioDeviceListenerTest, AWatchedDeviceWithoutANameIsLostAsDisconnectedDevice)
{
    input->putSource(fakeSource(7, QStringLiteral("n"), QString()));
    auto events = consume(listener);
    listener.watchDeviceAlive(deviceIdOfSource(7));
    settle();
    pull(7);
    settle();
    EXPECT_EQ(texts(events.values()),
              (std::vector<QString>{QStringLiteral("deviceDisconnected(8) Disconnected Device")}));
}

TEST_F(AudioDeviceListenerTest, AFailedListReadSkipsTheChange)
{
    auto events = consume(listener);
    listener.startListening();
    settle();
    input->listFailure = Platform::AudioInputStatus::hardwareNotRunning;
    plug(3, QStringLiteral("Later"));
    settle();
    EXPECT_TRUE(events.empty());
    input->listFailure.reset();
    input->emit({Kind::SourceAdded, 3});
    settle();
    EXPECT_EQ(texts(events.values()), (std::vector<QString>{QStringLiteral("deviceConnected(4) Later")}));
}

TEST_F(AudioDeviceListenerTest, AProvidedIdListReplacesTheServers)
{
    auto ids = std::make_shared<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{1});
    AudioDeviceListener provided(input, [ids] { return *ids; });
    auto events = consume(provided);
    provided.startListening();
    provided.sync();
    input->putSource(fakeSource(1, QStringLiteral("x"), QStringLiteral("Listed by the provider")));
    *ids = {1, 2};
    input->emit({Kind::SourceAdded, 1});
    provided.sync();
    provided.sync();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(texts(events.values()),
              (std::vector<QString>{QStringLiteral("deviceConnected(2) Listed by the provider")}));
}

TEST_F(AudioDeviceListenerTest, StreamsEndWithTheListenerAndEachGetsEveryEvent)
{
    auto listenerInput = std::make_shared<Platform::FakeAudioInput>();
    auto owned = std::make_unique<AudioDeviceListener>(listenerInput);
    auto first = consume(*owned);
    auto second = consume(*owned);
    owned->startListening();
    owned->sync();
    listenerInput->emit({Kind::ServerRestarted, Platform::noAudioSource});
    owned->sync();
    owned->sync();
    owned.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(listenerInput->subscriberCount(), 0);
    EXPECT_TRUE(first.ended() && second.ended());
}

} // namespace
} // namespace AudioRecordingKit
