// The dictation settings pages over the signed-in user's real settings store and database: what
// each write stores and the page then shows, writes that change nothing, the microphone choice's
// notice, resetting to the defaults, and counting (as Home lists them) and clearing the stored
// dictations.
#include "Dictation/Adapters/dictation_settings_service_adapter.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/database_accessor.h"
#include "Database/statistics_records.h"
#include "Database/stored_session_stats.h"
#include "DictationSession/dictation_session.h"
#include "Settings/local_settings_accessor.h"
#include "Settings/local_settings_storage.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Dictation/Contracts/Orchestrator/dictation_orchestrator.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"

#include "Foundation/notification_center.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace vorela {
namespace {

using DictationFlow::DictationEngine;
using DictationFlow::DictationMicrophoneSelectionSource;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationSettingsState;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

// A stored value as JSON text, so a mismatch shows what is stored.
std::string jsonText(const SettingsMap& map, const QString& key)
{
    const auto found = map.find(key);
    if (found == map.end())
        return "<not stored>";
    return QJsonDocument(QJsonArray{found->second.toQJsonValue()}).toJson(QJsonDocument::Compact).toStdString();
}

std::string jsonText(const JSONValue& value)
{
    return QJsonDocument(QJsonArray{value.toQJsonValue()}).toJson(QJsonDocument::Compact).toStdString();
}

class ScriptedOrchestrator final : public DictationOrchestrator
{
public:
    const DictationObservableState& dictationSessionState() const override { return state; }
    std::optional<ActiveDictationSession> activeSession() const override { return active; }
    const std::optional<QString>& shortcutTriggerDescription() const override { return m_description; }
    void setShortcutTriggerDescription(std::optional<QString> description) override
    {
        m_description = std::move(description);
    }
    void startDictation(DictationActivationMode, DictationTrigger, bool, std::optional<OnboardingDemoContext>) override
    {
    }
    QCoro::Task<void> stopDictation(DictationStopMethod, std::optional<QUuid>) override { co_return; }
    QCoro::Task<void> releaseHoldSession(double, bool, std::optional<QUuid>) override { co_return; }
    void yieldToUsersShortcut(std::optional<QUuid>) override {}
    void updateActivationMode(DictationActivationMode) override {}
    bool isDictationActive() const override { return false; }

    DictationObservableState state;
    std::optional<ActiveDictationSession> active;

private:
    std::optional<QString> m_description;
};

// "user-41" signed in, with private folders, a database of its own and its settings bound to
// the settings row of that database.
class DictationSettingsServiceAdapterTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    void SetUp() override
    {
        observer->interactor->activate(std::make_shared<LocalSettingsAccessor>(storage()),
                                       []() -> QCoro::Task<bool> { co_return true; });
        runTask(observer->interactor->awaitActivation());
        ASSERT_TRUE(observer->interactor->isCurrentActivationSuccessful());
    }

