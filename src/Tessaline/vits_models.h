// The voice models: the end-to-end VITS synthesizer, the acoustic half and the vocoder half of a
// split VITS voice, the pass-through vocoder, and the placeholder of the ONNX form of VITS. Each
// is made from its local model file and holds only what it loaded; a failed call leaves it usable.
#pragma once

#include "Tessaline/model_interfaces.h"
#include "Tessaline/vits_config.h"
#include "Tessaline/tessaline_voice.h"

#include <memory>

namespace ModelRuntime {
class Session;
}

namespace Tessaline {

namespace detail {
struct VitsRunner;
}

class VITS : public Synthesizer
{
public:
    // Throws SpeechError (mlFilesNotReady, modelLoadFailed), or passes on a resource read or
    // decoding error.
    static std::shared_ptr<VITS> create(const QString& modelPath);
    ~VITS() override;

    SynthesisOutput synthesize(const QString& phonemes, std::optional<qint32> speakerId) override;
    std::optional<qint64> maxSequenceLength() const override;
    const VITSConfig& config() const;
    std::vector<qint64> tokenize(const QString& phonemes) const;

private:
    explicit VITS(std::unique_ptr<detail::VitsRunner> runner);
    std::unique_ptr<detail::VitsRunner> m_runner;
};

// Phonemes to a mel spectrogram (192 channels by T frames, channel-major) and durations.
class VITSAcousticModel : public Synthesizer
{
public:
    static std::shared_ptr<VITSAcousticModel> create(const QString& modelPath);
    ~VITSAcousticModel() override;

    SynthesisOutput synthesize(const QString& phonemes, std::optional<qint32> speakerId) override;
    std::optional<qint64> maxSequenceLength() const override;
    const VITSConfig& config() const;
    std::vector<qint64> tokenize(const QString& phonemes) const;

private:
    explicit VITSAcousticModel(std::unique_ptr<detail::VitsRunner> runner);
    std::unique_ptr<detail::VitsRunner> m_runner;
};

// Never made: creating one logs why and throws SpeechError(mlFilesNotReady).
class VITSONNX : public Synthesizer
{
public:
    [[noreturn]] static std::shared_ptr<VITSONNX> create(const QString& modelPath);
    SynthesisOutput synthesize(const QString& phonemes, std::optional<qint32> speakerId) override;

private:
    VITSONNX() = default;
};

class IdentityVocoder : public Vocoder
{
public:
    // Does not touch the file.
    static std::shared_ptr<IdentityVocoder> create(const QString& modelPath);
    QByteArray vocode(const TensorProxy& tensor, std::optional<qint32> speakerId) override;
};

class VITSVocoder : public Vocoder
{
public:
    static constexpr qint64 melChannels = 192;

    static std::shared_ptr<VITSVocoder> create(const QString& modelPath);
    ~VITSVocoder() override;

    QByteArray vocode(const TensorProxy& tensor, std::optional<qint32> speakerId) override;
    qint64 sampleRate() const { return 22050; }

private:
    explicit VITSVocoder(std::unique_ptr<ModelRuntime::Session> session);
    std::unique_ptr<ModelRuntime::Session> m_session;
};

// The classes chosen for a voice's engines.
SynthesizerType synthesizerType(SynthesizerEngine engine);
VocoderType vocoderType(VocoderEngine engine);

} // namespace Tessaline
