// The dictation entries of the composition root that reach other features: the telemetry sink
// over the application's observability, the dictation statistics of the signed-in user, pasting the last transcript
// from the signed-in user's stored dictations, and the empty microphone-permission slot.
#include "Composition/dictation_registrations.h"
#include "Composition/screenshot_registrations.h"
#include "Composition/shortcut_processor_registrations.h"

#include "Analytics/testing/analytics_service_recording_backend.h"
#include "DictationFlow/dictation_analytics_events.h"
#include "Dictation/Adapters/dictation_settings_service_adapter.h"

#include "Authentication/Session/database_accessor_key.h"
#include "Composition/read_aloud_neighbour_tasks.h"
#include "Database/DictationSessions/dictation_session_storage.h"
#include "Database/DictationSessions/held_history_rows.h"
#include "Database/tts_session.h"
#include "ReadAloud/headless_interactor.h"
#include "Database/statistics_records.h"
#include "Dictation/Results/Statistics/dictation_stats_tracker.h"
#include "Dictation/Observability/app_dictation_observability_service.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Shortcuts/TranscriptionHistory/transcription_history_reader.h"
#include "Shortcuts/dictation_shortcut_handler.h"
#include "Telemetry/Service/observability.h"

#include "Composition/authentication_module_entry.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"

#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace vorela {
namespace {

using fdn::testing::runTask;

// Samples arrive from the sampling queue's thread.
class LockedTelemetry final : public AppTelemetry
{
public:
    void track(const TelemetryEvent& event) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart&) override { return nullptr; }
    QCoro::Task<void> trackAsync(TelemetryEvent, TelemetryFlushReason) override { co_return; }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
    void startPeriodicFlush() override {}

    std::optional<TelemetryEvent> named(const QString& name) const
    {
        std::lock_guard lock(m_mutex);
        for (const TelemetryEvent& event : m_events) {
            if (event.name().rawValue == name)
                return event;
        }
        return std::nullopt;
    }
    std::vector<TelemetryEvent> all() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<TelemetryEvent> m_events;
};

TEST(DictationHistoryRegistrations, TheDictationSinkReportsThroughTheApplicationsObservabilityAndSamplesTheProcess)
{
    fdn::ServiceContainer container(QStringLiteral("test"));
    auto telemetry = std::make_shared<LockedTelemetry>();
    auto observability = std::make_shared<DefaultAppObservability>(telemetry);
    container.replaceInstance<AppObservability>(appObservabilityKey, observability);

    const auto sink = container.resolve(dictationObservabilityKey);
    EXPECT_EQ(container.resolve(dictationObservabilityKey), sink);
    const auto* service = dynamic_cast<const AppDictationObservabilityService*>(sink.get());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->observability(), observability);

    const QUuid sessionId = QUuid::createUuid();
    sink->recordSessionStarted(sessionId, QStringLiteral("hands_free"), QStringLiteral("Vorela Cloud"), std::nullopt);
    const std::optional<TelemetryEvent> started = telemetry->named(QStringLiteral("dictation.started"));
    ASSERT_TRUE(started);
    EXPECT_EQ(started->sessionId(), std::optional<QUuid>(sessionId));

    fdn::testing::detail::pumpUntil(
        [&] { return telemetry->named(QStringLiteral("performance.resource.sampled")).has_value(); }, {});
    const TelemetryEvent sample = *telemetry->named(QStringLiteral("performance.resource.sampled"));
    EXPECT_EQ(sample.sessionId(), std::optional<QUuid>(sessionId));
    const TelemetryAttributes& attributes = sample.attributes();
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("performance.operation")), TelemetryValue("dictation_session"));
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("performance.phase")), TelemetryValue("started"));
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("performance.source_feature_area")), TelemetryValue("dictation"));
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("dictation.mode")), TelemetryValue("hands_free"));

    // A start on a known microphone carries its attributes.
    AudioRecordingKit::AudioInputDevice device;
    device.name = QStringLiteral("Desk microphone");
    device.deviceType = AudioRecordingKit::AudioInputDeviceType::usb;
    device.channelCount = 1;
    const QUuid onDevice = QUuid::createUuid();
    sink->recordSessionStarted(onDevice, QStringLiteral("hold"), QStringLiteral("Vorela Cloud"), device);
    std::optional<TelemetryEvent> withDevice;
    for (const TelemetryEvent& event : telemetry->all())
        if (event.name().rawValue == QStringLiteral("dictation.started") && event.sessionId() == onDevice)
            withDevice = event;
    ASSERT_TRUE(withDevice);
    EXPECT_EQ(withDevice->attributes().at(TelemetryAttributeKey("dictation.audio_input_device_name")),
              TelemetryValue("Desk microphone"));
    // Its sample too: nothing of this test is still being sampled when the process exits.
    fdn::testing::detail::pumpUntil(
        [&] {
        const std::vector<TelemetryEvent> events = telemetry->all();
        return std::count_if(
                   events.begin(), events.end(),
                   [](const TelemetryEvent& event) {
            return event.name().rawValue == QStringLiteral("performance.resource.sampled");
                   })
            == 2;
        },
        {});
    container.reset();
}

