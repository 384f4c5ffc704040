#pragma once
// Microphones on the sound server: its capture sources (never a playback monitor), their events,
// gain and mute, and record streams. Every call blocks at most the bound given at creation, so a
// dead server is an error, never a hang.
#include "Foundation/executor.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Platform {

// Status codes in the capture layer's own numbering (the names below are how its messages show
// them); `audioInputStatusFromServerError` maps the sound server's error codes onto them.
namespace AudioInputStatus {
inline constexpr std::int32_t noErr = 0;
inline constexpr std::int32_t paramErr = -50;
inline constexpr std::int32_t hardwareNotRunning = 0x73746f70; // 'stop'
inline constexpr std::int32_t hardwareUnspecified = 0x77686174; // 'what'
inline constexpr std::int32_t hardwareUnknownProperty = 0x77686f3f; // 'who?'
inline constexpr std::int32_t hardwareBadPropertySize = 0x2173697a; // '!siz'
inline constexpr std::int32_t hardwareIllegalOperation = 0x6e6f7065; // 'nope'
inline constexpr std::int32_t hardwareBadDevice = 0x21646576; // '!dev'
inline constexpr std::int32_t hardwareBadStream = 0x21737472; // '!str'
inline constexpr std::int32_t hardwareUnsupportedOperation = 0x756e6f70; // 'unop'
inline constexpr std::int32_t hardwareNotReady = 0x6e726479; // 'nrdy'
inline constexpr std::int32_t deviceUnsupportedFormat = 0x21646174; // '!dat'
inline constexpr std::int32_t devicePermissions = 0x21686f67; // '!hog'
inline constexpr std::int32_t unitInvalidProperty = -10879;
inline constexpr std::int32_t unitInvalidParameter = -10878;
inline constexpr std::int32_t unitInvalidElement = -10877;
inline constexpr std::int32_t unitNoConnection = -10876;
inline constexpr std::int32_t unitFormatNotSupported = -10868;
inline constexpr std::int32_t unitCannotDoInCurrentContext = -10863;
inline constexpr std::int32_t unitInvalidPropertyValue = -10851;
} // namespace AudioInputStatus

// The one table from the sound server's error codes (PA_ERR_*, by number) to the statuses above.
std::int32_t audioInputStatusFromServerError(int serverError);

class AudioInputError : public std::runtime_error
{
public:
    AudioInputError(std::int32_t status, const std::string& message) : std::runtime_error(message), m_status(status) {}
    std::int32_t status() const noexcept { return m_status; }

private:
    std::int32_t m_status;
};

inline constexpr std::uint32_t noAudioSource = 0xffffffffu;

// One capture source as the server describes it.
struct AudioSourceInfo
{
    std::uint32_t index = noAudioSource; // the server's id; a new one each time a device appears
    QString name; // persistent across plugs and restarts
    QString description; // the human name (a Bluetooth alias carries a person's name)
    QString manufacturer; // "device.vendor.name", empty when absent
    QString bus; // "device.bus": pci, usb, bluetooth, ...; empty for virtual sources
    QString profile; // "bluetooth.protocol", else "device.profile.name"
    int channels = 0;
    double sampleRate = 0;
    bool hasPorts = false; // the source has ports to choose from
    QString activePortDescription; // empty when it has none
    bool isMonitor = false; // the monitor of a playback sink (never listed as a microphone)
};

// The one rule of what the user calls a microphone: every capture source but a playback monitor.
// Filter sources (echo cancelling, noise suppression) and remapped sources have no bus of their
// own and are microphones all the same: dictation records from them.
inline bool isMicrophone(const AudioSourceInfo& source)
{
    return !source.isMonitor && source.channels > 0;
}

enum class AudioInputAccess { Granted, Denied };

enum class AudioInputEventKind {
    SourceAdded,
    SourceRemoved,
    DefaultSourceChanged,
    ActivePortChanged, // of `index`
    GainChanged, // the mute state or the volume of `index`
    AccessChanged, // what access() answers changed: the server let us in, or refused us
    ServerRestarted, // the connection came back after the server went away
};

struct AudioInputEvent
{
    AudioInputEventKind kind = AudioInputEventKind::SourceAdded;
    std::uint32_t index = noAudioSource;
};

// Alive while events are wanted; none arrive after its destruction returns.
class AudioInputSubscription
{
public:
    virtual ~AudioInputSubscription() = default;
};

struct AudioCaptureRequest
{
    std::uint32_t sourceIndex = noAudioSource;
    int sampleRate = 16000; // the source's own rate spares the server a conversion
    int channels = 1;
    std::chrono::milliseconds fragment{20};
};

struct AudioCaptureCallbacks
{
    // On the server's thread (keep it short): interleaved signed 16-bit samples.
    std::function<void(const std::int16_t* samples, std::size_t count)> onSamples;
    // On the server's thread, once: the stream died (its source went away, the server quit).
    std::function<void(std::int32_t status)> onFailed;
};

// A running record stream; destruction stops it and no callback runs after it returns.
class AudioCaptureStream
{
public:
    virtual ~AudioCaptureStream() = default;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
};

class AudioInput
{
public:
    virtual ~AudioInput() = default;

    // Capture sources, monitors included (callers drop them), in the server's order. Throws
    // AudioInputError when the server cannot be asked.
    virtual std::vector<AudioSourceInfo> sources() = 0;
    // One source, or none when it is gone or cannot be read.
    virtual std::optional<AudioSourceInfo> source(std::uint32_t index) = 0;
    // The default capture source's index (noAudioSource when there is none). Throws.
    virtual std::uint32_t defaultSourceIndex() = 0;
    // Gain (0...1 as the server's volume scale, averaged over channels) and mute; none when
    // the source cannot be read.
    virtual std::optional<bool> isMuted(std::uint32_t index) = 0;
    virtual std::optional<float> volume(std::uint32_t index) = 0;
    // Granted unless the server refuses us access.
    virtual AudioInputAccess access() = 0;

    // Events run as jobs on `executor`, in the order the server sent them.
    virtual std::unique_ptr<AudioInputSubscription> subscribe(std::shared_ptr<fdn::Executor> executor,
                                                              std::function<void(const AudioInputEvent&)> onEvent) = 0;
    // Opens a record stream that stays on its source (it fails instead of moving when the source
    // goes). Throws AudioInputError.
    virtual std::unique_ptr<AudioCaptureStream> openCapture(const AudioCaptureRequest& request,
                                                            AudioCaptureCallbacks callbacks) = 0;
};

struct PulseAudioInputOptions
{
    // Bound of every wait on the server.
    std::chrono::milliseconds timeout{2000};
    QString applicationName = QStringLiteral("com.vorela.AudioDeviceListener");
    // The server's address; empty for the session's default.
    QString server;
    // Pause between attempts to reach a server that went away.
    std::chrono::milliseconds reconnectInterval{200};
};

// Never throws: without a server every call fails (or answers none) until one answers.
std::shared_ptr<AudioInput> makePulseAudioInput(const PulseAudioInputOptions& options = {});

} // namespace Platform
