#include "Tessaline/vits_models.h"

#include "Platform/ModelRuntime/model_runtime.h"
#include "Tessaline/framework_log.h"
#include "Tessaline/speech_types.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Tessaline {

namespace {

using ModelRuntime::Session;
using ModelRuntime::Tensor;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString listText(const QStringList& items)
{
    QStringList quoted;
    for (const QString& item : items)
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

template<typename T>
QString numbersText(const std::vector<T>& values)
{
    QStringList parts;
    for (const T value : values)
        parts.append(QString::number(value));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QStringList namesOf(const std::map<QString, Tensor>& tensors)
{
    QStringList names;
    for (const auto& [name, tensor] : tensors)
        names.append(name);
    return names;
}

QByteArray bytesOf(const std::vector<float>& values)
{
    return QByteArray(reinterpret_cast<const char*>(values.data()),
                      static_cast<qsizetype>(values.size() * sizeof(float)));
}

std::vector<float> floatsOf(const QByteArray& bytes)
{
    std::vector<float> values(static_cast<size_t>(bytes.size()) / sizeof(float));
    if (!values.empty())
        std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

// A float tensor output by name, or nothing (absent, or of another element type).
const Tensor* floatOutput(const std::map<QString, Tensor>& outputs, const QString& name)
{
    const auto it = outputs.find(name);
    if (it == outputs.end() || it->second.type != ModelRuntime::ElementType::float32)
        return nullptr;
    return &it->second;
}

struct Stats
{
    float min = 0;
    float max = 0;
    double mean = 0;
};

Stats statsOf(const std::vector<float>& values)
{
    Stats stats;
    if (values.empty())
        return stats;
    stats.min = values.front();
    stats.max = values.front();
    double sum = 0;
    for (const float v : values) {
        stats.min = v < stats.min ? v : stats.min;
        stats.max = v > stats.max ? v : stats.max;
        sum += v;
    }
    stats.mean = sum / static_cast<double>(values.size());
    return stats;
}

// Samples out of any sane range are clamped to +-10 (a NaN met by the clamp becomes 10), then
// NaN and infinite samples become silence.
QByteArray sanitizeAudio(std::vector<float> samples, const QString& prefix)
{
    const Stats stats = statsOf(samples);
    const float peak = std::max(std::fabs(stats.min), std::fabs(stats.max));
    logDebug(prefix + QStringLiteral("Final audio - count: ") + QString::number(samples.size())
             + QStringLiteral(", min: ") + fixed(stats.min, 6) + QStringLiteral(", max: ") + fixed(stats.max, 6)
             + QStringLiteral(", avg: ") + fixed(stats.mean, 6) + QStringLiteral(", maxAbs: ") + fixed(peak, 6));
    if (peak >= 100.0f) {
        logError(prefix + QStringLiteral("Audio samples out of reasonable range (max abs: ") + fixed(peak, 6)
                 + QStringLiteral("), clamping to prevent static"));
        for (float& s : samples) {
            s = s < 10.0f ? s : 10.0f;
            s = s > -10.0f ? s : -10.0f;
        }
    }
    bool replaced = false;
    for (float& s : samples) {
        if (!std::isfinite(s)) {
            s = 0.0f;
            replaced = true;
        }
    }
    if (replaced)
        logError(prefix + QStringLiteral("Found NaN/infinite values in audio, replaced with silence"));
    return bytesOf(samples);
}

std::unique_ptr<Session> loadSession(const QString& path, const QString& prefix, bool isVits, bool verboseSuccess)
{
    logDebug(prefix + QStringLiteral("Attempting to load model from: ") + path);
    const QFileInfo info(path);
    if (!info.exists()) {
        logError(prefix + QStringLiteral("Model file does not exist at path: ") + path);
        throw SpeechError(SpeechError::Kind::mlFilesNotReady);
    }
    logDebug(prefix + QStringLiteral("Model file size: ") + QString::number(info.size()) + QStringLiteral(" bytes"));
    if (isVits)
        logDebug(prefix + QStringLiteral("Using CPU-only execution to avoid GPU tensor dimension limits"));
    logDebug(prefix + QStringLiteral("Loading .mlmodelc directory"));
    try {
        auto session = Session::open(path);
        const QString loaded = prefix + QStringLiteral("Model loaded successfully");
        if (verboseSuccess)
            logInfo(loaded);
        else
            logDebug(loaded);
        return session;
    } catch (const ModelRuntime::ModelRuntimeError& e) {
        logError(prefix + QStringLiteral("Failed to load model: ") + e.message());
        throw SpeechError::modelLoadFailed(path, {QLatin1String(ModelRuntime::errorDomain), e.code(), e.message()});
    }
}

VITSConfig loadConfig(const QString& prefix)
{
    const auto file = ResourceBundle::resource(QStringLiteral("vitsMapper"), QStringLiteral("json"));
    if (!file) {
        logError(prefix + QStringLiteral("vitsMapper.json not found in bundle"));
        throw SpeechError(SpeechError::Kind::mlFilesNotReady);
    }
    QFile mapperFile(*file);
    if (!mapperFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file->toStdString() + ": " + mapperFile.errorString().toStdString());
    return VITSConfig(Mapper::decode(mapperFile.readAll()));
}

// Inputs the model does not declare are left out, as the model's own feature lookup would.
std::map<QString, Tensor> declaredOnly(const Session& session, std::map<QString, Tensor> inputs)
{
    std::erase_if(inputs, [&](const auto& entry) { return !session.hasInput(entry.first); });
    return inputs;
}

void logPredictionFailure(const QString& prefix, const ModelRuntime::ModelRuntimeError& e)
{
    logError(prefix + QStringLiteral("CoreML inference failed: ") + e.message());
    logError(prefix + QStringLiteral("Error details: ") + e.message());
    logError(prefix + QStringLiteral("Error domain: ") + QLatin1String(ModelRuntime::errorDomain)
             + QStringLiteral(", code: ") + QString::number(e.code()));
    logError(prefix + QStringLiteral("User info: {}"));
}

// Joins mel spectrograms (192 channels, channel-major) along time.
QByteArray joinMel(const std::vector<QByteArray>& pieces)
{
    std::vector<std::vector<float>> mels;
    qint64 frames = 0;
    for (const auto& piece : pieces) {
        mels.push_back(floatsOf(piece));
        if (mels.back().size() % VITSVocoder::melChannels != 0) {
            QByteArray plain;
            for (const auto& p : pieces)
                plain += p;
            return plain;
        }
        frames += static_cast<qint64>(mels.back().size()) / VITSVocoder::melChannels;
    }
    std::vector<float> joined;
    joined.reserve(static_cast<size_t>(frames * VITSVocoder::melChannels));
    for (qint64 c = 0; c < VITSVocoder::melChannels; ++c) {
        for (const auto& mel : mels) {
            const size_t t = mel.size() / VITSVocoder::melChannels;
            joined.insert(joined.end(), mel.begin() + static_cast<qint64>(c * t),
                          mel.begin() + static_cast<qint64>((c + 1) * t));
        }
    }
    return bytesOf(joined);
}

} // namespace

namespace detail {

// The shared body of the end-to-end model and the acoustic model.
struct VitsRunner
{
    std::unique_ptr<Session> session;
    VITSConfig config;
    bool acoustic = false;

    QString prefix() const { return acoustic ? QStringLiteral(" VITSAcousticModel: ") : QStringLiteral("VITS: "); }

    [[noreturn]] static void fail() { throw SpeechError(SpeechError::Kind::synthesisSynthesizerFailed); }

    SynthesisOutput synthesize(const QString& phonemes, std::optional<qint32> speakerId) const
    {
        logDebug(prefix() + QStringLiteral("Processing phonemes: ") + phonemes);
        const TokenGroups groups = tokenizePhonemes(config, phonemes, prefix());
        const qint64 count = groups.count();
        logDebug(prefix() + QStringLiteral("Generated ") + QString::number(count) + QStringLiteral(" VITS tokens"));

        // A sequence over the model's length would lose its end: it is cut into pieces at word
        // boundaries instead, each with its own BOS and EOS, and their outputs joined.
        std::vector<std::vector<qint64>> pieces;
        if (count > config.maxSequenceLength) {
            logError(prefix() + QStringLiteral("Truncating sequence from ") + QString::number(count)
                     + QStringLiteral(" to ") + QString::number(config.maxSequenceLength));
            pieces = groups.pieces(config.maxSequenceLength);
        } else {
            pieces.push_back(groups.flattened());
        }
        std::vector<QByteArray> outputs;
        std::vector<float> durations;
        for (const auto& piece : pieces) {
            auto [bytes, pieceDurations] = runInference(piece, speakerId);
            outputs.push_back(std::move(bytes));
            durations.insert(durations.end(), pieceDurations.begin(), pieceDurations.end());
        }
        QByteArray data;
        if (acoustic && outputs.size() > 1) {
            data = joinMel(outputs);
        } else {
            for (const auto& bytes : outputs)
                data += bytes;
        }
        return {std::make_shared<CoreMLTensorProxy>(data, CoreMLShapeProxy()), std::move(durations)};
    }

    std::pair<QByteArray, std::vector<float>> runInference(const std::vector<qint64>& tokenIds,
                                                           std::optional<qint32> speakerId) const
    {
        const QString p = prefix();
        const qint64 n = config.maxSequenceLength;
        if (tokenIds.empty()) {
            logError(p + QStringLiteral("Empty token array"));
            fail();
        }
        std::vector<qint64> kept = tokenIds;
        if (static_cast<qint64>(kept.size()) > n) {
            logError(p + QStringLiteral("Truncating sequence from ") + QString::number(kept.size())
                     + QStringLiteral(" to ") + QString::number(n));
            kept.resize(static_cast<size_t>(n));
        }
        const qint64 keptCount = static_cast<qint64>(kept.size());
        logDebug(p + QStringLiteral("Creating padded array - truncated: ") + QString::number(keptCount)
                 + QStringLiteral(", padding: ") + QString::number(n - keptCount) + QStringLiteral(", total: ")
                 + QString::number(n));
        std::vector<qint64> padded = kept;
        padded.resize(static_cast<size_t>(std::max<qint64>(n, 0)), 0);
        for (size_t i = 0; i < padded.size(); ++i) {
            if (static_cast<quint64>(padded[i]) > 9999) {
                logError(p + QStringLiteral("Invalid token ID ") + QString::number(padded[i])
                         + QStringLiteral(" at index ") + QString::number(i));
                fail();
            }
        }
        logDebug(p + QStringLiteral("Token sequence - original: ") + QString::number(tokenIds.size())
                 + QStringLiteral(", truncated: ") + QString::number(keptCount) + QStringLiteral(", padded: ")
                 + QString::number(padded.size()));
        logDebug(p + QStringLiteral("First 10 tokens: ")
                 + numbersText(std::vector<qint64>(padded.begin(), padded.begin() + std::min<qint64>(10, n))));
        if (n < 1 || n > 1024) {
            logError(p + QStringLiteral("Invalid maxSequenceLength: ") + QString::number(n));
            fail();
        }

        std::vector<int32_t> input(padded.begin(), padded.end());
        std::map<QString, Tensor> features;
        features[QStringLiteral("input")] = Tensor::int32s({1, n}, input);
        logDebug(p + QStringLiteral("MLMultiArrays created successfully"));
        const auto valid = [](float v) { return v > 0.0f && std::isfinite(v); };
        if (!valid(config.noiseScale) || !valid(config.lengthScale) || !valid(config.noiseW)) {
            logError(p + QStringLiteral("Invalid config values - noiseScale: ") + fixed(config.noiseScale, 6)
                     + QStringLiteral(", lengthScale: ") + fixed(config.lengthScale, 6) + QStringLiteral(", noiseW: ")
                     + fixed(config.noiseW, 6));
            logError(p + QStringLiteral("Failed to set scalar values: invalid configuration"));
            fail();
        }
        features[QStringLiteral("input_lengths")] = Tensor::int32s({1}, {static_cast<int32_t>(keptCount)});
        logDebug(p + QStringLiteral("Set tokenIdsLengths to ") + QString::number(keptCount));
        features[QStringLiteral("noise_scale")] = Tensor::floats({1}, {config.noiseScale});
        logDebug(p + QStringLiteral("Set noiseScale to ") + fixed(config.noiseScale, 6));
        features[QStringLiteral("length_scale")] = Tensor::floats({1}, {config.lengthScale});
        logDebug(p + QStringLiteral("Set lengthScale to ") + fixed(config.lengthScale, 6));
        features[QStringLiteral("noise_scale_w")] = Tensor::floats({1}, {config.noiseW});
        logDebug(p + QStringLiteral("Set noiseW to ") + fixed(config.noiseW, 6));
        if (speakerId) {
            if (acoustic || session->hasInput(QStringLiteral("speaker_id")))
                features[QStringLiteral("speaker_id")] = Tensor::int32s({1}, {*speakerId});
            else
                logDebug(p + QStringLiteral("Model does not support 'speaker_id' input; skipping"));
        }
        logDebug(p + QStringLiteral("Input feature provider created, feature names: ") + listText(namesOf(features)));
        logDebug(p + QStringLiteral("All arrays validated and ready for inference"));
        const double start = now();
        logInfo(p + QStringLiteral("Starting CoreML inference..."));
        return predict(declaredOnly(*session, std::move(features)), keptCount, start);
    }

    std::pair<QByteArray, std::vector<float>> predict(const std::map<QString, Tensor>& features, qint64 tokenCount,
                                                      double start) const
    {
        std::map<QString, Tensor> outputs;
        try {
            outputs = session->run(features);
        } catch (const ModelRuntime::ModelRuntimeError& e) {
            logPredictionFailure(prefix(), e);
            fail();
        }
        logInfo(prefix() + QStringLiteral("CoreML inference completed successfully"));
        const double end = now();
        auto result = extractOutputs(outputs, tokenCount);
        const double inference = end - start;
        if (acoustic) {
            logInfo(QStringLiteral(" VITSAcousticModel Performance: Inference=") + fixed(inference, 3)
                    + QStringLiteral("s"));
        } else {
            const double audio = static_cast<double>(result.first.size() / 4) / static_cast<double>(config.sampleRate);
            logInfo(QStringLiteral("VITS Performance: Inference=") + fixed(inference, 3) + QStringLiteral("s, Audio=")
                    + fixed(audio, 3) + QStringLiteral("s, RTF=") + fixed(inference / audio, 2) + QStringLiteral("x"));
        }
        return result;
    }

    std::pair<QByteArray, std::vector<float>> extractOutputs(const std::map<QString, Tensor>& outputs, qint64 t) const
    {
        const QString p = prefix();
        const QString available = listText(namesOf(outputs));
        logDebug(p + QStringLiteral("Available outputs: ") + available);
        QByteArray bytes;
        qint64 producedCount = 0;
        if (acoustic) {
            const Tensor* mel = floatOutput(outputs, QStringLiteral("mel_features"));
            if (!mel) {
                logError(p + QStringLiteral("Could not find expected mel_features output"));
                logError(p + QStringLiteral("Available outputs: ") + available);
                fail();
            }
            producedCount = mel->elementCount();
            logDebug(p + QStringLiteral("Using 'mel_features' output (") + QString::number(producedCount)
                     + QStringLiteral(" elements)"));
            logDebug(p + QStringLiteral("Mel features shape: ") + numbersText(mel->shape));
            bytes = sanitizeMel(mel->toFloats());
        } else {
            const Tensor* audio = floatOutput(outputs, QStringLiteral("audio"));
            if (!audio) {
                logError(p + QStringLiteral("Could not find expected audio output 'audio'"));
                logError(p + QStringLiteral("Available outputs: ") + available);
                fail();
            }
            producedCount = audio->elementCount();
            logDebug(p + QStringLiteral("Using 'audio' output (") + QString::number(producedCount)
                     + QStringLiteral(" samples)"));
            bytes = sanitizeAudio(audio->toFloats(), p);
        }

        const Tensor* durations = floatOutput(outputs, QStringLiteral("durations"));
        if (!durations) {
            logError(p + QStringLiteral("Could not find expected durations output 'durations'"));
            logError(p + QStringLiteral("Available outputs: ") + available);
            const qint64 c = t - 3 < 2 ? 1 : (t - 3) / 2;
            if (acoustic) {
                logDebug(p + QStringLiteral("Creating uniform durations fallback - phonemes: ") + QString::number(c));
                return {bytes, std::vector<float>(static_cast<size_t>(c), 1.0f)};
            }
            logDebug(p + QStringLiteral("Creating uniform durations fallback - total audio samples: ")
                     + QString::number(producedCount) + QStringLiteral(", phonemes: ") + QString::number(c));
            // Model frames of 256 samples, so the words span the audio.
            const float frames = static_cast<float>(producedCount) / 256.0f / static_cast<float>(c);
            return {bytes, std::vector<float>(static_cast<size_t>(c), frames)};
        }

        const std::vector<float> all = durations->toFloats();
        logDebug(p + QStringLiteral("Using 'durations' output (") + QString::number(all.size())
                 + QStringLiteral(" values)"));
        const std::vector<float> r(all.begin(), all.begin() + std::min<qint64>(t, static_cast<qint64>(all.size())));
        const qint64 read = static_cast<qint64>(r.size());
        std::vector<float> mapped;
        if (t >= 4) {
            for (qint64 pos = 2; pos < t - 1 && pos + 1 < read; pos += 2)
                mapped.push_back(r[pos] + r[pos + 1]);
        }
        if (!mapped.empty()) {
            mapped.front() += r[0];
            mapped.front() += r[1];
            if (t - 1 < read)
                mapped.back() += r[t - 1];
        }
        const qint64 expected = t == 1 ? 0 : (t - 3) / 2;
        logDebug(p + QStringLiteral("Mapped durations - original count: ") + QString::number(t)
                 + QStringLiteral(", mapped count: ") + QString::number(mapped.size()) + QStringLiteral(", expected: ")
                 + QString::number(expected));
        if (!mapped.empty()) {
            const Stats stats = statsOf(mapped);
            logDebug(p + QStringLiteral("Durations - count: ") + QString::number(mapped.size())
                     + QStringLiteral(", min: ") + fixed(stats.min, 3) + QStringLiteral(", max: ") + fixed(stats.max, 3)
                     + QStringLiteral(", avg: ") + fixed(stats.mean, 3));
        }
        logDebug(p + (acoustic ? QStringLiteral("Final result - Mel: ") : QStringLiteral("Final result - Audio: "))
                 + QString::number(bytes.size()) + QStringLiteral(" bytes, Durations: ")
                 + QString::number(mapped.size()));
        return {bytes, mapped};
    }

    QByteArray sanitizeMel(std::vector<float> values) const
    {
        const Stats stats = statsOf(values);
        logDebug(prefix() + QStringLiteral("Mel features - count: ") + QString::number(values.size())
                 + QStringLiteral(", min: ") + fixed(stats.min, 6) + QStringLiteral(", max: ") + fixed(stats.max, 6)
                 + QStringLiteral(", avg: ") + fixed(stats.mean, 6));
        bool replaced = false;
        for (float& v : values) {
            if (!std::isfinite(v)) {
                v = 0.0f;
                replaced = true;
            }
        }
        if (replaced)
            logError(prefix() + QStringLiteral("Found NaN/infinite values in mel features, replaced with zeros"));
        return bytesOf(values);
    }
};

} // namespace detail

namespace {

std::unique_ptr<detail::VitsRunner> makeRunner(const QString& path, bool acoustic)
{
    const QString prefix = acoustic ? QStringLiteral(" VITSAcousticModel: ") : QStringLiteral("VITS: ");
    auto session = loadSession(path, prefix, !acoustic, !acoustic);
    VITSConfig config = loadConfig(prefix);
    if (acoustic) {
        config.lengthScale = 1.0f;
        config.maxSequenceLength = 1024;
    }
    return std::unique_ptr<detail::VitsRunner>(new detail::VitsRunner{std::move(session), std::move(config), acoustic});
}

} // namespace

std::shared_ptr<VITS> VITS::create(const QString& modelPath)
{
    auto runner = makeRunner(modelPath, false);
    logDebug(QStringLiteral("VITS: Initialization complete"));
    return std::shared_ptr<VITS>(new VITS(std::move(runner)));
}

VITS::VITS(std::unique_ptr<detail::VitsRunner> runner) : m_runner(std::move(runner)) {}
VITS::~VITS() = default;

SynthesisOutput VITS::synthesize(const QString& phonemes, std::optional<qint32> speakerId)
{
    return m_runner->synthesize(phonemes, speakerId);
}

std::optional<qint64> VITS::maxSequenceLength() const
{
    return m_runner->config.maxSequenceLength;
}

const VITSConfig& VITS::config() const
{
    return m_runner->config;
}

std::vector<qint64> VITS::tokenize(const QString& phonemes) const
{
    return tokenizePhonemes(m_runner->config, phonemes, m_runner->prefix()).flattened();
}

std::shared_ptr<VITSAcousticModel> VITSAcousticModel::create(const QString& modelPath)
{
    auto runner = makeRunner(modelPath, true);
    logDebug(QStringLiteral(" VITSAcousticModel: Initialization complete"));
    return std::shared_ptr<VITSAcousticModel>(new VITSAcousticModel(std::move(runner)));
}

VITSAcousticModel::VITSAcousticModel(std::unique_ptr<detail::VitsRunner> runner) : m_runner(std::move(runner)) {}
VITSAcousticModel::~VITSAcousticModel() = default;

SynthesisOutput VITSAcousticModel::synthesize(const QString& phonemes, std::optional<qint32> speakerId)
{
    return m_runner->synthesize(phonemes, speakerId);
}

std::optional<qint64> VITSAcousticModel::maxSequenceLength() const
{
    return m_runner->config.maxSequenceLength;
}

const VITSConfig& VITSAcousticModel::config() const
{
    return m_runner->config;
}

std::vector<qint64> VITSAcousticModel::tokenize(const QString& phonemes) const
{
    return tokenizePhonemes(m_runner->config, phonemes, m_runner->prefix()).flattened();
}

std::shared_ptr<VITSONNX> VITSONNX::create(const QString&)
{
    logError(QStringLiteral(" VITS ONNX: ONNX Runtime not available in this build configuration"));
    logInfo(QStringLiteral(" VITS ONNX: The ONNX form of this VITS voice needs ONNX Runtime added as a dependency"));
    logInfo(QStringLiteral(" VITS ONNX: Consider using Brevard voice instead, which uses CoreML VITS"));
    logInfo(QStringLiteral(" VITS ONNX: Add ONNX Runtime dependency to Package to enable this voice"));
    throw SpeechError(SpeechError::Kind::mlFilesNotReady);
}

SynthesisOutput VITSONNX::synthesize(const QString&, std::optional<qint32>)
{
    logError(QStringLiteral(" VITS ONNX: ONNX Runtime not available, cannot synthesize"));
    logInfo(QStringLiteral(" VITS ONNX: This voice requires ONNX Runtime to be linked"));
    throw SpeechError(SpeechError::Kind::synthesisSynthesizerFailed);
}

std::shared_ptr<IdentityVocoder> IdentityVocoder::create(const QString&)
{
    return std::make_shared<IdentityVocoder>();
}

QByteArray IdentityVocoder::vocode(const TensorProxy& tensor, std::optional<qint32>)
{
    return tensor.data();
}

std::shared_ptr<VITSVocoder> VITSVocoder::create(const QString& modelPath)
{
    auto session = loadSession(modelPath, QStringLiteral(" VITSVocoder: "), false, false);
    logDebug(QStringLiteral(" VITSVocoder: Initialization complete"));
    return std::shared_ptr<VITSVocoder>(new VITSVocoder(std::move(session)));
}

VITSVocoder::VITSVocoder(std::unique_ptr<Session> session) : m_session(std::move(session)) {}
VITSVocoder::~VITSVocoder() = default;

QByteArray VITSVocoder::vocode(const TensorProxy& tensor, std::optional<qint32> speakerId)
{
    const QString p = QStringLiteral(" VITSVocoder: ");
    const auto fail = [] { throw SpeechError(SpeechError::Kind::synthesisVocoderFailed); };
    logDebug(p + QStringLiteral("Converting mel spectrogram to audio"));
    const std::vector<float> mel = floatsOf(tensor.data());
    const qint64 n = static_cast<qint64>(mel.size());
    logDebug(p + QStringLiteral("Converted mel data - ") + QString::number(n) + QStringLiteral(" float values"));
    const qint64 frames = n / melChannels;
    if (n < melChannels || n != melChannels * frames) {
        logError(p + QStringLiteral("Invalid mel spectrogram dimensions - total: ") + QString::number(n)
                 + QStringLiteral(", channels: ") + QString::number(melChannels) + QStringLiteral(", time_steps: ")
                 + QString::number(frames));
        fail();
    }
    logDebug(p + QStringLiteral("Reshaping mel features to [1, ") + QString::number(melChannels) + QStringLiteral(", ")
             + QString::number(frames) + QLatin1Char(']'));
    std::map<QString, Tensor> features;
    features[QStringLiteral("mel_features")] = Tensor::floats({1, melChannels, frames}, mel);
    logDebug(p + QStringLiteral("Starting vocoder inference with mel features shape: ")
             + numbersText(std::vector<qint64>{1, melChannels, frames}));
    if (speakerId)
        features[QStringLiteral("speaker_id")] = Tensor::int32s({1}, {*speakerId});
    logDebug(p + QStringLiteral("Input feature provider created, feature names: ") + listText(namesOf(features)));
    const double start = now();
    logInfo(p + QStringLiteral("Starting CoreML inference..."));

    std::map<QString, Tensor> outputs;
    try {
        outputs = m_session->run(declaredOnly(*m_session, std::move(features)));
    } catch (const ModelRuntime::ModelRuntimeError& e) {
        logPredictionFailure(p, e);
        fail();
    }
    logInfo(p + QStringLiteral("CoreML inference completed successfully"));
    const double end = now();
    const QString available = listText(namesOf(outputs));
    logDebug(p + QStringLiteral("Available outputs: ") + available);
    const Tensor* audio = floatOutput(outputs, QStringLiteral("audio"));
    if (!audio) {
        logError(p + QStringLiteral("Could not find expected audio output 'audio'"));
        logError(p + QStringLiteral("Available outputs: ") + available);
        fail();
    }
    logDebug(p + QStringLiteral("Using 'audio' output (") + QString::number(audio->elementCount())
             + QStringLiteral(" samples)"));
    QByteArray bytes = sanitizeAudio(audio->toFloats(), p);
    const double inference = end - start;
    const double seconds = static_cast<double>(bytes.size() / 4) / 22050.0;
    logInfo(QStringLiteral(" VITSVocoder Performance: Inference=") + fixed(inference, 3) + QStringLiteral("s, Audio=")
            + fixed(seconds, 3) + QStringLiteral("s, RTF=") + fixed(inference / seconds, 2) + QStringLiteral("x"));
    return bytes;
}

SynthesizerType synthesizerType(SynthesizerEngine engine)
{
    switch (engine) {
    case SynthesizerEngine::vits:
        return {QStringLiteral("VITS"),
                [](const QString& path) -> std::shared_ptr<Synthesizer> { return VITS::create(path); }};
    case SynthesizerEngine::vitsONNX:
        return {QStringLiteral("VITSONNX"),
                [](const QString& path) -> std::shared_ptr<Synthesizer> { return VITSONNX::create(path); }};
    case SynthesizerEngine::vitsAcoustic:
        break;
    }
    return {QStringLiteral("VITSAcousticModel"),
            [](const QString& path) -> std::shared_ptr<Synthesizer> { return VITSAcousticModel::create(path); }};
}

VocoderType vocoderType(VocoderEngine engine)
{
    if (engine == VocoderEngine::vitsVocoder)
        return {QStringLiteral("VITSVocoder"),
                [](const QString& path) -> std::shared_ptr<Vocoder> { return VITSVocoder::create(path); }};
    return {QStringLiteral("IdentityVocoder"),
            [](const QString& path) -> std::shared_ptr<Vocoder> { return IdentityVocoder::create(path); }};
}

} // namespace Tessaline
