// Timed on the null sink of scripts/headless-desktop: play() to first sound on the sink's
// monitor, and each word's report against the moment that word is played. Prints the figures
// recorded in docs/PERFORMANCE.md and checks them against their goals.
#include "SpeechEngines/SystemVoice/system_voice_engine.h"

#include "PlayerEngine/testing/monitor_recorder.h"
#include "recording_delegate.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace vorela::speech {
namespace {

using namespace std::chrono_literals;
using testing::MonitorRecorder;
using testing::TimedDelegate;

void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the main loop (so reports are timed as they happen) until `done` or 10 s.
bool runUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Passes everything through and keeps the audio and words of the last request.
class TappedSource final : public SpeechSynthesisSource
{
public:
    explicit TappedSource(std::shared_ptr<SpeechSynthesisSource> inner) : m_inner(std::move(inner)) {}
    int sampleRate() const override { return m_inner->sampleRate(); }
    QList<SystemVoiceInfo> voices() override { return m_inner->voices(); }
    std::shared_ptr<SynthesisJob> synthesize(const SynthesisRequest& request, SynthesisCallbacks callbacks) override
    {
        samples.clear();
        words.clear();
        auto onPiece = std::move(callbacks.onPiece);
        callbacks.onPiece = [this, onPiece](SynthesisPiece piece) {
            samples += piece.samples;
            words += piece.words;
            onPiece(std::move(piece));
        };
        return m_inner->synthesize(request, std::move(callbacks));
    }

    QVector<float> samples;
    QList<SpokenWord> words;

private:
    std::shared_ptr<SpeechSynthesisSource> m_inner;
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

const char* const kSentences[] = {
    "The quick brown fox jumps over the lazy dog.",
    "Please read this paragraph aloud before the meeting starts.",
    "Seven small boats sailed slowly toward the northern harbour.",
    "Tomorrow we will test the new reading voice again.",
    "Every morning she walks to the station with her neighbour.",
};

TEST(SystemVoiceBench, PlayToFirstSoundAndWordReports)
{
    try {
        Platform::makePulseAudioOutput();
    } catch (const Platform::AudioOutputError& error) {
        if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
            FAIL() << error.what();
        GTEST_SKIP() << "no sound server: run under scripts/headless-desktop";
    }
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start()) << "no parec";
    runFor(2200ms);

    SystemVoiceEngineEnvironment environment = systemVoiceEngineEnvironment();
    auto tap = std::make_shared<TappedSource>(environment.source);
    environment.source = tap;
    SystemVoiceEngine engine(std::move(environment));
    auto delegate = std::make_shared<TimedDelegate>();
    engine.setDelegate(delegate);
    const VoiceRef alex = std::make_shared<SimpleVoice>(alexVoiceIdentifier(), systemVoiceProvider(),
                                                        vms::Locale(QStringLiteral("en_US")));

    struct Run
    {
        std::chrono::steady_clock::time_point played;
        QVector<float> samples;
        QList<SpokenWord> words;
        std::vector<TimedDelegate::Offset> reports;
        bool whole = false;
    };
    std::vector<Run> runs;
    // The first play also connects to the sound server and starts espeak-ng: timed apart. Then
    // 20 plays for the first sound, each stopped after its first word, and 6 whole sentences
    // for the words.
    constexpr int kFirstSoundRuns = 21;
    constexpr int kWholeRuns = 6;
    for (int i = 0; i < kFirstSoundRuns + kWholeRuns; ++i) {
        delegate->clear();
        Run run;
        run.whole = i >= kFirstSoundRuns;
        run.played = std::chrono::steady_clock::now();
        engine.speak(QString::fromUtf8(kSentences[i % std::size(kSentences)]), alex, 1.0f, 0);
        if (run.whole) {
            ASSERT_TRUE(runUntil([&] { return delegate->ended(); })) << i;
            ASSERT_EQ(delegate->finished, 1) << i;
        } else {
            ASSERT_TRUE(runUntil([&] { return !delegate->offsets.empty(); })) << i;
            runFor(150ms);
            engine.stop();
        }
        run.samples = tap->samples;
        run.words = tap->words;
        run.reports = delegate->offsets;
        runs.push_back(std::move(run));
        // Silence before the next play, so its first sound stands out.
        runFor(300ms);
    }
    runFor(200ms);

