#include "Tessaline/voice_model.h"
#include "Tessaline/vits_models.h"
#include "model_fixtures.h"
#include "test_support.h"

#include <QDir>

#include <cmath>
#include <cstring>
#include <functional>

using namespace Tessaline;
using Tessaline::testing::FrameworkTest;
using Tessaline::testing::TestModels;

namespace {

[[maybe_unused]] auto* const models = ::testing::AddGlobalTestEnvironment(new TestModels);

std::vector<float> floats(const QByteArray& bytes)
{
    std::vector<float> values(static_cast<size_t>(bytes.size()) / sizeof(float));
    if (!values.empty())
        std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

QByteArray bytes(const std::vector<float>& values)
{
    return QByteArray(reinterpret_cast<const char*>(values.data()),
                      static_cast<qsizetype>(values.size() * sizeof(float)));
}

SpeechError::Kind errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const SpeechError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no SpeechError";
    return SpeechError::Kind::synthesisFailed;
}

class VitsModelsTest : public FrameworkTest
{
protected:
    // A resource bundle holding a phoneme table of our own.
    void useTable(const QString& json)
    {
        ASSERT_TRUE(m_bundle.isValid());
        QFile file(m_bundle.path() + QStringLiteral("/vitsMapper.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json.toUtf8());
        file.close();
        ResourceBundle::setPathForTesting(m_bundle.path());
    }
    static QString table(const QString& symbols)
    {
        return QStringLiteral(R"({"symbol_to_id":{%1},"id_to_symbol":{},"speakers_map":{},"processor_name":"t"})")
            .arg(symbols);
    }

    QTemporaryDir m_bundle;
};

} // namespace

TEST_F(VitsModelsTest, FileOrFolderSynthesizesAudioAndOneDurationPerSymbol)
{
    for (const char* entry : {"vits.onnx", "vits_folder"}) {
        const auto vits = VITS::create(TestModels::path(entry));
        const auto output = vits->synthesize(QStringLiteral("ab"), std::nullopt);
        // BOS PAD a PAD b PAD EOS: 7 tokens, 256 samples each, every sample the noise scale.
        const auto samples = floats(output.tensor->data());
        ASSERT_EQ(samples.size(), 7u * 256u) << entry;
        EXPECT_FLOAT_EQ(samples.front(), 0.333f);
        EXPECT_TRUE(output.tensor->shape().dimensions().empty());
        EXPECT_EQ(output.durations, (std::vector<float>{4.0f, 3.0f}));
    }
    EXPECT_TRUE(logged(LogType::info, QStringLiteral("VITS: Model loaded successfully")));
    EXPECT_EQ(linesContaining(LogType::info, QStringLiteral("VITS Performance: Inference=")), 2);
}

TEST_F(VitsModelsTest, TokenizationFollowsTheTable)
{
    struct Case
    {
        const char* symbols;
        QString phonemes;
        std::vector<qint64> tokens; // empty with `fails`
        bool fails = false;
    };
    const std::vector<Case> cases{
        {R"("^":1,"_":0,"$":2,"a":10,"b":11)", QStringLiteral("ab"), {1, 0, 10, 0, 11, 0, 2}},
        {R"("^":1,"_":0,"$":2)", QString(), {1, 0, 2}},
        {R"("^":1,"_":0,"$":2,"a":10)", QStringLiteral("aːa"), {1, 0, 10, 0, 10, 0, 2}},
        {R"("^":1,"$":2,"a":10)", QStringLiteral("aa"), {1, 10, 10, 2}},
        {R"("_":0,"$":2,"a":10)", QStringLiteral("a"), {10, 0, 2}},
        {R"("^":1000,"_":0,"$":2,"a":10)", QStringLiteral("a"), {1000, 0, 10, 0, 2}},
        {R"("^":1,"_":0,"$":2,"a":1000)", QStringLiteral("a"), {}, true},
        {R"("^":1,"_":1000,"$":2)", QStringLiteral("a"), {}, true},
        {R"("^":1,"_":0,"$":-1)", QStringLiteral("a"), {}, true},
    };
    for (const auto& c : cases) {
        useTable(table(QLatin1String(c.symbols)));
        const auto vits = VITS::create(TestModels::path("vits.onnx"));
        if (c.fails)
            EXPECT_EQ(errorOf([&] { vits->tokenize(c.phonemes); }), SpeechError::Kind::synthesisSynthesizerFailed)
                << c.symbols;
        else
            EXPECT_EQ(vits->tokenize(c.phonemes), c.tokens) << c.symbols;
    }
    EXPECT_TRUE(logged(LogType::error, QStringLiteral("VITS: Unknown phoneme 'ː', skipping")));
    EXPECT_TRUE(logged(LogType::error, QStringLiteral("VITS: Found 1 unknown phonemes: ː")));
    EXPECT_TRUE(logged(LogType::error, QStringLiteral("VITS: No BOS token (^) found in phoneme map")));
}

TEST_F(VitsModelsTest, DurationsMapToSymbolsForShortSequences)
{
    struct Case
    {
        const char* symbols;
        QString phonemes;
        std::vector<float> durations;
    };
    // The test model gives every real token a duration of 1.
    const std::vector<Case> cases{
        {R"("^":1,"_":0,"$":2,"a":10)", QStringLiteral("a"), {5.0f}},
        {R"("^":1,"_":0,"a":10)", QStringLiteral("a"), {5.0f}}, // 4 tokens: the last PAD counts twice
        {R"("^":1,"_":0,"$":2)", QString(), {}},
    };
    for (const auto& c : cases) {
        useTable(table(QLatin1String(c.symbols)));
        const auto vits = VITS::create(TestModels::path("vits.onnx"));
        EXPECT_EQ(vits->synthesize(c.phonemes, std::nullopt).durations, c.durations) << c.symbols;
    }
    useTable(table(QStringLiteral(R"("a":10)")));
    const auto vits = VITS::create(TestModels::path("vits.onnx"));
    EXPECT_EQ(errorOf([&] { vits->synthesize(QStringLiteral("xyz"), std::nullopt); }),
              SpeechError::Kind::synthesisSynthesizerFailed);
    EXPECT_TRUE(logged(LogType::error, QStringLiteral("VITS: Empty token array")));
}

// Over 254 symbols make more than 512 tokens; the sentence's end must not be cut off.
TEST_F(VitsModelsTest, LongPhonemeStringsAreSpokenWhole)
{
    const auto vits = VITS::create(TestModels::path("vits.onnx"));
    QString phonemes;
    for (int i = 0; i < 100; ++i)
        phonemes += QStringLiteral("ab ");
    const auto output = vits->synthesize(phonemes, std::nullopt);
    EXPECT_TRUE(logged(LogType::error, QStringLiteral("VITS: Truncating sequence from 603 to 512")));
    EXPECT_EQ(output.durations.size(), 300u);
    // Two pieces cut after a space: 252 and 48 symbols, each with its own BOS, PAD and EOS.
    EXPECT_EQ(floats(output.tensor->data()).size(), (507u + 99u) * 256u);
    EXPECT_EQ(vits->maxSequenceLength(), 512);
}

TEST_F(VitsModelsTest, SpeakerGoesOnlyToModelsThatDeclareIt)
{
    const auto multi = VITS::create(TestModels::path("vits_speaker.onnx"));
    EXPECT_FLOAT_EQ(floats(multi->synthesize(QStringLiteral("a"), 2).tensor->data()).front(), 2.333f);
    const auto single = VITS::create(TestModels::path("vits.onnx"));
    EXPECT_FLOAT_EQ(floats(single->synthesize(QStringLiteral("a"), 2).tensor->data()).front(), 0.333f);
    EXPECT_TRUE(logged(LogType::debug, QStringLiteral("VITS: Model does not support 'speaker_id' input; skipping")));
}

TEST_F(VitsModelsTest, HostileModelsGiveTypedErrorsAndTheNextRequestWorks)
{
    struct Case
    {
        const char* model;
        std::optional<SpeechError::Kind> loadError;
        std::optional<SpeechError::Kind> synthesisError;
        std::function<void(const SynthesisOutput&)> check;
    };
    const auto samples = [](const SynthesisOutput& o) { return floats(o.tensor->data()); };
    const std::vector<Case> cases{
        {"absent.onnx", SpeechError::Kind::mlFilesNotReady, {}, {}},
        {"garbage.onnx", SpeechError::Kind::modelLoadFailed, {}, {}},
        {"vits_no_audio.onnx", {}, SpeechError::Kind::synthesisSynthesizerFailed, {}},
        {"vits_int64_audio.onnx", {}, SpeechError::Kind::synthesisSynthesizerFailed, {}},
        {"vits_wrong_shape.onnx", {}, SpeechError::Kind::synthesisSynthesizerFailed, {}},
        {"vits_nan.onnx",
         {},
         {},
         [&](const SynthesisOutput& o) { EXPECT_EQ(samples(o), std::vector<float>(7 * 256, 0.0f)); }},
        {"vits_loud.onnx",
         {},
         {},
         [&](const SynthesisOutput& o) { EXPECT_EQ(samples(o), std::vector<float>(7 * 256, 10.0f)); }},
        {"vits_empty.onnx", {}, {}, [&](const SynthesisOutput& o) { EXPECT_TRUE(samples(o).empty()); }},
        // No durations: two equal values in frames of 256 samples that together span the audio.
        {"vits_no_durations.onnx",
         {},
         {},
         [&](const SynthesisOutput& o) {
        EXPECT_EQ(o.durations, (std::vector<float>{3.5f, 3.5f}));
         }},
        };
    const auto good = VITS::create(TestModels::path("vits.onnx"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        std::shared_ptr<VITS> vits;
        if (c.loadError) {
            EXPECT_EQ(errorOf([&] { vits = VITS::create(TestModels::path(c.model)); }), *c.loadError);
        } else {
            vits = VITS::create(TestModels::path(c.model));
            if (c.synthesisError) {
                EXPECT_EQ(errorOf([&] { vits->synthesize(QStringLiteral("ab"), std::nullopt); }), *c.synthesisError);
                EXPECT_EQ(errorOf([&] { vits->synthesize(QStringLiteral("ab"), std::nullopt); }), *c.synthesisError);
            } else {
                c.check(vits->synthesize(QStringLiteral("ab"), std::nullopt));
            }
        }
        EXPECT_EQ(floats(good->synthesize(QStringLiteral("ab"), std::nullopt).tensor->data()).size(), 7u * 256u);
    }
    try {
        VITS::create(TestModels::path("garbage.onnx"));
    } catch (const SpeechError& e) {
        EXPECT_EQ(e.path(), TestModels::path("garbage.onnx"));
        EXPECT_EQ(e.underlying()->domain, QStringLiteral("onnxruntime"));
        EXPECT_FALSE(e.isDecryptContextFailure());
    }
    EXPECT_TRUE(
        logged(LogType::error, QStringLiteral("VITS: Found NaN/infinite values in audio, replaced with silence")));
    EXPECT_TRUE(logged(LogType::error, QStringLiteral("VITS: Could not find expected durations output 'durations'")));
}

TEST_F(VitsModelsTest, MissingOrBrokenPhonemeTableFailsCreation)
{
    ResourceBundle::setPathForTesting(m_bundle.path());
    EXPECT_EQ(errorOf([] { VITS::create(TestModels::path("vits.onnx")); }), SpeechError::Kind::mlFilesNotReady);
    EXPECT_TRUE(logged(LogType::error, QStringLiteral("VITS: vitsMapper.json not found in bundle")));
    EXPECT_EQ(errorOf([] { VITSAcousticModel::create(TestModels::path("acoustic.onnx")); }),
              SpeechError::Kind::mlFilesNotReady);
    EXPECT_TRUE(logged(LogType::error, QStringLiteral(" VITSAcousticModel: vitsMapper.json not found in bundle")));
    useTable(QStringLiteral(R"({"symbol_to_id":{}})"));
    EXPECT_THROW(VITS::create(TestModels::path("vits.onnx")), MapperDecodingError);
}

TEST_F(VitsModelsTest, AcousticModelAndVocoderMakeAudioFromMelFrames)
{
    const auto acoustic = VITSAcousticModel::create(TestModels::path("acoustic.onnx"));
    const auto vocoder = VITSVocoder::create(TestModels::path("vocoder.onnx"));
    const auto output = acoustic->synthesize(QStringLiteral("ab"), std::nullopt);
    const auto mel = floats(output.tensor->data());
    ASSERT_EQ(mel.size(), 192u * 7u);
    EXPECT_EQ(mel[7 * 5 + 3], 5.0f); // channel-major: channel 5, frame 3
    EXPECT_EQ(output.durations, (std::vector<float>{4.0f, 3.0f}));
    // The vocoder does not declare a speaker input: the id is left out and the call works.
    const auto audio = floats(vocoder->vocode(*output.tensor, 4));
    ASSERT_EQ(audio.size(), 7u);
    EXPECT_NEAR(audio[6], 0.0955f, 1e-6);
    EXPECT_EQ(acoustic->maxSequenceLength(), 1024);
    EXPECT_FLOAT_EQ(acoustic->config().lengthScale, 1.0f);
}

TEST_F(VitsModelsTest, LongAcousticInputJoinsItsMelFramesAlongTime)
{
    const auto acoustic = VITSAcousticModel::create(TestModels::path("acoustic.onnx"));
    QString phonemes;
    for (int i = 0; i < 200; ++i)
        phonemes += QStringLiteral("ab ");
    const auto output = acoustic->synthesize(phonemes, std::nullopt);
    const auto mel = floats(output.tensor->data());
    EXPECT_EQ(output.durations.size(), 600u);
    ASSERT_EQ(mel.size() % 192, 0u);
    const size_t frames = mel.size() / 192;
    EXPECT_EQ(mel[frames * 191 + frames - 1], 191.0f);
    EXPECT_EQ(mel[frames], 1.0f);
}

TEST_F(VitsModelsTest, VocoderRefusesMelBuffersThatAreNot192Channels)
{
    const auto vocoder = VITSVocoder::create(TestModels::path("vocoder.onnx"));
    struct Case
    {
        QByteArray data;
        std::optional<size_t> samples;
    };
    const std::vector<Case> cases{
        {bytes(std::vector<float>(191, 1.0f)), {}},
        {bytes(std::vector<float>(385, 1.0f)), {}},
        {QByteArray(), {}},
        {bytes(std::vector<float>(384, 1.0f)) + QByteArray(2, '\0'), 2u},
    };
    for (const auto& c : cases) {
        const CoreMLTensorProxy tensor(c.data, CoreMLShapeProxy());
        if (c.samples)
            EXPECT_EQ(floats(vocoder->vocode(tensor, std::nullopt)).size(), *c.samples);
        else
            EXPECT_EQ(errorOf([&] { vocoder->vocode(tensor, std::nullopt); }),
                      SpeechError::Kind::synthesisVocoderFailed);
    }
    EXPECT_TRUE(logged(
        LogType::error,
        QStringLiteral(" VITSVocoder: Invalid mel spectrogram dimensions - total: 0, channels: 192, time_steps: 0")));

    // An acoustic model that makes no frames leaves the vocoder nothing to speak.
    const auto silent = VITSAcousticModel::create(TestModels::path("acoustic_empty.onnx"));
    const auto output = silent->synthesize(QStringLiteral("ab"), std::nullopt);
    EXPECT_EQ(errorOf([&] { vocoder->vocode(*output.tensor, std::nullopt); }),
              SpeechError::Kind::synthesisVocoderFailed);

    const auto noAudio = VITSVocoder::create(TestModels::path("vocoder_no_audio.onnx"));
    const CoreMLTensorProxy frame(bytes(std::vector<float>(192, 1.0f)), CoreMLShapeProxy());
    EXPECT_EQ(errorOf([&] { noAudio->vocode(frame, std::nullopt); }), SpeechError::Kind::synthesisVocoderFailed);
    EXPECT_EQ(floats(vocoder->vocode(frame, std::nullopt)).size(), 1u);
    EXPECT_EQ(errorOf([] { VITSVocoder::create(TestModels::path("garbage.onnx")); }),
              SpeechError::Kind::modelLoadFailed);
}

TEST_F(VitsModelsTest, IdentityVocoderAndTheOnnxPlaceholder)
{
    const auto identity = IdentityVocoder::create(QStringLiteral("/nonexistent"));
    const CoreMLTensorProxy tensor(QByteArray("\x01\x02\x03", 3), CoreMLShapeProxy());
    EXPECT_EQ(identity->vocode(tensor, 9), tensor.data());

    EXPECT_EQ(errorOf([] { VITSONNX::create(TestModels::path("vits.onnx")); }), SpeechError::Kind::mlFilesNotReady);
    EXPECT_EQ(linesContaining(LogType::error, QStringLiteral(" VITS ONNX: ")), 1);
    EXPECT_EQ(linesContaining(LogType::info, QStringLiteral(" VITS ONNX: ")), 3);
}

TEST_F(VitsModelsTest, VoiceModelLoadsTheEnginesClassesFromTheModelsFolder)
{
    const auto synthesizer = MLModelSource::url(QUrl(QStringLiteral("https://example.com/voice/vits")));
    const auto vocoder = MLModelSource::url(QUrl(QStringLiteral("https://example.com/voice/identity")));
    QDir().mkpath(modelsFolder());
    ASSERT_TRUE(QFile::copy(TestModels::path("vits.onnx"), synthesizer.localFilePath()));
    store(vocoder);
    VoiceModel model(synthesizer, vocoder, synthesizerType(SynthesizerEngine::vits),
                     vocoderType(VocoderEngine::identity), {});
    model.initializeSynthesizer();
    model.initializeVocoder();
    ASSERT_TRUE(model.synthesizer());
    ASSERT_TRUE(model.vocoder());
    const auto output = model.synthesizer()->synthesize(QStringLiteral("a"), std::nullopt);
    EXPECT_EQ(model.vocoder()->vocode(*output.tensor, std::nullopt).size(), 5 * 256 * 4);

    VoiceModel placeholder(synthesizer, vocoder, synthesizerType(SynthesizerEngine::vitsONNX),
                           vocoderType(VocoderEngine::vitsVocoder), {});
    placeholder.initializeSynthesizer();
    placeholder.initializeVocoder();
    EXPECT_EQ(localizedDescription(placeholder.synthesizerLoadError()), QStringLiteral("ML files aren't ready yet."));
    EXPECT_TRUE(
        localizedDescription(placeholder.vocoderLoadError()).startsWith(QStringLiteral("Failed to load model at ")));
}
