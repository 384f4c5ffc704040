#include "Tessaline/speech_provider.h"

#include "Tessaline/configuration.h"
#include "road_fakes.h"
#include "test_support.h"

#include <QDir>

#include <deque>

namespace Tessaline {
namespace {

using testing::FakeSynthesizer;
using testing::FakeVocoder;

struct Events : TessalineTelemetryReporter
{
    QStringList seen;
    void tessalineDidStartModelDownload(const QString&, const MLModelSource&, ModelRole) override {}
    void tessalineDidFinishModelDownload(const QString&, const MLModelSource&, ModelRole, const ModelOperationResult&,
                                         double) override
    {
    }
    void tessalineDidStartModelLoad(const QString&, const MLModelSource&, ModelRole, const QString&) override {}
    void tessalineDidFinishModelLoad(const QString&, const MLModelSource&, ModelRole, const QString&,
                                     const ModelOperationResult&, double) override
    {
    }
    void tessalineDidUnloadModel(const QString&) override {}
    void tessalineDidStartModelUpdate(const QString&, const MLModelSource&, ModelRole) override {}
    void tessalineModelUnavailableForSynthesis(const QString&, const FileStatus&,
                                               ModelUnavailableReason reason) override
    {
        seen.append(QStringLiteral("unavailable ") + rawValue(reason));
    }
    void tessalineDidStartModelRepair(const QString&) override { seen.append(QStringLiteral("repair")); }
    void tessalineDidSkipModelRepair(const QString&, ModelRepairSkipReason reason) override
    {
        seen.append(QStringLiteral("skip ") + rawValue(reason));
    }
};

// Every word of the lexicon below is spoken; the engine is absent, so the fallback runs.
const char* const lexicon = R"({"hello": {"*": "həlˈoʊ"}, "world": {"*": "wˈɜːld"}, "one": {"*": "wˈʌn"},
    "two": {"*": "tˈuː"}, "three": {"*": "θɹˈiː"}, "a": {"*": "ə"}, "b": {"*": "bˈiː"}})";

