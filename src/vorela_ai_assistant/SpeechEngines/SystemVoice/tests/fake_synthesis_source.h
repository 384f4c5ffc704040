// A synthesis source the test drives: it keeps each request and hands out pieces, the end or a
// failure when told to, unless the job was cancelled.
#pragma once

#include "SpeechEngines/SystemVoice/speech_synthesis_source.h"

#include <memory>
#include <vector>

namespace vorela::speech::testing {

class FakeSynthesisSource final : public SpeechSynthesisSource
{
public:
    struct Job final : SynthesisJob
    {
        SynthesisRequest request;
        SynthesisCallbacks callbacks;
        bool cancelled = false;
        qint64 produced = 0;

        void cancel() override { cancelled = true; }

        // `count` samples of the value `level`, with words at (sample, offset).
        void piece(qsizetype count, QList<SpokenWord> words = {}, float level = 0.25f)
        {
            if (cancelled)
                return;
            SynthesisPiece out;
            out.samples = QVector<float>(count, level);
            out.words = std::move(words);
            produced += count;
            callbacks.onPiece(std::move(out));
        }
        void finish()
        {
            if (!cancelled)
                callbacks.onFinished();
        }
        void fail()
        {
            if (!cancelled)
                callbacks.onFailed(std::make_exception_ptr(
                    SystemVoiceError(SystemVoiceError::Kind::synthesisFailed, "synthesis failed")));
        }
    };

    int sampleRate() const override { return 22050; }
    QList<SystemVoiceInfo> voices() override { return installed; }
    std::shared_ptr<SynthesisJob> synthesize(const SynthesisRequest& request, SynthesisCallbacks callbacks) override
    {
        auto job = std::make_shared<Job>();
        job->request = request;
        job->callbacks = std::move(callbacks);
        jobs.push_back(job);
        return job;
    }

    Job& last() { return *jobs.back(); }

    QList<SystemVoiceInfo> installed;
    std::vector<std::shared_ptr<Job>> jobs;
};

inline SystemVoiceInfo systemVoice(const QString& identifier, QStringList languages, QList<int> priorities)
{
    SystemVoiceInfo voice;
    voice.identifier = systemVoicePrefix() + identifier;
    voice.name = identifier;
    voice.languages = std::move(languages);
    voice.languagePriorities = std::move(priorities);
    return voice;
}

} // namespace vorela::speech::testing
