#include "Tessaline/benchmark_profiler.h"

#include <QDateTime>

namespace Tessaline {

namespace {

template<typename Field>
double sum(const std::vector<BenchmarkProfiler::FragmentBenchmark>& fragments, Field field)
{
    double total = 0;
    for (const auto& fragment : fragments)
        total += fragment.*field;
    return total;
}

} // namespace

BenchmarkProfiler::FragmentBenchmark::FragmentBenchmark(qint64 index, QString fragmentText, double phonemization,
                                                        double modelLoading, double modelInference, double vocoding,
                                                        double postProcessing)
    : fragmentIndex(index)
    , text(std::move(fragmentText))
    , phonemizationTime(phonemization)
    , modelLoadingTime(modelLoading)
    , modelInferenceTime(modelInference)
    , vocodingTime(vocoding)
    , postProcessingTime(postProcessing)
    , totalTime(phonemization + modelLoading + modelInference + vocoding + postProcessing)
{
}

BenchmarkProfiler::SynthesisBenchmark::SynthesisBenchmark(double totalInference, qint64 count,
                                                          std::vector<FragmentBenchmark> list, double assembly,
                                                          double wordMapping, double audioEffects, bool splitting)
    : totalInferenceTime(totalInference)
    , fragmentCount(count)
    , fragments(std::move(list))
    , assemblyTime(assembly)
    , wordMappingTime(wordMapping)
    , audioEffectsTime(audioEffects)
    , usedSentenceSplitting(splitting)
    , totalProcessingTime(sum(fragments, &FragmentBenchmark::totalTime) + assembly + wordMapping + audioEffects)
{
}

double BenchmarkProfiler::SynthesisBenchmark::averageFragmentTime() const
{
    if (fragments.empty())
        return 0;
    return sum(fragments, &FragmentBenchmark::totalTime) / static_cast<double>(fragments.size());
}
double BenchmarkProfiler::SynthesisBenchmark::totalPhonemizationTime() const
{
    return sum(fragments, &FragmentBenchmark::phonemizationTime);
}
double BenchmarkProfiler::SynthesisBenchmark::totalModelLoadingTime() const
{
    return sum(fragments, &FragmentBenchmark::modelLoadingTime);
}
double BenchmarkProfiler::SynthesisBenchmark::totalModelInferenceTime() const
{
    return sum(fragments, &FragmentBenchmark::modelInferenceTime);
}
double BenchmarkProfiler::SynthesisBenchmark::totalVocodingTime() const
{
    return sum(fragments, &FragmentBenchmark::vocodingTime);
}
double BenchmarkProfiler::SynthesisBenchmark::totalPostProcessingTime() const
{
    return sum(fragments, &FragmentBenchmark::postProcessingTime);
}

BenchmarkProfiler::FragmentBenchmark BenchmarkProfiler::FragmentProfiler::build() const
{
    return FragmentBenchmark(m_fragmentIndex, m_text, m_phonemizationTime, m_modelLoadingTime, m_modelInferenceTime,
                             m_vocodingTime, m_postProcessingTime);
}

double BenchmarkProfiler::now()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void BenchmarkProfiler::startProfiling()
{
    m_startTime = now();
    m_fragments.clear();
    m_wordMappingTime = 0;
    m_audioEffectsTime = 0;
}

void BenchmarkProfiler::recordAssemblyStart()
{
    m_assemblyStartTime = now();
}

BenchmarkProfiler::SynthesisBenchmark BenchmarkProfiler::finalizeBenchmark() const
{
    const double totalInference = now() - m_startTime;
    const double assembly = now() - m_assemblyStartTime;
    return SynthesisBenchmark(totalInference, static_cast<qint64>(m_fragments.size()), m_fragments, assembly,
                              m_wordMappingTime, m_audioEffectsTime, m_usedSentenceSplitting);
}

} // namespace Tessaline
