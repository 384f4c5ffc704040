// What a dictation's words leave behind: dictations whose transcript holds a marker phrase run
// through the result processor in every delivery and idle context, and failed ones whose partial
// transcripts hold it are reported and their report uploaded to the storage stand-in, over the
// real event tracker, analytics facade, statistics tracker, failure reporter and report service
// writing into private folders. The marker reaches the clipboard where the user's settings copy
// it, and no log line, analytics event, telemetry event, crash-collector call, statistics
// database, stored report file or uploaded zip.
#include "Dictation/Session/Orchestrator/dictation_event_tracker.h"
#include "Dictation/Session/Orchestrator/dictation_failure_reporter.h"
#include "Dictation/Results/Processor/dictation_result_processor.h"
#include "Dictation/Results/Reports/dictation_failure_report_service.h"
#include "Dictation/Results/Reports/dictation_report_storage.h"
#include "Dictation/Results/Reports/dictation_report_uploader.h"
#include "Dictation/Results/Statistics/dictation_stats_tracker.h"

#include "Activation/activation_tracker.h"
#include "Analytics/analytics_service.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/app_database_schema.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "Dictation/Contracts/Results/testing/fake_empty_transcription_classifier.h"
#include "Dictation/Contracts/Results/testing/fake_running_application_name_resolver.h"
#include "Dictation/Contracts/Results/testing/results_neighbour_doubles.h"
#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"
#include "Dictation/Making/testing/session_factory_doubles.h"
#include "OnlineServiceStandIns/object_storage_fake.h"
#include "OnlineServices/ObjectStorage/object_storage_client.h"
#include "Platform/ProcessInfo/fake_process_info_source.h"
#include "PerceivedLatency/latency_tracker.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/paths.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

const QString marker = QStringLiteral("Plumquartz Ovelmarch");
const QString transcript = QStringLiteral("please tell Plumquartz Ovelmarch the invoice is ready");

bool holdsMarker(const QString& text)
{
    return text.contains(QStringLiteral("plumquartz"), Qt::CaseInsensitive)
        || text.contains(QStringLiteral("ovelmarch"), Qt::CaseInsensitive);
}

bool holdsMarker(const QByteArray& bytes)
{
    return holdsMarker(QString::fromUtf8(bytes));
}

// Everything the analytics facade hands to its backend, as text.
class TextAnalyticsBackend final : public AnalyticsBackend
{
public:
    QString anonymousId() const override { return QStringLiteral("anon"); }
    void track(const QString& name, const AnalyticsProperties& properties) override
    {
        QString text = name;
        for (const auto& [key, value] : properties) {
            text += QLatin1Char(' ') + key + QLatin1Char('=');
            if (const auto* object = value.object()) {
                for (const auto& [field, scalar] : *object)
                    text += field + QLatin1Char(':') + (scalar.string() ? *scalar.string() : QString()) + ',';
            } else if (const auto* string = std::get_if<QString>(&value.storage())) {
                text += *string;
            }
        }
        events.append(text);
    }
    void identify(const QString&, const AnalyticsTraits&) override {}
    void setTraits(const AnalyticsTraits&) override {}
    void reset() override {}
    QCoro::Task<void> flush() override { co_return; }

    QStringList events;
};

// Every call that would reach the crash collector, as text.
class TextSentry final : public SentryServicing
{
public:
    void start() override {}
    bool isStarted() const override { return true; }
    void setContext(const std::optional<AnalyticsScalars>& context, const QString& key) override
    {
        QString text = key;
        if (context)
            for (const auto& [field, scalar] : *context)
                text += QLatin1Char(' ') + field + QLatin1Char('=') + (scalar.string() ? *scalar.string() : QString());
        calls.append(text);
    }
    void captureError(const std::exception& error, const QString& message, const SentryTags& tags,
                      const SentryTags& extras) override
    {
        calls.append(QString::fromUtf8(error.what()) + QLatin1Char(' ') + message + textOf(tags) + textOf(extras));
    }
    std::optional<QString> captureMessage(const QString& message, const SentryTags& tags,
                                          const SentryTags& extras) override
    {
        calls.append(message + textOf(tags) + textOf(extras));
        return std::nullopt;
    }
    void captureFeedback(const QString& message, const std::optional<QString>& name,
                         const std::optional<QString>& email, const SentryTags& tags, const SentryTags& extras) override
    {
        calls.append(message + name.value_or(QString()) + email.value_or(QString()) + textOf(tags) + textOf(extras));
    }
    bool forwardLog(SentryOperationalLogLevel, const QString& message, const AnalyticsScalars& attributes) override
    {
        QString text = message;
        for (const auto& [field, scalar] : attributes)
            text += QLatin1Char(' ') + field + QLatin1Char('=') + (scalar.string() ? *scalar.string() : QString());
        calls.append(text);
        return true;
    }
    using TelemetrySpanExporting::startRemoteSpan;
    std::shared_ptr<TelemetryRemoteSpanHandle> startRemoteSpan(const QString& name, const QString& operation,
                                                               TelemetryFeatureArea,
                                                               const TelemetryRemoteAttributes&) override
    {
        calls.append(name + QLatin1Char(' ') + operation);
        return nullptr;
    }
    Platform::SentryClient& client() override { return *m_client; }
    QCoro::Task<void> shutdown() override { co_return; }

