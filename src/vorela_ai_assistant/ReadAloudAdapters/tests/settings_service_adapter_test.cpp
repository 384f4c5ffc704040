// The listening settings service over the user's real settings, a real voice store with a
// catalogue double, a scripted playback service and a real per-user SQLite database.
#include "ReadAloudAdapters/listening_stats_and_analytics.h"
#include "ReadAloudAdapters/text_to_speech_settings_service_adapter.h"

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Database/database_accessor.h"
#include "Database/statistics_records.h"
#include "Database/stored_session_stats.h"
#include "Database/tts_session.h"
#include "Playback/testing/stub_audio_service.h"
#include "ReadAloud/headless_interactor.h"
#include "Settings/playback_user_settings.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "VoiceStore/tests/test_catalogue.h"
#include "VoiceStore/universal_voice_store.h"

#include "AppUI/service_contracts.h"
#include "AppUI/voice_avatar_cache.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "Foundation/paths.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"
#include "Foundation/user_defaults.h"
#include "VoiceKit/testing/test_voices.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using TextToSpeechFlow::ScreenshotMethod;
using TextToSpeechFlow::TextToSpeechSettingsState;
using TextToSpeechFlow::TTSEngine;
using TextToSpeechFlow::VoiceOption;
using namespace std::chrono_literals;
using namespace DatabaseKit::literals;

class ScriptedAudio final : public playback::testing::StubAudioService
{
public:
    playback::AudioState state() const override { return playbackState; }
    playback::VoiceRef currentVoice() const override { return current; }
    std::optional<QString> currentFullText() const override { return fullText; }
    std::optional<QUuid> currentTextPlaybackSessionId() const override { return sessionId; }
    using StubAudioService::setVoice;
    void pause() override { ++pauses; }
    void setVoice(playback::VoiceRef voice) override
    {
        applied.append(voice->id() + u'/' + voice->provider());
        current = voice;
    }

    playback::AudioState playbackState = playback::AudioState::idle;
    playback::VoiceRef current;
    std::optional<QString> fullText;
    std::optional<QUuid> sessionId;
    int pauses = 0;
    QStringList applied;
};

// Records when it ran and what the engine setting held then.
class RecordingReconciler final : public readaloud::TTSVoiceIntentReconciling
{
public:
    QCoro::Task<void> reconcile(speech::TTSEngine engine, bool verify) override
    {
        co_await fdn::sleep(10ms);
        runs.push_back({engine, verify, settings->ttsEngineRaw->value()});
    }
    struct Run
    {
        speech::TTSEngine engine;
        bool verify;
        qint64 storedEngineThen;
    };
    std::shared_ptr<PlaybackUserSettings> settings;
    std::vector<Run> runs;
};

class SettingsServiceAdapterTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override { reconciler->settings = playback(); }
    void TearDown() override
    {
        clock.advance(30s);
        runUntilIdle();
    }

    std::shared_ptr<PlaybackUserSettings> playback() const { return observer->interactor->playback(); }
    template<typename T>
    void store(const SettingPtr<T>& setting, T value)
    {
        runTask(setting->set(std::move(value)));
        runUntilIdle();
    }
    std::shared_ptr<TextToSpeechSettingsServiceAdapter> makeAdapter()
    {
        TextToSpeechSettingsServiceAdapter::Dependencies d;
        d.currentUserObserver = observer;
        d.databaseAccessor = accessor;
        d.audioService = audio;
        d.voiceStore = voiceStore;
        d.voiceIntentReconciler = reconciler;
        d.changeSpeed = [this](float speed) { speedsAsked.push_back(speed); };
        d.minimalVoice = [](const QString& id) {
            return std::make_shared<voicekit::testing::TestVoice>(
                voicekit::testing::TestVoiceValues{.id = id, .provider = QStringLiteral("minimal")});
        };
        d.defaults = defaults.get();
        d.clock = &clock;
        d.avatarCache = &avatars;
        d.onDeviceCatalog = &onDevice;
        d.displayLocale = QStringLiteral("de_DE");
        d.center = center;
        d.logger = fdn::Logger(QStringLiteral("TextToSpeechFlowIntegration.TextToSpeechSettingsServiceAdapter"),
                               std::make_shared<fdn::testing::CapturingLogHandler>(logs));
        return std::make_shared<TextToSpeechSettingsServiceAdapter>(std::move(d));
    }
    void bind()
    {
        fdn::spawn([a = adapter, s = state]() -> QCoro::Task<void> { co_await a->bind(s); });
        clock.advance(1s);
        runUntilIdle();
    }
    void makeVoiceStore(const QList<vms::VMSVoice>& main, const QList<vms::VMSVoice>& featured)
    {
        voiceStore = voices::testing::makeTestStore(catalogue, main, featured, &clock);
        runUntilIdle();
        adapter = makeAdapter();
    }

    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::shared_ptr<voices::testing::FakeCatalogueStore> catalogue =
        std::make_shared<voices::testing::FakeCatalogueStore>();
    std::shared_ptr<voices::UniversalVoiceStore> voiceStore;
    std::shared_ptr<ScriptedAudio> audio = std::make_shared<ScriptedAudio>();
    std::shared_ptr<RecordingReconciler> reconciler = std::make_shared<RecordingReconciler>();
    std::shared_ptr<fdn::NotificationCenter> center = std::make_shared<fdn::NotificationCenter>();
    std::shared_ptr<fdn::UserDefaults> defaults = std::make_shared<fdn::UserDefaults>(
        QStringLiteral("com.vorela.test.listening"), center);
    std::shared_ptr<DatabaseAccessor> accessor;
    std::vector<float> speedsAsked;
    QList<QUrl> avatarRequests;
    AppUI::VoiceAvatarCache avatars{[this](QUrl url) -> QCoro::Task<std::optional<QIcon>> {
        avatarRequests.append(url);
        co_return std::nullopt;
    }};
    speech::MLVoiceCatalogMap onDevice;
    std::shared_ptr<fdn::testing::CapturedLogLines> logs = std::make_shared<fdn::testing::CapturedLogLines>();
    std::shared_ptr<TextToSpeechSettingsServiceAdapter> adapter = makeAdapter();
    std::shared_ptr<TextToSpeechSettingsState> state = std::make_shared<TextToSpeechSettingsState>();
};

TEST_F(SettingsServiceAdapterTest, ANewUserSeesTheStoredDefaultsWhateverTheStateHeld)
{
    bind();
    EXPECT_TRUE(state->showMiniPlayer());
    EXPECT_FALSE(state->showSpeedAsWPM());
    EXPECT_FALSE(state->showPlayPauseInMenuBar());
    EXPECT_FALSE(state->showLatencyTooltip());
    EXPECT_EQ(state->autoHideDelay(), 5);
    EXPECT_EQ(state->ttsEngine(), TTSEngine::vorelaCloud);
    EXPECT_EQ(state->selectedVoiceId(), playback()->voiceId->defaultValue());
    EXPECT_FALSE(state->selectedVoiceId().isEmpty());
    EXPECT_EQ(state->screenshotMethod(), ScreenshotMethod::systemShortcut);
    EXPECT_EQ(state->shortcut(TextToSpeechFlow::TextToSpeechField::play), PlaybackUserSettings::defaultPlayShortcut());
}

TEST_F(SettingsServiceAdapterTest, StoredValuesAreConvertedAndFollowedWithoutCallsToTheAdapter)
{
    bind();
    struct Case
    {
        double stored;
        int shown;
    };
    const std::vector<Case> delays{{0, 5},    {-3, 5},  {std::nan(""), 5},
                                   {7.9, 7},  {60, 60}, {std::numeric_limits<double>::infinity(), 60},
                                   {1e12, 60}};
    for (const Case& c : delays) {
        store(playback()->autoHideMiniPlayerDelay, c.stored);
        EXPECT_EQ(state->autoHideDelay(), c.shown) << c.stored;
    }
    store(playback()->ttsEngineRaw, qint64(1));
    EXPECT_EQ(state->ttsEngine(), TTSEngine::localML);
    store(playback()->ttsEngineRaw, qint64(2));
    EXPECT_EQ(state->ttsEngine(), TTSEngine::vorelaCloud);
    store(playback()->showSubtitles, false);
    EXPECT_FALSE(state->showSubtitles());
    store(playback()->speedRate, 1.5f);
    EXPECT_FLOAT_EQ(state->currentSpeed(), 1.5f);
    store(playback()->voiceId, QStringLiteral("ava"));
    EXPECT_EQ(state->selectedVoiceId(), "ava");
    store(playback()->voiceId, QString());
    EXPECT_EQ(state->selectedVoiceId(), "ava") << "an empty stored id changes nothing";
}

