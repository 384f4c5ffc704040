// The recognizer over tiny same-named models: the greedy token-and-duration loop, windows of a
// fixed-length preprocessor, broken model folders and vocabularies.
#include "Dictation/Recognition/ParakeetSTT/parakeet_recognizer.h"
#include "Dictation/Recognition/ParakeetSTT/tests/parakeet_models_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

namespace vorela {
namespace {

using namespace parakeet_testing;

float meanProbability(std::initializer_list<int> tokens)
{
    float sum = 0;
    for (const int t : tokens)
        sum += emitProbability(t);
    return sum / static_cast<float>(tokens.size());
}

TEST(ParakeetRecognizerTest, TheGreedyLoopSpellsWhatTheFramesEncode)
{
    const auto recognizer = ParakeetRecognizer::load(models("good"));
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        QString text;
        float confidence;
    };
    const std::vector<Case> cases{
        {"one frame per token",
         {frame(hel, 1, 1), frame(lo, 2, 1), frame(wor, 3, 1), frame(ld, 4, 1)},
         QStringLiteral("hello world"),
         meanProbability({hel, lo, wor, ld})},
        {"a duration of three jumps over two frames that would emit",
         {frame(hel, 1, 3), frame(a, 2, 1), frame(a, 2, 1), frame(lo, 2, 1)},
         QStringLiteral("hello"),
         meanProbability({hel, lo})},
        {"a blank of duration zero still moves on",
         {frame(hel, 1, 0), frame(lo, 2, 0)},
         QStringLiteral("hello"),
         meanProbability({hel, lo})},
        {"the same token on neighbouring frames",
         {frame(a, 1, 1), frame(a, 2, 1), frame(gain, 3, 1), frame(bang, 4, 1)},
         QStringLiteral("a again!"),
         meanProbability({a, a, gain, bang})},
        {"control pieces leave no text but count",
         {frame(unk, 1, 1), frame(a, 2, 1)},
         QStringLiteral("a"),
         meanProbability({unk, a})},
        {"silence", std::vector<float>(40, 0.0f), QString(), 0.0f},
        {"no samples", {}, QString(), 0.0f},
    };
    for (const Case& c : cases) {
        const ParakeetTranscription result = recognizer->transcribe(c.samples, QStringLiteral("en"));
        EXPECT_EQ(result.text.toStdString(), c.text.toStdString()) << c.what;
        EXPECT_FLOAT_EQ(result.confidence, c.confidence) << c.what;
    }
}

TEST(ParakeetRecognizerTest, AFixedLengthPreprocessorIsFedWindowsAndTheDecoderCarriesOn)
{
    const std::vector<float> samples{
        frame(hel, 1, 1), frame(lo, 2, 1),  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, frame(wor, 3, 1), frame(ld, 4, 1),
        frame(a, 5, 1),   frame(gain, 6, 1)};
    const auto fixed = ParakeetRecognizer::load(models("fixed_length"));
    const auto open = ParakeetRecognizer::load(models("good"));
    EXPECT_EQ(fixed->transcribe(samples, std::nullopt).text.toStdString(), "hello world again");
    EXPECT_EQ(fixed->transcribe(samples, std::nullopt), open->transcribe(samples, std::nullopt));
}

TEST(ParakeetRecognizerTest, AFrameThatKeepsEmittingIsLeftAfterTheCap)
{
    const auto recognizer = ParakeetRecognizer::load(models("always_emits"));
    const ParakeetTranscription result = recognizer->transcribe({frame(a, 1, 1), frame(lo, 1, 1)}, std::nullopt);
    QStringList expected;
    for (int i = 0; i < ParakeetRecognizer::maxSymbolsPerFrame; ++i)
        expected.append(QStringLiteral("a"));
    const QString text = expected.join(QLatin1Char(' ')) + QStringLiteral("lo").repeated(expected.size());
    EXPECT_EQ(result.text.toStdString(), text.toStdString());
}

TEST(ParakeetRecognizerTest, CallsOnSeveralThreadsKeepTheirOwnDecoderState)
{
    const auto recognizer = ParakeetRecognizer::load(models("good"));
    const std::vector<float> first{frame(hel, 1, 1), frame(lo, 2, 1)};
    const std::vector<float> second{frame(a, 1, 1), frame(gain, 2, 1), frame(bang, 3, 1)};
    std::vector<QString> texts(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < texts.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round)
                texts[i] = recognizer->transcribe(i % 2 ? second : first, std::nullopt).text;
        });
    }
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].toStdString(), i % 2 ? "again!" : "hello") << i;
}

