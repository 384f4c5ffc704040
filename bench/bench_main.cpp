// Benchmark entry point: a Qt application object on the main thread, so the main executor
// and event loops work as in the program.
#include "bench_run.h"

#include "Foundation/heap.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // As the program's allocator is set.
    fdn::returnFreedHeapTopsEagerly();
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