TEST_F(SettingsServiceAdapterTest, AnEmptyStoredVoiceShowsThePlayingVoiceOrKeepsTheState)
{
    store(playback()->voiceId, QString());
    state->setSelectedVoiceId(QStringLiteral("earlier"));
    bind();
    EXPECT_EQ(state->selectedVoiceId(), "earlier");

    audio->current = std::make_shared<voicekit::testing::TestVoice>(voicekit::testing::TestVoiceValues{.id = "now"});
    adapter = makeAdapter();
    state = std::make_shared<TextToSpeechSettingsState>();
    bind();
    EXPECT_EQ(state->selectedVoiceId(), "now");
}

TEST_F(SettingsServiceAdapterTest, TheScreenshotMethodFollowsTheDefaultsFiftyMillisecondsAfterTheLastChange)
{
    bind();
    QSignalSpy changes(state.get(), &TextToSpeechSettingsState::screenshotMethodChanged);
    defaults->set(QStringLiteral("ScreenshotService.CaptureMethod"), QStringLiteral("systemShortcut"));
    runUntilIdle();
    clock.advance(30ms);
    runUntilIdle();
    defaults->set(QStringLiteral("ScreenshotService.CaptureMethod"), QStringLiteral("screencaptureProcess"));
    runUntilIdle();
    clock.advance(40ms);
    runUntilIdle();
    EXPECT_EQ(state->screenshotMethod(), ScreenshotMethod::systemShortcut) << "still inside the 50 ms";
    clock.advance(10ms);
    runUntilIdle();
    EXPECT_EQ(state->screenshotMethod(), ScreenshotMethod::screenRecording);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(TextToSpeechSettingsServiceAdapter::screenshotMethod(QStringLiteral("SystemShortcut")),
              ScreenshotMethod::systemShortcut);
}

