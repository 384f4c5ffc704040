// Edit capture and dictionary learning in the composition root: the shared outbox lives in the
// capture folder and posts as the signed-in user; the engine's driver reaches an installed engine;
// the sequence telemetry goes through the application's observability; the analysis client is
// made once from the build's address and asks the signed-in account for its token; the learning
// service queues v2 edits in the per-account edit outbox, whose delivered answers become the
// owner's words.
#include "Composition/edit_capture_registrations.h"

#include "Authentication/Session/database_accessor_key.h"
#include "Composition/authentication_module_entry.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/database_accessor.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"
#include "Dictation/Learning/EditOutbox/app_edit_analysis_outbox_observability.h"
#include "Dictation/Learning/EditOutbox/durable_edit_analysis_outbox.h"
#include "Dictation/Learning/Learning/analyze_transcript_diff_client.h"
#include "Dictation/Learning/Learning/dictionary_learning_service.h"
#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"
#include "Foundation/bundle.h"
#include "Foundation/paths.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/capture_report_fake.h"
#include "OnlineServiceStandIns/transcript_diff_service_fake.h"
#include "Analytics/analytics_service.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(EditCaptureRegistrations, TheSharedOutboxLivesInTheCaptureFolderAndAsksTheSignedInUserForItsToken)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    Platform::ServiceFakes::CaptureReportFake service;
    qputenv("VORELA_CAPTURE_REPORT_BASE_URL", service.baseUrl().toString().toUtf8());
    settings_testing::ObserverContainer fixture;
    auto telemetry = std::make_shared<testing::RecordingTelemetry>();
    fixture.container.replaceInstance<AppObservability>(appObservabilityKey,
                                                        std::make_shared<DefaultAppObservability>(telemetry));

    auto outbox = fixture.container.resolve(captureRowOutboxKey);
    EXPECT_EQ(outbox, fixture.container.resolve(captureRowOutboxKey));
    ASSERT_TRUE(outbox->append(testing::captureRow(QStringLiteral("cap-1")), QStringLiteral("uid-a")));
    EXPECT_TRUE(QFileInfo::exists(CaptureRowOutbox::defaultDatabasePath()));
    EXPECT_TRUE(CaptureRowOutbox::defaultDatabasePath().startsWith(root.path()));

    // Nobody is signed in: the row stays queued and nothing is sent.
    fdn::testing::runTask(outbox->deliverNow(QStringLiteral("cap-1")));
    EXPECT_TRUE(service.requests().empty());
    ASSERT_EQ(telemetry->events.size(), 2u);
    EXPECT_EQ(telemetry->events[0].name().rawValue.toStdString(), "dictation.capture_outbox.queued");
    EXPECT_EQ(telemetry->events[1].name().rawValue.toStdString(), "dictation.capture_outbox.failed_or_retry");
    auto load = [&] { return outbox->loadEntriesLocked(); };
    EXPECT_EQ(outbox->ioQueue().sync(load).size(), 1u);
    qunsetenv("VORELA_CAPTURE_REPORT_BASE_URL");
}

