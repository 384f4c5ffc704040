#include "AudioRecordingKit/audio_unit_recorder.h"

#include "AudioRecordingKit/audio_device_id.h"
#include "AudioRecordingKit/audio_device_manager.h"
#include "AudioRecordingKit/audio_sample_utilities.h"

#include "Platform/AudioInput/audio_input.h"

#include "Foundation/executor.h"
#include "Foundation/log.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

namespace AudioRecordingKit {
namespace {

const fdn::Logger& unitLogger()
{
    static const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.AudioUnitRecorder"));
    return logger;
}

using AudioSampleUtilities::rateText;

// The server takes any rate up to this; above it a stream cannot be made.
constexpr double highestRate = 768000;
constexpr int mostChannels = 32;

std::int64_t bytesFor(int accumulationMs, int channels, double rate)
{
    return std::int64_t(double(accumulationMs) * (double(channels) * rate * 2) / 1000);
}

} // namespace

struct AudioUnitRecorder::RenderContext::State
{
    std::uint32_t deviceId = 0;
    int channels = 1;
    std::shared_ptr<Platform::AudioInput> input;
    std::weak_ptr<RenderContext> owner;

    std::atomic<bool> atomicRecording{false};
    std::atomic<bool> atomicPaused{false};

    // Audio at the device rate collected since the last block.
    std::mutex bufferMutex;
    QByteArray data;
    std::int64_t target = 0;

    // Blocks waiting for the main thread, oldest first. Bounded: a stalled main thread makes it
    // grow, and only a stall of several seconds makes it lose (and count) blocks.
    std::mutex handOverMutex;
    std::deque<QByteArray> ready;
    bool deliveryPosted = false;
    std::atomic<std::uint64_t> overflow{0};

    std::mutex converterMutex;
    std::unique_ptr<SampleRateConverter> converter;

    // Set up: the device is bound and conversion prepared; no stream is open until a start.
    bool unitPresent = false;
    std::unique_ptr<Platform::AudioCaptureStream> stream;

    ~State() { stream.reset(); }

    // On the server's thread.
    void onSamples(const std::int16_t* samples, std::size_t count)
    {
        if (!atomicRecording.load() || atomicPaused.load())
            return;
        // The server may hand over much more than a block at once (its backlog after a quiet
        // spell): it is cut into blocks of the target length, whole frames each.
        std::vector<QByteArray> blocks;
        {
            std::lock_guard lock(bufferMutex);
            data.append(reinterpret_cast<const char*>(samples), qsizetype(count * sizeof(std::int16_t)));
            const qsizetype frameBytes = qsizetype(channels) * 2;
            const qsizetype blockBytes = std::max(frameBytes, qsizetype(target) / frameBytes * frameBytes);
            qsizetype taken = 0;
            while (data.size() - taken >= blockBytes) {
                blocks.push_back(data.mid(taken, blockBytes));
                taken += blockBytes;
            }
            if (taken > 0)
                data.remove(0, taken);
        }
        if (blocks.empty())
            return;
        bool post = false;
        {
            std::lock_guard lock(handOverMutex);
            for (QByteArray& block : blocks) {
                if (ready.size() >= handOverCapacity) {
                    overflow.fetch_add(1);
                    continue;
                }
                ready.push_back(std::move(block));
            }
            post = !ready.empty() && !std::exchange(deliveryPosted, true);
        }
        if (post) {
            std::weak_ptr<RenderContext> weak = owner;
            fdn::mainExecutor().post([weak] {
                if (auto context = weak.lock())
                    deliverReady(*context);
            });
        }
    }

    // On the server's thread.
    void onFailed(std::int32_t status)
    {
        std::weak_ptr<RenderContext> weak = owner;
        fdn::mainExecutor().post([weak, status] {
            auto context = weak.lock();
            if (context && context->onError)
                context->onError(AudioRecordingError::audioCallbackError(status));
        });
    }

    static void deliverReady(RenderContext& context)
    {
        std::deque<QByteArray> blocks;
        {
            std::lock_guard lock(context.state->handOverMutex);
            blocks.swap(context.state->ready);
            context.state->deliveryPosted = false;
        }
        for (const QByteArray& block : blocks)
            deliver(context, block);
    }

