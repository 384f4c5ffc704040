#include "Tessaline/synthesis_operation.h"

#include "Tessaline/configuration.h"
#include "Tessaline/word_timing.h"
#include "road_fakes.h"
#include "test_support.h"

#include <QDir>
#include <QtEndian>

namespace Tessaline {
namespace {

using testing::FakeSynthesizer;
using testing::FakeVocoder;
using testing::WordsPhonemizer;

struct Outcome
{
    int answers = 0;
    std::optional<SynthesisResult> result;
    const SynthesisSuccess& success() const { return std::get<SynthesisSuccess>(*result); }
    SpeechError::Kind error() const { return std::get<SpeechError>(*result).kind(); }
    bool failed() const { return result && std::holds_alternative<SpeechError>(*result); }
};

class SynthesisOperationTest : public testing::FrameworkTest
{
public:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        ASSERT_TRUE(m_temp.isValid());
        m_savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_temp.path().toUtf8());
    }
    void TearDown() override
    {
        qputenv("TMPDIR", m_savedTemp);
        FrameworkTest::TearDown();
    }

    std::shared_ptr<SpeechSynthesisOperation> make(
        const QString& text, std::optional<PhonemizerOutput> phonemes = std::nullopt,
        AudioProcessingMetadata audio = AudioProcessingMetadata::custom(std::nullopt, AudioEffectsChain()))
    {
        auto operation = std::make_shared<SpeechSynthesisOperation>(text, std::move(phonemes), m_synthesizer, m_vocoder,
                                                                    m_phonemizer, std::move(audio), 3, m_configuration);
        operation->setExecutor([](std::function<void()> work) { work(); });
        operation->setResultHandler([this](SynthesisResult result) {
            ++m_run.answers;
            m_run.result = std::move(result);
        });
        return operation;
    }

    Outcome run(const std::shared_ptr<SpeechSynthesisOperation>& operation)
    {
        m_run = {};
        operation->start();
        EXPECT_TRUE(operation->isFinished());
        return m_run;
    }

    QTemporaryDir m_temp;
    QByteArray m_savedTemp;
    std::shared_ptr<Configuration> m_configuration = std::make_shared<Configuration>();
    std::shared_ptr<FakeSynthesizer> m_synthesizer = std::make_shared<FakeSynthesizer>();
    std::shared_ptr<FakeVocoder> m_vocoder = std::make_shared<FakeVocoder>();
    std::shared_ptr<WordsPhonemizer> m_phonemizer = std::make_shared<WordsPhonemizer>();
    Outcome m_run;
};

quint32 le32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

TEST_F(SynthesisOperationTest, WholeTextGivesAFloatWavAndTimedWordsAndLeavesNoFile)
{
    m_configuration->setSentenceSplittingEnabled(false);
    const Outcome result = run(make(QStringLiteral("ab cd")));
    ASSERT_EQ(result.answers, 1);
    ASSERT_FALSE(result.failed());
    const QByteArray& wav = result.success().audio;
    // 5 symbols x 2 frames x 256 samples.
    const quint32 samples = 5 * 2 * 256;
    ASSERT_EQ(wav.size(), 58 + qsizetype(samples) * 4);
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    EXPECT_EQ(wav.mid(8, 4), QByteArray("WAVE"));
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 20), 3); // float samples
    EXPECT_EQ(le32(wav, 24), 22050u);
    EXPECT_EQ(le32(wav, 54), samples * 4);

    const auto& words = result.success().words;
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].startTrackPoint, 0);
    EXPECT_EQ(words[1].startTrackPoint, 3);
    EXPECT_NEAR(words[1].endTime, samples / 22050.0, 0.001);
    ASSERT_TRUE(result.success().phonemizerOutput);
    EXPECT_EQ(result.success().phonemizerOutput->words.size(), 2);
    EXPECT_TRUE(QDir(m_temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(SynthesisOperationTest, SentenceChunksContinueInTimeAndPointIntoTheInput)
{
    const QString text = QStringLiteral("One two.  Three four five.");
    ::testing::internal::CaptureStdout();
    const Outcome result = run(make(text));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result.failed());
    // The progress goes to the log, not the terminal, and names lengths, never the words read.
    EXPECT_TRUE(printed.empty()) << printed;
    EXPECT_TRUE(logged(LogType::debug, QStringLiteral("sentence-based chunks: 2")));
    EXPECT_TRUE(logged(LogType::debug, QStringLiteral("processing chunk 2/2 (16 characters)")))
        << everyLine().toStdString();
    for (const char* word : {"two", "Three", "four", "five"})
        EXPECT_FALSE(everyLine().contains(QLatin1String(word), Qt::CaseInsensitive)) << word;

    const auto& words = result.success().words;
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[2].index, 0);
    EXPECT_DOUBLE_EQ(words[2].startTime, words[1].endTime);
    for (const auto& word : words)
        EXPECT_EQ(text.mid(word.startTrackPoint, word.endTrackPoint - word.startTrackPoint), word.string);
    const auto& combined = *result.success().phonemizerOutput;
    EXPECT_EQ(combined.words.size(), 5);
    EXPECT_EQ(combined.wordBoundaries[2].lowerBound, text.indexOf(QStringLiteral("Three")));
    EXPECT_EQ(combined.phonemes.mid(combined.phonemeBoundaries[2].lowerBound, 5), QStringLiteral("Three"));
}