TEST_F(SettingsServiceAdapterTest, BindingTwiceLeavesOneObservationPerSetting)
{
    bind();
    bind();
    EXPECT_EQ(adapter->observationCount(), 22u);
    QSignalSpy changes(state.get(), &TextToSpeechSettingsState::showMiniPlayerChanged);
    store(playback()->showMiniPlayer, false);
    store(playback()->showMiniPlayer, true);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(SettingsServiceAdapterTest, SelectingAVoiceAppliesItAndStoresItsId)
{
    makeVoiceStore({voices::testing::catalogueVoice(QStringLiteral("ava"))}, {});
    runTask(adapter->selectVoice(QString()));
    EXPECT_TRUE(audio->applied.isEmpty());
    EXPECT_EQ(playback()->voiceId->value(), playback()->voiceId->defaultValue());

    runTask(adapter->selectVoice(QStringLiteral("ava")));
    runTask(adapter->selectVoice(QStringLiteral("gone")));
    EXPECT_EQ(audio->applied, (QStringList{"ava/Acme", "gone/minimal"}));
    EXPECT_EQ(playback()->voiceId->value(), "gone");
}

TEST_F(SettingsServiceAdapterTest, APreviewPausesOnlyAPlayingOrBufferingReading)
{
    using playback::AudioState;
    for (const auto& [playbackState, pauses] : std::vector<std::pair<AudioState, int>>{
             {AudioState::idle, 0}, {AudioState::paused, 0}, {AudioState::buffering, 1}, {AudioState::playing, 1}}) {
        audio->pauses = 0;
        audio->playbackState = playbackState;
        adapter->pauseActivePlayback();
        EXPECT_EQ(audio->pauses, pauses);
    }
    EXPECT_EQ(logs->lines().size(), 2);
    EXPECT_TRUE(logs->lines().constFirst().endsWith("Paused playback for a voice preview"));
}

TEST_F(SettingsServiceAdapterTest, AnEngineChangeIsReconciledBeforeItIsStoredAndSpeedGoesThroughTheInteractor)
{
    runTask(adapter->setEngine(TTSEngine::localML));
    ASSERT_EQ(reconciler->runs.size(), 1u);
    EXPECT_EQ(reconciler->runs[0].engine, speech::TTSEngine::localML);
    EXPECT_FALSE(reconciler->runs[0].verify);
    EXPECT_EQ(reconciler->runs[0].storedEngineThen, 0);
    EXPECT_EQ(playback()->ttsEngineRaw->value(), 1);

    runTask(adapter->setSpeed(2.5f));
    EXPECT_EQ(speedsAsked, std::vector<float>{2.5f});
    runTask(adapter->setAutoHideDelay(12));
    EXPECT_DOUBLE_EQ(playback()->autoHideMiniPlayerDelay->value(), 12.0);
}

TEST_F(SettingsServiceAdapterTest, VoiceOptionsCarryNamesInTheUsersLanguageAndSystemVoicesNoAvatar)
{
    vms::VMSVoice british = voices::testing::catalogueVoice(QStringLiteral("brit"), QStringLiteral("en-GB"));
    vms::VMSVoice featured = voices::testing::catalogueVoice(QStringLiteral("star"), QStringLiteral("fr_FR"));
    makeVoiceStore({british, featured}, {featured});
    bind();
    ASSERT_EQ(state->featuredVoices().size(), 1);
    ASSERT_EQ(state->defaultVoices().size(), 1);
    const VoiceOption brit = state->defaultVoices().constFirst();
    EXPECT_EQ(brit.id, "brit");
    EXPECT_EQ(brit.languageCode, "en");
    EXPECT_EQ(brit.localeIdentifier, "en_GB");
    EXPECT_EQ(brit.localeDisplayName, "Vereinigtes Königreich");
    EXPECT_EQ(brit.languageDisplayName, "Englisch");
    EXPECT_TRUE(brit.avatarURL);
    EXPECT_FALSE(brit.isSystemVoice);
    EXPECT_EQ(state->featuredVoices().constFirst().languageDisplayName, "Französisch");

    const auto system = std::make_shared<voicekit::testing::TestVoice>(voicekit::testing::TestVoiceValues{
        .id = "espeak-ng:gmw/en", .locale = vms::Locale(QStringLiteral("en")), .avatar = QUrl("https://a.test/x")});
    onDevice.insert(QStringLiteral("espeak-ng:gmw/en"), {});
    const VoiceOption option = adapter->makeVoiceOption(*system, true);
    EXPECT_TRUE(option.isSystemVoice);
    EXPECT_FALSE(option.avatarURL);
    EXPECT_FALSE(option.supportsLocalVorela);
    EXPECT_EQ(option.localeDisplayName, "en");
    EXPECT_FALSE(option.previewURL);
}

TEST_F(SettingsServiceAdapterTest, AvatarsAreLoadedOnDemandAndEachFinishedLoadRaisesTheRevision)
{
    makeVoiceStore({voices::testing::catalogueVoice(QStringLiteral("ava")),
                    voices::testing::catalogueVoice(QStringLiteral("ben"))},
                   {});
    bind();
    ASSERT_TRUE(state->voiceAvatarProvider());
    ASSERT_TRUE(state->voiceAvatarLoadHandler());
    const int revision = state->voiceAvatarRevision();
    for (const VoiceOption& voice : state->defaultVoices())
        state->voiceAvatarLoadHandler()(voice);
    VoiceOption bare = state->defaultVoices().constFirst();
    bare.id = QStringLiteral("bare");
    bare.avatarURL.reset();
    state->voiceAvatarLoadHandler()(bare);
    runUntilIdle();
    EXPECT_EQ(state->voiceAvatarRevision(), revision + 2);
    EXPECT_FALSE(state->voiceAvatarProvider()(QStringLiteral("ava"))) << "a failed download leaves no image";
    for (const VoiceOption& free : state->freeVoices())
        EXPECT_FALSE(state->voiceAvatarProvider()(free.id));
}

// History over a real per-user database.
class ListeningHistoryTest : public SettingsServiceAdapterTest
{
protected:
    void SetUp() override
    {
        SettingsServiceAdapterTest::SetUp();
        accessor = std::make_shared<DatabaseAccessor>(users);
        adapter = makeAdapter();
        database = runTask(accessor->currentUserDatabase());
        ASSERT_TRUE(database);
        stats = center->addObserver(storedSessionStatsDidChangeNotification(), nullptr,
                                    [this](const fdn::Notification&) { ++statsPosts; });
        deletes = center->addObserver(AppUI::UINotification::ttsSessionDidDelete, nullptr,
                                      [this](const fdn::Notification& note) {
            deleted.append(note.userInfo.value(AppUI::TTSSessionDidDeleteUserInfoKey::text).toString());
        });
    }
    QUuid addSession(const QString& text)
    {
        TTSSession session{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), text, std::nullopt, std::nullopt};
        runTask(runTask(database->store<TTSSession>())->insert(session));
        runTask(runTask(database->store<TTSStatsRecord>())
                    ->insert({QUuid::createUuid(), session.id, 3, 2.0, 1.0, QDateTime::currentDateTimeUtc()}));
        return session.id;
    }
    QStringList storedTexts()
    {
        QStringList texts;
        for (const auto& row : runTask(database->fetchStringRows("SELECT text FROM tts_sessions ORDER BY text"_sql)))
            texts << row.value(QStringLiteral("text"));
        return texts;
    }
    int statsRows()
    {
        return runTask(database->fetchStringRows("SELECT COUNT(*) AS n FROM tts_stats"_sql))
            .constFirst()
            .value(QStringLiteral("n"))
            .toInt();
    }
    void clear()
    {
        statsPosts = 0;
        deleted.clear();
        runTask(adapter->clearAllHistory());
        runUntilIdle();
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(std::make_shared<AuthenticationModule::User>(
            QStringLiteral("user-56"), std::nullopt, std::nullopt, std::nullopt, false, false, nullptr));
    DatabaseAccessor::DatabasePtr database;
    fdn::NotificationToken stats;
    fdn::NotificationToken deletes;
    int statsPosts = 0;
    QStringList deleted;
};

TEST_F(ListeningHistoryTest, NothingInPlaybackClearsEverySessionAndItsStatistics)
{
    addSession(QStringLiteral("a"));
    addSession(QStringLiteral("b"));
    addSession(QStringLiteral("b"));
    EXPECT_EQ(runTask(adapter->historyCount()), 3);
    clear();
    EXPECT_TRUE(storedTexts().isEmpty());
    EXPECT_EQ(statsRows(), 0);
    EXPECT_EQ(statsPosts, 1);
    deleted.sort();
    EXPECT_EQ(deleted, (QStringList{"a", "b"})) << "one notice per distinct text";
    EXPECT_EQ(runTask(adapter->historyCount()), 0);

    clear();
    EXPECT_EQ(statsPosts, 1) << "an empty history still tells the statistics";
    EXPECT_TRUE(deleted.isEmpty());
}

TEST_F(ListeningHistoryTest, TheSessionInPlaybackKeepsItsRowAndStatistics)
{
    const QUuid playing = addSession(QStringLiteral("same"));
    addSession(QStringLiteral("same"));
    addSession(QStringLiteral("other"));
    audio->playbackState = playback::AudioState::playing;
    audio->sessionId = playing;
    audio->fullText = QStringLiteral("same");
    clear();
    EXPECT_EQ(storedTexts(), QStringList{"same"});
    EXPECT_EQ(statsRows(), 1);
    EXPECT_EQ(deleted, QStringList{"other"}) << "the text in playback is not announced";

    addSession(QStringLiteral("kept"));
    audio->playbackState = playback::AudioState::paused;
    audio->sessionId.reset();
    audio->fullText = QStringLiteral("kept");
    clear();
    EXPECT_EQ(storedTexts(), QStringList{"kept"});
}

TEST_F(ListeningHistoryTest, AnUnopenableDatabaseCountsZeroAndClearsNothing)
{
    accessor = std::make_shared<DatabaseAccessor>(users, [](QString) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
        throw DatabaseKit::DatabaseKitError::openFailed(QStringLiteral("/nowhere/user.sqlite"), nullptr);
        co_return DatabaseAccessor::DatabasePtr();
    });
    adapter = makeAdapter();
    EXPECT_EQ(runTask(adapter->historyCount()), 0);
    clear();
    EXPECT_EQ(statsPosts, 0);
    ASSERT_EQ(logs->lines().size(), 2);
    EXPECT_TRUE(logs->lines()[0].contains("Failed to count listening history: ")) << logs->lines()[0].toStdString();
    EXPECT_TRUE(logs->lines()[1].contains("Failed to clear listening history: ")) << logs->lines()[1].toStdString();
}

