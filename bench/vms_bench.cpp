// The voice catalogue store's start-up from its cache files (500 + 50 voices) until its local
// lists are published.
#include "Foundation/json.h"
#include "Foundation/paths.h"
#include "VMS/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void writeCache(const QString& root, const QString& component, int count)
{
    QList<vms::VMSVoice> voices;
    for (int i = 0; i < count; ++i) {
        vms::VMSVoice voice = vms::VMSVoice::sample();
        voice.id = component + QString::number(i);
        voices.append(voice);
    }
    const QString folder = root + QStringLiteral("/data/Vorela/VMSStore");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/voices--") + component);
    if (file.open(QIODevice::WriteOnly))
        file.write(fdn::JsonEncoder().encode(voices));
}

template<typename Done>
void pumpUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_StoreStartupFromCache(benchmark::State& state)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    writeCache(root.path(), QStringLiteral("reader-app"), 500);
    writeCache(root.path(), QStringLiteral("reader-app-recommended"), 50);
    fdn::HttpClient client;
    for (auto _ : state) {
        vms::VMSStore::Setup setup;
        // Nothing listens there: the start-up sync fails after the local lists are in place.
        setup.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
        setup.session = &client;
        setup.scopes = {vms::VMSScope::recommended()};
        setup.bundleFolder = root.path();
        const auto store = vms::VMSStore::create(std::move(setup));
        pumpUntil([&] { return store->isInitialized(); });
        benchmark::DoNotOptimize(store->voices().size());
        state.PauseTiming();
        pumpUntil([&] { return store->isInSyncWithRemote(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreStartupFromCache)->Unit(benchmark::kMillisecond);

} // namespace
