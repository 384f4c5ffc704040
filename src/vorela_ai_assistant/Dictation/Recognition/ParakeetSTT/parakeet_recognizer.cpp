#include "Dictation/Recognition/ParakeetSTT/parakeet_recognizer.h"

#include "Platform/ModelRuntime/model_runtime.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorela {

using ModelRuntime::ElementType;
using ModelRuntime::Session;
using ModelRuntime::Tensor;
using ModelRuntime::TensorInfo;
using ParakeetModel::ParakeetModelFiles;

namespace {

QString loaderDescription(ParakeetModelLoaderError::Case c, const QString& detail)
{
    QString head;
    switch (c) {
    case ParakeetModelLoaderError::Case::vocabularyMalformed:
        head = QStringLiteral("Parakeet vocabulary is malformed");
        break;
    case ParakeetModelLoaderError::Case::bundledModelMissing:
        head = QStringLiteral("Parakeet model files are missing");
        break;
    case ParakeetModelLoaderError::Case::modelMalformed:
        head = QStringLiteral("Parakeet model is malformed");
        break;
    }
    if (detail.isEmpty())
        return head;
    return head + QStringLiteral(": ") + detail;
}

// What the recognizer needs of one tensor: its name, the element types it takes and its
// dimensions (-1: any size).
struct Expected
{
    const char* name;
    std::vector<ElementType> types;
    std::vector<int64_t> shape;
};

const std::vector<ElementType> floats{ElementType::float32};
const std::vector<ElementType> integers{ElementType::int32, ElementType::int64};

QString shapeText(const std::vector<int64_t>& shape)
{
    QStringList parts;
    for (const int64_t d : shape)
        parts.append(d < 0 ? QStringLiteral("?") : QString::number(d));
    return QLatin1Char('[') + parts.join(QStringLiteral(",")) + QLatin1Char(']');
}

const TensorInfo* findTensor(const std::vector<TensorInfo>& list, const char* name)
{
    const QString wanted = QLatin1String(name);
    for (const TensorInfo& info : list) {
        if (info.name == wanted)
            return &info;
    }
    return nullptr;
}

void check(const QString& model, const char* side, const std::vector<TensorInfo>& declared,
           const std::vector<Expected>& wanted)
{
    for (const Expected& e : wanted) {
        const TensorInfo* info = findTensor(declared, e.name);
        const QString where = model + QLatin1Char(' ') + QLatin1String(side) + QStringLiteral(" \"")
            + QLatin1String(e.name) + QLatin1Char('"');
        if (!info || !info->isTensor)
            throw ParakeetModelLoaderError::modelMalformed(where + QStringLiteral(" is missing"));
        if (std::find(e.types.begin(), e.types.end(), info->type) == e.types.end())
            throw ParakeetModelLoaderError::modelMalformed(where + QStringLiteral(" has element type ")
                                                           + ModelRuntime::elementTypeName(info->type));
        bool fits = info->shape.size() == e.shape.size();
        for (size_t i = 0; fits && i < e.shape.size(); ++i)
            fits = e.shape[i] < 0 || info->shape[i] < 0 || e.shape[i] == info->shape[i];
        if (!fits)
            throw ParakeetModelLoaderError::modelMalformed(where + QStringLiteral(" has shape ")
                                                           + shapeText(info->shape) + QStringLiteral(", not ")
                                                           + shapeText(e.shape));
    }
}

ElementType declaredType(const Session& session, const char* name)
{
    return findTensor(session.inputs(), name)->type;
}

// An integer tensor in the element type the model declares for that input.
Tensor integerTensor(ElementType type, std::vector<int64_t> shape, int64_t value)
{
    if (type == ElementType::int64)
        return Tensor::int64s(std::move(shape), {value});
    return Tensor::int32s(std::move(shape), {static_cast<int32_t>(value)});
}

const Tensor& output(const std::map<QString, Tensor>& outputs, const QString& model, const char* name)
{
    const auto it = outputs.find(QLatin1String(name));
    if (it == outputs.end())
        throw ParakeetRecognitionError(model + QStringLiteral(" gave no \"") + QLatin1String(name) + QLatin1Char('"'));
    return it->second;
}

// The first element of an integer or float tensor.
int64_t firstInteger(const Tensor& t, const QString& what)
{
    if (t.elementCount() < 1)
        throw ParakeetRecognitionError(what + QStringLiteral(" is empty"));
    switch (t.type) {
    case ElementType::int32: {
        int32_t v = 0;
        std::memcpy(&v, t.data.constData(), sizeof v);
        return v;
    }
    case ElementType::int64: {
        int64_t v = 0;
        std::memcpy(&v, t.data.constData(), sizeof v);
        return v;
    }
    default:
        throw ParakeetRecognitionError(what + QStringLiteral(" is not an integer tensor"));
    }
}

// The elements of a float tensor of `count` elements whose second dimension is `width`, all finite.
std::vector<float> finiteFloats(const Tensor& t, const QString& what, int64_t width)
{
    if (t.type != ElementType::float32 || t.shape.size() != 3 || t.shape[0] != 1 || t.shape[1] != width)
        throw ParakeetRecognitionError(what + QStringLiteral(" has shape ") + shapeText(t.shape));
    std::vector<float> values = t.toFloats();
    if (std::any_of(values.begin(), values.end(), [](float v) { return !std::isfinite(v); }))
        throw ParakeetRecognitionError(what + QStringLiteral(" holds values that are not finite"));
    return values;
}

} // namespace

