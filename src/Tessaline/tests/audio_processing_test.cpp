#include "Tessaline/audio_processing.h"
#include "Tessaline/benchmark_profiler.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tessaline;

TEST(AudioProcessingTest, ResampleDoublesByLinearInterpolation)
{
    struct Case
    {
        std::vector<float> in;
        qint64 rate;
        std::vector<float> out;
    };
    const std::vector<Case> cases{
        {{0.1f, 0.2f}, 22050, {0.1f, 0.2f}},
        {{0.1f, 0.2f}, 0, {0.1f, 0.2f}},
        {{0.1f, 0.2f}, -1, {0.1f, 0.2f}},
        {{}, 44100, {}},
        {{0.5f}, 44100, {0.5f, 0.5f}},
        {{0.2f, 0.4f}, 44100, {0.2f, 0.3f, 0.4f, 0.4f}},
        {{0.0f, 1.0f, 0.0f}, 44100, {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f}},
        {{0.0f, 1.0f}, 48000, {0.0f, 0.5f, 1.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        const auto out = AudioProcessing::resample(c.in, c.rate);
        ASSERT_EQ(out.size(), c.out.size()) << c.rate;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], c.out[i]) << c.rate << " at " << i;
    }
}

TEST(BenchmarkProfilerTest, TotalsAndAveragesOverFragments)
{
    using Fragment = BenchmarkProfiler::FragmentBenchmark;
    const std::vector<Fragment> fragments{Fragment(0, QStringLiteral("a"), 0.5, 0.5, 0, 0, 0),
                                          Fragment(1, QStringLiteral("b"), 0, 0, 2.0, 0, 0),
                                          Fragment(2, QStringLiteral("c"), 0, 0, 1.0, 1.5, 0.5)};
    const BenchmarkProfiler::SynthesisBenchmark benchmark(9.0, 5, fragments, 0.25, 0.5, 0.75, true);
    EXPECT_DOUBLE_EQ(benchmark.averageFragmentTime(), 2.0);
    EXPECT_EQ(benchmark.fragmentCount, 5);
    EXPECT_DOUBLE_EQ(benchmark.totalProcessingTime, 6.0 + 0.25 + 0.5 + 0.75);
    EXPECT_DOUBLE_EQ(benchmark.totalModelInferenceTime(), 3.0);
    EXPECT_DOUBLE_EQ(benchmark.totalVocodingTime(), 1.5);

    const BenchmarkProfiler::SynthesisBenchmark empty(1.0, 0, {}, 0.25, 0.5, 0.75, false);
    EXPECT_DOUBLE_EQ(empty.averageFragmentTime(), 0.0);
    EXPECT_DOUBLE_EQ(empty.totalProcessingTime, 1.5);
}

TEST(BenchmarkProfilerTest, RecordsAddUpAndStartProfilingClearsThem)
{
    BenchmarkProfiler profiler;
    profiler.startProfiling();
    auto fragment = profiler.createFragmentProfiler(0, QStringLiteral("Hello"));
    fragment.recordModelInferenceTime(0.25);
    fragment.recordModelInferenceTime(0.5);
    profiler.addFragment(fragment.build());
    profiler.recordWordMappingTime(0.25);
    profiler.recordWordMappingTime(0.5);
    profiler.recordAssemblyStart();
    const auto benchmark = profiler.finalizeBenchmark();
    EXPECT_DOUBLE_EQ(benchmark.wordMappingTime, 0.75);
    EXPECT_DOUBLE_EQ(benchmark.fragments.at(0).totalTime, 0.75);
    EXPECT_EQ(benchmark.fragmentCount, 1);
    EXPECT_GE(benchmark.assemblyTime, 0.0);

    profiler.startProfiling();
    const auto again = profiler.finalizeBenchmark();
    EXPECT_TRUE(again.fragments.empty());
    EXPECT_DOUBLE_EQ(again.wordMappingTime, 0.0);
}

TEST(BenchmarkProfilerTest, MeasurePassesErrorsOn)
{
    const auto [value, seconds] = BenchmarkProfiler::measure([] { return 42; });
    EXPECT_EQ(value, 42);
    EXPECT_GE(seconds, 0.0);
    EXPECT_THROW(BenchmarkProfiler::measure([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST(BenchmarkProfilerTest, MeasureAsyncTimesAnAwaitedOperation)
{
    auto work = []() -> QCoro::Task<QString> { co_return QStringLiteral("done"); };
    auto measured = BenchmarkProfiler::measureAsync(work);
    const auto [value, seconds] = QCoro::waitFor(measured);
    EXPECT_EQ(value, QStringLiteral("done"));
    EXPECT_GE(seconds, 0.0);

    auto failing = []() -> QCoro::Task<int> {
        throw std::runtime_error("boom");
        co_return 0;
    };
    // waitFor never returns for a task that throws, so the error is caught inside a coroutine.
    auto catching = [failing]() -> QCoro::Task<QString> {
        try {
            co_await BenchmarkProfiler::measureAsync(failing);
        } catch (const std::runtime_error& e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    auto caught = catching();
    EXPECT_EQ(QCoro::waitFor(caught), QStringLiteral("boom"));
}