TEST(EditCaptureRegistrations, TheEnginesDriverArmsAndAbortsThroughTheInstalledEngine)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
        << "the engine reads the desktop: run under scripts/headless-desktop";
    struct Rows final : oracle_core::CaptureSink
    {
        bool onRow(const oracle_core::CaptureRow& row) override
        {
            std::lock_guard lock(mutex);
            rows.push_back(row);
            return true;
        }
        void onEditPair(const std::string&, const std::string&, const std::optional<std::string>&) override {}
        void onLiveEdit(const std::string&) override {}
        std::vector<oracle_core::CaptureRow> taken()
        {
            std::lock_guard lock(mutex);
            return rows;
        }
        std::mutex mutex;
        std::vector<oracle_core::CaptureRow> rows;
    };
    fdn::ServiceContainer container(QStringLiteral("test"));
    const std::shared_ptr<OracleCaptureDriving> driver = container.resolve(oracleCaptureDriverKey);
    EXPECT_EQ(container.resolve(oracleCaptureDriverKey), driver);
    EXPECT_NE(std::dynamic_pointer_cast<OracleCaptureDriver>(driver), nullptr);

    // Another live process: without an installed engine the arm would end at once, unwatched.
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    oracle_core::CaptureArmWitness witness;
    witness.inserted = "hello";
    witness.expectedPid = std::int32_t(other.processId());
    oracle_core::CaptureHeader header;
    header.captureId = "cap-engine";
    auto sink = std::make_shared<Rows>();
    const auto handle = driver->arm(header, witness, 30'000, nullptr, sink);
    ASSERT_NE(handle, nullptr);
    // Aborted while it still looks for the field: it never armed. Nothing here told the access
    // it is granted, so the engine's poll thread may first fail the arm at its first look, on its
    // own thread; either way the arm ends never armed, in one row.
    driver->abort(handle, oracle_core::AbortCause::unattributedRearm);
    ASSERT_TRUE(fdn::testing::eventually([&] { return !sink->taken().empty(); }));
    fdn::testing::eventually([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_EQ(sink->taken().size(), 1u);
    EXPECT_EQ(sink->taken()[0].header, header);
    EXPECT_EQ(sink->taken()[0].outcome.lifecycleState, oracle_core::LifecycleState::notArmed);
    const std::string reason = sink->taken()[0].outcome.lifecycleReason.value_or(std::string());
    EXPECT_TRUE(reason == oracle_core::kNeverArmedReason
                || reason == oracle_core::reasonName(oracle_core::ArmFailReason::axUntrusted))
        << reason;
    other.kill();
    other.waitForFinished();
}

TEST(EditCaptureRegistrations, TheWitnessFactoryNamesThisBuildAndStoresInTheSharedOutboxWithoutAnOwner)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
        << "the factory follows the desktop's frontmost application: run under scripts/headless-desktop";
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    settings_testing::ObserverContainer fixture;
    fixture.container.replaceInstance<AppObservability>(
        appObservabilityKey,
        std::make_shared<DefaultAppObservability>(std::make_shared<testing::RecordingTelemetry>()));

    const CaptureV2WitnessFactory factory = makeCaptureV2WitnessFactory(fixture.container);
    EXPECT_EQ(factory.captureRowOutbox, fixture.container.resolve(captureRowOutboxKey));
    EXPECT_FALSE(factory.clientVersion.isEmpty());
    const oracle_core::CaptureHeader header = factory.makeHeader(SessionID::make(), std::nullopt, std::nullopt);
    EXPECT_EQ(header.clientVersion, factory.clientVersion.toStdString());
    // Nobody is signed in: the row is stored without an owner.
    const auto sink = factory.makeSink(nullptr, nullptr, nullptr);
    EXPECT_EQ(sink->ownerUserId(), std::nullopt);
    oracle_core::CaptureRow row;
    row.header = header;
    ASSERT_TRUE(sink->onRow(row));
    auto load = [&] { return factory.captureRowOutbox->loadEntriesLocked(); };
    const std::vector<CaptureOutboxEntry> entries = factory.captureRowOutbox->ioQueue().sync(load);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].row.header, header);
    EXPECT_EQ(entries[0].ownerUserHash, std::nullopt);
    fdn::testing::runUntilIdle();
}

TEST(EditCaptureRegistrations, SequenceObservationsGoThroughTheApplicationsObservability)
{
    fdn::ServiceContainer container(QStringLiteral("test"));
    auto telemetry = std::make_shared<testing::RecordingTelemetry>();
    container.replaceInstance<AppObservability>(appObservabilityKey,
                                                std::make_shared<DefaultAppObservability>(telemetry));
    const auto observability = container.resolve(captureV2SequenceObservabilityKey);
    EXPECT_EQ(container.resolve(captureV2SequenceObservabilityKey), observability);
    observability->record(CaptureV2SequenceObservation::classify({1}, {}), SessionID::make());
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(telemetry->events[0].name().rawValue, QStringLiteral("dictation.capture_v2.sequence_observed"));
}

TEST(EditCaptureRegistrations, TheClientIsMadeOnceFromTheBuildsAddressAndSendsNothingWithoutAToken)
{
    Platform::ServiceFakes::TranscriptDiffServiceFake service;
    struct ConfigReset
    {
        ~ConfigReset() { fdn::Bundle::resetConfigForTesting(); }
    } resetConfig;
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("VOICE_TYPING_HTTP_URL"), service.baseUrl().toString());
    fdn::ServiceContainer container(QStringLiteral("test"));
    container.replaceInstance<AppObservability>(
        appObservabilityKey,
        std::make_shared<DefaultAppObservability>(std::make_shared<testing::RecordingTelemetry>()));
    // Nobody is signed in: the token fetch fails.
    container.replaceInstance<CurrentUserObservingService>(
        currentUserObserverKey, std::make_shared<settings_testing::FakeCurrentUserObserver>());
    container.replaceInstance(analyticsServiceKey, std::make_shared<AnalyticsService>());

    const auto client = container.resolve(analyzeTranscriptDiffClientKey);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(container.resolve(analyzeTranscriptDiffClientKey), client);
    EXPECT_EQ(client->baseURL(), service.baseUrl());
    EXPECT_FALSE(client->clientVersion().isEmpty());
    AnalyzeTranscriptDiffRequest request{QStringLiteral("a"), QStringLiteral("b")};
    try {
        fdn::testing::runTask(client->analyzeTranscriptDiff(request, std::nullopt));
        ADD_FAILURE() << "answered without a token";
    } catch (const AnalyzeTranscriptDiffClient::ClientError& error) {
        EXPECT_EQ(error.kind(), AnalyzeTranscriptDiffClient::ClientError::Kind::tokenFetchFailed);
    }
    EXPECT_TRUE(service.requests().empty());

    container.replaceInstance<DatabaseAccessor>(
        databaseAccessorKey,
        std::make_shared<DatabaseAccessor>(std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>()));
    const auto learning = container.resolve(dictionaryLearningServiceKey);
    ASSERT_NE(learning, nullptr);
    EXPECT_EQ(container.resolve(dictionaryLearningServiceKey), learning);
    container.reset();
    fdn::testing::runUntilIdle();
}