    std::shared_ptr<LocalSettingsStorage> storage() const
    {
        return std::make_shared<LocalSettingsStorage>(LocalSettingsStorage::databaseSource(accessor),
                                                      QStringLiteral("user-41"));
    }
    // What the settings row holds now, read afresh.
    SettingsMap stored()
    {
        runUntilIdle(clock);
        return runTask(storage()->loadSnapshot()).value_or(SettingsMap{});
    }
    // The stored value of `key` as JSON text once it is `expected` (writes land on the database's
    // own thread), else the last one seen.
    std::string storedOnceWritten(const QString& key, const std::string& expected)
    {
        std::string seen;
        for (int attempt = 0; attempt < 200; ++attempt) {
            seen = jsonText(stored(), key);
            if (seen == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return seen;
    }
    std::shared_ptr<DictationUserSettings> settings() const { return observer->interactor->dictation(); }
    DatabaseAccessor::DatabasePtr database() { return runTask(accessor->database(QStringLiteral("user-41"))); }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(std::make_shared<AuthenticationModule::User>(
            QStringLiteral("user-41"), std::nullopt, std::nullopt, std::nullopt, false, false, nullptr));
    std::shared_ptr<DatabaseAccessor> accessor = std::make_shared<DatabaseAccessor>(users);
    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::shared_ptr<ScriptedOrchestrator> orchestrator = std::make_shared<ScriptedOrchestrator>();
    std::shared_ptr<fdn::NotificationCenter> center = std::make_shared<fdn::NotificationCenter>();
    DictationSettingsServiceAdapter adapter{{observer, accessor, orchestrator, {}, center}};
    std::shared_ptr<DictationSettingsState> state = std::make_shared<DictationSettingsState>();
};

TEST_F(DictationSettingsServiceAdapterTest, EveryWriteIsStoredUnderItsKeyAndReachesALoadedPage)
{
    runTask(adapter.loadSettings(state));
    struct Case
    {
        const char* key;
        std::function<QCoro::Task<void>()> write;
        JSONValue expected;
        std::function<bool(const DictationSettingsState&)> shown;
    };
    const std::vector<Case> cases{
        {"dictation.microphoneDeviceUID",
         [&] {
        return adapter.setMicrophoneDeviceUID(QStringLiteral("usb-mic"),
                                              DictationMicrophoneSelectionSource::automaticBinding);
         },
         JSONValue("usb-mic"), [](const auto& s) { return s.microphoneDeviceUID() == QStringLiteral("usb-mic"); }},
        // No range check: the level is stored as given.
        {"dictation.inputVolumeLevel", [&] { return adapter.setInputVolumeLevel(1.75); }, JSONValue(1.75),
         [](const auto& s) { return s.inputVolumeLevel() == 1.75; }},
        {"dictation.engine", [&] { return adapter.setEngine(DictationEngine::parakeetMultilingual); },
         JSONValue("parakeetMultilingual"),
         [](const auto& s) { return s.engine() == DictationEngine::parakeetMultilingual; }},
        {"dictation.pillMode", [&] { return adapter.setPillMode(DictationPillMode::dontShow); }, JSONValue("dontShow"),
         [](const auto& s) { return s.pillMode() == DictationPillMode::dontShow; }},
        {"dictation.soundEffects", [&] { return adapter.setSoundEffectsEnabled(false); }, JSONValue(false),
         [](const auto& s) { return !s.soundEffectsEnabled(); }},
        {"dictation.autoCopy", [&] { return adapter.setAutoCopyEnabled(true); }, JSONValue(true),
         [](const auto& s) { return s.autoCopyEnabled(); }},
        {"dictation.privacyMode", [&] { return adapter.setPrivacyModeEnabled(true); }, JSONValue(true),
         [](const auto& s) { return s.privacyModeEnabled(); }},
        {"dictation.polishEnabled", [&] { return adapter.setPolishEnabled(false); }, JSONValue(false),
         [](const auto& s) { return !s.polishEnabled(); }},
        {"dictation.saveHistory", [&] { return adapter.setSaveHistoryEnabled(false); }, JSONValue(false),
         [](const auto& s) { return !s.saveHistoryEnabled(); }},
        };
    for (const Case& c : cases) {
        runTask(c.write());
        runUntilIdle(clock);
        EXPECT_EQ(storedOnceWritten(QString::fromLatin1(c.key), jsonText(c.expected)), jsonText(c.expected)) << c.key;
        EXPECT_TRUE(c.shown(*state)) << c.key;
    }
    // The page never offers the on-device engine, even while it is the stored one.
    EXPECT_EQ(state->availableEngines(), QList<DictationEngine>{DictationEngine::vorelaCloud});

    runTask(settings()->pillOrigin->set({120.0, 80.0}));
    runUntilIdle(clock);
    ASSERT_TRUE(state->hasCustomPillPosition());
    runTask(adapter.resetPillPosition());
    runUntilIdle(clock);
    EXPECT_EQ(storedOnceWritten(QStringLiteral("dictation.pillOrigin"), "[[]]"), "[[]]");
    EXPECT_FALSE(state->hasCustomPillPosition());
}

TEST_F(DictationSettingsServiceAdapterTest, AWriteOfTheStoredValueChangesNothing)
{
    runTask(adapter.setAutoCopyEnabled(true));
    runTask(adapter.loadSettings(state));
    runUntilIdle(clock);
    ASSERT_EQ(storedOnceWritten(QStringLiteral("dictation.autoCopy"), "[true]"), "[true]");
    QSignalSpy changed(state.get(), &DictationSettingsState::autoCopyEnabledChanged);
    std::vector<bool> streamed;
    const fdn::TaskHandle<void> following = settings()->autoCopy->observe(
        [&](const bool& on) { streamed.push_back(on); });
    runUntilIdle(clock);

    runTask(adapter.setAutoCopyEnabled(true));
    runUntilIdle(clock);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(streamed, std::vector<bool>{true}) << "only the current value, no second one";
    EXPECT_EQ(jsonText(stored(), QStringLiteral("dictation.autoCopy")), "[true]");
    following.cancel();
}

TEST_F(DictationSettingsServiceAdapterTest, StoredValuesShowWithTheirConversions)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<double> origin;
        bool custom;
    };
    const std::vector<Case> cases{
        {"two finite numbers", {10.0, 20.0}, true}, {"one number", {10.0}, false},
        {"three numbers", {1.0, 2.0, 3.0}, false},  {"an infinite number", {inf, 2.0}, false},
        {"not a number", {1.0, nan}, false},        {"empty", {}, false},
    };
    runTask(settings()->microphoneDeviceUID->set(QString()));
    for (const Case& c : cases) {
        runTask(settings()->pillOrigin->set(c.origin));
        auto page = std::make_shared<DictationSettingsState>();
        page->setMicrophoneDeviceUID(QStringLiteral("left over"));
        runTask(adapter.loadSettings(page));
        EXPECT_EQ(page->hasCustomPillPosition(), c.custom) << c.name;
        EXPECT_EQ(page->microphoneDeviceUID(), std::nullopt) << "an empty stored UID is the automatic choice";
    }
}

