// The listening page's settings service: binding the page's state over a 300-voice catalogue,
// clearing 10,000 listening sessions with their statistics (the texts' pre-read included), and
// counting the history, on a per-user SQLite file in WAL mode.
#include "Database/database_accessor.h"
#include "Database/statistics_records.h"
#include "Database/tts_session.h"
#include "Playback/testing/stub_audio_service.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "ReadAloudAdapters/text_to_speech_settings_service_adapter.h"
#include "VoiceStore/tests/test_catalogue.h"
#include "VoiceStore/universal_voice_store.h"

#include "AppUI/voice_avatar_cache.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "Foundation/paths.h"
#include "bench_support.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace vorela;

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Services
{
    Services()
    {
        QList<vms::VMSVoice> all;
        QList<vms::VMSVoice> featured;
        const QStringList locales{"en_US", "en_GB", "fr_FR", "de_DE", "es_ES", "it_IT"};
        for (int i = 0; i < 300; ++i) {
            vms::VMSVoice voice = voices::testing::catalogueVoice(QStringLiteral("voice-%1").arg(i),
                                                                  locales[i % locales.size()]);
            all.append(voice);
            if (i % 10 == 0)
                featured.append(voice);
        }
        store = voices::testing::makeTestStore(catalogue, all, featured);
        bench::runSync(store->onceAllDomainsRead());
    }

    std::shared_ptr<TextToSpeechSettingsServiceAdapter> adapter()
    {
        TextToSpeechSettingsServiceAdapter::Dependencies d;
        d.currentUserObserver = observer;
        d.databaseAccessor = accessor;
        d.audioService = audio;
        d.voiceStore = store;
        d.avatarCache = &avatars;
        d.onDeviceCatalog = &onDevice;
        d.displayLocale = QStringLiteral("en_US");
        d.center = std::make_shared<fdn::NotificationCenter>();
        return std::make_shared<TextToSpeechSettingsServiceAdapter>(std::move(d));
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::shared_ptr<voices::testing::FakeCatalogueStore> catalogue =
        std::make_shared<voices::testing::FakeCatalogueStore>();
    std::shared_ptr<voices::UniversalVoiceStore> store;
    std::shared_ptr<playback::testing::StubAudioService> audio =
        std::make_shared<playback::testing::StubAudioService>();
    std::shared_ptr<DatabaseAccessor> accessor = std::make_shared<DatabaseAccessor>(
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(std::make_shared<AuthenticationModule::User>(
            QStringLiteral("bench-user"), std::nullopt, std::nullopt, std::nullopt, false, false, nullptr)));
    AppUI::VoiceAvatarCache avatars{[](QUrl) -> QCoro::Task<std::optional<QIcon>> { co_return std::nullopt; }};
    speech::MLVoiceCatalogMap onDevice;
};

// From the call to every field of the state set: the stored settings, 22 observations, the
// three voice lists mapped with their locale names and the avatar closures.
void BM_BindWith300VoiceCatalogue(benchmark::State& state)
{
    Services services;
    for (auto _ : state) {
        auto adapter = services.adapter();
        auto settingsState = std::make_shared<TextToSpeechFlow::TextToSpeechSettingsState>();
        const auto start = std::chrono::steady_clock::now();
        bench::runSync(adapter->bind(settingsState));
        state.SetIterationTime(millisecondsSince(start) / 1000.0);
        if (settingsState->defaultVoices().size() + settingsState->featuredVoices().size() != 300)
            state.SkipWithError("the voice lists are incomplete");
    }
}
BENCHMARK(BM_BindWith300VoiceCatalogue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void fillHistory(DatabaseKit::SQLiteDatabaseManager& database, int sessions)
{
    QList<TTSSession> rows;
    QList<TTSStatsRecord> stats;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < sessions; ++i) {
        TTSSession session{QUuid::createUuid(), now.addSecs(-i),
                           QStringLiteral("A paragraph of a long article read aloud, number %1.").arg(i % 2000),
                           QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox")};
        stats.append({QUuid::createUuid(), session.id, 120, 45.0, 1.2, now});
        rows.append(std::move(session));
    }
    bench::runSync(bench::runSync(database.store<TTSSession>())->bulkInsert(std::move(rows)));
    bench::runSync(bench::runSync(database.store<TTSStatsRecord>())->bulkInsert(std::move(stats)));
}

// Nothing in playback: the pre-read of the texts, both deletes in one transaction, the notices.
void BM_ClearTenThousandSessionsWithStats(benchmark::State& state)
{
    Services services;
    auto adapter = services.adapter();
    auto database = bench::runSync(services.accessor->currentUserDatabase());
    for (auto _ : state) {
        fillHistory(*database, 10000);
        const auto start = std::chrono::steady_clock::now();
        bench::runSync(adapter->clearAllHistory());
        state.SetIterationTime(millisecondsSince(start) / 1000.0);
        if (bench::runSync(adapter->historyCount()) != 0)
            state.SkipWithError("the history was not cleared");
    }
}
BENCHMARK(BM_ClearTenThousandSessionsWithStats)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HistoryCountOfTenThousand(benchmark::State& state)
{
    Services services;
    auto adapter = services.adapter();
    fillHistory(*bench::runSync(services.accessor->currentUserDatabase()), 10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::runSync(adapter->historyCount()));
}
BENCHMARK(BM_HistoryCountOfTenThousand)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
