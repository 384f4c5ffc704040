#pragma once
// The benchmark library's run, after main() has made its application object.
#include <benchmark/benchmark.h>

namespace bench {

inline int runBenchmarks(int argc, char** argv)
{
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

} // namespace bench