TEST(ParakeetRecognizerTest, BrokenFoldersGiveTypedLoaderErrors)
{
    using C = ParakeetModelLoaderError::Case;
    struct Case
    {
        QString folder;
        C errorCase;
        const char* detail;
    };
    const std::vector<Case> cases{
        {models("absent"), C::bundledModelMissing, "absent"},
        {models("missing_encoder"), C::bundledModelMissing, "Encoder.onnx"},
        {models("garbage_decoder"), C::modelMalformed, "Decoder.onnx"},
        {models("wrong_names"), C::modelMalformed, "JointDecisionv3 output \"token_id\" is missing"},
        {models("wrong_width"), C::modelMalformed, "Encoder output \"encoder\" has shape [1,512,?], not [1,1024,?]"},
        {models("bad_vocabulary"), C::vocabularyMalformed, "not a JSON object"},
    };
    for (const Case& c : cases) {
        try {
            ParakeetRecognizer::load(c.folder);
            ADD_FAILURE() << "loaded " << c.folder.toStdString();
        } catch (const ParakeetModelLoaderError& e) {
            EXPECT_EQ(e.errorCase(), c.errorCase) << c.folder.toStdString();
            EXPECT_TRUE(e.detail().contains(QLatin1String(c.detail))) << e.what();
        }
    }
}

TEST(ParakeetRecognizerTest, OutputTheLoopCannotUseFailsTheCallTyped)
{
    struct Case
    {
        const char* variant;
        const char* detail;
    };
    const std::vector<Case> cases{
        {"nan_output", "Encoder output holds values that are not finite"},
        {"open_width", "Encoder output has shape [1,512,2]"},
    };
    for (const Case& c : cases) {
        const auto recognizer = ParakeetRecognizer::load(models(c.variant));
        try {
            recognizer->transcribe({frame(hel, 1, 1), frame(lo, 2, 1)}, std::nullopt);
            ADD_FAILURE() << c.variant;
        } catch (const ParakeetRecognitionError& e) {
            EXPECT_EQ(e.detail().toStdString(), c.detail) << c.variant;
        }
    }
}

TEST(ParakeetRecognizerTest, VocabulariesAreIdsZeroToNOfTexts)
{
    EXPECT_EQ(parseParakeetVocabulary(R"({"1": "b", "0": "\u2581a"})"),
              (QStringList{QStringLiteral("\u2581a"), QStringLiteral("b")}));
    struct Case
    {
        const char* json;
        const char* detail;
    };
    const std::vector<Case> broken{
        {"", "illegal value"},
        {R"(["a"])", "not a JSON object"},
        {"{}", "no tokens"},
        {R"({"0": "a", "2": "b"})", "token id \"2\" is not one of 0..1"},
        {R"({"0": "a", "01": "b"})", "token id \"01\""},
        {R"({"0": "a", "-1": "b"})", "token id \"-1\""},
        {R"({"0": 7})", "token 0 is not a text"},
    };
    for (const Case& c : broken) {
        try {
            parseParakeetVocabulary(c.json);
            ADD_FAILURE() << c.json;
        } catch (const ParakeetModelLoaderError& e) {
            EXPECT_EQ(e.errorCase(), ParakeetModelLoaderError::Case::vocabularyMalformed);
            EXPECT_TRUE(e.detail().contains(QLatin1String(c.detail))) << c.json << ": " << e.what();
        }
    }
}

TEST(ParakeetRecognizerTest, ModelFilesAreTheResourceNamesAsOnnx)
{
    using F = ParakeetModel::ParakeetModelFiles;
    EXPECT_EQ(parakeetModelFileName(F::preprocessor), QStringLiteral("Preprocessor.onnx"));
    EXPECT_EQ(parakeetModelFileName(F::encoder), QStringLiteral("Encoder.onnx"));
    EXPECT_EQ(parakeetModelFileName(F::decoder), QStringLiteral("Decoder.onnx"));
    EXPECT_EQ(parakeetModelFileName(F::joint), QStringLiteral("JointDecisionv3.onnx"));
    EXPECT_EQ(parakeetModelFileName(F::vocabulary), QStringLiteral("parakeet_vocab.json"));
}

} // namespace
} // namespace vorela
