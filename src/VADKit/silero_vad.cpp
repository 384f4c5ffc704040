#include "VADKit/silero_vad.h"

#include "Platform/ModelRuntime/model_runtime.h"

#include "Foundation/heap.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace VADKit {
namespace {

constexpr int64_t stateValueCount = 2 * 1 * 128;
// Beyond any microphone: keeps the buffers a hostile configuration asks for allocatable.
constexpr double maxSampleRate = 768000;
constexpr int64_t maxFrameSize = 1 << 20;

fdn::EventLoopThread* detectorThread = nullptr;

void stopDetectorThread()
{
    if (detectorThread)
        detectorThread->stop();
}

fdn::Executor& detectorExecutor()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // Never deleted: a detector held for the whole process may still be awaited at exit.
        detectorThread = new fdn::EventLoopThread(QStringLiteral("com.vorela.VADKit"));
        if (QCoreApplication::instance())
            qAddPostRoutine(stopDetectorThread);
    });
    return detectorThread->executor();
}

const VADConfiguration& checked(const VADConfiguration& c)
{
    const bool finite = std::isfinite(c.sampleRate) && std::isfinite(c.tailPaddingMs)
        && std::isfinite(c.postSpeechSilenceMs) && std::isfinite(c.positiveSpeechThreshold)
        && std::isfinite(c.negativeSpeechThreshold);
    if (!finite || c.sampleRate < 1 || c.sampleRate > maxSampleRate || c.frameSize <= 0 || c.frameSize > maxFrameSize
        || c.minSpeechFrames < 0 || c.redemptionFrames < 0 || c.tailPaddingMs < 0)
        throw std::invalid_argument("the voice-activity configuration's counts must be finite and positive");
    return c;
}

[[noreturn]] void refuseModel(const QString& why)
{
    throw ModelRuntime::ModelRuntimeError(0, QStringLiteral("not a voice-activity model: ") + why);
}

const ModelRuntime::TensorInfo* find(const std::vector<ModelRuntime::TensorInfo>& list, const char* name)
{
    const auto it = std::find_if(list.begin(), list.end(), [name](const ModelRuntime::TensorInfo& info) {
        return info.name == QLatin1String(name);
    });
    return it == list.end() ? nullptr : &*it;
}

// A declared dimension fits when it is open (-1) or equal.
bool fits(const std::vector<int64_t>& declared, const std::vector<int64_t>& wanted)
{
    if (declared.size() != wanted.size())
        return false;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (declared[i] >= 0 && declared[i] != wanted[i])
            return false;
    }
    return true;
}

const ModelRuntime::TensorInfo& requireTensor(const std::vector<ModelRuntime::TensorInfo>& list, const char* name,
                                              const char* kind, ModelRuntime::ElementType type)
{
    const auto* info = find(list, name);
    if (!info || !info->isTensor)
        refuseModel(QStringLiteral("it has no %1 \"%2\"").arg(QLatin1String(kind), QLatin1String(name)));
    if (info->type != type)
        refuseModel(QStringLiteral("its %1 \"%2\" holds %3, not %4")
                        .arg(QLatin1String(kind), QLatin1String(name), ModelRuntime::elementTypeName(info->type),
                             ModelRuntime::elementTypeName(type)));
    return *info;
}

} // namespace

int64_t contextSampleCount(double sampleRate)
{
    // 64 samples at 16 kHz, 32 at 8 kHz.
    return static_cast<int64_t>(sampleRate / 250);
}

SileroVAD::SileroVAD(const QString& modelURL, VADConfiguration configuration, ModelIdleRelease idleRelease)
    : SileroVAD(detectorExecutor(), modelURL, configuration, idleRelease)
{
}

