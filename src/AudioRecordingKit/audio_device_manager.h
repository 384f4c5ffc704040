#pragma once
// The microphones the recorder may use: the server's capture sources (never a playback
// monitor) as AudioInputDevice values, de-duplicated, with the default input and a check before
// use. Its reads go straight to the server and may block (bounded), so callers keep them off the
// main thread. It owns the listener through which it reports device changes.

#include "AudioRecordingKit/audio_device_listener.h"
#include "AudioRecordingKit/audio_input_device.h"
#include "AudioRecordingKit/audio_recording_values.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Platform {
class AudioInput;
struct AudioSourceInfo;
} // namespace Platform

namespace AudioRecordingKit {

class AudioDeviceManager
{
public:
    explicit AudioDeviceManager(std::shared_ptr<AudioRecordingLogging> logger = {},
                                std::shared_ptr<Platform::AudioInput> input = {});
    ~AudioDeviceManager();

    AudioDeviceListener& listener() { return *m_listener; }
    const std::shared_ptr<AudioRecordingLogging>& logger() const { return m_logger; }
    const std::shared_ptr<Platform::AudioInput>& input() const { return m_input; }

    // Throws AudioRecordingError::devicePropertyQueryFailed when the list cannot be read.
    std::vector<AudioInputDevice> getAvailableDevices() const;
    std::optional<AudioInputDevice> deviceInfo(std::uint32_t id, bool isDefault) const;
    std::optional<AudioInputDevice> getDevice(std::uint32_t id) const { return deviceInfo(id, false); }
    // 0 when there is none. Throws devicePropertyQueryFailed.
    std::uint32_t defaultInputDeviceID() const;
    // Throws noDevicesAvailable, deviceNotFound or the error of defaultInputDeviceID().
    AudioInputDevice getDefaultDevice() const;
    // Throws deviceNotFound, deviceHasNoInput or the error of the id list.
    void validateDevice(const AudioInputDevice& device) const;
    int inputChannelCount(std::uint32_t deviceId) const;
    // What the ranking picks from `devices` (order kept) once the `excluded` ids are left out.
    static std::optional<AudioInputDevice> selectDevice(const std::vector<AudioInputDevice>& devices,
                                                        const std::set<std::uint32_t>& excluded,
                                                        const std::shared_ptr<AudioRecordingLogging>& logger);
    // Ids of the input-capable sources, in the server's order. Throws devicePropertyQueryFailed.
    std::vector<std::uint32_t> inputDeviceIDs() const;

    fdn::AsyncStream<DeviceChangeEvent> deviceChangeStream() { return m_listener->makeEventStream(); }
    void startListening() { m_listener->startListening(); }
    void stopListening() { m_listener->stopListening(); }
    void watchDeviceAlive(std::uint32_t deviceId) { m_listener->watchDeviceAlive(deviceId); }
    void unwatchDeviceAlive() { m_listener->unwatchDeviceAlive(); }

    // The kind of a source, by its bus (and a Bluetooth source's profile). A source without a bus
    // (a filter or remapped source over a microphone) is of unknown kind, never a virtual device:
    // virtual devices are left out of the pickers, and what they stand for, another program's
    // sound, is a playback monitor here, which is no microphone at all.
    static AudioInputDeviceType deviceTypeOf(const Platform::AudioSourceInfo& source);
    // A short hash of a uid, for logs: Bluetooth names and addresses carry people's names.
    static QString uidHash(const QString& uid);
    // The name as logs may show it: a Bluetooth device's alias is replaced by its kind.
    static QString loggedName(const AudioInputDevice& device);

private:
    std::shared_ptr<AudioRecordingLogging> m_logger;
    std::shared_ptr<Platform::AudioInput> m_input;
    std::unique_ptr<AudioDeviceListener> m_listener;
};

// The process's sound server connection (made on first use).
std::shared_ptr<Platform::AudioInput> systemAudioInput();

} // namespace AudioRecordingKit