    QStringList calls;

private:
    static QString textOf(const SentryTags& tags)
    {
        QString text;
        for (const auto& [key, value] : tags)
            text += QLatin1Char(' ') + key + QLatin1Char('=') + value;
        return text;
    }
    std::shared_ptr<Platform::SentryClient> m_client = Platform::SentryClient::create();
};

class DiscardingActivation final : public ActivationTracking
{
public:
    void record(const ActivationSignal&) override {}
};

QString telemetryText(const TelemetryEvent& event)
{
    QString text = event.name().rawValue;
    for (const auto& [key, value] : event.attributes()) {
        text += QLatin1Char(' ') + key.rawValue + QLatin1Char('=');
        if (value.string())
            text += *value.string();
        else if (value.stringArray())
            text += value.stringArray()->join(QLatin1Char(','));
    }
    return text;
}

// Every entry of a zip, decompressed; an unreadable zip counts as one that holds the marker.
std::optional<QByteArrayList> zipEntries(const QByteArray& data)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source)
            zip_source_free(source);
        return std::nullopt;
    }
    QByteArrayList entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_file_t* file = zip_stat_index(archive, zip_uint64_t(i), 0, &stat) == 0
            ? zip_fopen_index(archive, zip_uint64_t(i), 0)
            : nullptr;
        if (!file) {
            zip_discard(archive);
            return std::nullopt;
        }
        QByteArray entry(qsizetype(stat.size), '\0');
        const zip_int64_t read = zip_fread(file, entry.data(), stat.size);
        zip_fclose(file);
        if (read != zip_int64_t(stat.size)) {
            zip_discard(archive);
            return std::nullopt;
        }
        entries.append(QByteArray(stat.name) + '\n' + entry);
    }
    zip_discard(archive);
    return entries;
}

class DictationPrivacyTest : public ::testing::Test
{
protected:
    DictationPrivacyTest()
    {
        user->userId = QStringLiteral("user-1");
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                              QStringLiteral("anon"));
        DictationEventTracker::Services trackerServices;
        trackerServices.analyticsService = analytics;
        trackerServices.sentryService = sentry;
        trackerServices.telemetry = telemetry;
        eventTracker = std::make_shared<DictationEventTracker>(std::move(trackerServices));

        QUrl endpoint = storageFake.baseUrl();
        endpoint.setPath(QString());
        auto client = std::make_shared<Platform::ObjectStorage::ObjectStorageClient>(
            Platform::ObjectStorage::ObjectStorageLocation{endpoint, QStringLiteral("reports-bucket")},
            Platform::ObjectStorage::ObjectStorageTimeouts{2s, 10s});
        reportService = DictationFailureReportService::make(
            reportStorage, std::make_shared<DictationReportUploader>(client),
            []() -> QCoro::Task<QString> { co_return QStringLiteral("id-token"); },
            []() -> QCoro::Task<bool> { co_return true; });
        failureReporter = std::make_shared<DictationFailureReporter>(reportService, user, &processInfo);

