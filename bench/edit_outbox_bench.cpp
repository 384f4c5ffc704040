// Edit-analysis outbox: 500 queued edit jobs drained from the first drain after the analysis
// service is back, over the real per-account SQLite database. Every job must reach the service
// exactly once and leave the database.
#include "Dictation/Learning/EditOutbox/durable_edit_analysis_outbox.h"
#include "Dictation/Learning/EditOutbox/edit_analysis_store.h"
#include "bench_support.h"

#include <QAbstractEventDispatcher>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <set>

namespace {

using namespace vorela;

// The service, back up: accepts every job at once.
class AcceptingService final : public EditAnalysisPosting
{
public:
    QCoro::Task<EditAnalysisPostResult> post(EditAnalysisJob job, std::optional<QString>) override
    {
        received.push_back(job.captureId);
        co_return EditAnalysisPostResult{EditAnalysisPostResult::Kind::accepted, {}, {}};
    }
    std::vector<QString> received;
};

class QuietObservability final : public EditAnalysisOutboxObservability
{
public:
    void recordQueued(std::optional<QString>) override {}
    void recordDelivered(std::optional<QString>) override {}
    void recordRetryScheduled(std::optional<QString>) override {}
    void recordTerminalFailure(std::optional<QString>) override {}
    void recordPersistenceFailed(std::optional<QString>) override {}
    void recordDiscardedOwnerMismatch(std::optional<QString>) override {}
};

void BM_EditOutboxDrain500(benchmark::State& state)
{
    const QString owner = QStringLiteral("bench-user");
    std::size_t lost = 0;
    std::size_t twice = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        DurableEditAnalysisOutbox::Options options;
        options.rootFolder = dir.path() + QStringLiteral("/accounts");
        options.legacyFile = dir.path() + QStringLiteral("/edit-analysis-outbox.jsonl");
        const QString file = options.rootFolder + QLatin1Char('/') + *sha256HexDigest(owner)
            + QStringLiteral("/edit-analysis-outbox.sqlite");
        std::vector<EditAnalysisOutboxEntry> queued;
        const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(-60);
        for (int i = 0; i < 500; ++i) {
            EditAnalysisOutboxEntry entry;
            entry.job = {QStringLiteral("capture-%1").arg(i),  QStringLiteral("session-%1").arg(i),   {},
                         QStringLiteral("teh quick brwn fox"), QStringLiteral("the quick brown fox"), now};
            entry.ownerUserHash = sha256HexDigest(owner);
            entry.nextAttemptAt = now;
            queued.push_back(std::move(entry));
        }
        EditAnalysisStore(file).replace(queued);
        auto service = std::make_shared<AcceptingService>();
        auto outbox = DurableEditAnalysisOutbox::create(
            options, [owner]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(owner); },
            service, std::make_shared<QuietObservability>());
        state.ResumeTiming();

        bench::runSync(outbox->drain());

        state.PauseTiming();
        std::set<QString> unique(service->received.begin(), service->received.end());
        lost += 500 - unique.size() + EditAnalysisStore(file).load().size();
        twice += service->received.size() - unique.size();
        outbox.reset();
        state.ResumeTiming();
    }
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["twice"] = static_cast<double>(twice);
}
BENCHMARK(BM_EditOutboxDrain500)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->UseRealTime();

} // namespace