class TTSTest : public testing::FrameworkTest
{
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        QFile file(m_bundle.filePath(QStringLiteral("gruut_phonemes.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lexicon);
        file.close();
        ResourceBundle::setPathForTesting(m_bundle.path());
        m_savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_temp.path().toUtf8());

        build(std::make_shared<LocalPhonemizer>(
            []() -> std::unique_ptr<WordBoundaryPhonemizer> { throw std::runtime_error("no engine here"); }));
    }

    void build(std::shared_ptr<LocalPhonemizer> phonemizer)
    {
        m_provider_.reset();
        m_tts = std::make_shared<TTS>(std::move(phonemizer), m_provider, m_events, m_configuration);
        m_tts->setLanguageRecognizer([this](const QString&) { return m_language; });
        m_tts->setModelTypes({[this](SynthesizerEngine) {
            return SynthesizerType{QStringLiteral("VITS"), [this](const QString&) -> std::shared_ptr<Synthesizer> {
                                       ++m_synthesizerLoads;
                                       if (m_synthesizerLoadFails)
                                           throw std::runtime_error("corrupt model");
                                       return m_synthesizer;
                                   }};
                              },
                              [this](VocoderEngine) {
            return VocoderType{QStringLiteral("IdentityVocoder"),
                               [this](const QString&) -> std::shared_ptr<Vocoder> { return m_vocoder; }};
        }});
        m_tts->setOperationExecutor([this](std::function<void()> work) { m_work.push_back(std::move(work)); });
        m_provider_ = std::make_unique<SpeechProvider>(m_tts);
    }
    void TearDown() override
    {
        runUntilIdle();
        m_provider_.reset();
        m_tts.reset();
        qputenv("TMPDIR", m_savedTemp);
        FrameworkTest::TearDown();
    }

    void runUntilIdle()
    {
        while (!m_work.empty()) {
            auto work = std::move(m_work.front());
            m_work.pop_front();
            work();
        }
    }

    Voice voice(const QString& id, const QString& synthesizerUrl = QStringLiteral("https://example.com/s.onnx"),
                bool onDisk = true)
    {
        const auto synthesizer = MLModelSource::url(QUrl(synthesizerUrl));
        const auto vocoder = MLModelSource::url(QUrl(QStringLiteral("https://example.com/v.onnx")));
        if (onDisk) {
            store(synthesizer);
            store(vocoder);
        }
        return Voice(id, synthesizer, SynthesizerEngine::vits, vocoder, VocoderEngine::identity,
                     AudioProcessingMetadata::custom(std::nullopt, AudioEffectsChain()), std::nullopt);
    }

    struct Answers
    {
        int calls = 0;
        std::optional<std::variant<SpeechResult, SpeechError>> last;
        bool failedWith(SpeechError::Kind kind) const
        {
            return last && std::holds_alternative<SpeechError>(*last) && std::get<SpeechError>(*last).kind() == kind;
        }
        bool succeeded() const { return last && std::holds_alternative<SpeechResult>(*last); }
    };

    CancelHandle speak(const QString& text, const Voice& v, Answers& answers)
    {
        return m_provider_->generateSpeech(text, v, std::nullopt, QueuePriority::normal,
                                           [&answers](std::variant<SpeechResult, SpeechError> result) {
            ++answers.calls;
            answers.last = std::move(result);
        });
    }

    QTemporaryDir m_bundle;
    QTemporaryDir m_temp;
    QByteArray m_savedTemp;
    std::shared_ptr<FolderVoiceProvider> m_provider = std::make_shared<FolderVoiceProvider>();
    std::shared_ptr<Events> m_events = std::make_shared<Events>();
    std::shared_ptr<FakeSynthesizer> m_synthesizer = std::make_shared<FakeSynthesizer>();
    std::shared_ptr<FakeVocoder> m_vocoder = std::make_shared<FakeVocoder>();
    std::optional<TTS::LanguageGuess> m_language;
    int m_synthesizerLoads = 0;
    bool m_synthesizerLoadFails = false;
    std::deque<std::function<void()>> m_work;
    std::shared_ptr<Configuration> m_configuration = std::make_shared<Configuration>();
    std::shared_ptr<TTS> m_tts;
    std::unique_ptr<SpeechProvider> m_provider_;
};

TEST_F(TTSTest, OnlyAnotherLanguageAboveFourFifthsIsRefused)
{
    struct Case
    {
        std::optional<TTS::LanguageGuess> guess;
        bool refused;
    };
    const Case cases[] = {
        {TTS::LanguageGuess{QStringLiteral("en"), 0.95}, false},
        {TTS::LanguageGuess{QStringLiteral("de"), 0.8}, false},
        {TTS::LanguageGuess{QStringLiteral("de"), 0.9}, true},
        {std::nullopt, false},
    };
    const Voice v = voice(QStringLiteral("v1"));
    for (const auto& c : cases) {
        m_language = c.guess;
        Answers answers;
        speak(QStringLiteral("hello world"), v, answers);
        // Refusals answer before the call returns.
        EXPECT_EQ(answers.calls, c.refused ? 1 : 0);
        runUntilIdle();
        EXPECT_EQ(answers.calls, 1);
        EXPECT_EQ(answers.failedWith(SpeechError::Kind::languageNotSupported), c.refused);
        EXPECT_EQ(answers.succeeded(), !c.refused);
    }
}

TEST_F(TTSTest, SameVoiceQueuesBehindAndKeepsItsModels)
{
    const Voice v = voice(QStringLiteral("v1"));
    Answers first, second;
    speak(QStringLiteral("hello world"), v, first);
    speak(QStringLiteral("one two three"), v, second);
    EXPECT_EQ(m_tts->synthesisQueue().operationCount(), 2);
    runUntilIdle();
    ASSERT_TRUE(first.succeeded());
    ASSERT_TRUE(second.succeeded());
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    const auto& result = std::get<SpeechResult>(*second.last);
    EXPECT_EQ(result.voice.identifier(), QStringLiteral("v1"));
    ASSERT_EQ(result.words.size(), 3u);
    EXPECT_EQ(result.words[2].string, QStringLiteral("three"));
    EXPECT_EQ(m_synthesizerLoads, 1);
    EXPECT_EQ(linesContaining(LogType::debug, QStringLiteral("TTS: Creating new VoiceModel with vits + identity")), 1);
    EXPECT_EQ(linesContaining(LogType::debug, QStringLiteral("TTS: Voice model unchanged")), 1);
}

TEST_F(TTSTest, AnotherVoiceCancelsWhatWaitsAndItsCompletionNeverComes)
{
    Answers waiting, next;
    speak(QStringLiteral("hello"), voice(QStringLiteral("v1")), waiting);
    speak(QStringLiteral("world"), voice(QStringLiteral("v2"), QStringLiteral("https://example.com/other.onnx")), next);
    runUntilIdle();
    EXPECT_EQ(waiting.calls, 0);
    EXPECT_TRUE(next.succeeded());
    EXPECT_EQ(linesContaining(LogType::debug, QStringLiteral("TTS: Creating new VoiceModel")), 2);
}

TEST_F(TTSTest, CancelHandleDropsTheRequestAndTheQueueGoesOn)
{
    const Voice v = voice(QStringLiteral("v1"));
    Answers cancelled, after;
    const CancelHandle cancel = speak(QStringLiteral("hello"), v, cancelled);
    cancel();
    cancel();
    speak(QStringLiteral("world"), v, after);
    runUntilIdle();
    EXPECT_EQ(cancelled.calls, 0);
    EXPECT_TRUE(after.succeeded());
    EXPECT_EQ(linesContaining(LogType::debug, QStringLiteral("Speech synthesis cancelled for 5 characters.")), 2);
    EXPECT_EQ(m_tts->synthesisQueue().operationCount(), 0);
}

TEST_F(TTSTest, AFailedRequestAnswersOnceAndTheNextOneWorks)
{
    const Voice v = voice(QStringLiteral("v1"));
    Answers failed, after;
    m_synthesizer->fail = true;
    speak(QStringLiteral("hello"), v, failed);
    runUntilIdle();
    m_synthesizer->fail = false;
    speak(QStringLiteral("world"), v, after);
    runUntilIdle();
    EXPECT_EQ(failed.calls, 1);
    EXPECT_TRUE(failed.failedWith(SpeechError::Kind::synthesisSynthesizerFailed));
    EXPECT_TRUE(after.succeeded());
}

TEST_F(TTSTest, UnloadingNeedsAnEmptyQueueAndALoadedModel)
{
    const Voice v = voice(QStringLiteral("v1"));
    Answers answers;
    speak(QStringLiteral("hello"), v, answers);
    EXPECT_FALSE(m_provider_->unloadModelsIfIdle());
    runUntilIdle();
    EXPECT_TRUE(m_provider_->unloadModelsIfIdle());
    EXPECT_FALSE(m_provider_->unloadModelsIfIdle());
    speak(QStringLiteral("world"), v, answers);
    runUntilIdle();
    EXPECT_EQ(m_synthesizerLoads, 2);
    EXPECT_EQ(answers.calls, 2);
}

TEST_F(TTSTest, FilesStillDownloadingAreNotRepaired)
{
    const Voice v = voice(QStringLiteral("v1"), QStringLiteral("https://example.com/s.onnx"), false);
    Answers answers;
    speak(QStringLiteral("hello"), v, answers);
    EXPECT_EQ(answers.calls, 1);
    EXPECT_TRUE(answers.failedWith(SpeechError::Kind::mlFilesNotReady));
    EXPECT_EQ(
        m_events->seen,
        (QStringList{QStringLiteral("unavailable notDownloaded"), QStringLiteral("skip filesNotFullyDownloaded")}));
    EXPECT_TRUE(m_provider->removedVoices().empty());
}

TEST_F(TTSTest, CompleteFilesThatFailToLoadAreRepairedOncePerVoice)
{
    m_synthesizerLoadFails = true;
    const Voice v = voice(QStringLiteral("v1"));
    Answers answers;
    speak(QStringLiteral("hello"), v, answers);
    EXPECT_TRUE(answers.failedWith(SpeechError::Kind::mlFilesNotReady));
    EXPECT_EQ(m_provider->removedVoices(), std::vector<QString>{QStringLiteral("v1")});
    EXPECT_EQ(m_provider->pendingRepairs(), std::vector<QString>{QStringLiteral("v1")});
    ASSERT_FALSE(m_provider->downloadRequests().empty());
    EXPECT_TRUE(m_provider->downloadRequests().back().updatingRoles.empty());

    // The files come back and still fail: no second repair.
    voice(QStringLiteral("v1"));
    speak(QStringLiteral("hello"), v, answers);
    EXPECT_EQ(answers.calls, 2);
    EXPECT_EQ(
        m_events->seen,
        (QStringList{QStringLiteral("unavailable unloadable"), QStringLiteral("repair"),
                     QStringLiteral("unavailable unloadable"), QStringLiteral("skip alreadyRepairedThisSession")}));
    EXPECT_EQ(m_provider->removedVoices().size(), 1u);
}

TEST_F(TTSTest, CleanupDropsEveryWaitingRequest)
{
    const Voice v = voice(QStringLiteral("v1"));
    Answers a, b, c;
    speak(QStringLiteral("hello"), v, a);
    speak(QStringLiteral("world"), v, b);
    speak(QStringLiteral("one"), v, c);
    m_provider_->cleanupQueue();
    runUntilIdle();
    EXPECT_EQ(a.calls + b.calls + c.calls, 0);
    EXPECT_EQ(m_tts->synthesisQueue().operationCount(), 0);
}

TEST_F(TTSTest, BatchPhonemizingAnswersInOrderOnTheMainDispatcher)
{
    std::deque<std::function<void()>> background, main;
    m_provider_->setDispatchers([&](std::function<void()> work) { background.push_back(std::move(work)); },
                                [&](std::function<void()> work) { main.push_back(std::move(work)); });
    std::optional<std::vector<PhonemizerOutput>> outputs;
    m_provider_->phonemize({QStringLiteral("hello\n"), QStringLiteral("one two")},
                           [&](auto result) { outputs = std::get<std::vector<PhonemizerOutput>>(result); });
    ASSERT_EQ(background.size(), 1u);
    background.front()();
    EXPECT_FALSE(outputs);
    ASSERT_EQ(main.size(), 1u);
    main.front()();
    ASSERT_TRUE(outputs);
    ASSERT_EQ(outputs->size(), 2u);
    EXPECT_EQ((*outputs)[0].words, QStringList{QStringLiteral("hello")});
    EXPECT_EQ((*outputs)[1].words.size(), 2);
}

TEST_F(TTSTest, HostileTextEndsOnceWithWordsInsideTheTextAndTimesInOrder)
{
    m_vocoder->samplesPerFrame = 1;
    QString manyNumbers;
    for (int i = 0; i < 1000; ++i)
        manyNumbers += QString::number(i * 7919) + QLatin1Char(' ');
    QString deepQuotes;
    for (int i = 0; i < 200; ++i)
        deepQuotes += QStringLiteral("“‘(\"«");
    deepQuotes += QStringLiteral("hello");
    for (int i = 0; i < 200; ++i)
        deepQuotes += QStringLiteral("»\")’”");
    QString longRun;
    while (longRun.size() < 100 * 1024)
        longRun += QStringLiteral("hello world one two three, ");
    // Every text but the punctuation holds words of the lexicon.
    const QString texts[] = {
        QStringLiteral("hello ") + QChar(0xD800) + QStringLiteral(" world ") + QChar(0xDC00) + QStringLiteral(" one"),
        QStringLiteral("hello") + QChar(0) + QStringLiteral("world") + QChar(0) + QStringLiteral("."),
        longRun,
        QStringLiteral("?!... ,,, ;;; --- ((( ))) !!!"),
        QStringLiteral("hello 😀👩‍👩‍👧 world مرحبا بالعالم one שלום two"),
        QStringLiteral("one 1234567890123456789012345 two"),
        manyNumbers,
        deepQuotes,
    };
    const Voice v = voice(QStringLiteral("v1"));
    // Through the lexicon fallback, then through espeak-ng.
    for (const bool espeak : {false, true})
        for (const bool splitting : {true, false}) {
            if (espeak && splitting) {
                build(std::make_shared<LocalPhonemizer>());
                ASSERT_TRUE(m_tts->localPhonemizer()->hasEngine());
            }
            m_configuration->setSentenceSplittingEnabled(splitting);
            for (const QString& text : texts) {
                Answers answers;
                speak(text, v, answers);
                runUntilIdle();
                const std::string label = QString(text.left(30)).replace(QChar(0), QLatin1Char('0')).toStdString()
                    + (splitting ? " (sentences" : " (whole") + (espeak ? ", espeak)" : ")");
                EXPECT_EQ(answers.calls, 1) << label;
                if (!answers.succeeded()) {
                    // Text with nothing to speak has no samples to write.
                    EXPECT_TRUE(answers.failedWith(SpeechError::Kind::preparingTempFileFailed)) << label;
                    continue;
                }
                const auto& words = std::get<SpeechResult>(*answers.last).words;
                if (!espeak) {
                    EXPECT_EQ(words.empty(), text.startsWith(QLatin1Char('?'))) << label;
                }
                double lastEnd = 0;
                for (const Word& word : words) {
                    EXPECT_GE(word.startTrackPoint, 0) << label;
                    EXPECT_LE(word.startTrackPoint, word.endTrackPoint) << label;
                    EXPECT_LE(word.endTrackPoint, text.size()) << label;
                    EXPECT_LE(word.startTime, word.endTime) << label;
                    EXPECT_GE(word.startTime, lastEnd - 1e-9) << label;
                    lastEnd = word.endTime;
                }
            }
        }
}

} // namespace
} // namespace Tessaline
