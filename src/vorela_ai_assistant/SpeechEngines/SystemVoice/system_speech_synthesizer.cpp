#include "SpeechEngines/SystemVoice/system_speech_synthesizer.h"

#include "Foundation/executor.h"

#include <QVector>

#include <algorithm>
#include <cmath>

namespace vorela::speech {

using namespace std::chrono_literals;

struct SystemSpeechSynthesizer::Run
{
    UtteranceRef utterance;
    std::shared_ptr<SynthesisJob> job;
    // The whole audio so far: a resume after a pause plays on from inside it.
    QVector<float> samples;
    QList<SpokenWord> words;
    qsizetype nextWord = 0;
    bool synthesisDone = false;

    std::unique_ptr<Platform::AudioStream> stream;
    // The sample of the utterance the stream began with, and how far it was given audio.
    qint64 streamStart = 0;
    qint64 written = 0;
    bool drainRequested = false;

    bool paused = false;
    // Made ahead by `prepare`: its stream is corked and it tells nobody until spoken.
    bool held = false;
    // The start of the word a pause cut: where playback goes on.
    std::optional<qint64> pauseAt;
    fdn::TaskHandle<void> timer;
};

SynthesisRequest SystemSpeechSynthesizer::request(const Utterance& utterance)
{
    SynthesisRequest request;
    request.text = utterance.text;
    request.voiceIdentifier = utterance.voiceIdentifier.value_or(QString());
    request.wordsPerMinute = wordsPerMinute(utterance.rate);
    return request;
}

SynthesisCallbacks SystemSpeechSynthesizer::callbacksFor(const std::shared_ptr<Run>& run)
{
    std::weak_ptr<Run> weak = run;
    SynthesisCallbacks callbacks;
    callbacks.onPiece = [this, weak](SynthesisPiece piece) {
        if (auto r = weak.lock(); isLive(r))
            onPiece(r, std::move(piece));
    };
    callbacks.onFinished = [this, weak] {
        if (auto r = weak.lock(); isLive(r))
            onSynthesisFinished(r);
    };
    callbacks.onFailed = [this, weak](std::exception_ptr error) {
        if (auto r = weak.lock(); isLive(r))
            fail(r, std::move(error));
    };
    return callbacks;
}

int SystemSpeechSynthesizer::wordsPerMinute(float utteranceRate)
{
    const long wpm = std::lround(175.0 * double(utteranceRate) / 0.5);
    return int(std::clamp(wpm, 80L, 450L));
}

SystemSpeechSynthesizer::SystemSpeechSynthesizer(std::shared_ptr<SpeechSynthesisSource> source, OutputProvider output,
                                                 fdn::Clock& clock)
    : m_source(std::move(source))
    , m_outputProvider(std::move(output))
    , m_clock(clock)
{
}

SystemSpeechSynthesizer::~SystemSpeechSynthesizer()
{
    takeRun();
    dropPrepared();
}

bool SystemSpeechSynthesizer::isPaused() const
{
    return m_run && m_run->paused;
}

void SystemSpeechSynthesizer::release(Run& run)
{
    if (run.job)
        run.job->cancel();
    run.timer.cancel();
    // Destroying the stream stops it and silences its end report.
    run.stream.reset();
}

std::shared_ptr<SystemSpeechSynthesizer::Run> SystemSpeechSynthesizer::takeRun()
{
    auto run = std::move(m_run);
    if (run)
        release(*run);
    return run;
}

void SystemSpeechSynthesizer::dropPrepared()
{
    if (auto run = std::move(m_prepared))
        release(*run);
}

void SystemSpeechSynthesizer::prepare(UtteranceRef utterance)
{
    dropPrepared();
    auto run = std::make_shared<Run>();
    run->utterance = std::move(utterance);
    run->held = true;
    m_prepared = run;
    run->job = m_source->synthesize(request(*run->utterance), callbacksFor(run));
    openStream(run, 0);
}

void SystemSpeechSynthesizer::speak(UtteranceRef utterance)
{
    stopImmediately();
    std::shared_ptr<Run> prepared = std::move(m_prepared);
    if (prepared && prepared->stream && *prepared->utterance == *utterance) {
        // Reported as the utterance asked for now: the delegate knows that one.
        prepared->utterance = std::move(utterance);
        m_run = prepared;
        prepared->held = false;
        prepared->stream->setPaused(false);
        feed(*prepared);
        tick(prepared);
        return;
    }
    if (prepared)
        release(*prepared);
    auto run = std::make_shared<Run>();
    run->utterance = std::move(utterance);
    m_run = run;
    // Synthesis starts first: its first piece is ready before the stream is.
    run->job = m_source->synthesize(request(*run->utterance), callbacksFor(run));
    openStream(run, 0);
}

void SystemSpeechSynthesizer::openStream(const std::shared_ptr<Run>& run, qint64 fromSample)
{
    std::weak_ptr<Run> weak = run;
    Platform::AudioStreamCallbacks callbacks;
    callbacks.executor = fdn::mainExecutor().shared_from_this();
    callbacks.onEnded = [this, weak](Platform::AudioStreamState state) {
        if (auto r = weak.lock(); isLive(r))
            onStreamEnded(r, state);
    };
    try {
        if (!m_output)
            m_output = m_outputProvider();
        run->stream = m_output->openStream(Platform::AudioFormat{1, m_source->sampleRate()}, std::move(callbacks));
        if (run->held)
            run->stream->setPaused(true);
    } catch (const std::exception& error) {
        m_output.reset();
        fail(run, std::make_exception_ptr(SystemVoiceError(SystemVoiceError::Kind::outputFailed, error.what())));
        return;
    }
    run->streamStart = fromSample;
    run->written = fromSample;
    run->drainRequested = false;
    feed(*run);
}

void SystemSpeechSynthesizer::feed(Run& run)
{
    if (!run.stream || run.paused)
        return;
    if (run.written < run.samples.size()) {
        run.stream->write(run.samples.mid(run.written));
        run.written = run.samples.size();
    }
    if (run.synthesisDone && !run.drainRequested && !run.held) {
        run.drainRequested = true;
        run.stream->drain();
    }
}

void SystemSpeechSynthesizer::onPiece(const std::shared_ptr<Run>& run, SynthesisPiece piece)
{
    if (run->utterance->volume != 1.0f) {
        for (float& sample : piece.samples)
            sample *= run->utterance->volume;
    }
    run->samples += piece.samples;
    run->words += piece.words;
    feed(*run);
    tick(run);
}

void SystemSpeechSynthesizer::onSynthesisFinished(const std::shared_ptr<Run>& run)
{
    run->synthesisDone = true;
    feed(*run);
    tick(run);
}

std::pair<qint64, bool> SystemSpeechSynthesizer::heardSample(const Run& run) const
{
    if (!run.stream)
        return {run.streamStart, false};
    const auto played = run.stream->playedTime();
    return {run.streamStart + played.count() * m_source->sampleRate() / 1'000'000, played.count() > 0};
}

void SystemSpeechSynthesizer::tick(const std::shared_ptr<Run>& run)
{
    if (!run->stream || run->paused || run->held)
        return;
    const int rate = m_source->sampleRate();
    const auto [heard, started] = heardSample(*run);

    while (run->nextWord < run->words.size()) {
        const SpokenWord word = run->words[run->nextWord];
        if (!started || heard < word.sample)
            break;
        ++run->nextWord;
        if (m_delegate)
            m_delegate->willSpeakWord(run->utterance, word.offset);
        if (run != m_run)
            return;
    }

    std::optional<qint64> target;
    if (run->nextWord < run->words.size())
        target = run->words[run->nextWord].sample;
    run->timer.cancel();
    if (!target)
        return; // the next piece or the stream's end wakes us
    // Playback reports time only once it has begun; until then look again soon. The sound
    // card's clock and ours drift apart, so no wait is long.
    fdn::Duration wait = 2ms;
    if (started)
        wait = std::chrono::nanoseconds((*target - heard) * 1'000'000'000 / rate);
    wait = std::clamp<fdn::Duration>(wait, 1ms, 50ms);
    std::weak_ptr<Run> weak = run;
    run->timer = m_clock.after(wait, [this, weak] {
        if (auto r = weak.lock(); r && r == m_run)
            tick(r);
    });
}

void SystemSpeechSynthesizer::onStreamEnded(const std::shared_ptr<Run>& run, Platform::AudioStreamState state)
{
    if (run->held) {
        dropPrepared();
        return;
    }
    // A paused run's stream was flushed: its end says nothing; a new stream plays on.
    if (run->paused)
        return;
    switch (state) {
    case Platform::AudioStreamState::Drained: {
        // All of it was heard: words the last look missed come now, then the end.
        while (run->nextWord < run->words.size()) {
            const SpokenWord word = run->words[run->nextWord++];
            if (m_delegate)
                m_delegate->willSpeakWord(run->utterance, word.offset);
            if (run != m_run)
                return;
        }
        takeRun();
        if (m_delegate)
            m_delegate->didFinish(run->utterance);
        return;
    }
    case Platform::AudioStreamState::Stopped:
        takeRun();
        if (m_delegate)
            m_delegate->didCancel(run->utterance);
        return;
    case Platform::AudioStreamState::Failed:
        fail(run,
             std::make_exception_ptr(
                 SystemVoiceError(SystemVoiceError::Kind::outputFailed, "the sound server dropped the speech")));
        return;
    }
}

void SystemSpeechSynthesizer::fail(const std::shared_ptr<Run>& run, std::exception_ptr error)
{
    // A prepared run that fails is not spoken; the speak that follows starts afresh.
    if (run == m_prepared) {
        dropPrepared();
        return;
    }
    if (run != m_run)
        return;
    takeRun();
    if (m_delegate)
        m_delegate->didFail(run->utterance, std::move(error));
}

void SystemSpeechSynthesizer::pause()
{
    if (!m_run || m_run->paused)
        return;
    Run& run = *m_run;
    run.paused = true;
    run.timer.cancel();
    if (!run.stream)
        return;
    const auto [heard, started] = heardSample(run);
    // The word being heard is spoken again from its start; it and those before it were heard.
    qint64 cut = run.streamStart;
    qsizetype heardWords = 0;
    while (started && heardWords < run.words.size() && run.words[heardWords].sample <= heard)
        cut = std::max(cut, run.words[heardWords++].sample);
    // Cork first: the sink stops taking from the stream, and the flush drops what it holds. The
    // silent stream is kept until playback goes on, in a stream of its own from `cut`.
    run.stream->setPaused(true);
    run.stream->flush();
    run.pauseAt = cut;
    const std::shared_ptr<Run> current = m_run;
    while (run.nextWord < heardWords) {
        const SpokenWord word = run.words[run.nextWord++];
        if (m_delegate)
            m_delegate->willSpeakWord(current->utterance, word.offset);
        if (current != m_run)
            return;
    }
}

void SystemSpeechSynthesizer::continueSpeaking()
{
    if (!m_run || !m_run->paused)
        return;
    auto run = m_run;
    run->paused = false;
    const std::optional<qint64> resumeAt = run->pauseAt;
    run->pauseAt.reset();
    if (resumeAt) {
        run->stream.reset();
        openStream(run, *resumeAt);
        if (run != m_run)
            return;
    }
    tick(run);
}

void SystemSpeechSynthesizer::stopImmediately()
{
    if (auto run = takeRun(); run && m_delegate)
        m_delegate->didCancel(run->utterance);
}

} // namespace vorela::speech