QString idTokenFor(const QString& subject)
{
    const QByteArray payload = QByteArrayLiteral("{\"sub\":\"") + subject.toUtf8() + QByteArrayLiteral("\"}");
    return QStringLiteral("h.")
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".s");
}

TEST(EditCaptureRegistrations, AV2EditIsQueuedPerAccountAndItsAnswerBecomesTheOwnersWord)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    Platform::ServiceFakes::TranscriptDiffServiceFake service;
    service.setSuggestions({Platform::ServiceFakes::TranscriptDiffServiceFake::suggestion(
        QStringLiteral("vorella"), QStringLiteral("Vorela"), 0.9)});
    struct ConfigReset
    {
        ~ConfigReset() { fdn::Bundle::resetConfigForTesting(); }
    } resetConfig;
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("VOICE_TYPING_HTTP_URL"), service.baseUrl().toString());
    const QString uid = QStringLiteral("user-41");
    auto users = std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(
        std::make_shared<AuthenticationModule::User>(uid, std::nullopt, std::nullopt, std::nullopt, false, false,
                                                     nullptr));
    auto accessor = std::make_shared<DatabaseAccessor>(users);
    settings_testing::ObserverContainer fixture;
    // The app's interactor is the account module's.
    fixture.container.replaceInstance(authenticationModuleKey, AuthenticationModule::assemblyWith(users));
    fixture.observer->idToken = idTokenFor(uid);
    fixture.container.replaceInstance(analyticsServiceKey, std::make_shared<AnalyticsService>());
    auto telemetry = std::make_shared<testing::RecordingTelemetry>();
    fixture.container.replaceInstance<AppObservability>(appObservabilityKey,
                                                        std::make_shared<DefaultAppObservability>(telemetry));
    fixture.container.replaceInstance(databaseAccessorKey, accessor);

    const auto observability = fixture.container.resolve(editAnalysisOutboxObservabilityKey);
    EXPECT_NE(std::dynamic_pointer_cast<AppEditAnalysisOutboxObservability>(observability), nullptr);
    EXPECT_EQ(fixture.container.resolve(editAnalysisOutboxObservabilityKey), observability);
    const auto outbox = fixture.container.resolve(editAnalysisOutboxKey);
    EXPECT_EQ(fixture.container.resolve(editAnalysisOutboxKey), outbox);
    const QString file = outbox->fileFor(uid).value();
    EXPECT_EQ(file,
              fdn::paths::appDataDirectory() + QStringLiteral("/CaptureV2/accounts/") + *sha256HexDigest(uid)
                  + QStringLiteral("/edit-analysis-outbox.sqlite"));
    // Made without touching a file.
    EXPECT_FALSE(QFileInfo::exists(fdn::paths::appDataDirectory() + QStringLiteral("/CaptureV2")));

    const auto learning = fixture.container.resolve(dictionaryLearningServiceKey);
    EditCapture capture{QStringLiteral("hello vorella"),
                        QStringLiteral("hello Vorela"),
                        QStringLiteral("server-1"),
                        DictationEditCapturePipeline::v2,
                        QStringLiteral("cap-7"),
                        QStringLiteral("session-7"),
                        uid};
    const QList<DictionaryLearnedEntry> learned = fdn::testing::runTask(learning->analyzeEdit(capture),
                                                                        {std::chrono::seconds(20), false});

    // Sent once with its capture id, learned through the installed handler, then removed.
    EXPECT_EQ(service.captureIds(), QStringList{QStringLiteral("cap-7")});
    ASSERT_EQ(learned.size(), 1);
    EXPECT_EQ(learned[0].word, QStringLiteral("Vorela"));
    DictationDictionaryStorage storage(fdn::testing::runTask(accessor->database(uid)));
    const QList<DictionaryEntryRecord> words = fdn::testing::runTask(storage.loadEntries());
    ASSERT_EQ(words.size(), 1);
    EXPECT_EQ(words[0].id, learned[0].entryId);
    EXPECT_TRUE(outbox->entries(file).empty());
    EXPECT_TRUE(QFileInfo::exists(file));
    QStringList outboxEvents;
    for (const auto& event : telemetry->events) {
        if (event.name().rawValue.startsWith(QStringLiteral("dictation.edit_analysis_outbox")))
            outboxEvents << event.name().rawValue;
    }
    EXPECT_EQ(outboxEvents,
              (QStringList{QStringLiteral("dictation.edit_analysis_outbox.queued"),
                           QStringLiteral("dictation.edit_analysis_outbox.delivered")}));
    fixture.container.reset();
    fdn::testing::runUntilIdle();
}

} // namespace
} // namespace vorela