        // The statistics rows in the user's SQLite file.
        auto accessor = std::make_shared<DatabaseAccessor>(
            users, [this](QString userId) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
                auto manager = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
                DatabaseKit::DatabaseConfiguration config{appDatabaseName(), databaseFolder.filePath(userId),
                                                          appRecordTypes(), appMigrations(), false};
                co_await manager->openDatabase(std::move(config));
                co_return manager;
            });
        users->signIn(std::make_shared<AuthenticationModule::User>(QStringLiteral("user-1"), std::nullopt, std::nullopt,
                                                                   std::nullopt, false, false, nullptr));
        stats = std::make_shared<DictationStatsTracker>(accessor, users);
    }

    DictationResultProcessor processor()
    {
        DictationResultProcessorServices services;
        services.statsTracker = stats;
        services.clipboard = clipboard;
        services.eventTracker = eventTracker;
        services.failureReporter = failureReporter;
        services.activationTracker = std::make_shared<DiscardingActivation>();
        services.emptyTranscriptionClassifier = classifier;
        services.applicationNames = std::make_shared<FakeRunningApplicationNameResolver>();
        services.latencyTracker = &latency;
        services.secureInputOverlappedSession = [] { return false; };
        services.handsFreeUndeliverableDuringSecureInput = [] { return false; };
        return DictationResultProcessor(std::move(services));
    }

    // Every file under `folder`, the reports folder unless given.
    QByteArrayList storedReportFiles(const QString& folder = {}) const
    {
        QByteArrayList files;
        QDirIterator it(folder.isEmpty() ? reportsFolder : folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            files.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return files;
    }

    void expectNoMarkerOutsideTheClipboard()
    {
        for (const QString& line : logLines->lines())
            EXPECT_FALSE(holdsMarker(line)) << "log: " << line.toStdString();
        for (const QString& event : backend->events)
            EXPECT_FALSE(holdsMarker(event)) << "analytics: " << event.toStdString();
        for (const TelemetryEvent& event : telemetry->events)
            EXPECT_FALSE(holdsMarker(telemetryText(event))) << "telemetry: " << telemetryText(event).toStdString();
        for (const QString& call : sentry->calls)
            EXPECT_FALSE(holdsMarker(call)) << "crash collector: " << call.toStdString();
        for (const QByteArray& file : storedReportFiles())
            EXPECT_FALSE(holdsMarker(file)) << "stored report file";
        for (const QByteArray& file : storedReportFiles(databaseFolder.path()))
            EXPECT_FALSE(holdsMarker(file)) << "statistics database file";
        for (const auto& [name, object] : storageFake.objects()) {
            EXPECT_FALSE(holdsMarker(name));
            EXPECT_FALSE(holdsMarker(QJsonDocument(object.description).toJson())) << "upload metadata";
            const std::optional<QByteArrayList> entries = zipEntries(object.data);
            ASSERT_TRUE(entries) << "the uploaded zip cannot be read";
            EXPECT_FALSE(entries->isEmpty());
            for (const QByteArray& entry : *entries)
                EXPECT_FALSE(holdsMarker(entry)) << "zip entry " << entry.left(entry.indexOf('\n')).toStdString();
        }
    }

    std::shared_ptr<fdn::testing::CapturedLogLines> logLines = fdn::testing::processLogLines();
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride useRoot{root.path()};
    QString reportsFolder = root.filePath(QStringLiteral("DictationReports"));
    std::shared_ptr<factory_testing::SignedInUserObserver> user =
        std::make_shared<factory_testing::SignedInUserObserver>();
    Platform::FakeProcessInfoSource processInfo;
    std::shared_ptr<TextAnalyticsBackend> backend = std::make_shared<TextAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<TextSentry> sentry = std::make_shared<TextSentry>();
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::shared_ptr<DictationEventTracker> eventTracker;
    Platform::ServiceFakes::ObjectStorageFake storageFake;
    std::shared_ptr<DictationReportStorage> reportStorage = std::make_shared<DictationReportStorage>(reportsFolder);
    std::shared_ptr<DictationFailureReportService> reportService;
    std::shared_ptr<DictationFailureReporter> failureReporter;
    QTemporaryDir databaseFolder;
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
    std::shared_ptr<DictationStatsTracker> stats;
    std::shared_ptr<testing::RecordingClipboard> clipboard = std::make_shared<testing::RecordingClipboard>();
    std::shared_ptr<FakeEmptyTranscriptionClassifier> classifier = std::make_shared<FakeEmptyTranscriptionClassifier>();
    readaloud::LatencyTrackerCore latency{std::chrono::seconds(10)};
};

InsertionReport reportOf(InsertionOutcome outcome)
{
    InsertionReport report;
    report.outcome = outcome;
    report.success = outcome == InsertionOutcome::verified || outcome == InsertionOutcome::unverifiedButLikely;
    report.analyticsSuccess = report.success;
    report.verified = outcome == InsertionOutcome::verified;
    report.targetBundleId = QStringLiteral("org.gnome.TextEditor");
    return report;
}

struct SuccessCase
{
    const char* label;
    DictationIdleContext stopContext;
    bool didInsertText;
    std::optional<InsertionOutcome> outcome;
    bool autoCopy;
};

