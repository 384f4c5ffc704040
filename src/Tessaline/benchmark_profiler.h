// Where the time of one synthesis request goes: per fragment phonemization, model loading,
// inference, vocoding and post-processing, then assembly, word mapping and effects.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <type_traits>
#include <utility>
#include <vector>

namespace Tessaline {

class BenchmarkProfiler
{
public:
    struct FragmentBenchmark
    {
        FragmentBenchmark(qint64 fragmentIndex, QString text, double phonemizationTime, double modelLoadingTime,
                          double modelInferenceTime, double vocodingTime, double postProcessingTime);
        qint64 fragmentIndex;
        QString text;
        double phonemizationTime;
        double modelLoadingTime;
        double modelInferenceTime;
        double vocodingTime;
        double postProcessingTime;
        double totalTime;
    };

    struct SynthesisBenchmark
    {
        SynthesisBenchmark(double totalInferenceTime, qint64 fragmentCount, std::vector<FragmentBenchmark> fragments,
                           double assemblyTime, double wordMappingTime, double audioEffectsTime,
                           bool usedSentenceSplitting);
        double totalInferenceTime;
        qint64 fragmentCount;
        std::vector<FragmentBenchmark> fragments;
        double assemblyTime;
        double wordMappingTime;
        double audioEffectsTime;
        bool usedSentenceSplitting;
        double totalProcessingTime;

        double averageFragmentTime() const;
        double totalPhonemizationTime() const;
        double totalModelLoadingTime() const;
        double totalModelInferenceTime() const;
        double totalVocodingTime() const;
        double totalPostProcessingTime() const;
    };

    class FragmentProfiler
    {
    public:
        FragmentProfiler(qint64 fragmentIndex, QString text) : m_fragmentIndex(fragmentIndex), m_text(std::move(text))
        {
        }
        void recordPhonemizationTime(double seconds) { m_phonemizationTime += seconds; }
        void recordModelLoadingTime(double seconds) { m_modelLoadingTime += seconds; }
        void recordModelInferenceTime(double seconds) { m_modelInferenceTime += seconds; }
        void recordVocodingTime(double seconds) { m_vocodingTime += seconds; }
        void recordPostProcessingTime(double seconds) { m_postProcessingTime += seconds; }
        FragmentBenchmark build() const;

    private:
        qint64 m_fragmentIndex;
        QString m_text;
        double m_phonemizationTime = 0;
        double m_modelLoadingTime = 0;
        double m_modelInferenceTime = 0;
        double m_vocodingTime = 0;
        double m_postProcessingTime = 0;
    };

    void startProfiling();
    void setSentenceSplittingMode(bool used) { m_usedSentenceSplitting = used; }
    FragmentProfiler createFragmentProfiler(qint64 fragmentIndex, const QString& text) const
    {
        return FragmentProfiler(fragmentIndex, text);
    }
    void addFragment(FragmentBenchmark fragment) { m_fragments.push_back(std::move(fragment)); }
    void recordAssemblyStart();
    void recordWordMappingTime(double seconds) { m_wordMappingTime += seconds; }
    void recordAudioEffectsTime(double seconds) { m_audioEffectsTime += seconds; }
    SynthesisBenchmark finalizeBenchmark() const;

    // Wall-clock seconds; only differences of two readings mean anything.
    static double now();

    // The operation's result and its wall time in seconds; an exception passes through.
    template<typename F>
    static auto measure(F&& operation)
    {
        const double start = now();
        auto result = std::forward<F>(operation)();
        return std::pair{std::move(result), now() - start};
    }

    // The same around an awaited operation (a callable returning a QCoro::Task).
    template<typename F>
    static auto measureAsync(F operation)
        -> QCoro::Task<std::pair<typename std::invoke_result_t<F&>::value_type, double>>
    {
        const double start = now();
        auto result = co_await operation();
        const double seconds = now() - start;
        co_return measured(std::move(result), seconds);
    }

private:
    template<typename T>
    static std::pair<T, double> measured(T result, double seconds)
    {
        return std::pair<T, double>(std::move(result), seconds);
    }

    std::vector<FragmentBenchmark> m_fragments;
    double m_startTime = 0;
    double m_assemblyStartTime = 0;
    double m_wordMappingTime = 0;
    double m_audioEffectsTime = 0;
    bool m_usedSentenceSplitting = false;
};

} // namespace Tessaline
