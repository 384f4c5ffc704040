// The model interfaces between the synthesis operation and the model classes: a synthesizer turns
// phonemes into a tensor (audio or a mel spectrogram) and per-phoneme durations, a vocoder turns
// that tensor into audio samples.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Tessaline {

class ShapeProxy
{
public:
    virtual ~ShapeProxy() = default;
    virtual std::vector<qint64> dimensions() const = 0;
};

class TensorProxy
{
public:
    virtual ~TensorProxy() = default;
    virtual const ShapeProxy& shape() const = 0;
    // 32-bit float values in native byte order.
    virtual const QByteArray& data() const = 0;
};

struct CoreMLShapeProxy : ShapeProxy
{
    explicit CoreMLShapeProxy(std::vector<qint64> dims = {}) : m_dimensions(std::move(dims)) {}
    std::vector<qint64> dimensions() const override { return m_dimensions; }
    std::vector<qint64> m_dimensions;
};

struct CoreMLTensorProxy : TensorProxy
{
    CoreMLTensorProxy(QByteArray bytes, CoreMLShapeProxy shape) : m_data(std::move(bytes)), proxyShape(std::move(shape))
    {
    }
    const ShapeProxy& shape() const override { return proxyShape; }
    const QByteArray& data() const override { return m_data; }
    QByteArray m_data;
    CoreMLShapeProxy proxyShape;
};

struct SynthesisOutput
{
    std::shared_ptr<TensorProxy> tensor;
    // One value per phoneme symbol, in model frames (256 samples at 22050 Hz).
    std::vector<float> durations;
};

// Made from the local model file; throws SpeechError or passes on a platform error.
class Synthesizer
{
public:
    virtual ~Synthesizer() = default;
    // Throws SpeechError.
    virtual SynthesisOutput synthesize(const QString& phonemes, std::optional<qint32> speakerId) = 0;
    // The most tokens the model takes in one pass (2k + 3 for k phoneme symbols), when it has a limit.
    virtual std::optional<qint64> maxSequenceLength() const { return std::nullopt; }
};

class Vocoder
{
public:
    virtual ~Vocoder() = default;
    // 32-bit float samples in native byte order; throws SpeechError.
    virtual QByteArray vocode(const TensorProxy& tensor, std::optional<qint32> speakerId) = 0;
};

// A class that loads a model from its file: its plain name ("VITS", "IdentityVocoder", ...) and
// its constructor from the file's local path (which may throw).
template<typename Model>
struct ModelType
{
    QString name;
    std::function<std::shared_ptr<Model>(const QString& path)> make;
};
using SynthesizerType = ModelType<Synthesizer>;
using VocoderType = ModelType<Vocoder>;

} // namespace Tessaline