    std::vector<double> firstSound;
    std::vector<double> pipeline;
    std::vector<double> wordLag;
    std::vector<double> wordLagAbs;
    double coldStart = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        // Searched from a little before the call: the line through the deliveries is the mixer's,
        // which runs a sink latency (a few ms) ahead of what it plays, so a sound that starts at
        // once can lie just before the call on it. The 300 ms before are silent.
        const std::optional<qint64> heard = recorder.firstSound(recorder.indexAt(run.played - 100ms));
        ASSERT_TRUE(heard.has_value()) << i;
        const double latency = ms(recorder.timeOf(*heard) - run.played);
        // The speech's own silence before its first sound (it differs from sentence to sentence).
        qint64 synthesized = 0;
        while (synthesized < run.samples.size() && std::abs(run.samples[synthesized]) <= 0.01f)
            ++synthesized;
        const double leading = double(synthesized) * 1000.0 / MonitorRecorder::rate;
        if (i == 0) {
            coldStart = latency;
        } else if (!run.whole) {
            firstSound.push_back(latency);
            pipeline.push_back(latency - leading);
        }
        if (!run.whole)
            continue;
        // The recording holds the synthesized audio from its first sound on: align the two there.
        const qint64 shift = *heard - synthesized;
        ASSERT_EQ(run.reports.size(), size_t(run.words.size())) << i;
        for (qsizetype w = 0; w < run.words.size(); ++w) {
            EXPECT_EQ(run.reports[size_t(w)].offset, run.words[w].offset) << i;
            const double lag = ms(run.reports[size_t(w)].at - recorder.timeOf(run.words[w].sample + shift));
            wordLag.push_back(lag);
            wordLagAbs.push_back(std::abs(lag));
        }
    }

    const double firstMedian = percentile(firstSound, 0.5);
    const double lagMedian = percentile(wordLagAbs, 0.5);
    const double lagP95 = percentile(wordLagAbs, 0.95);
    std::printf("play() to first sound: median %.1f ms, p95 %.1f ms, max %.1f ms over %zu plays; first play %.1f ms\n",
                firstMedian, percentile(firstSound, 0.95), percentile(firstSound, 1.0), firstSound.size(), coldStart);
    std::vector<double> sorted = firstSound;
    std::sort(sorted.begin(), sorted.end());
    std::printf("first sound, each play (ms):");
    for (const double value : sorted)
        std::printf(" %.1f", value);
    std::printf("\n");
    std::printf("of which ours (less the speech's leading silence): median %.1f ms, p95 %.1f ms, max %.1f ms\n",
                percentile(pipeline, 0.5), percentile(pipeline, 0.95), percentile(pipeline, 1.0));
    std::printf("word report vs played onset: |lag| median %.1f ms, p95 %.1f ms, max %.1f ms over %zu words; "
                "signed median %.1f ms (min %.1f, max %.1f)\n",
                lagMedian, lagP95, percentile(wordLagAbs, 1.0), wordLagAbs.size(), percentile(wordLag, 0.5),
                percentile(wordLag, 0.0), percentile(wordLag, 1.0));
    ::testing::Test::RecordProperty("first_sound_median_ms", std::to_string(firstMedian));
    ::testing::Test::RecordProperty("word_lag_median_ms", std::to_string(lagMedian));
    ::testing::Test::RecordProperty("word_lag_p95_ms", std::to_string(lagP95));
    // The goals (60 ms, 30 ms, 60 ms) are read off the figures above on a quiet machine; a loaded
    // one stretches them. What must hold anywhere: sound within the shortcut's whole 150 ms, and
    // words reported as they are heard rather than with a later buffer of audio.
    EXPECT_LE(firstMedian, 150.0);
    EXPECT_LE(lagMedian, 100.0);
    EXPECT_LE(lagP95, 250.0);
}

} // namespace
} // namespace vorela::speech
