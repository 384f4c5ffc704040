// The shipped model on speech made at run time (flite, 16 kHz through sox) and on bad buffers.
#include "Platform/ModelRuntime/model_runtime.h"
#include "VADKit/silero_vad.h"
#include "VADKit/vad_factory.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VADKit {
namespace {

constexpr int rate = 16000;

// Speech as floats at 16 kHz (each 16-bit value / 32767), or empty when the tools are missing.
std::vector<float> spoken(const QString& text)
{
    if (QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        return {};
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    if (QProcess::execute(
            QStringLiteral("flite"),
            {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"), text, QStringLiteral("-o"), wav})
            != 0
        || QProcess::execute(QStringLiteral("sox"),
                             {wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                              QString::number(rate), QStringLiteral("-e"), QStringLiteral("signed"),
                              QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1"),
                              raw})
            != 0)
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(static_cast<size_t>(bytes.size()) / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        int16_t value = 0;
        std::memcpy(&value, bytes.constData() + 2 * i, 2);
        samples[i] = static_cast<float>(value) / 32767.0f;
    }
    return samples;
}

class ShippedModelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_speech = new std::vector<float>(
            spoken(QStringLiteral("Please send the quarterly report to the whole team before Friday.")));
    }
    void SetUp() override
    {
        m_model = VADKitResources::sileroVADModelURL();
        ASSERT_TRUE(m_model) << "the bundle beside the program has no model";
    }
    const std::vector<float>& speech()
    {
        if (s_speech->empty())
            ADD_FAILURE() << "flite and sox make the test speech (scripts/bootstrap installs them)";
        return *s_speech;
    }
    std::unique_ptr<SileroVAD> make()
    {
        return std::make_unique<SileroVAD>(fdn::mainExecutor(), *m_model, VADConfiguration{});
    }

    std::optional<QString> m_model;
    static inline std::vector<float>* s_speech = nullptr;
};

TEST_F(ShippedModelTest, SpeechIsMarkedFromItsOnsetAndFlushedAfterIt)
{
    const auto& words = speech();
    ASSERT_GT(words.size(), size_t(rate));
    const size_t lead = rate / 2;
    std::vector<float> recording(lead, 0.0f);
    recording.insert(recording.end(), words.begin(), words.end());
    recording.resize(recording.size() + 2 * rate, 0.0f);
    // flite starts with a pause of its own: the onset is the first sound above -34 dBFS.
    const auto loud = std::find_if(recording.begin(), recording.end(), [](float x) { return std::fabs(x) > 0.02f; });
    const auto onset = static_cast<size_t>(loud - recording.begin());

    const auto vad = make();
    size_t fed = 0;
    int speechFrames = 0;
    int frames = 0;
    std::optional<size_t> speechFrom;
    std::optional<size_t> flushAt;
    // 100 ms blocks, as the recorder hands them over.
    for (size_t at = 0; at < recording.size(); at += rate / 10) {
        const size_t end = std::min(recording.size(), at + rate / 10);
        const int64_t before = vad->processedSampleCountNow();
        const auto result = vad->processNow(std::span<const float>(recording).subspan(at, end - at));
        fed = end;
        frames += static_cast<int>((vad->processedSampleCountNow() - before) / 512);
        if (result.probability >= 0.5f)
            ++speechFrames;
        if (result.state == VADState::speech && !speechFrom)
            speechFrom = fed;
        if (result.shouldFlush && !flushAt)
            flushAt = fed;
        if (fed <= onset) {
            EXPECT_LT(result.probability, 0.35f) << "silence before the onset at " << fed;
        }
    }
    ASSERT_TRUE(speechFrom);
    // Five speech frames (160 ms) after the onset, in the block that completes them or the next.
    EXPECT_GE(*speechFrom, onset + 5 * 512);
    EXPECT_LE(*speechFrom, onset + 5 * 512 + 2 * rate / 10);
    EXPECT_GT(speechFrames, frames / 10);
    EXPECT_TRUE(vad->runsBound());
    ASSERT_TRUE(flushAt);
    EXPECT_GT(*flushAt, onset + words.size() / 2);
    const int64_t kept = vad->trimmedSampleCountNow(static_cast<int64_t>(recording.size()));
    EXPECT_GT(kept, static_cast<int64_t>(onset + words.size() / 2));
    EXPECT_LT(kept, static_cast<int64_t>(recording.size()));
}

TEST_F(ShippedModelTest, TheModelHearsSpeechOnlyWithTheContextBeforeEachFrame)
{
    const auto& words = speech();
    ASSERT_FALSE(words.empty());
    const auto session = ModelRuntime::Session::open(*m_model);
    // Each frame alone, as the bare model contract would send it.
    std::vector<float> state(256, 0.0f);
    int heard = 0;
    for (size_t at = 0; at + 512 <= words.size(); at += 512) {
        const std::vector<float> frame(words.begin() + static_cast<std::ptrdiff_t>(at),
                                       words.begin() + static_cast<std::ptrdiff_t>(at + 512));
        const auto out = session->run({{QStringLiteral("input"), ModelRuntime::Tensor::floats({1, 512}, frame)},
                                       {QStringLiteral("state"), ModelRuntime::Tensor::floats({2, 1, 128}, state)},
                                       {QStringLiteral("sr"), ModelRuntime::Tensor::int64s({}, {rate})}});
        state = out.at(QStringLiteral("stateN")).toFloats();
        heard += out.at(QStringLiteral("output")).toFloats().at(0) >= 0.5f ? 1 : 0;
    }
    EXPECT_EQ(heard, 0);

    const auto vad = make();
    int withContext = 0;
    for (size_t at = 0; at + 512 <= words.size(); at += 512)
        withContext += vad->processNow(std::span<const float>(words).subspan(at, 512)).probability >= 0.5f ? 1 : 0;
    EXPECT_GT(withContext, 10);
}

TEST_F(ShippedModelTest, BadBuffersDoNotHurtTheDetector)
{
    const auto vad = make();
    EXPECT_EQ(vad->processNow({}), (VADProcessResult{false, VADState::silence, 0.0f}));

    // Ten seconds at once: 312 frames in one call, the rest buffered.
    std::vector<float> tenSeconds(10 * rate, NAN);
    auto result = vad->processNow(tenSeconds);
    EXPECT_EQ(vad->processedSampleCountNow(), 312 * 512);
    EXPECT_EQ(vad->ringBuffer().count, 10 * rate - 312 * 512);
    EXPECT_TRUE(std::isfinite(result.probability));
    EXPECT_EQ(result.state, VADState::silence);

    std::fill(tenSeconds.begin(), tenSeconds.end(), 1e30f);
    result = vad->processNow(tenSeconds);
    EXPECT_TRUE(std::isfinite(result.probability));

    // Afterwards speech is still heard.
    vad->resetNow();
    const auto& words = speech();
    vad->processNow(words);
    // A speech frame was seen: trimming now ends after it.
    EXPECT_LT(vad->trimmedSampleCountNow(100 * rate), 100 * rate);
}

} // namespace
} // namespace VADKit
