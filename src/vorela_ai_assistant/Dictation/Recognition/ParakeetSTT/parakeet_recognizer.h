#pragma once
// The on-device Parakeet TDT recognizer: the four models of the model folder (preprocessor,
// encoder, decoder, joint decision) and its vocabulary, run on ONNX Runtime with our own greedy
// token-and-duration decoding. The tensors it expects are written down in docs/PARAKEET_MODEL.md.

#include "ParakeetModel/parakeet_model.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace ModelRuntime {
class Session;
}

namespace vorela {

// Why the models could not be loaded; what() is the description.
class ParakeetModelLoaderError : public std::exception
{
public:
    enum class Case { vocabularyMalformed, bundledModelMissing, modelMalformed };

    static ParakeetModelLoaderError vocabularyMalformed(QString detail);
    static ParakeetModelLoaderError bundledModelMissing(QString detail = {});
    // A model that does not load or whose tensors differ from what the recognizer drives.
    static ParakeetModelLoaderError modelMalformed(QString detail);

    Case errorCase() const { return m_case; }
    const QString& detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    ParakeetModelLoaderError(Case c, QString detail);
    Case m_case;
    QString m_detail;
    QByteArray m_what;
};

// A recognition that failed inside the models or gave output the loop cannot use.
class ParakeetRecognitionError : public std::exception
{
public:
    explicit ParakeetRecognitionError(QString detail);
    const QString& detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_detail;
    QByteArray m_what;
};

struct ParakeetTranscription
{
    QString text;
    // The mean probability of the tokens emitted; 0 when none was.
    float confidence = 0;

    friend bool operator==(const ParakeetTranscription&, const ParakeetTranscription&) = default;
};

// The model file's name in the folder: the resource names with ".onnx" in place of the
// compiled-model extension; the vocabulary keeps its name.
QString parakeetModelFileName(ParakeetModel::ParakeetModelFiles file);

// What the manager holds: a loaded recognizer, safe to use from several threads at once.
class ParakeetRecognizing
{
public:
    virtual ~ParakeetRecognizing() = default;
    // One channel of 16 kHz samples. Throws ParakeetRecognitionError.
    virtual ParakeetTranscription transcribe(const std::vector<float>& samples,
                                             const std::optional<QString>& language) const = 0;
};

class ParakeetRecognizer final : public ParakeetRecognizing
{
public:
    static constexpr int sampleRate = 16000;
    static constexpr int melBins = 128;
    static constexpr int encoderWidth = 1024;
    static constexpr int decoderWidth = 640;
    static constexpr int decoderLayers = 2;
    // Tokens emitted on one encoder frame before the loop moves on regardless.
    static constexpr int maxSymbolsPerFrame = 10;

    // Loads the models and vocabulary in `folder`; throws ParakeetModelLoaderError.
    static std::shared_ptr<const ParakeetRecognizer> load(const QString& folder);
    ~ParakeetRecognizer() override;

    // Every call decodes with its own zeroed decoder state. The models take no language, so
    // `language` only travels along.
    ParakeetTranscription transcribe(const std::vector<float>& samples,
                                     const std::optional<QString>& language) const override;

    // Pieces by token id; the blank token is the id after the last piece.
    const QStringList& vocabulary() const { return m_vocabulary; }

private:
    struct Models;
    ParakeetRecognizer(std::unique_ptr<Models> models, QStringList vocabulary);

    std::unique_ptr<Models> m_models;
    QStringList m_vocabulary;
};

// The vocabulary file's pieces by id: a JSON object from decimal ids 0..n-1 to texts. Throws
// ParakeetModelLoaderError (vocabularyMalformed).
QStringList parseParakeetVocabulary(const QByteArray& json);

// The text of a token sequence: pieces joined, "▁" as a space, control pieces ("<unk>") left out,
// trimmed.
QString parakeetText(const QStringList& vocabulary, const std::vector<int>& tokens);

} // namespace vorela