TEST_F(DictationPrivacyTest, AFinishedDictationsWordsReachOnlyTheClipboardItWasCopiedTo)
{
    const auto clean = DictationIdleContext::clean();
    const std::vector<SuccessCase> cases{
        {"inserted", clean, true, InsertionOutcome::verified, false},
        {"inserted and copied", clean, true, InsertionOutcome::verified, true},
        {"inserted, suspicious", clean, true, InsertionOutcome::unverifiedAndSuspicious, false},
        {"secure input", clean, false, InsertionOutcome::secureInputBlocked, true},
        {"left on the clipboard", clean, false, std::nullopt, true},
        {"offered for copying", clean, false, InsertionOutcome::noEditableField, false},
        {"microphone gone", DictationIdleContext::micDisconnected(), false, std::nullopt, true},
        {"after an error", DictationIdleContext::error(DictationError::transcriptionFailed), false,
         InsertionOutcome::pasteFailed, false},
    };
    std::vector<DictationIdleContext> seen;
    for (const SuccessCase& c : cases) {
        SCOPED_TRACE(c.label);
        latency.start();
        auto result = std::make_shared<StopRecordingResult>();
        result->didInsertText = c.didInsertText;
        result->transcriptionText = transcript;
        result->usedSTTEngine = QStringLiteral("Vorela Cloud");
        if (c.outcome)
            result->insertionReport = reportOf(*c.outcome);
        SuccessfulTranscription input;
        input.finalText = transcript;
        input.result = result;
        input.manager = FakeSessionManager::create(nullptr);
        input.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        input.observabilitySessionId = QUuid::createUuid();
        input.sessionStartTime = QDateTime::currentDateTimeUtc().addSecs(-3);
        input.autoCopyEnabled = c.autoCopy;
        input.stopContext = c.stopContext;
        const DictationOutcome outcome = fdn::testing::runTask(processor().processSuccessfulTranscription(input));
        seen.push_back(outcome.idleContext());
    }
    // The cases cover every idle context a finished dictation shows.
    for (const DictationIdleContext& context :
         {DictationIdleContext::clean(), DictationIdleContext::secureInputBlocked(),
          DictationIdleContext::clipboardFallback(), DictationIdleContext::copyOffer(),
          DictationIdleContext::micDisconnected(), DictationIdleContext::error(DictationError::transcriptionFailed)})
        EXPECT_NE(std::find(seen.begin(), seen.end(), context), seen.end());
    ASSERT_FALSE(clipboard->copied.empty()) << "some cases copy the words";
    for (const QString& copied : clipboard->copied)
        EXPECT_EQ(copied, transcript);
    ASSERT_FALSE(backend->events.isEmpty());
    ASSERT_FALSE(logLines->lines().isEmpty());
    EXPECT_GT(stats->totalWords(), 0) << "the statistics rows were committed";
    expectNoMarkerOutsideTheClipboard();
}

TEST_F(DictationPrivacyTest, AFailedDictationsReportLeavesWithoutItsPartialTranscripts)
{
    const std::vector<std::pair<EmptyTranscriptionVerdict, DictationIdleContext>> cases{
        {EmptyTranscriptionVerdict::silentAudio, DictationIdleContext::clean()},
        {EmptyTranscriptionVerdict::noSpeech, DictationIdleContext::clean()},
        {EmptyTranscriptionVerdict::speechPresent, DictationIdleContext::error(DictationError::transcriptionFailed)},
        {EmptyTranscriptionVerdict::unsupportedFormat, DictationIdleContext::micDisconnected()},
    };
    for (const auto& [verdict, stopContext] : cases) {
        classifier->verdict = verdict;
        // The partial transcripts the session heard before it failed.
        const auto manager = FakeSessionManager::create(nullptr);
        manager->transcript = transcript;
        auto result = std::make_shared<StopRecordingResult>();
        result->transcriptionText = marker;
        result->audioData = QByteArray(44 + 16000 * 2, '\0');
        result->duration = 1.0;
        result->sampleRate = 16000;
        result->channels = 1;
        EmptyTranscriptionInput input;
        input.result = result;
        input.manager = manager;
        input.stopContext = stopContext;
        input.observabilitySessionIdText = QStringLiteral("OBS-1");
        input.observabilitySessionId = QUuid::createUuid();
        input.activeAppName = QStringLiteral("Text Editor");
        input.activeAppBundleId = QStringLiteral("org.gnome.TextEditor");
        input.secondsSinceSessionStart = 2.0;
        fdn::testing::runTask(processor().processEmptyTranscription(input));
    }
    // Each failure of a dictation that is kept (speech, or a microphone lost) is stored, then
    // uploaded after the caller's turn; the two that went with nothing heard file none.
    fdn::testing::detail::pumpUntil([this] { return storageFake.objects().size() == 2; },
                                    {.realTime = std::chrono::seconds(20)});
    ASSERT_EQ(storageFake.objects().size(), 2u);
    EXPECT_FALSE(storedReportFiles().isEmpty());
    expectNoMarkerOutsideTheClipboard();
    EXPECT_TRUE(clipboard->copied.empty());
}

} // namespace
} // namespace vorela