ParakeetModelLoaderError::ParakeetModelLoaderError(Case c, QString detail)
    : m_case(c)
    , m_detail(std::move(detail))
    , m_what(loaderDescription(m_case, m_detail).toUtf8())
{
}

ParakeetModelLoaderError ParakeetModelLoaderError::vocabularyMalformed(QString detail)
{
    return {Case::vocabularyMalformed, std::move(detail)};
}

ParakeetModelLoaderError ParakeetModelLoaderError::bundledModelMissing(QString detail)
{
    return {Case::bundledModelMissing, std::move(detail)};
}

ParakeetModelLoaderError ParakeetModelLoaderError::modelMalformed(QString detail)
{
    return {Case::modelMalformed, std::move(detail)};
}

ParakeetRecognitionError::ParakeetRecognitionError(QString detail)
    : m_detail(std::move(detail))
    , m_what((QStringLiteral("Parakeet recognition failed: ") + m_detail).toUtf8())
{
}

QString parakeetModelFileName(ParakeetModelFiles file)
{
    QString name = fdn::rawValue(file);
    if (name.endsWith(QStringLiteral(".mlmodelc")))
        name = name.chopped(int(qstrlen(".mlmodelc"))) + QStringLiteral(".onnx");
    return name;
}

QStringList parseParakeetVocabulary(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw ParakeetModelLoaderError::vocabularyMalformed(error.errorString());
    if (!document.isObject())
        throw ParakeetModelLoaderError::vocabularyMalformed(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    if (object.isEmpty())
        throw ParakeetModelLoaderError::vocabularyMalformed(QStringLiteral("no tokens"));
    QStringList pieces(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool ok = false;
        const int id = it.key().toInt(&ok);
        if (!ok || id < 0 || id >= object.size() || it.key() != QString::number(id))
            throw ParakeetModelLoaderError::vocabularyMalformed(QStringLiteral("token id \"") + it.key()
                                                                + QStringLiteral("\" is not one of 0..")
                                                                + QString::number(object.size() - 1));
        if (!it.value().isString())
            throw ParakeetModelLoaderError::vocabularyMalformed(QStringLiteral("token ") + it.key()
                                                                + QStringLiteral(" is not a text"));
        pieces[id] = it.value().toString();
    }
    return pieces;
}

QString parakeetText(const QStringList& vocabulary, const std::vector<int>& tokens)
{
    QString text;
    for (const int id : tokens) {
        if (id < 0 || id >= vocabulary.size())
            continue;
        const QString& piece = vocabulary[id];
        if (piece.size() > 2 && piece.startsWith(QLatin1Char('<')) && piece.endsWith(QLatin1Char('>')))
            continue;
        text += piece;
    }
    text.replace(QChar(0x2581), QLatin1Char(' '));
    return text.trimmed();
}

struct ParakeetRecognizer::Models
{
    std::unique_ptr<Session> preprocessor;
    std::unique_ptr<Session> encoder;
    std::unique_ptr<Session> decoder;
    std::unique_ptr<Session> joint;
    // The sample count a preprocessor with a fixed input length takes; 0 when any length goes.
    int64_t fixedSamples = 0;
};

ParakeetRecognizer::ParakeetRecognizer(std::unique_ptr<Models> models, QStringList vocabulary)
    : m_models(std::move(models))
    , m_vocabulary(std::move(vocabulary))
{
}

ParakeetRecognizer::~ParakeetRecognizer() = default;

std::shared_ptr<const ParakeetRecognizer> ParakeetRecognizer::load(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        throw ParakeetModelLoaderError::bundledModelMissing(folder);
    for (const ParakeetModelFiles file : fdn::allCases<ParakeetModelFiles>()) {
        const QString path = folder + QLatin1Char('/') + parakeetModelFileName(file);
        if (!QFileInfo(path).isFile())
            throw ParakeetModelLoaderError::bundledModelMissing(path);
    }

    QFile vocabularyFile(folder + QLatin1Char('/') + parakeetModelFileName(ParakeetModelFiles::vocabulary));
    if (!vocabularyFile.open(QIODevice::ReadOnly))
        throw ParakeetModelLoaderError::vocabularyMalformed(vocabularyFile.errorString());
    QStringList vocabulary = parseParakeetVocabulary(vocabularyFile.readAll());

    const auto open = [&folder](ParakeetModelFiles file) {
        const QString name = parakeetModelFileName(file);
        try {
            return Session::open(folder + QLatin1Char('/') + name);
        } catch (const ModelRuntime::ModelRuntimeError& e) {
            throw ParakeetModelLoaderError::modelMalformed(name + QStringLiteral(": ") + e.message());
        }
    };
    auto models = std::make_unique<Models>();
    models->preprocessor = open(ParakeetModelFiles::preprocessor);
    models->encoder = open(ParakeetModelFiles::encoder);
    models->decoder = open(ParakeetModelFiles::decoder);
    models->joint = open(ParakeetModelFiles::joint);

    const int64_t state = decoderLayers;
    check(QStringLiteral("Preprocessor"), "input", models->preprocessor->inputs(),
          {{"audio_signal", floats, {1, -1}}, {"audio_length", integers, {1}}});
    check(QStringLiteral("Preprocessor"), "output", models->preprocessor->outputs(),
          {{"mel", floats, {1, melBins, -1}}, {"mel_length", integers, {1}}});
    check(QStringLiteral("Encoder"), "input", models->encoder->inputs(),
          {{"mel", floats, {1, melBins, -1}}, {"mel_length", integers, {1}}});
    check(QStringLiteral("Encoder"), "output", models->encoder->outputs(),
          {{"encoder", floats, {1, encoderWidth, -1}}, {"encoder_length", integers, {1}}});
    check(QStringLiteral("Decoder"), "input", models->decoder->inputs(),
          {{"targets", integers, {1, 1}},
           {"target_length", integers, {1}},
           {"h_in", floats, {state, 1, decoderWidth}},
           {"c_in", floats, {state, 1, decoderWidth}}});
    check(QStringLiteral("Decoder"), "output", models->decoder->outputs(),
          {{"decoder", floats, {1, decoderWidth, -1}},
           {"h_out", floats, {state, 1, decoderWidth}},
           {"c_out", floats, {state, 1, decoderWidth}}});
    check(QStringLiteral("JointDecisionv3"), "input", models->joint->inputs(),
          {{"encoder", floats, {1, encoderWidth, -1}}, {"decoder", floats, {1, decoderWidth, -1}}});
    check(QStringLiteral("JointDecisionv3"), "output", models->joint->outputs(),
          {{"token_id", integers, {1, -1, -1}},
           {"token_prob", floats, {1, -1, -1}},
           {"duration", integers, {1, -1, -1}}});
    models->fixedSamples = std::max<int64_t>(0, findTensor(models->preprocessor->inputs(), "audio_signal")->shape[1]);

    return std::shared_ptr<const ParakeetRecognizer>(new ParakeetRecognizer(std::move(models), std::move(vocabulary)));
}

namespace {

// One call's decoder: its LSTM state and the prediction for the last token emitted.
struct DecoderRun
{
    const Session& session;
    ElementType targetType;
    ElementType lengthType;
    std::vector<float> h;
    std::vector<float> c;
    std::vector<float> prediction;

    void step(int token)
    {
        const int64_t layers = ParakeetRecognizer::decoderLayers;
        const int64_t width = ParakeetRecognizer::decoderWidth;
        std::map<QString, Tensor> inputs;
        inputs.emplace(QStringLiteral("targets"), integerTensor(targetType, {1, 1}, token));
        inputs.emplace(QStringLiteral("target_length"), integerTensor(lengthType, {1}, 1));
        inputs.emplace(QStringLiteral("h_in"), Tensor::floats({layers, 1, width}, h));
        inputs.emplace(QStringLiteral("c_in"), Tensor::floats({layers, 1, width}, c));
        std::map<QString, Tensor> outputs;
        try {
            outputs = session.run(inputs);
        } catch (const ModelRuntime::ModelRuntimeError& e) {
            throw ParakeetRecognitionError(QStringLiteral("Decoder: ") + e.message());
        }
        const QString name = QStringLiteral("Decoder");
        const std::vector<float> all = finiteFloats(output(outputs, name, "decoder"), name + QStringLiteral(" output"),
                                                    width);
        // One column per target; the last one is the prediction after this token.
        const size_t columns = all.size() / static_cast<size_t>(width);
        prediction.resize(static_cast<size_t>(width));
        for (size_t i = 0; i < prediction.size(); ++i)
            prediction[i] = all[i * columns + columns - 1];
        const auto takeState = [&](const char* key, std::vector<float>& into) {
            const Tensor& t = output(outputs, name, key);
            std::vector<float> values = t.toFloats();
            if (t.elementCount() != layers * width || values.size() != static_cast<size_t>(layers * width))
                throw ParakeetRecognitionError(name + QLatin1Char(' ') + QLatin1String(key)
                                               + QStringLiteral(" has shape ") + shapeText(t.shape));
            if (std::any_of(values.begin(), values.end(), [](float v) { return !std::isfinite(v); }))
                throw ParakeetRecognitionError(name + QLatin1Char(' ') + QLatin1String(key)
                                               + QStringLiteral(" holds values that are not finite"));
            into = std::move(values);
        };
        takeState("h_out", h);
        takeState("c_out", c);
    }
};

std::map<QString, Tensor> runModel(const Session& session, const QString& name, const std::map<QString, Tensor>& inputs)
{
    try {
        return session.run(inputs);
    } catch (const ModelRuntime::ModelRuntimeError& e) {
        throw ParakeetRecognitionError(name + QStringLiteral(": ") + e.message());
    }
}

} // namespace

ParakeetTranscription ParakeetRecognizer::transcribe(const std::vector<float>& samples,
                                                     const std::optional<QString>& /*language*/) const
{
    const Models& m = *m_models;
    const int blank = static_cast<int>(m_vocabulary.size());
    DecoderRun decoder{*m.decoder,
                       declaredType(*m.decoder, "targets"),
                       declaredType(*m.decoder, "target_length"),
                       std::vector<float>(static_cast<size_t>(decoderLayers * decoderWidth), 0.0f),
                       std::vector<float>(static_cast<size_t>(decoderLayers * decoderWidth), 0.0f),
                       {}};
    // The decoder starts from the blank token.
    decoder.step(blank);

    std::vector<int> tokens;
    double probabilities = 0;
    const int64_t window = m.fixedSamples > 0 ? m.fixedSamples : static_cast<int64_t>(samples.size());
    for (int64_t offset = 0; offset < static_cast<int64_t>(samples.size()); offset += window) {
        const int64_t length = std::min<int64_t>(window, static_cast<int64_t>(samples.size()) - offset);
        std::vector<float> audio(samples.begin() + offset, samples.begin() + offset + length);
        if (m.fixedSamples > 0)
            audio.resize(static_cast<size_t>(m.fixedSamples), 0.0f);

        std::map<QString, Tensor> preprocessorInputs;
        preprocessorInputs.emplace(QStringLiteral("audio_signal"),
                                   Tensor::floats({1, static_cast<int64_t>(audio.size())}, audio));
        preprocessorInputs.emplace(QStringLiteral("audio_length"),
                                   integerTensor(declaredType(*m.preprocessor, "audio_length"), {1}, length));
        const QString preprocessorName = QStringLiteral("Preprocessor");
        const auto mel = runModel(*m.preprocessor, preprocessorName, preprocessorInputs);
        const Tensor& melTensor = output(mel, preprocessorName, "mel");
        finiteFloats(melTensor, QStringLiteral("Preprocessor mel"), melBins);
        const int64_t melLength = firstInteger(output(mel, preprocessorName, "mel_length"),
                                               QStringLiteral("Preprocessor mel_length"));

        std::map<QString, Tensor> encoderInputs;
        encoderInputs.emplace(QStringLiteral("mel"), melTensor);
        encoderInputs.emplace(QStringLiteral("mel_length"),
                              integerTensor(declaredType(*m.encoder, "mel_length"), {1}, melLength));
        const QString encoderName = QStringLiteral("Encoder");
        const auto encoded = runModel(*m.encoder, encoderName, encoderInputs);
        const Tensor& encoderTensor = output(encoded, encoderName, "encoder");
        const std::vector<float> frames = finiteFloats(encoderTensor, QStringLiteral("Encoder output"), encoderWidth);
        const int64_t columns = encoderTensor.shape[2];
        const int64_t frameCount = std::clamp<int64_t>(
            firstInteger(output(encoded, encoderName, "encoder_length"), QStringLiteral("Encoder encoder_length")), 0,
            columns);

        const QString jointName = QStringLiteral("JointDecisionv3");
        std::vector<float> frame(static_cast<size_t>(encoderWidth));
        int64_t t = 0;
        int emittedHere = 0;
        while (t < frameCount) {
            for (int64_t i = 0; i < encoderWidth; ++i)
                frame[static_cast<size_t>(i)] = frames[static_cast<size_t>(i * columns + t)];
            std::map<QString, Tensor> jointInputs;
            jointInputs.emplace(QStringLiteral("encoder"), Tensor::floats({1, encoderWidth, 1}, frame));
            jointInputs.emplace(QStringLiteral("decoder"), Tensor::floats({1, decoderWidth, 1}, decoder.prediction));
            const auto decision = runModel(*m.joint, jointName, jointInputs);
            const int64_t token = firstInteger(output(decision, jointName, "token_id"), QStringLiteral("token_id"));
            int64_t duration = firstInteger(output(decision, jointName, "duration"), QStringLiteral("duration"));
            const Tensor& probability = output(decision, jointName, "token_prob");
            const std::vector<float> p = probability.toFloats();
            if (p.empty() || !std::isfinite(p[0]))
                throw ParakeetRecognitionError(QStringLiteral("token_prob is not a finite float"));
            if (token < 0 || token > blank)
                throw ParakeetRecognitionError(QStringLiteral("token_id ") + QString::number(token)
                                               + QStringLiteral(" is outside the vocabulary"));
            if (duration < 0)
                throw ParakeetRecognitionError(QStringLiteral("duration ") + QString::number(duration)
                                               + QStringLiteral(" is negative"));
            if (token != blank) {
                tokens.push_back(static_cast<int>(token));
                probabilities += p[0];
                ++emittedHere;
                decoder.step(static_cast<int>(token));
            }
            // A blank always moves on, and so does a frame that keeps emitting.
            if (duration == 0 && (token == blank || emittedHere >= maxSymbolsPerFrame))
                duration = 1;
            if (duration > 0) {
                t += duration;
                emittedHere = 0;
            }
        }
    }
    ParakeetTranscription result;
    result.text = parakeetText(m_vocabulary, tokens);
    result.confidence = tokens.empty() ? 0.0f : static_cast<float>(probabilities / double(tokens.size()));
    return result;
}

} // namespace vorela