TEST_F(SynthesisOperationTest, SuppliedPhonemesTakeTheWholeTextPathAndAreNotReturned)
{
    const PhonemizerOutput phonemes{QStringLiteral("xy"), {{0, 2}}, {QStringLiteral("hi")}, {{0, 2}}};
    const Outcome result = run(make(QStringLiteral("hi. there."), phonemes));
    ASSERT_FALSE(result.failed());
    EXPECT_TRUE(m_phonemizer->seen.isEmpty());
    EXPECT_FALSE(result.success().phonemizerOutput);
    ASSERT_TRUE(result.success().benchmark);
    EXPECT_TRUE(result.success().benchmark->usedSentenceSplitting);
}

TEST_F(SynthesisOperationTest, EachFailureAnswersOnceWithItsError)
{
    struct Case
    {
        const char* name;
        std::function<void(SynthesisOperationTest&)> arrange;
        QString text;
        SpeechError::Kind expected;
    };
    const Case cases[] =
        {
            {"phonemizer", [](auto& t) { t.m_phonemizer->fail = true; }, QStringLiteral("a b"),
             SpeechError::Kind::phonemizationFailed},
            {"synthesizer", [](auto& t) { t.m_synthesizer->fail = true; }, QStringLiteral("a b"),
             SpeechError::Kind::synthesisSynthesizerFailed},
            {"vocoder", [](auto& t) { t.m_vocoder->fail = true; }, QStringLiteral("a b"),
             SpeechError::Kind::synthesisVocoderFailed},
            {"released", [](auto& t) { t.m_synthesizer.reset(); }, QStringLiteral("a b"),
             SpeechError::Kind::resourcesGotReleased},
            {"vocoder released", [](auto& t) { t.m_vocoder.reset(); }, QStringLiteral("a b"),
             SpeechError::Kind::resourcesGotReleased},
            {"boundaries", [](auto& t) { t.m_phonemizer->extraBoundary = true; }, QStringLiteral("a b"),
             SpeechError::Kind::phonemizationFailedToMapWords},
            {"no chunks", [](auto&) {}, QStringLiteral("   \n "), SpeechError::Kind::preparingTempFileFailed},
            {"no samples", [](auto& t) { t.m_vocoder->fixedBytes = QByteArray(3, 'x'); }, QStringLiteral("a b"),
             SpeechError::Kind::preparingTempFileFailed},
            {"temporary folder",
             [](auto& t) {
        qputenv("TMPDIR", (t.m_temp.path() + QStringLiteral("/file/sub")).toUtf8());
        QFile f(t.m_temp.filePath(QStringLiteral("file")));
        (void)f.open(QIODevice::WriteOnly);
             },
             QStringLiteral("a b"), SpeechError::Kind::savingTempFileFailed},
    };
    for (const auto& c : cases) {
        m_synthesizer = std::make_shared<FakeSynthesizer>();
        m_vocoder = std::make_shared<FakeVocoder>();
        m_phonemizer = std::make_shared<WordsPhonemizer>();
        qputenv("TMPDIR", m_temp.path().toUtf8());
        auto operation = make(c.text);
        c.arrange(*this);
        const Outcome result = run(operation);
        EXPECT_EQ(result.answers, 1) << c.name;
        ASSERT_TRUE(result.failed()) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
}

TEST_F(SynthesisOperationTest, TenVocoderBytesGiveTwoSamples)
{
    m_configuration->setSentenceSplittingEnabled(false);
    m_vocoder->fixedBytes = QByteArray(10, '\0');
    const Outcome result = run(make(QStringLiteral("a")));
    ASSERT_FALSE(result.failed());
    EXPECT_EQ(le32(result.success().audio, 54), 8u);
}

TEST_F(SynthesisOperationTest, CancellingWhileThePhonemizerRunsFailsThePhonemization)
{
    auto operation = make(QStringLiteral("a b"));
    m_phonemizer->duringPhonemize = [&] { operation->cancel(); };
    const Outcome result = run(operation);
    EXPECT_EQ(result.answers, 1);
    EXPECT_EQ(result.error(), SpeechError::Kind::phonemizationFailed);
    EXPECT_EQ(m_synthesizer->calls, 0);
}

TEST_F(SynthesisOperationTest, CancellingBetweenModelsStopsAndFinishes)
{
    auto operation = make(QStringLiteral("a b. c d."));
    m_synthesizer->beforeSynthesis = [&] { operation->cancel(); };
    const Outcome result = run(operation);
    EXPECT_EQ(result.error(), SpeechError::Kind::synthesisCancelledByUser);
    EXPECT_EQ(m_synthesizer->calls, 1);
    EXPECT_TRUE(operation->isFinished());
}

TEST_F(SynthesisOperationTest, CancelledBeforeStartNeverRuns)
{
    auto operation = make(QStringLiteral("a b"));
    operation->cancel();
    const Outcome result = run(operation);
    EXPECT_EQ(result.answers, 0);
    EXPECT_TRUE(m_phonemizer->seen.isEmpty());
}

TEST_F(SynthesisOperationTest, ResamplingChangesTheFileRate)
{
    m_configuration->setSentenceSplittingEnabled(false);
    for (const auto& [rate, expectedRate, factor] :
         {std::tuple{std::optional<qint64>(44100), 44100u, 2u}, std::tuple{std::optional<qint64>(), 22050u, 1u},
          std::tuple{std::optional<qint64>(0), 22050u, 1u}}) {
        const Outcome result = run(
            make(QStringLiteral("a"), std::nullopt, AudioProcessingMetadata::custom(rate, AudioEffectsChain())));
        ASSERT_FALSE(result.failed());
        EXPECT_EQ(le32(result.success().audio, 24), expectedRate);
        EXPECT_EQ(le32(result.success().audio, 54), 2 * 256 * 4 * factor);
    }
}

TEST(SynthesisChunkLengthTest, ConfiguredCountElseInstalledMemory)
{
    Configuration configuration;
    for (const auto& [gigabytes, length] :
         {std::pair{16, 450}, {9, 450}, {8, 400}, {7, 400}, {6, 260}, {5, 260}, {4, 120}, {0, 120}})
        EXPECT_EQ(chunkLengthForMemory(gigabytes), length) << gigabytes;
    configuration.setMaxPhonemesCount(300);
    EXPECT_EQ(synthesisChunkLength(configuration), 300);
    configuration.setMaxPhonemesCount(0);
    EXPECT_GE(synthesisChunkLength(configuration), 120);
}

} // namespace
} // namespace Tessaline