SileroVAD::SileroVAD(fdn::Executor& executor, const QString& modelURL, VADConfiguration configuration,
                     ModelIdleRelease idleRelease)
    : fdn::Actor(executor)
    , m_configuration(checked(configuration))
    , m_modelURL(modelURL)
    , m_postSpeechSilenceFrames(
          std::max<int64_t>(0,
                            static_cast<int64_t>(configuration.sampleRate / static_cast<double>(configuration.frameSize)
                                                 * (configuration.postSpeechSilenceMs / 1000))))
    , m_tailPaddingSamples(static_cast<int64_t>(configuration.tailPaddingMs / 1000 * configuration.sampleRate))
    , m_contextSamples(std::min(contextSampleCount(configuration.sampleRate), configuration.frameSize))
    , m_stateData(stateValueCount, 0.0f)
    , m_nextState(stateValueCount, 0.0f)
    , m_sampleRateValue(static_cast<int64_t>(configuration.sampleRate))
    , m_ringBuffer(static_cast<int64_t>(configuration.sampleRate), configuration.frameSize)
    , m_silenceHoldFramesRemaining(m_postSpeechSilenceFrames)
    , m_input(static_cast<size_t>(m_contextSamples + configuration.frameSize), 0.0f)
    , m_idle(idleRelease, [this] {
        m_bound.reset();
        m_session.reset();
        // The runtime's arena and the graph's many small blocks: untrimmed, the heap keeps their pages.
        fdn::returnFreedHeapAfterAQuietSpell();
    })
{
    openModel();
}

void SileroVAD::openModel()
{
    using ModelRuntime::ElementType;
    m_bound.reset();
    m_session = ModelRuntime::Session::open(m_modelURL);
    const auto& inputs = m_session->inputs();
    const auto& outputs = m_session->outputs();
    const auto& input = requireTensor(inputs, "input", "input", ElementType::float32);
    const auto& state = requireTensor(inputs, "state", "input", ElementType::float32);
    const auto& sr = requireTensor(inputs, "sr", "input", ElementType::int64);
    requireTensor(outputs, "output", "output", ElementType::float32);
    if (!fits(input.shape, {1, static_cast<int64_t>(m_input.size())}))
        refuseModel(QStringLiteral("its input \"input\" takes no frame of %1 samples").arg(m_input.size()));
    if (!fits(state.shape, {2, 1, 128}))
        refuseModel(QStringLiteral("its input \"state\" is not 2 x 1 x 128"));
    // The published model takes the rate as a scalar; others as one element.
    if (sr.shape.empty())
        m_sampleRateShape = {};
    else if (fits(sr.shape, {1}))
        m_sampleRateShape = {1};
    else
        refuseModel(QStringLiteral("its input \"sr\" is not one value"));
    if (inputs.size() != 3)
        refuseModel(QStringLiteral("it takes %1 inputs, not 3").arg(inputs.size()));

    // The model runs some thirty times a second: its tensors stay bound to our buffers.
    const std::map<QString, ModelRuntime::TensorBuffer> bufferInputs{
        {QStringLiteral("input"), {ElementType::float32, {1, static_cast<int64_t>(m_input.size())}, m_input.data()}},
        {QStringLiteral("state"), {ElementType::float32, {2, 1, 128}, m_stateData.data()}},
        {QStringLiteral("sr"), {ElementType::int64, m_sampleRateShape, &m_sampleRateValue}},
    };
    // A model without a next state keeps ours as it is: only the copying run can tell.
    if (!find(outputs, "stateN"))
        return;
    const std::map<QString, ModelRuntime::TensorBuffer> bufferOutputs{
        {QStringLiteral("output"), {ElementType::float32, {1, 1}, &m_probabilityOut}},
        {QStringLiteral("stateN"), {ElementType::float32, {2, 1, 128}, m_nextState.data()}},
    };
    try {
        m_bound = m_session->bind(bufferInputs, bufferOutputs);
    } catch (const ModelRuntime::ModelRuntimeError&) {
        m_bound.reset();
    }
}

SileroVAD::~SileroVAD() = default;

void SileroVAD::releaseWhenIdle()
{
    if (m_session)
        m_idle.used(executor());
}

bool SileroVAD::prepareNow()
{
    assertIsolated();
    resetNow();
    if (!reopenModel())
        return false;
    releaseWhenIdle();
    return true;
}

