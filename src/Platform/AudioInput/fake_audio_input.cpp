#include "Platform/AudioInput/fake_audio_input.h"

#include <algorithm>
#include <utility>

namespace Platform {

FakeAudioCaptureStream::FakeAudioCaptureStream(FakeAudioInput& owner, const AudioCaptureRequest& request,
                                               AudioCaptureCallbacks callbacks)
    : m_owner(owner)
    , m_request(request)
    , m_callbacks(std::move(callbacks))
{
}

FakeAudioCaptureStream::~FakeAudioCaptureStream()
{
    std::lock_guard lock(m_owner.mutex);
    std::erase(m_owner.m_streams, this);
}

void FakeAudioCaptureStream::feed(const std::vector<std::int16_t>& samples)
{
    std::lock_guard lock(m_owner.mutex);
    if (!m_failed && m_callbacks.onSamples)
        m_callbacks.onSamples(samples.data(), samples.size());
}

void FakeAudioCaptureStream::fail(std::int32_t status)
{
    std::lock_guard lock(m_owner.mutex);
    if (m_failed)
        return;
    m_failed = true;
    if (m_callbacks.onFailed)
        m_callbacks.onFailed(status);
}

FakeAudioInput::FakeAudioInput() = default;
FakeAudioInput::~FakeAudioInput() = default;

std::vector<AudioSourceInfo> FakeAudioInput::sources()
{
    std::lock_guard lock(mutex);
    if (listFailure)
        throw AudioInputError(*listFailure, "the source list cannot be read");
    return sourceList;
}

std::optional<AudioSourceInfo> FakeAudioInput::source(std::uint32_t index)
{
    std::lock_guard lock(mutex);
    for (const AudioSourceInfo& info : sourceList)
        if (info.index == index)
            return info;
    return std::nullopt;
}

std::uint32_t FakeAudioInput::defaultSourceIndex()
{
    std::lock_guard lock(mutex);
    if (defaultFailure)
        throw AudioInputError(*defaultFailure, "the default source cannot be read");
    return defaultSource;
}

std::optional<bool> FakeAudioInput::isMuted(std::uint32_t index)
{
    std::lock_guard lock(mutex);
    const auto it = muted.find(index);
    return it == muted.end() ? std::nullopt : std::optional<bool>(it->second);
}

std::optional<float> FakeAudioInput::volume(std::uint32_t index)
{
    std::lock_guard lock(mutex);
    const auto it = volumes.find(index);
    return it == volumes.end() ? std::nullopt : std::optional<float>(it->second);
}

AudioInputAccess FakeAudioInput::access()
{
    std::lock_guard lock(mutex);
    return accessAnswer;
}

namespace {
class FakeSubscription final : public AudioInputSubscription
{
public:
    FakeSubscription(std::function<void()> onEnd) : m_onEnd(std::move(onEnd)) {}
    ~FakeSubscription() override { m_onEnd(); }

private:
    std::function<void()> m_onEnd;
};
} // namespace

std::unique_ptr<AudioInputSubscription> FakeAudioInput::subscribe(std::shared_ptr<fdn::Executor> executor,
                                                                  std::function<void(const AudioInputEvent&)> onEvent)
{
    std::lock_guard lock(mutex);
    const int id = m_nextSubscriber++;
    auto alive = std::make_shared<bool>(true);
    m_subscribers[id] = Subscriber{std::move(executor), std::move(onEvent), alive};
    return std::make_unique<FakeSubscription>([this, id, alive] {
        std::lock_guard ended(mutex);
        *alive = false;
        m_subscribers.erase(id);
    });
}

std::unique_ptr<AudioCaptureStream> FakeAudioInput::openCapture(const AudioCaptureRequest& request,
                                                                AudioCaptureCallbacks callbacks)
{
    std::lock_guard lock(mutex);
    if (failNextOpen) {
        const std::int32_t status = *failNextOpen;
        failNextOpen.reset();
        throw AudioInputError(status, "the stream was refused");
    }
    AudioCaptureRequest delivered = request;
    if (deliveredRate)
        delivered.sampleRate = *deliveredRate;
    auto stream = std::make_unique<FakeAudioCaptureStream>(*this, delivered, std::move(callbacks));
    m_streams.push_back(stream.get());
    ++m_openCount;
    if (!backlogAtOpen.empty())
        stream->feed(std::exchange(backlogAtOpen, {}));
    return stream;
}

void FakeAudioInput::putSource(const AudioSourceInfo& info)
{
    std::lock_guard lock(mutex);
    for (AudioSourceInfo& existing : sourceList)
        if (existing.index == info.index) {
            existing = info;
            return;
        }
    sourceList.push_back(info);
}

void FakeAudioInput::removeSource(std::uint32_t index)
{
    std::lock_guard lock(mutex);
    std::erase_if(sourceList, [index](const AudioSourceInfo& info) { return info.index == index; });
}

void FakeAudioInput::emit(const AudioInputEvent& event)
{
    std::lock_guard lock(mutex);
    for (const auto& [id, subscriber] : m_subscribers) {
        auto onEvent = subscriber.onEvent;
        auto alive = subscriber.alive;
        subscriber.executor->post([this, onEvent, alive, event] {
            {
                std::lock_guard running(mutex);
                if (!*alive)
                    return;
            }
            onEvent(event);
        });
    }
}

int FakeAudioInput::subscriberCount()
{
    std::lock_guard lock(mutex);
    return int(m_subscribers.size());
}

std::vector<FakeAudioCaptureStream*> FakeAudioInput::openStreams()
{
    std::lock_guard lock(mutex);
    return m_streams;
}

AudioSourceInfo fakeSource(std::uint32_t index, const QString& name, const QString& description, const QString& bus,
                           int channels, double sampleRate)
{
    AudioSourceInfo info;
    info.index = index;
    info.name = name;
    info.description = description;
    info.bus = bus;
    info.channels = channels;
    info.sampleRate = sampleRate;
    return info;
}

} // namespace Platform