TEST_F(DictationSettingsServiceAdapterTest, OnlyTheUsersOwnPickPostsTheMicrophoneNoticeAndResetStoresTheDefaults)
{
    std::vector<QVariantMap> notices;
    fdn::NotificationToken token = center->addObserver(microphonePickerSelectionSavedNotification(), nullptr,
                                                       [&](const fdn::Notification& notification) {
        notices.push_back(notification.userInfo);
    });

    runTask(adapter.setMicrophoneDeviceUID(QStringLiteral("usb-mic"),
                                           DictationMicrophoneSelectionSource::automaticBinding));
    EXPECT_TRUE(notices.empty());
    runTask(adapter.setMicrophoneDeviceUID(QStringLiteral("desk-mic"), DictationMicrophoneSelectionSource::userPicker));
    runTask(adapter.setMicrophoneDeviceUID(std::nullopt));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], (QVariantMap{{QStringLiteral("deviceUID"), QStringLiteral("desk-mic")}}));
    EXPECT_EQ(notices[1], (QVariantMap{{QStringLiteral("deviceUID"), QString()}}));

    runTask(adapter.setMicrophoneDeviceUID(QStringLiteral("desk-mic"),
                                           DictationMicrophoneSelectionSource::automaticBinding));
    runTask(adapter.setEngine(DictationEngine::parakeetMultilingual));
    runTask(adapter.setPillMode(DictationPillMode::dontShow));
    runTask(settings()->pillOrigin->set({5.0, 6.0}));
    runTask(adapter.setSoundEffectsEnabled(false));
    runTask(adapter.setAutoCopyEnabled(true));
    runTask(adapter.setPrivacyModeEnabled(true));
    runTask(adapter.setPolishEnabled(false));
    runTask(settings()->polishShowOnHover->set(false));
    runTask(adapter.setSaveHistoryEnabled(false));
    runTask(adapter.setInputVolumeLevel(0.3));
    const QDateTime paused = QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC);
    runTask(settings()->polishPausedUntil->set(paused));
    runTask(adapter.loadSettings(state));

    runTask(adapter.resetToDefaults());
    runUntilIdle(clock);
    EXPECT_EQ(notices.size(), 2u) << "a reset posts no microphone notice";
    const std::map<QString, JSONValue> defaults{
        {"dictation.engine", "vorelaCloud"},
        {"dictation.pillMode", "showAlways"},
        {"dictation.pillOrigin", JSONValue::Array{}},
        {"dictation.soundEffects", true},
        {"dictation.autoCopy", false},
        {"dictation.privacyMode", false},
        {"dictation.polishEnabled", true},
        {"dictation.polishShowOnHover", true},
        {"dictation.saveHistory", true},
        {"dictation.microphoneDeviceUID", ""},
        {"dictation.inputVolumeLevel", 1.0},
    };
    for (const auto& [key, value] : defaults)
        EXPECT_EQ(storedOnceWritten(key, jsonText(value)), jsonText(value)) << key.toStdString();
    EXPECT_EQ(settings()->polishPausedUntil->value(), paused) << "the pause is no default of the page";
    // The loaded page follows through its observations.
    EXPECT_EQ(state->engine(), DictationEngine::vorelaCloud);
    EXPECT_EQ(state->microphoneDeviceUID(), std::nullopt);
    EXPECT_EQ(state->inputVolumeLevel(), 1.0);
    EXPECT_FALSE(state->hasCustomPillPosition());
    EXPECT_TRUE(state->soundEffectsEnabled());
}

TEST_F(DictationSettingsServiceAdapterTest, ThePageFollowsTheDictationStateUntilItIsReleased)
{
    runTask(adapter.loadSettings(state));
    struct Step
    {
        DictationState dictation;
        bool active;
    };
    for (const Step& step : {Step{DictationState::recording(), true}, Step{DictationState::transcribing(), true},
                             Step{DictationState::inserting(), true}, Step{DictationState::cancelled(), false},
                             Step{DictationState::idle(), false}}) {
        orchestrator->state.setState(step.dictation);
        runUntilIdle(clock);
        EXPECT_EQ(state->isDictationActive(), step.active) << step.dictation.description().toStdString();
    }

    // A released page's setting observations end at their next value.
    std::weak_ptr<DictationSettingsState> weak = state;
    auto other = std::make_shared<DictationSettingsState>();
    runTask(adapter.loadSettings(other));
    state.reset();
    runTask(adapter.setAutoCopyEnabled(true));
    runUntilIdle(clock);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(other->autoCopyEnabled());
}

