#pragma once
// A scriptable sound server for tests of the capture layers: the test sets the sources, the
// default and the answers, sends events, and feeds samples into the streams that were opened.
#include "Platform/AudioInput/audio_input.h"

#include <map>
#include <mutex>
#include <vector>

namespace Platform {

class FakeAudioInput;

class FakeAudioCaptureStream final : public AudioCaptureStream
{
public:
    FakeAudioCaptureStream(FakeAudioInput& owner, const AudioCaptureRequest& request, AudioCaptureCallbacks callbacks);
    ~FakeAudioCaptureStream() override;
    int sampleRate() const override { return m_request.sampleRate; }
    int channels() const override { return m_request.channels; }

    // Test controls, from any thread (the real stream calls back on the server's thread).
    const AudioCaptureRequest& request() const { return m_request; }
    void feed(const std::vector<std::int16_t>& samples);
    // Ends the stream as the server would when its source goes; once.
    void fail(std::int32_t status);

private:
    FakeAudioInput& m_owner;
    const AudioCaptureRequest m_request;
    AudioCaptureCallbacks m_callbacks;
    bool m_failed = false;
};

class FakeAudioInput final : public AudioInput
{
public:
    FakeAudioInput();
    ~FakeAudioInput() override;

    std::vector<AudioSourceInfo> sources() override;
    std::optional<AudioSourceInfo> source(std::uint32_t index) override;
    std::uint32_t defaultSourceIndex() override;
    std::optional<bool> isMuted(std::uint32_t index) override;
    std::optional<float> volume(std::uint32_t index) override;
    AudioInputAccess access() override;
    std::unique_ptr<AudioInputSubscription> subscribe(std::shared_ptr<fdn::Executor> executor,
                                                      std::function<void(const AudioInputEvent&)> onEvent) override;
    std::unique_ptr<AudioCaptureStream> openCapture(const AudioCaptureRequest& request,
                                                    AudioCaptureCallbacks callbacks) override;

    // Script. Guarded by `mutex` for tests that touch them from several threads.
    std::recursive_mutex mutex;
    std::vector<AudioSourceInfo> sourceList;
    std::uint32_t defaultSource = noAudioSource;
    std::map<std::uint32_t, bool> muted;
    std::map<std::uint32_t, float> volumes;
    AudioInputAccess accessAnswer = AudioInputAccess::Granted;
    // When set, sources() and defaultSourceIndex() throw AudioInputError with this status.
    std::optional<std::int32_t> listFailure;
    std::optional<std::int32_t> defaultFailure;
    // When set, the next openCapture throws AudioInputError with this status.
    std::optional<std::int32_t> failNextOpen;
    // When set, openCapture delivers at this rate instead of the requested one.
    std::optional<int> deliveredRate;
    // Handed to the next stream before openCapture returns, as a server does with the backlog of
    // a source that was already running.
    std::vector<std::int16_t> backlogAtOpen;

    // Adds or replaces a source (by index), keeping the list's order.
    void putSource(const AudioSourceInfo& info);
    void removeSource(std::uint32_t index);
    // Posts the event to every live subscriber's executor.
    void emit(const AudioInputEvent& event);
    int subscriberCount();
    // Streams open right now, oldest first.
    std::vector<FakeAudioCaptureStream*> openStreams();
    int openCount() const { return m_openCount; }

private:
    friend class FakeAudioCaptureStream;
    struct Subscriber
    {
        std::shared_ptr<fdn::Executor> executor;
        std::function<void(const AudioInputEvent&)> onEvent;
        std::shared_ptr<bool> alive;
    };
    std::map<int, Subscriber> m_subscribers;
    int m_nextSubscriber = 0;
    std::vector<FakeAudioCaptureStream*> m_streams;
    int m_openCount = 0;
};

// A source with the usual fields filled, for tests.
AudioSourceInfo fakeSource(std::uint32_t index, const QString& name, const QString& description,
                           const QString& bus = QStringLiteral("pci"), int channels = 1, double sampleRate = 48000);

} // namespace Platform