TEST(DictationHistoryRegistrations, TheMicrophonePermissionSlotIsEmptyUntilSomethingTakesIt)
{
    fdn::ServiceContainer container(QStringLiteral("test"));
    const auto slot = container.resolve(microphoneAuthorizationOverrideKey);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->authorized, std::nullopt);
    EXPECT_EQ(container.resolve(microphoneAuthorizationOverrideKey), slot);
}

// Idle, with nothing dictated in this run: the last transcript must come from the history.
class IdleOrchestrator final : public DictationOrchestrator
{
public:
    const DictationObservableState& dictationSessionState() const override { return m_state; }
    std::optional<ActiveDictationSession> activeSession() const override { return std::nullopt; }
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

private:
    DictationObservableState m_state;
    std::optional<QString> m_description;
};

class NoMenu final : public screenshot::MenuBarMenuDismissing
{
public:
    void dismissMenu() override {}
};

// "user-41" signed in to an account module of its own, with private folders and a database
// accessor of its own.
struct SignedInUser
{
    // The app's interactor is the account module's, which the application's container hands out.
    void handTo(fdn::ServiceContainer& container) const
    {
        container.replaceInstance(authenticationModuleKey, authentication);
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(std::make_shared<AuthenticationModule::User>(
            QStringLiteral("user-41"), std::nullopt, std::nullopt, std::nullopt, false, false, nullptr));
    std::shared_ptr<AuthenticationModule::Assembly> authentication = AuthenticationModule::assemblyWith(users);
    std::shared_ptr<DatabaseAccessor> accessor = std::make_shared<DatabaseAccessor>(users);
};

TEST(DictationHistoryRegistrations, OneStatsTrackerCountsTheSignedInUsersDictations)
{
    SignedInUser signedIn;
    const std::shared_ptr<DatabaseAccessor>& accessor = signedIn.accessor;
    fdn::ServiceContainer container(QStringLiteral("test"));
    signedIn.handTo(container);
    signedIn.handTo(container);
    container.replaceInstance(databaseAccessorKey, accessor);

    const std::shared_ptr<DictationStatsTracker> tracker = container.resolve(dictationStatsTrackerKey);
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(container.resolve(dictationStatsTrackerKey), tracker);
    runTask(tracker->recordSession(QUuid::createUuid(), 7, 3.5));
    EXPECT_EQ(tracker->totalWords(), 7);
    auto database = runTask(accessor->database(QStringLiteral("user-41")));
    const QList<DictationStatsRecord> rows = runTask(runTask(database->store<DictationStatsRecord>())->fetchAll());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().wordCount, 7);
    container.reset();
}

// A dictation's row held while the disk was full, the database open since: a reading stores it
// with its own row.
TEST(DictationHistoryRegistrations, AReadingStoresTheRowsHeldWhileTheDatabaseWouldNotOpen)
{
    SignedInUser signedIn;
    fdn::ServiceContainer container(QStringLiteral("test"));
    signedIn.handTo(container);
    container.replaceInstance(databaseAccessorKey, signedIn.accessor);
    const QString user = QStringLiteral("user-41");
    const DatabaseAccessor::DatabasePtr database = runTask(signedIn.accessor->database(user));
    DictationSession dictation;
    dictation.id = QUuid::createUuid();
    dictation.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    dictation.status = DictationSession::Status::succeeded;
    dictation.transcriptionText = QStringLiteral("typed while the disk was full");
    HeldHistoryRows::process().holdDictation(user, dictation);

    const readaloud::StoredTTSSession reading{QUuid::createUuid(), QStringLiteral("a sentence read aloud"),
                                              std::nullopt, std::nullopt};
    runTask(storeTTSSession(container, reading));
    EXPECT_EQ(runTask(runTask(database->store<DictationSession>())->fetchAll()), QList<DictationSession>{dictation});
    const QList<TTSSession> readings = runTask(runTask(database->store<TTSSession>())->fetchAll());
    ASSERT_EQ(readings.size(), 1);
    EXPECT_EQ(readings.front().text, reading.text);
    EXPECT_FALSE(HeldHistoryRows::process().holdsAny(user));
    container.reset();
}

