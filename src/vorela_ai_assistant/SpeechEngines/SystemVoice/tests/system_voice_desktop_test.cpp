// The system voice with espeak-ng on the null sink of scripts/headless-desktop.
#include "SpeechEngines/SystemVoice/system_voice_engine.h"

#include "PlayerEngine/testing/monitor_recorder.h"
#include "recording_delegate.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/process_budget.h"
#include "Foundation/thread_pool.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <thread>

namespace vorela::speech {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;
using testing::TimedDelegate;

// Runs the main loop for `time` of real time.
void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

bool hasSoundServer()
{
    try {
        Platform::makePulseAudioOutput();
        return true;
    } catch (const Platform::AudioOutputError& error) {
        if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
            ADD_FAILURE() << error.what();
        return false;
    }
}

std::vector<qint64> offsetsOf(const TimedDelegate& delegate)
{
    std::vector<qint64> out;
    for (const TimedDelegate::Offset& offset : delegate.offsets)
        out.push_back(offset.offset);
    return out;
}

VoiceRef alex()
{
    return std::make_shared<SimpleVoice>(alexVoiceIdentifier(), systemVoiceProvider(),
                                         vms::Locale(QStringLiteral("en_US")));
}

TEST(EspeakSynthesisSourceTest, ListsAlexAndCountsWordsInUtf16)
{
    auto source = makeEspeakSynthesisSource();
    const QList<SystemVoiceInfo> voices = source->voices();
    const auto american = std::find_if(voices.begin(), voices.end(),
                                       [](const SystemVoiceInfo& v) { return v.identifier == alexVoiceIdentifier(); });
    ASSERT_NE(american, voices.end());
    EXPECT_EQ(american->languageCode(), QStringLiteral("en-us"));

    // Two emoji before the words: each one code point for the synthesizer, two units here.
    const QString text = QString::fromUtf8("\xf0\x9f\x98\x80\xf0\x9f\x98\x80 good morning");
    QVector<float> samples;
    QList<SpokenWord> words;
    bool finished = false;
    SynthesisCallbacks callbacks;
    callbacks.onPiece = [&](SynthesisPiece piece) {
        samples += piece.samples;
        words += piece.words;
    };
    callbacks.onFinished = [&] { finished = true; };
    callbacks.onFailed = [&](std::exception_ptr) { ADD_FAILURE() << "failed"; };
    auto job = source->synthesize({text, alexVoiceIdentifier(), 175}, callbacks);
    ASSERT_TRUE(eventually([&] { return finished; }));
    ASSERT_GE(words.size(), 2);
    EXPECT_EQ(words[words.size() - 2].offset, 5);
    EXPECT_EQ(words.back().offset, 10);
    EXPECT_GT(samples.size(), 22050 / 2);
    EXPECT_LT(words.back().sample, samples.size());
}

TEST(EspeakSynthesisSourceTest, ACancelledSynthesisStopsAndTheNextStartsAtOnce)
{
    auto source = makeEspeakSynthesisSource();
    int pieces = 0;
    SynthesisCallbacks first;
    first.onPiece = [&](SynthesisPiece) { ++pieces; };
    first.onFinished = [] { ADD_FAILURE() << "a cancelled synthesis finished"; };
    first.onFailed = [](std::exception_ptr) { ADD_FAILURE() << "a cancelled synthesis failed"; };
    auto job = source->synthesize({QStringLiteral("one two three four five six. ").repeated(120), {}, 175}, first);
    ASSERT_TRUE(eventually([&] { return pieces > 0; }));
    job->cancel();

    bool finished = false;
    SynthesisCallbacks second;
    second.onPiece = [](SynthesisPiece) {};
    second.onFinished = [&] { finished = true; };
    second.onFailed = [](std::exception_ptr) {};
    const auto started = std::chrono::steady_clock::now();
    auto next = source->synthesize({QStringLiteral("hello"), {}, 175}, second);
    ASSERT_TRUE(eventually([&] { return finished; }));
    // The whole first text would take the synthesizer several hundred milliseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 150ms);
    const int piecesAtCancel = pieces;
    runFor(50ms);
    EXPECT_EQ(pieces, piecesAtCancel);
}

// Where the words of `text` start (UTF-16), once the synthesis has finished.
std::vector<qint64> spokenWordOffsets(SpeechSynthesisSource& source, const QString& text, const QString& voice)
{
    std::vector<qint64> offsets;
    bool finished = false;
    SynthesisCallbacks callbacks;
    callbacks.onPiece = [&](SynthesisPiece piece) {
        for (const SpokenWord& word : piece.words)
            offsets.push_back(word.offset);
    };
    callbacks.onFinished = [&] { finished = true; };
    callbacks.onFailed = [&](std::exception_ptr) { ADD_FAILURE() << "failed"; };
    auto job = source.synthesize({text, voice, 175}, callbacks);
    EXPECT_TRUE(eventually([&] { return finished; })) << text.toStdString();
    return offsets;
}

// Letters of another script made espeak-ng 1.51 load that language and, switching again, read its
// freed dictionary (AddressSanitizer reports it); the voice's own script is still read.
TEST(EspeakSynthesisSourceTest, ReadsOnlyTheVoicesOwnScriptOfThoseThatSwitchTheEngine)
{
    auto source = makeEspeakSynthesisSource();
    const QString english = systemVoicePrefix() + QStringLiteral("gmw/en-US");
    const QString greek = systemVoicePrefix() + QStringLiteral("grk/el");
    EXPECT_EQ(spokenWordOffsets(*source, QString::fromUtf8("\u11FF"), {}), std::vector<qint64>{});
    // The Armenian letter goes as a space: no word starts there.
    for (const QString& voice : {QString(), english}) {
        const std::vector<qint64> offsets = spokenWordOffsets(*source, QString::fromUtf8("x \u16A0\u0532"), voice);
        EXPECT_EQ(std::count(offsets.begin(), offsets.end(), 3), 0) << voice.toStdString();
    }
    EXPECT_EQ(spokenWordOffsets(*source, QString::fromUtf8("one \u03B1\u03B2\u03B3 two"), english),
              (std::vector<qint64>{0, 8}));
    EXPECT_EQ(spokenWordOffsets(*source, QString::fromUtf8("one \u03B1\u03B2\u03B3 \uD55C two"), greek),
              (std::vector<qint64>{0, 4, 10}));
}

class SystemVoiceDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!hasSoundServer())
            GTEST_SKIP() << "no sound server: run under scripts/headless-desktop";
        engine = std::make_unique<SystemVoiceEngine>();
        engine->setDelegate(delegate);
    }

    std::shared_ptr<TimedDelegate> delegate = std::make_shared<TimedDelegate>();
    std::unique_ptr<SystemVoiceEngine> engine;
};