TEST_F(ListeningHistoryTest, TheStatisticsStateMirrorsTheTotalsUntilTheServiceGoes)
{
    addSession(QStringLiteral("counted"));
    auto tracker = std::make_shared<TTSStatsTracker>(accessor, users);
    auto service = std::make_unique<AppTTSStatsService>(tracker);
    auto statistics = std::make_shared<TextToSpeechFlow::TextToSpeechStatsState>();
    statistics->setTotalWords(99);
    service->bind(statistics);
    EXPECT_EQ(statistics->totalWords(), 0) << "the current totals are written before the load";
    // The mirror's own load runs on the database's thread and supersedes any load started before
    // it: wait for its totals rather than for a load of our own.
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return statistics->totalWords() == 3; }, 10s));
    EXPECT_DOUBLE_EQ(statistics->totalWallClockSeconds(), 2.0);

    QSignalSpy seconds(statistics.get(), &TextToSpeechFlow::TextToSpeechStatsState::totalWallClockSecondsChanged);
    runTask(tracker->recordSession(std::nullopt, 7, 4.0, 1.5));
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return statistics->totalWords() == 10; }, 10s));
    EXPECT_DOUBLE_EQ(statistics->totalSpeedDurationProduct(), 8.0);
    EXPECT_EQ(seconds.count(), 1);

    service.reset();
    runTask(tracker->recordSession(std::nullopt, 5, 1.0, 1.0));
    runUntilIdle();
    EXPECT_EQ(statistics->totalWords(), 10);
}

TEST(ListeningAnalyticsTest, EventsGoOutUnderTheirAnalyticsNamesWithTextParameters)
{
    auto backend = std::make_shared<vorela::testing::RecordingAnalyticsBackend>();
    auto analytics = std::make_shared<AnalyticsService>([] { return AnalyticsDeviceValues{}; });
    analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.test"), QStringLiteral("v"));
    runUntilIdle();
    AppTextToSpeechAnalyticsService service(analytics);
    service.track(TextToSpeechFlow::TextToSpeechAnalyticsEvent::library_opened);
    service.track(TextToSpeechFlow::TextToSpeechAnalyticsEvent::listening_history_cleared,
                  {{QStringLiteral("session_count"), QStringLiteral("3")}});
    runUntilIdle();
    const std::size_t first = backend->events.size() - 2;
    EXPECT_EQ(backend->events[first].name, "Library Opened");
    EXPECT_EQ(backend->text(first, QStringLiteral("session_count")), "<missing>");
    EXPECT_EQ(backend->events[first + 1].name, "Listening History Cleared");
    EXPECT_EQ(backend->text(first + 1, QStringLiteral("session_count")), "3");
}

} // namespace
} // namespace vorela