bool SileroVAD::reopenModel()
{
    if (m_session)
        return true;
    try {
        openModel();
        return true;
    } catch (const std::exception&) {
        m_bound.reset();
        m_session.reset();
        return false;
    }
}

QCoro::Task<bool> SileroVAD::prepare()
{
    auto work = [this] { return prepareNow(); };
    co_return co_await isolated(std::move(work));
}

std::optional<float> SileroVAD::runInference(std::span<const float> frame)
{
    // Non-finite samples would poison the recurrent state for good: the model hears silence there.
    const auto sanitize = [](float x) { return std::isfinite(x) ? x : 0.0f; };
    std::transform(frame.begin(), frame.end(), m_input.begin() + m_contextSamples, sanitize);

    // The next frame's context is this frame's end, whether or not the run succeeds.
    const auto keepContext = [this] { std::copy(m_input.end() - m_contextSamples, m_input.end(), m_input.begin()); };
    if (m_bound) {
        try {
            m_bound->run();
            keepContext();
            const float probability = m_probabilityOut;
            if (!std::isfinite(probability))
                return std::nullopt;
            if (std::all_of(m_nextState.begin(), m_nextState.end(), [](float x) { return std::isfinite(x); }))
                std::copy(m_nextState.begin(), m_nextState.end(), m_stateData.begin());
            return probability;
        } catch (const ModelRuntime::ModelRuntimeError&) {
            // Outputs of other shapes than bound: read them as they come from now on.
            m_bound.reset();
        }
    }
    const auto probability = runCopying();
    keepContext();
    return probability;
}

std::optional<float> SileroVAD::runCopying()
{
    std::map<QString, ModelRuntime::Tensor> inputs;
    inputs.emplace(QStringLiteral("input"),
                   ModelRuntime::Tensor::floats({1, static_cast<int64_t>(m_input.size())}, m_input));
    inputs.emplace(QStringLiteral("state"), ModelRuntime::Tensor::floats({2, 1, 128}, m_stateData));
    inputs.emplace(QStringLiteral("sr"), ModelRuntime::Tensor::int64s(m_sampleRateShape, {m_sampleRateValue}));
    std::map<QString, ModelRuntime::Tensor> outputs;
    try {
        outputs = m_session->run(inputs);
    } catch (const ModelRuntime::ModelRuntimeError&) {
        return std::nullopt;
    }
    const auto output = outputs.find(QStringLiteral("output"));
    if (output == outputs.end() || output->second.type != ModelRuntime::ElementType::float32
        || output->second.data.size() < static_cast<qsizetype>(sizeof(float)))
        return std::nullopt;
    float probability = 0.0f;
    std::memcpy(&probability, output->second.data.constData(), sizeof(float));
    if (!std::isfinite(probability))
        return std::nullopt;

    const auto next = outputs.find(QStringLiteral("stateN"));
    if (next != outputs.end() && next->second.type == ModelRuntime::ElementType::float32
        && next->second.data.size() == static_cast<qsizetype>(stateValueCount * sizeof(float))) {
        std::memcpy(m_nextState.data(), next->second.data.constData(), stateValueCount * sizeof(float));
        if (std::all_of(m_nextState.begin(), m_nextState.end(), [](float x) { return std::isfinite(x); }))
            std::copy(m_nextState.begin(), m_nextState.end(), m_stateData.begin());
    }
    return probability;
}

