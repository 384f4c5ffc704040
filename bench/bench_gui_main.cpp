// Entry point of the benchmarks that draw text into pictures: a Qt GUI application object
// (offscreen unless told otherwise), for the font database.
#include "bench_run.h"

#include "Foundation/heap.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    // As the program's allocator is set.
    fdn::returnFreedHeapTopsEagerly();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