TEST(DictationHistoryRegistrations, PastingTheLastTranscriptReadsTheSignedInUsersStoredDictations)
{
    SignedInUser signedIn;
    const std::shared_ptr<DatabaseAccessor>& accessor = signedIn.accessor;
    fdn::ServiceContainer container(QStringLiteral("test"));
    container.replaceInstance(databaseAccessorKey, accessor);
    container.replaceInstance<CurrentUserObservingService>(
        currentUserObserverKey, std::make_shared<settings_testing::FakeCurrentUserObserver>());
    container.replaceInstance<AppObservability>(
        appObservabilityKey, std::make_shared<DefaultAppObservability>(std::make_shared<LockedTelemetry>()));
    container.replaceInstance<DictationOrchestrator>(dictationOrchestratorKey, std::make_shared<IdleOrchestrator>());
    container.replaceInstance<screenshot::MenuBarMenuDismissing>(screenshot::menuBarMenuDismisserKey,
                                                                 std::make_shared<NoMenu>());
    registerDictationHistoryServices(container);

    // A dictation of an earlier run, and a later one of somebody else.
    DictationSession stored;
    stored.id = QUuid::createUuid();
    stored.startedAt = QDateTime::currentDateTimeUtc();
    stored.status = DictationSession::Status::succeeded;
    stored.transcriptionText = QStringLiteral("Meet at nine, not ten.");
    runTask(DatabaseDictationSessionStorage(runTask(accessor->database(QStringLiteral("user-41"))), nullptr)
                .insertSession(stored));
    DictationSession other = stored;
    other.id = QUuid::createUuid();
    other.startedAt = stored.startedAt.addSecs(60);
    other.transcriptionText = QStringLiteral("not theirs");
    runTask(DatabaseDictationSessionStorage(runTask(accessor->database(QStringLiteral("user-7"))), nullptr)
                .insertSession(other));

    const auto reader = container.resolve(transcriptionHistoryReaderKey);
    ASSERT_NE(dynamic_cast<DatabaseTranscriptionHistoryReader*>(reader.get()), nullptr);
    EXPECT_EQ(container.resolve(transcriptionHistoryReaderKey), reader);

    std::vector<QString> written;
    // The dictation handler as the shortcut processor makes it, with a writer of the test's own.
    DictationShortcutHandler::Dependencies services = shortcutHandlerDependencies(container).dictation;
    services.writer = [&written](QString text) -> QCoro::Task<InsertionReport> {
        written.push_back(text);
        InsertionReport report;
        report.success = true;
        co_return report;
    };
    auto handler = DictationShortcutHandler::create(std::move(services));
    fdn::testing::runUntilIdle();
    // The default paste-last-transcript chord.
    ShortcutContext paste;
    paste.shortcut = ShortcutsKit::ShortcutIdentifier{QStringLiteral("key_9_mod_4352"), 9, 0x1100, false};
    paste.gesture = ShortcutGesture::tap();
    paste.detectedAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(handler->canHandle(paste));
    runTask(handler->handle(paste));
    fdn::testing::detail::pumpUntil([&] { return !handler->isPasteLastTranscriptInFlight(); }, {});
    EXPECT_EQ(written, std::vector<QString>{QStringLiteral("Meet at nine, not ten.")});

    handler.reset();
    fdn::testing::runUntilIdle();
    container.reset();
}

TEST(DictationHistoryRegistrations, TheDictationPagesServicesWorkOverTheContainersServices)
{
    SignedInUser signedIn;
    fdn::ServiceContainer container(QStringLiteral("test"));
    container.replaceInstance(databaseAccessorKey, signedIn.accessor);
    auto observer = std::make_shared<settings_testing::FakeCurrentUserObserver>();
    container.replaceInstance<CurrentUserObservingService>(currentUserObserverKey, observer);
    auto analytics = std::make_shared<AnalyticsService>();
    auto backend = std::make_shared<testing::RecordingAnalyticsBackend>();
    analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                          QStringLiteral("VENDOR"));
    container.replaceInstance(analyticsServiceKey, analytics);
    container.replaceInstance<DictationOrchestrator>(dictationOrchestratorKey, std::make_shared<IdleOrchestrator>());
    container.resolve(dictationOrchestratorKey);

    const QString reset = DictationFlow::eventName(
        DictationFlow::DictationAnalyticEvent::dictation_settings_reset_to_default);
    makeDictationAnalyticsAdapter(container)->track({reset, {}});
    EXPECT_EQ(backend->names(), (QStringList{reset, QStringLiteral("Settings Reset")}));

    DictationSession stored;
    stored.id = QUuid::createUuid();
    stored.startedAt = QDateTime::currentDateTimeUtc();
    stored.status = DictationSession::Status::succeeded;
    stored.transcriptionText = QStringLiteral("Meet at nine.");
    runTask(DatabaseDictationSessionStorage(runTask(signedIn.accessor->database(QStringLiteral("user-41"))), nullptr)
                .insertSession(stored));
    const std::shared_ptr<DictationSettingsServiceAdapter> settings = makeDictationSettingsServiceAdapter(container);
    EXPECT_NE(makeDictationSettingsServiceAdapter(container), settings) << "one per window";
    EXPECT_EQ(runTask(settings->dictationHistoryCount()), 1);
    runTask(settings->setAutoCopyEnabled(true));
    EXPECT_TRUE(observer->interactor->dictation()->autoCopy->value());
    runTask(settings->clearAllHistory());
    EXPECT_EQ(runTask(settings->dictationHistoryCount()), 0);
    container.reset();
}

} // namespace
} // namespace vorela
