// Scrubbed JSON-lines logging: the throughput of the whole path from a logger call to bytes in
// the log file, and of the scrubber alone.
#include "LoggingSupport/json_log_record.h"
#include "LoggingSupport/log_message_scrubber.h"
#include "LoggingSupport/logging_bootstrap.h"
#include "LoggingSupport/logging_configuration.h"
#include "Platform/SystemLog/system_log.h"

#include "Foundation/log.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace {

// Keeps the benchmark out of the real journal.
class NullSystemLog : public SystemLog::SystemLogSink
{
public:
    bool isEnabled(SystemLog::LogType) const override { return false; }
    void write(const SystemLog::Entry&) override {}
};

void bootstrapOnce()
{
    static QTemporaryDir dir;
    static const bool done = [] {
        LoggingSupport::LoggingBootstrap::bootstrap(dir.path(), fdn::LogLevel::info, fdn::LogLevel::debug,
                                                    QStringLiteral("com.vorela.ai-assistant"), {},
                                                    std::make_shared<NullSystemLog>());
        return true;
    }();
    (void)done;
}

void BM_ScrubbedJsonLinesFourThreads(benchmark::State& state)
{
    bootstrapOnce();
    LoggingSupport::LoggingConfiguration::setScrubbingEnabled(state.range(1) != 0);
    const fdn::Logger logger(LoggingSupport::LogLabel::qualified(QStringLiteral("Bench")));
    const int perThread = static_cast<int>(state.range(0));
    constexpr int threads = 4;
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&logger, perThread, t] {
                const QString thread = QString::number(t);
                for (int i = 0; i < perThread; ++i) {
                    if (i % 10 == 0) {
                        logger.debug(
                            QStringLiteral("Upload to https://api.example.com/v1/reports failed for alice@example.org"),
                            {{QStringLiteral("attempt"), QString::number(i)},
                             {QStringLiteral("path"), QStringLiteral("/home/alice/.cache/report.zip")}});
                    } else {
                        logger.debug(
                            QStringLiteral("Chunk synthesised in 12 ms"),
                            {{QStringLiteral("chunk"), QString::number(i)}, {QStringLiteral("thread"), thread}});
                    }
                }
            });
        }
        for (auto& worker : workers)
            worker.join();
        LoggingSupport::LoggingBootstrap::flush();
    }
    state.SetItemsProcessed(state.iterations() * threads * perThread);
    LoggingSupport::LoggingConfiguration::setScrubbingEnabled(true);
}
// Second argument: scrubbing on (1) or off (0, for comparison only).
BENCHMARK(BM_ScrubbedJsonLinesFourThreads)
    ->Args({25000, 1})
    ->Args({25000, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The writer queue's share of one typical line, on one thread with warm caches: scrubbing the
// message and metadata in place and encoding the record into the pending buffer. The copy of the
// metadata stands in for the record a logging thread hands over.
void BM_ScrubAndEncodeOneLine(benchmark::State& state)
{
    const LoggingSupport::JSONLogRecord::Metadata metadata{
        {QStringLiteral("chunk"), QStringLiteral("4711")},
        {QStringLiteral("source.file"), QStringLiteral("/work/main/src/Speech/synthesis_queue.cpp")},
        {QStringLiteral("source.function"),
         QStringLiteral("QCoro::Task<void> Speech::SynthesisQueue::synthesise(const Speech::Chunk &)")},
        {QStringLiteral("source.line"), QStringLiteral("218")},
        {QStringLiteral("thread"), QStringLiteral("2")}};
    const QString message = QStringLiteral("Chunk synthesised in 12 ms");
    const QString label = LoggingSupport::LogLabel::qualified(QStringLiteral("Bench"));
    QByteArray buffer;
    for (auto _ : state) {
        QString text = message;
        LoggingSupport::JSONLogRecord::Metadata md = metadata;
        LoggingSupport::LogMessageScrubber::scrubInPlace(text);
        LoggingSupport::LogMessageScrubber::scrubMetadataInPlace(md);
        const LoggingSupport::JSONLogRecord record(1718000000.123456, fdn::LogLevel::debug, label, std::move(text),
                                                   std::move(md), 4242, 31337, 1);
        record.appendJsonLine(buffer);
        if (buffer.size() > 64 * 1024)
            buffer.resize(0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrubAndEncodeOneLine);

void BM_ScrubPlainMessage(benchmark::State& state)
{
    const QString message = QStringLiteral("Chunk synthesised in 12 ms for voice en-US-1");
    for (auto _ : state)
        benchmark::DoNotOptimize(LoggingSupport::LogMessageScrubber::scrub(message));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrubPlainMessage);

void BM_ScrubMessageWithSecrets(benchmark::State& state)
{
    const QString message = QStringLiteral(
        "POST https://api.example.com/v1/reports Authorization: Bearer eyJa.eyJb.c for alice@example.org "
        "from /home/alice/.cache/x, session 123e4567-e89b-12d3-a456-426614174000");
    for (auto _ : state)
        benchmark::DoNotOptimize(LoggingSupport::LogMessageScrubber::scrub(message));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrubMessageWithSecrets);

} // namespace