    static void deliver(RenderContext& context, const QByteArray& block)
    {
        State& state = *context.state;
        QByteArray pcm;
        std::vector<float> floats;
        {
            std::unique_lock lock(state.converterMutex);
            if (state.converter) {
                try {
                    std::tie(pcm, floats) = state.converter->convert(block);
                } catch (const AudioRecordingError& error) {
                    lock.unlock();
                    if (context.onError)
                        context.onError(error);
                    return;
                } catch (const std::exception& error) {
                    lock.unlock();
                    if (context.onError)
                        context.onError(AudioRecordingError::internalError(QString::fromUtf8(error.what())));
                    return;
                }
            } else {
                pcm = block;
                floats = AudioSampleUtilities::int16ToFloat(block);
            }
        }
        if (pcm.isEmpty() || !context.onAudioData)
            return;
        context.onAudioData(pcm, floats, AudioSampleUtilities::peakLevel(floats));
    }
};

AudioUnitRecorder::RenderContext::RenderContext() : state(std::make_unique<State>()) {}
AudioUnitRecorder::RenderContext::~RenderContext() = default;

AudioUnitRecorder::AudioUnitRecorder(std::uint32_t deviceId, double deviceSampleRate, double targetSampleRate,
                                     int channels, int accumulationMs, std::shared_ptr<Platform::AudioInput> input)
    : m_deviceId(deviceId)
    , m_deviceSampleRate(deviceSampleRate)
    , m_targetSampleRate(targetSampleRate)
    , m_channels(channels)
    , m_accumulationMs(accumulationMs)
    , m_context(std::make_shared<RenderContext>())
{
    RenderContext::State& state = *m_context->state;
    state.deviceId = deviceId;
    state.channels = channels;
    state.input = input ? std::move(input) : systemAudioInput();
    state.owner = m_context;
    state.target = bytesFor(accumulationMs, channels, deviceSampleRate);
}

AudioUnitRecorder::~AudioUnitRecorder()
{
    m_context->state->atomicRecording = false;
    // No callback of the stream runs once it is gone.
    m_context->state->stream.reset();
}

std::int64_t AudioUnitRecorder::targetBytes() const
{
    std::lock_guard lock(m_context->state->bufferMutex);
    return m_context->state->target;
}

bool AudioUnitRecorder::hasConverter() const
{
    std::lock_guard lock(m_context->state->converterMutex);
    return m_context->state->converter != nullptr;
}

std::uint64_t AudioUnitRecorder::overflowCount() const
{
    return m_context->state->overflow.load();
}

void AudioUnitRecorder::setupAudioUnit()
{
    RenderContext::State& state = *m_context->state;
    if (!state.input)
        throw AudioRecordingError::audioComponentNotFound();
    const auto source = state.input->source(sourceIndexOfDevice(m_deviceId));
    if (!source || !Platform::isMicrophone(*source)) {
        const std::int32_t status = Platform::AudioInputStatus::hardwareBadDevice;
        unitLogger().error(QStringLiteral("Device selection failed — deviceId=") + QString::number(m_deviceId)
                           + QStringLiteral(" osStatus=") + QString::number(status));
        throw AudioRecordingError::deviceSelectionFailed(m_deviceId, status);
    }
    const double requested = source->sampleRate > 0 ? source->sampleRate : m_deviceSampleRate;
    if (m_channels < 1 || m_channels > mostChannels || !(requested > 0) || requested > highestRate) {
        const std::int32_t status = Platform::AudioInputStatus::unitFormatNotSupported;
        unitLogger().error(QStringLiteral("StreamFormat config failed — deviceId=") + QString::number(m_deviceId)
                           + QStringLiteral(" osStatus=") + QString::number(status) + QStringLiteral(" requestedRate=")
                           + rateText(m_deviceSampleRate) + QStringLiteral(" channels=") + QString::number(m_channels));
        throw AudioRecordingError::audioUnitConfigurationFailed(QStringLiteral("StreamFormat"), status);
    }
    state.unitPresent = true;
    m_actualInputSampleRate = requested;

    std::unique_ptr<SampleRateConverter> converter;
    if (std::fabs(requested - m_targetSampleRate) > 1.0)
        converter = std::make_unique<SampleRateConverter>(m_channels, requested, m_targetSampleRate);
    {
        std::lock_guard lock(state.converterMutex);
        state.converter = std::move(converter);
    }
    std::lock_guard lock(state.bufferMutex);
    state.target = bytesFor(m_accumulationMs, m_channels, requested);
}

void AudioUnitRecorder::startRecording()
{
    RenderContext::State& state = *m_context->state;
    if (m_isRecording)
        throw AudioRecordingError::alreadyRecording();
    revalidateInputRateIfNeeded();
    if (!state.unitPresent)
        throw AudioRecordingError::internalError(QStringLiteral("AudioUnit not initialized"));
    {
        std::lock_guard lock(state.bufferMutex);
        state.data.clear();
    }
    {
        std::lock_guard lock(state.handOverMutex);
        state.ready.clear();
    }
    {
        std::lock_guard lock(state.converterMutex);
        if (state.converter)
            state.converter->reset();
    }
    state.atomicRecording = true;
    state.atomicPaused = false;
    m_isRecording = true;
    m_isPaused = false;

    Platform::AudioCaptureRequest request;
    request.sourceIndex = sourceIndexOfDevice(m_deviceId);
    request.sampleRate = int(std::lround(m_actualInputSampleRate));
    request.channels = m_channels;
    Platform::AudioCaptureCallbacks callbacks;
    RenderContext::State* shared = &state; // the stream goes before the state
    callbacks.onSamples = [shared](const std::int16_t* samples, std::size_t count) {
        shared->onSamples(samples, count);
    };
    callbacks.onFailed = [shared](std::int32_t status) { shared->onFailed(status); };
    const auto started = std::chrono::steady_clock::now();
    try {
        state.stream = state.input->openCapture(request, std::move(callbacks));
    } catch (const Platform::AudioInputError& error) {
        unitLogger().error(QStringLiteral("AudioUnit start failed — deviceId=") + QString::number(m_deviceId)
                           + QStringLiteral(" osStatus=") + QString::number(error.status()));
        state.atomicRecording = false;
        m_isRecording = false;
        throw AudioRecordingError::audioUnitStartFailed(error.status());
    }
    m_lastOutputStartDuration = std::chrono::steady_clock::now() - started;
}

QByteArray AudioUnitRecorder::stop()
{
    RenderContext::State& state = *m_context->state;
    if (!state.unitPresent) {
        if (m_isRecording) {
            m_isRecording = false;
            m_isPaused = false;
            state.atomicRecording = false;
            state.atomicPaused = false;
        }
        throw AudioRecordingError::notRecording();
    }
    state.atomicRecording = false;
    state.atomicPaused = false;
    state.stream.reset();
    m_isRecording = false;
    m_isPaused = false;

    // Blocks the main thread has not taken yet belong to the tail, ahead of the partial one:
    // delivered after the stop they would come after it.
    QByteArray tail;
    {
        std::lock_guard lock(state.handOverMutex);
        for (const QByteArray& block : state.ready)
            tail += block;
        state.ready.clear();
    }
    {
        std::lock_guard lock(state.bufferMutex);
        tail += std::exchange(state.data, QByteArray());
    }
    disposeAudioUnit();
    if (tail.isEmpty())
        return tail;
    std::lock_guard lock(state.converterMutex);
    if (!state.converter)
        return tail;
    return state.converter->convert(tail).first;
}

void AudioUnitRecorder::pause()
{
    if (!m_isRecording)
        throw AudioRecordingError::cannotPause();
    if (m_isPaused)
        return;
    m_context->state->atomicPaused = true;
    m_isPaused = true;
}

void AudioUnitRecorder::resume()
{
    if (!m_isPaused)
        throw AudioRecordingError::notPaused();
    m_context->state->atomicPaused = false;
    m_isPaused = false;
}

void AudioUnitRecorder::revalidateInputRateIfNeeded()
{
    RenderContext::State& state = *m_context->state;
    if (!state.unitPresent)
        return;
    const auto source = state.input->source(sourceIndexOfDevice(m_deviceId));
    if (!source || !(source->sampleRate > 0) || std::fabs(source->sampleRate - m_actualInputSampleRate) <= 1.0)
        return;
    unitLogger().info(QStringLiteral("Input rate changed since setup — rebuilding AudioUnit. deviceId=")
                      + QString::number(m_deviceId) + QStringLiteral(" oldRate=") + rateText(m_actualInputSampleRate)
                      + QStringLiteral(" newRate=") + rateText(source->sampleRate));
    disposeAudioUnit();
    setupAudioUnit();
}

void AudioUnitRecorder::disposeAudioUnit()
{
    RenderContext::State& state = *m_context->state;
    state.stream.reset();
    state.unitPresent = false;
}

} // namespace AudioRecordingKit
