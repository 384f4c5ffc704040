// The dictation session logger: the cost of one `log` on the caller's thread, and four threads
// logging at 2,500 entries a second each for ten seconds into a log file on tmpfs, none lost.
#include "bench_support.h"
#include "latencies.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "DictationSession/dictation_session_logger.h"
#include "Foundation/executor.h"

#include <QFile>
#include <QTemporaryDir>

#include <thread>
#include <vector>

namespace vorela {
namespace {

// A folder on tmpfs, so the figures are the logger's and not the disk's.
QString tmpfsFolder()
{
    static QTemporaryDir* const dir = new QTemporaryDir(QStringLiteral("/dev/shm/vorela-session-log-bench-XXXXXX"));
    return dir->path();
}

std::unique_ptr<DictationSessionLogger> standardLogger(const QUuid& sessionId)
{
    return std::make_unique<DictationSessionLogger>(
        sessionId, std::make_shared<DictationSessionLogStorage>(tmpfsFolder()),
        DictationSessionLogger::standardFlushThreshold, DictationSessionLogger::standardFlushInterval,
        DictationSessionLogger::standardBufferLimit);
}

void finalizeOn(fdn::EventLoopThread& thread, DictationSessionLogger& logger)
{
    bench::runOn(thread, [&logger] { return logger.finalize(); });
}

qsizetype linesIn(const QUuid& sessionId)
{
    QFile file(tmpfsFolder() + QLatin1Char('/') + DictationSessionLogStorage::logFileName(sessionId));
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

// A typical chunk entry: a message and three items.
void BM_SessionLoggerLogOnCallerThread(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    static fdn::EventLoopThread* const finisher = new fdn::EventLoopThread(QStringLiteral("bench.finalize"));
    const QUuid sessionId = QUuid::createUuid();
    auto logger = standardLogger(sessionId);
    const SessionLogMetadata metadata{{QStringLiteral("index"), QStringLiteral("12")},
                                      {QStringLiteral("bytes"), QStringLiteral("3200")},
                                      {QStringLiteral("rms"), QStringLiteral("0.031")}};
    const QString message = QStringLiteral("Chunk processed");
    for (auto _ : state)
        logger->log(SessionLogCategory::chunk, message, metadata);
    state.SetItemsProcessed(state.iterations());
    finalizeOn(*finisher, *logger);
}
BENCHMARK(BM_SessionLoggerLogOnCallerThread)->Repetitions(10)->ReportAggregatesOnly(true);

// One iteration is the whole ten seconds; "lost" must be 0. Each paced call is timed too:
// "log_p50_us", "log_p95_us", "log_p99_us".
void BM_SessionLoggerFourThreadsSustained(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    static fdn::EventLoopThread* const finisher = new fdn::EventLoopThread(QStringLiteral("bench.finalize"));
    constexpr int threads = 4;
    constexpr int perSecond = 2500;
    const int seconds = static_cast<int>(state.range(0));
    const int perThread = perSecond * seconds;
    qsizetype lost = 0;
    bench::Latencies latencies;
    for (auto _ : state) {
        std::vector<std::vector<double>> timings(threads);
        const QUuid sessionId = QUuid::createUuid();
        auto logger = standardLogger(sessionId);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&logger, &timings, perThread, start, t] {
                const QString thread = QString::number(t);
                timings[t].reserve(static_cast<std::size_t>(perThread));
                for (int i = 0; i < perThread; ++i) {
                    std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 / perSecond) * i);
                    const SessionLogMetadata metadata{{QStringLiteral("index"), QString::number(i)},
                                                      {QStringLiteral("thread"), thread}};
                    const std::int64_t before = bench::steadyNowNs();
                    logger->log(SessionLogCategory::chunk, QStringLiteral("Chunk processed"), metadata);
                    timings[t].push_back(double(bench::steadyNowNs() - before) / 1000.0);
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        finalizeOn(*finisher, *logger);
        lost += qsizetype(threads) * perThread - linesIn(sessionId);
        for (const std::vector<double>& own : timings) {
            for (double us : own)
                latencies.add(us);
        }
    }
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["log_p50_us"] = latencies.percentile(0.50);
    state.counters["log_p95_us"] = latencies.percentile(0.95);
    state.counters["log_p99_us"] = latencies.percentile(0.99);
    state.SetItemsProcessed(state.iterations() * threads * perThread);
}
BENCHMARK(BM_SessionLoggerFourThreadsSustained)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace vorela