TEST_F(SystemVoiceDesktopTest, SpeaksOnTheSinkAndReportsEveryWordInOrder)
{
    testing::MonitorRecorder recorder;
    if (!recorder.start())
        GTEST_SKIP() << "no parec";
    // The idle sink answers its monitor in 2 s steps at first.
    runFor(2200ms);
    const auto before = std::chrono::steady_clock::now();
    engine->speak(QStringLiteral("Hello brave new world"), alex(), 1.0f, 40);
    EXPECT_EQ(engine->engineState(), EngineState::playing);
    ASSERT_TRUE(eventually([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_TRUE(delegate->errors.empty());
    EXPECT_EQ(offsetsOf(*delegate), (std::vector<qint64>{40, 46, 52, 56}));
    EXPECT_EQ(delegate->states, (std::vector<EngineState>{EngineState::playing, EngineState::idle}));
    // Words come as they are heard: about a second of speech from the first to the end.
    EXPECT_GT(std::chrono::steady_clock::now() - before, 700ms);
    EXPECT_GT(delegate->offsets.back().at - delegate->offsets.front().at, 400ms);
    runFor(100ms);
    EXPECT_TRUE(recorder.firstSound(recorder.indexAt(before)).has_value()) << recorder.samples().size();
}

TEST_F(SystemVoiceDesktopTest, PauseSilencesTheSinkAtOnceAndResumeFinishesTheText)
{
    testing::MonitorRecorder recorder;
    if (!recorder.start())
        GTEST_SKIP() << "no parec";
    // The idle sink answers its monitor in 2 s steps at first.
    runFor(2200ms);
    engine->speak(QStringLiteral("One two three four five six seven eight nine ten"), alex(), 1.0f, 0);
    ASSERT_TRUE(eventually([&] { return delegate->offsets.size() >= 2; }));
    engine->pause();
    const auto paused = std::chrono::steady_clock::now();
    EXPECT_EQ(engine->engineState(), EngineState::paused);
    runFor(700ms);
    const size_t reportedWhilePaused = delegate->offsets.size();
    runFor(500ms);
    // Silent from one buffer and the sink's latency after the pause until the resume, though the
    // pause came at the start of a word.
    const qint64 silentFrom = recorder.indexAt(paused + 80ms);
    const qint64 silentTo = recorder.indexAt(paused + 1100ms);
    ASSERT_GT(recorder.samples().size(), silentTo);
    EXPECT_FALSE(recorder.firstSound(silentFrom).value_or(silentTo) < silentTo);
    EXPECT_EQ(delegate->offsets.size(), reportedWhilePaused);
    EXPECT_EQ(delegate->finished, 0);
    engine->resume();
    EXPECT_EQ(engine->engineState(), EngineState::playing);
    ASSERT_TRUE(eventually([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->finished, 1);
    std::vector<qint64> expected{0, 4, 8, 14, 19, 24, 28, 34, 40, 45};
    EXPECT_EQ(offsetsOf(*delegate), expected);
}

TEST_F(SystemVoiceDesktopTest, StopEndsSpeechAtOnceWithoutACancellation)
{
    engine->speak(QStringLiteral("This sentence would take a few seconds to speak out loud."), alex(), 1.0f, 0);
    ASSERT_TRUE(eventually([&] { return !delegate->offsets.empty(); }));
    engine->stop();
    runFor(300ms);
    EXPECT_EQ(delegate->cancelled, 0);
    EXPECT_EQ(delegate->finished, 0);
    EXPECT_EQ(delegate->offsets.size(), 1u);
    EXPECT_EQ(engine->engineState(), EngineState::idle);
}

// Out of processes (no thread can start for the process), the system voice's first reading ends in
// its time: the synthesizer's queue runs on the host the process gave, but espeak-ng, which stops
// the process when the thread its start makes cannot start, is not started; the reading fails
// through the delegate. Once threads start again the next reading is heard, its stream on the
// connection the process's latency hold keeps.
TEST(SystemVoiceOutOfProcessesTest, AFirstReadingFailsInItsTimeAndTheNextIsHeardOnceThreadsStart)
{
    ASSERT_TRUE(hasSoundServer()) << "no sound server: run under scripts/headless-desktop";
    const auto host = std::make_shared<fdn::EventLoopThread>(QStringLiteral("host"));
    fdn::hostQueuesWhoseThreadCannotStart(host);
    const std::unique_ptr<Platform::SinkLatencyHold> hold = Platform::holdSinkLatency();
    testing::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start()) << "no parec";
    runFor(2200ms);
    SystemVoiceEngine engine;
    auto delegate = std::make_shared<TimedDelegate>();
    engine.setDelegate(delegate);
    {
        fdn::testing::ProcessBudget budget;
        ASSERT_TRUE(budget.leaveNoneSpare(::getpid())) << budget.error().toStdString();
        ASSERT_FALSE(fdn::threadCanStart());
        engine.speak(QStringLiteral("Hello brave new world"), alex(), 1.0f, 0);
        ASSERT_TRUE(eventually([&] { return delegate->ended(); }, 10s));
        EXPECT_EQ(delegate->finished, 0);
        EXPECT_EQ(delegate->errors.size(), 1u);
    }

    delegate = std::make_shared<TimedDelegate>();
    engine.setDelegate(delegate);
    const auto before = std::chrono::steady_clock::now();
    engine.speak(QStringLiteral("Hello brave new world"), alex(), 1.0f, 0);
    ASSERT_TRUE(eventually([&] { return delegate->ended(); }, 10s));
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_TRUE(delegate->errors.empty());
    runFor(100ms);
    EXPECT_TRUE(recorder.firstSound(recorder.indexAt(before)).has_value());
    fdn::hostQueuesWhoseThreadCannotStart(nullptr);
}

TEST(SystemVoiceWithoutServerTest, APlayWithoutASoundServerFailsThroughTheDelegate)
{
    QTemporaryDir dir;
    SystemVoiceEngineEnvironment environment = systemVoiceEngineEnvironment();
    environment.output = [server = dir.filePath(QStringLiteral("missing"))] {
        Platform::PulseAudioOutputOptions options;
        options.server = QStringLiteral("unix:") + server;
        options.timeout = 300ms;
        return std::shared_ptr<Platform::AudioOutput>(Platform::makePulseAudioOutput(options));
    };
    SystemVoiceEngine engine(std::move(environment));
    auto delegate = std::make_shared<TimedDelegate>();
    engine.setDelegate(delegate);
    engine.speak(QStringLiteral("hello"), alex(), 1.0f, 0);
    ASSERT_TRUE(eventually([&] { return delegate->ended(); }));
    ASSERT_EQ(delegate->errors.size(), 1u);
    try {
        std::rethrow_exception(delegate->errors.front());
    } catch (const SystemVoiceError& error) {
        EXPECT_EQ(error.kind(), SystemVoiceError::Kind::outputFailed);
    }
    EXPECT_EQ(engine.engineState(), EngineState::idle);
}

} // namespace
} // namespace vorela::speech