bool SileroVAD::processFrame(std::span<const float> frame)
{
    const auto& c = m_configuration;
    if (static_cast<int64_t>(frame.size()) != c.frameSize)
        return false;
    // Released while idle: opened again before this frame (the audio waits, none is dropped);
    // when it cannot be, the frame is skipped as a failed run is.
    if (!reopenModel())
        return false;
    const auto probability = runInference(frame);
    if (!probability)
        return false;
    const float p = *probability;
    m_lastProbability = p;
    ++m_framesProcessed;

    if (p >= c.positiveSpeechThreshold) {
        ++m_speechFrameCount;
        m_silenceFrameCount = 0;
        m_lastSpeechFrameIndex = m_framesProcessed;
        m_silenceHoldFramesRemaining = m_postSpeechSilenceFrames;
        if (m_state == VADState::speech)
            return true;
        if (m_speechFrameCount >= c.minSpeechFrames) {
            m_state = VADState::speech;
            return true;
        }
    } else if (p < c.negativeSpeechThreshold) {
        ++m_silenceFrameCount;
        if (m_state == VADState::speech) {
            if (m_silenceFrameCount < c.redemptionFrames) {
                m_silenceHoldFramesRemaining = m_postSpeechSilenceFrames;
                return true;
            }
            m_state = VADState::silence;
            m_speechFrameCount = 0;
        }
    } else if (m_state == VADState::speech) {
        m_silenceFrameCount = 0;
        m_silenceHoldFramesRemaining = m_postSpeechSilenceFrames;
        return true;
    }

    if (m_silenceHoldFramesRemaining > 0)
        --m_silenceHoldFramesRemaining;
    return true;
}

VADProcessResult SileroVAD::processNow(std::span<const float> samples)
{
    assertIsolated();
    if (samples.empty())
        return {false, m_state, m_lastProbability};
    m_ringBuffer.write(samples);
    const int64_t frameSize = m_configuration.frameSize;
    bool shouldFlush = false;
    while (m_ringBuffer.readFrame(frameSize)) {
        const bool processed = processFrame(m_ringBuffer.frameBuffer);
        if (processed && m_state == VADState::silence && m_silenceHoldFramesRemaining == 0
            && m_lastSpeechFrameIndex > 0) {
            while (m_ringBuffer.dropFrame(frameSize)) {
            }
            shouldFlush = true;
            break;
        }
    }
    releaseWhenIdle();
    return {shouldFlush, m_state, m_lastProbability};
}

void SileroVAD::resetNow()
{
    assertIsolated();
    std::fill(m_stateData.begin(), m_stateData.end(), 0.0f);
    std::fill(m_input.begin(), m_input.end(), 0.0f);
    m_state = VADState::silence;
    m_framesProcessed = 0;
    m_speechFrameCount = 0;
    m_silenceFrameCount = 0;
    m_lastSpeechFrameIndex = 0;
    m_ringBuffer.clear();
    m_silenceHoldFramesRemaining = m_postSpeechSilenceFrames;
}

VADState SileroVAD::stateNow() const
{
    assertIsolated();
    return m_state;
}

int64_t SileroVAD::processedSampleCountNow() const
{
    assertIsolated();
    return m_framesProcessed * m_configuration.frameSize;
}

float SileroVAD::lastProbabilityNow() const
{
    assertIsolated();
    return m_lastProbability;
}

int64_t SileroVAD::trimmedSampleCountNow(int64_t totalSamples) const
{
    assertIsolated();
    if (m_lastSpeechFrameIndex <= 0)
        return totalSamples;
    return std::min(totalSamples, m_lastSpeechFrameIndex * m_configuration.frameSize + m_tailPaddingSamples);
}

QCoro::Task<VADState> SileroVAD::state()
{
    auto work = [this] { return stateNow(); };
    co_return co_await isolated(std::move(work));
}

QCoro::Task<int64_t> SileroVAD::processedSampleCount()
{
    auto work = [this] { return processedSampleCountNow(); };
    co_return co_await isolated(std::move(work));
}

QCoro::Task<float> SileroVAD::lastProbability()
{
    auto work = [this] { return lastProbabilityNow(); };
    co_return co_await isolated(std::move(work));
}

QCoro::Task<VADProcessResult> SileroVAD::process(std::vector<float> samples)
{
    auto work = [this, samples = std::move(samples)] { return processNow(samples); };
    co_return co_await isolated(std::move(work));
}

QCoro::Task<void> SileroVAD::reset()
{
    auto work = [this] { resetNow(); };
    co_await isolated(std::move(work));
}

QCoro::Task<int64_t> SileroVAD::trimmedSampleCount(int64_t totalSamples)
{
    auto work = [this, totalSamples] { return trimmedSampleCountNow(totalSamples); };
    co_return co_await isolated(std::move(work));
}

} // namespace VADKit