DictationSession session(std::optional<QString> text, std::optional<QString> audioFile = std::nullopt,
                         QString chunkAudio = {})
{
    DictationSession made;
    made.id = QUuid::createUuid();
    made.startedAt = QDateTime::currentDateTimeUtc();
    made.status = DictationSession::Status::succeeded;
    made.transcriptionText = std::move(text);
    made.audioFilePath = std::move(audioFile);
    if (!chunkAudio.isEmpty()) {
        DictationSession::Chunk chunk;
        chunk.id = QUuid::createUuid();
        chunk.audioFilePath = chunkAudio;
        made.chunks.push_back(chunk);
    }
    return made;
}

// An empty file at `path`, its folders made.
QString touched(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    return path;
}

TEST_F(DictationSettingsServiceAdapterTest, HistoryCountsWhatHomeListsAndClearingKeepsTheSessionInProgress)
{
    observer->signedIn = users->currentUser();
    const QString audio = touched(root.filePath(QStringLiteral("recordings/a.wav")));
    const QString chunk = touched(root.filePath(QStringLiteral("recordings/chunk-0.wav")));
    const QString gone = root.filePath(QStringLiteral("recordings/gone.wav"));
    DictationSession logOnly = session(QString());
    touched(DictationSessionLogStorage::logFileURL(logOnly.id, QStringLiteral("user-41")));
    struct Case
    {
        const char* name;
        DictationSession stored;
        bool listed;
    };
    const std::vector<Case> cases{
        {"a transcript", session(QStringLiteral("hello there")), true},
        {"a blank transcript", session(QStringLiteral("  \n\u2028 ")), false},
        {"its audio file", session(std::nullopt, audio), true},
        {"an audio chunk", session(std::nullopt, std::nullopt, chunk), true},
        {"nothing", session(std::nullopt), false},
        {"an audio file since removed", session(std::nullopt, gone), false},
        {"a chunk since removed", session(std::nullopt, std::nullopt, gone), false},
        {"an empty transcript and its log", logOnly, true},
    };
    const auto db = database();
    const auto sessionStore = runTask(db->store<DictationSession>());
    const auto statsStore = runTask(db->store<DictationStatsRecord>());
    QList<DictationSession> sessions;
    std::int64_t listed = 0;
    // One at a time: each case moves the count by what Home shows of it.
    for (const Case& c : cases) {
        runTask(sessionStore->insert(c.stored));
        runTask(statsStore->insert({QUuid::createUuid(), c.stored.id, 2, 1.5, QDateTime::currentDateTimeUtc()}));
        sessions.append(c.stored);
        listed += c.listed ? 1 : 0;
        EXPECT_EQ(runTask(adapter.dictationHistoryCount()), listed) << c.name;
    }

    int changes = 0;
    fdn::NotificationToken token = center->addObserver(storedSessionStatsDidChangeNotification(), nullptr,
                                                       [&](const fdn::Notification&) { ++changes; });

    // During a dictation its own row and statistics stay.
    const QUuid inProgress = sessions[1].id;
    orchestrator->active = ActiveDictationSession{inProgress};
    runTask(adapter.clearAllHistory());
    EXPECT_EQ(changes, 1);
    const QList<DictationSession> left = runTask(sessionStore->fetchAll());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.front().id, inProgress);
    const QList<DictationStatsRecord> stats = runTask(statsStore->fetchAll());
    ASSERT_EQ(stats.size(), 1);
    EXPECT_EQ(stats.front().sessionId, std::optional<QUuid>(inProgress));
    EXPECT_EQ(runTask(adapter.dictationHistoryCount()), 0);

    orchestrator->active.reset();
    runTask(adapter.clearAllHistory());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(runTask(sessionStore->fetchAll()).isEmpty());
    EXPECT_TRUE(runTask(statsStore->fetchAll()).isEmpty());
}

TEST_F(DictationSettingsServiceAdapterTest, AnUnopenableDatabaseCountsNothingAndClearsNothingQuietly)
{
    const auto failing = std::make_shared<DatabaseAccessor>(users,
                                                            [](QString) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
                                                                throw std::runtime_error("disk is gone");
                                                                co_return DatabaseAccessor::DatabasePtr();
                                                            });
    DictationSettingsServiceAdapter broken{{observer, failing, orchestrator, {}, center}};
    int changes = 0;
    fdn::NotificationToken token = center->addObserver(storedSessionStatsDidChangeNotification(), nullptr,
                                                       [&](const fdn::Notification&) { ++changes; });
    EXPECT_EQ(runTask(broken.dictationHistoryCount()), 0);
    runTask(broken.clearAllHistory());
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace vorela
