#include "ProblemReports/problem_report_service.h"

#include "ProblemReports/report_ingest_client.h"
#include "ProblemReports/support_bundle_uploader.h"

#include "MainShellPages/support_links.h"
#include "Settings/current_user_observing_service.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/testing/recording_sentry.h"

#include "Foundation/errors.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/run.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace vorela {
namespace {

using fdn::testing::runTask;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

class Span final : public TelemetrySpanHandle
{
public:
    explicit Span(std::vector<std::pair<QString, TelemetrySpanOutcome>>* ends, QString name)
        : m_ends(ends)
        , m_name(std::move(name))
    {
    }
    void setAttribute(const TelemetryAttributeKey&, const TelemetryValue&) override {}
    void recordMeasurement(const QString&, double, TelemetryRemoteSpanMeasurement::Unit) override {}
    void end(TelemetrySpanOutcome outcome, const TelemetryAttributes&) override
    {
        m_ends->push_back({m_name, outcome});
    }

private:
    std::vector<std::pair<QString, TelemetrySpanOutcome>>* m_ends;
    QString m_name;
};

class Telemetry final : public AppTelemetry
{
public:
    void track(const TelemetryEvent& event) override { events.push_back(event); }
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart& start) override
    {
        return std::make_shared<Span>(&spanEnds, start.name.rawValue);
    }
    QCoro::Task<void> trackAsync(TelemetryEvent, TelemetryFlushReason) override { co_return; }
    QCoro::Task<void> flush(TelemetryFlushReason) override
    {
        ++flushes;
        co_return;
    }
    void startPeriodicFlush() override {}

    int count(const QString& name) const
    {
        return int(std::count_if(events.cbegin(), events.cend(),
                                 [&](const TelemetryEvent& e) { return e.name().rawValue == name; }));
    }
    std::vector<TelemetryEvent> events;
    std::vector<std::pair<QString, TelemetrySpanOutcome>> spanEnds;
    int flushes = 0;
};

class Auth final : public CurrentUserObservingService
{
public:
    fdn::UserDefaults& userDefaults() const override { return *defaults; }
    AuthenticationModule::UserPtr currentUser() const override { return user; }
    std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const override { return nullptr; }
    fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const override
    {
        auto [stream, continuation] = fdn::makeStream<AuthenticationModule::UserPtr>();
        continuation.yield(user);
        return std::move(stream);
    }
    QCoro::Task<QString> fetchIdToken() override
    {
        if (!cachedToken)
            throw AuthenticationModuleIntegrationError();
        co_return QString(*cachedToken);
    }
    QCoro::Task<QString> fetchIdToken(std::optional<QString>, std::stop_token) override
    {
        throw fdn::CancellationError();
        co_return QString();
    }
    QCoro::Task<QString> forceRefreshIdToken() override
    {
        ++refreshes;
        if (onRefresh)
            onRefresh();
        if (!refreshedToken)
            throw AuthenticationModuleIntegrationError();
        co_return QString(*refreshedToken);
    }
    QCoro::Task<void> awaitUserDefaultsReady(std::stop_token) override { co_return; }
    QCoro::Task<bool> waitForUserSettings(std::optional<QString>, std::stop_token) override { co_return true; }
    QCoro::Task<bool> mutateUserPreferences(std::vector<QString>, std::optional<QString>, std::stop_token) override
    {
        co_return false;
    }
    QCoro::Task<void> awaitPreferenceMutationsFinished() override { co_return; }
    void signOut() override {}

    static AuthenticationModule::UserPtr make(const QString& uid)
    {
        return std::make_shared<AuthenticationModule::User>(uid, QStringLiteral("ada@example.com"),
                                                            QStringLiteral("Ada"), std::nullopt, false, false, nullptr);
    }

    AuthenticationModule::UserPtr user = make(QStringLiteral("user-1"));
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    std::optional<QString> cachedToken = QStringLiteral("cached");
    std::optional<QString> refreshedToken = QStringLiteral("refreshed");
    std::function<void()> onRefresh;
    int refreshes = 0;
};

class Builder final : public SupportBundleBuilding
{
public:
    QCoro::Task<QString> buildBundle(SupportBundleBuildRequest request) override
    {
        requests.push_back(request);
        if (fails)
            throw SupportBundleError(QStringLiteral("disk full"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("PK\x03\x04 twelve");
        co_return QString(path);
    }
    QString path;
    bool fails = false;
    std::vector<SupportBundleBuildRequest> requests;
};

// Answers each upload with the next scripted outcome (success when none is left).
class Uploader final : public SupportBundleUploading
{
public:
    QCoro::Task<SupportBundleStoredObject> upload(QString, SupportBundleUploadPayload payload, QString token) override
    {
        tokens << token;
        payloads.push_back(payload);
        if (!failures.empty()) {
            const auto next = failures.front();
            failures.pop_front();
            if (next)
                throw *next;
        }
        co_return SupportBundleStoredObject{SupportBundleUploader::storagePath(payload), QStringLiteral("bucket-1")};
    }
    std::deque<std::optional<SupportBundleUploadError>> failures;
    QStringList tokens;
    std::vector<SupportBundleUploadPayload> payloads;
};

class Ingest final : public ReportIngestRecording
{
public:
    QCoro::Task<void> recordReport(ReportIngestPayload payload, std::optional<QString> token) override
    {
        payloads.push_back(payload);
        tokens << token.value_or(QStringLiteral("<none>"));
        if (!statuses.empty()) {
            const int status = statuses.front();
            statuses.pop_front();
            if (status != 202)
                throw ReportIngestError::requestFailed(status);
        }
        co_return;
    }
    std::deque<int> statuses;
    std::vector<ReportIngestPayload> payloads;
    QStringList tokens;
};

class Resolver final : public ReportProblemContextResolving
{
public:
    QCoro::Task<ReportProblemContext> resolveGenericContext() override { co_return ReportProblemContext(context); }
    QCoro::Task<ReportProblemContext> resolveContext(QUuid) override { co_return ReportProblemContext(context); }
    ReportProblemContext context;
};

class ReportProblemServiceTest : public ::testing::Test
{
protected:
    ReportProblemServiceTest()
    {
        builder->path = dir.filePath("Vorela-Incident-1.zip");
        ReportProblemServiceDependencies d;
        d.auth = auth;
        d.contextResolver = resolver;
        d.bundleBuilder = builder;
        d.uploader = uploader;
        d.reportIngest = ingest;
        d.observability = std::make_shared<DefaultAppObservability>(telemetry);
        d.telemetry = telemetry;
        d.sentry = sentry;
        d.environmentContext = {"1.4", "871", "6.1.0-debian", "x86_64", "com.vorela.ai-assistant", "install-9"};
        d.appVersion = QStringLiteral("?");
        d.buildNumber = QStringLiteral("?");
        d.sessionArtifactResolver = [this](QString,
                                           QList<QUuid> ids) -> QCoro::Task<QList<SupportBundleSessionArtifact>> {
            resolvedIds = ids;
            // A copy: QCoro moves what co_return names, members included.
            QList<SupportBundleSessionArtifact> found = artifacts;
            co_return found;
        };
        service = std::make_unique<ReportProblemService>(std::move(d));
        resolver->context = {QUuid::createUuid(),
                             QStringLiteral("app_support"),
                             std::nullopt,
                             QDateTime::currentDateTimeUtc().addSecs(-900),
                             QDateTime::currentDateTimeUtc(),
                             false,
                             {}};
    }

    ReportProblemSubmission submit(const QString& message = QString())
    {
        return runTask(service->submitGeneralReport(message));
    }
    ReportProblemFailure failure(const QString& message = QString())
    {
        try {
            submit(message);
        } catch (const ReportProblemFailure& f) {
            return f;
        }
        ADD_FAILURE() << "the report went through";
        return ReportProblemFailure(QString());
    }
    QStringList captureStages() const
    {
        QStringList stages;
        for (const auto& capture : sentry->captures)
            stages << capture.tags.at("failure_stage");
        return stages;
    }

    QTemporaryDir dir;
    std::shared_ptr<Auth> auth = std::make_shared<Auth>();
    std::shared_ptr<Resolver> resolver = std::make_shared<Resolver>();
    std::shared_ptr<Builder> builder = std::make_shared<Builder>();
    std::shared_ptr<Uploader> uploader = std::make_shared<Uploader>();
    std::shared_ptr<Ingest> ingest = std::make_shared<Ingest>();
    std::shared_ptr<Telemetry> telemetry = std::make_shared<Telemetry>();
    std::shared_ptr<testing::RecordingSentry> sentry = std::make_shared<testing::RecordingSentry>();
    QList<SupportBundleSessionArtifact> artifacts;
    QList<QUuid> resolvedIds;
    std::unique_ptr<ReportProblemService> service;
};

TEST_F(ReportProblemServiceTest, AGeneralReportIsBuiltUploadedAndRecorded)
{
    const auto submission = submit(QStringLiteral("  \n "));

    const auto& context = resolver->context;
    ASSERT_EQ(builder->requests.size(), 1u);
    EXPECT_TRUE(builder->requests[0].includeLogs);
    EXPECT_FALSE(builder->requests[0].includeStorageArtifacts);
    EXPECT_EQ(builder->requests[0].reason, QStringLiteral("report_problem"));
    EXPECT_EQ(telemetry->flushes, 1);
    ASSERT_EQ(uploader->payloads.size(), 1u);
    EXPECT_EQ(uploader->tokens, QStringList{"cached"});
    EXPECT_EQ(uploader->payloads[0].userId, QStringLiteral("user-1"));
    EXPECT_EQ(uploader->payloads[0].appVersion, QStringLiteral("?"));
    ASSERT_EQ(ingest->payloads.size(), 1u);
    const auto& payload = ingest->payloads[0];
    EXPECT_EQ(payload.reportId, idText(context.incidentId));
    EXPECT_EQ(payload.userMessage, QStringLiteral("User submitted a macOS report problem flow."));
    EXPECT_EQ(payload.dictationSessionId, std::nullopt);
    EXPECT_EQ(payload.userEmail, QStringLiteral("ada@example.com"));
    EXPECT_EQ(payload.app.platform, QStringLiteral("macOS"));
    EXPECT_EQ(payload.app.version, QStringLiteral("1.4"));
    EXPECT_EQ(payload.storageBucket, QStringLiteral("bucket-1"));
    EXPECT_EQ(payload.storagePath, submission.storagePath);
    EXPECT_EQ(payload.manifestSummary.totalSizeBytes, QFileInfo(builder->path).size());
    EXPECT_EQ(payload.manifestSummary.artifacts,
              (QStringList{"manifest.json", "session.log", "diagnostics-events.json"}));
    EXPECT_EQ(payload.manifestSummary.summaryText,
              QStringLiteral("incident_type: app_support\nlocal_session_id: n/a\ncloud_session_id: n/a\n"
                             "install_id: install-9\nos: 6.1.0-debian\nhardware: x86_64"));
    EXPECT_EQ(submission.bundleId, context.incidentId);
    EXPECT_EQ(submission.localBundleURL, QUrl::fromLocalFile(builder->path));
    ASSERT_TRUE(submission.supportEmailURL);
    const QUrlQuery mail(*submission.supportEmailURL);
    EXPECT_EQ(submission.supportEmailURL->path(), supportEmailAddress());
    // The toast opens only mails to the support address.
    EXPECT_TRUE(isSupportMailLink(*submission.supportEmailURL));
    // What the user's mail application shows names this system, not another one.
    EXPECT_EQ(mail.queryItemValue("subject", QUrl::FullyDecoded),
              QStringLiteral("Linux Report a Problem ") + idText(context.incidentId));
    EXPECT_EQ(mail.queryItemValue("body", QUrl::FullyDecoded),
              QStringLiteral("Bundle ID: ") + idText(context.incidentId)
                  + QStringLiteral("\nIncident Type: app_support\nStorage Path: ") + submission.storagePath);
    EXPECT_EQ(telemetry->count("support_bundle.created"), 1);
    EXPECT_EQ(telemetry->count("support_bundle.uploaded"), 1);
    EXPECT_EQ(telemetry->count("support_bundle.failed"), 0);
    EXPECT_TRUE(sentry->captures.empty());
}

TEST_F(ReportProblemServiceTest, ASessionReportNamesItsCloudSession)
{
    const QUuid session = QUuid::createUuid();
    resolver->context.sessionId = session;
    resolver->context.incidentType = QStringLiteral("dictation_session");
    resolver->context.includeStorageArtifacts = true;
    resolver->context.storageArtifactSessionIds = {session};
    const QString log = dir.filePath("session.log");
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("start cloudSessionId=abc more\nend cloudSessionId=\"\"\n");
    file.close();
    artifacts = {{session, log}};

    runTask(service->submitSessionReport(QStringLiteral("it cut off"), session));

    EXPECT_EQ(resolvedIds, QList<QUuid>{session});
    ASSERT_EQ(builder->requests.size(), 1u);
    EXPECT_EQ(builder->requests[0].sessionArtifacts, artifacts);
    EXPECT_EQ(builder->requests[0].userMessage, QStringLiteral("it cut off"));
    // The report names the local session; the cloud one is in its summary.
    EXPECT_EQ(ingest->payloads.at(0).dictationSessionId, idText(session));
    EXPECT_TRUE(builder->requests[0].includeStorageArtifacts);
    EXPECT_EQ(builder->requests[0].storageArtifactSessionIds, QList<QUuid>{session});
    EXPECT_TRUE(ingest->payloads.at(0).manifestSummary.summaryText->contains("cloud_session_id: abc"));
    EXPECT_EQ(uploader->payloads.at(0).sessionId, session);
}

TEST_F(ReportProblemServiceTest, CloudSessionIdsAreReadFromTheLastLineThatGivesOne)
{
    const struct
    {
        const char* log;
        std::optional<QString> expected;
    } cases[] = {
        {"cloudSessionId=abc\nlater cloudSessionId=\"'\"\n", "abc"},
        {"x cloudSessionId=\"q-1\" and more words\n", "q-1"},
        {"a cloudSessionId=one\tb\r\nb cloudSessionId=two\r\n", "two"},
        {"no marker here\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath("case.log");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.log);
        file.close();
        EXPECT_EQ(ReportProblemService::cloudSessionId(path), c.expected) << c.log;
    }
    EXPECT_EQ(ReportProblemService::cloudSessionId(dir.filePath("missing.log")), std::nullopt);
}

TEST_F(ReportProblemServiceTest, NobodySignedInBuildsNothingAndOffersAMail)
{
    for (const auto& user : {AuthenticationModule::UserPtr(), Auth::make(QString())}) {
        auth->user = user;
        const auto f = failure(QStringLiteral("help"));
        EXPECT_EQ(f.message(), QStringLiteral("Sign in is required to upload a report problem bundle."));
        EXPECT_EQ(f.localBundleURL(), std::nullopt);
        ASSERT_TRUE(f.supportEmailURL());
        EXPECT_TRUE(QUrlQuery(*f.supportEmailURL())
                        .queryItemValue("body", QUrl::FullyDecoded)
                        .endsWith("\n\nUser note:\nhelp"));
    }
    EXPECT_TRUE(builder->requests.empty());
    EXPECT_TRUE(telemetry->spanEnds.empty());
    EXPECT_EQ(telemetry->count("support_bundle.failed"), 2);
    EXPECT_EQ(captureStages(), (QStringList{"authentication", "authentication"}));
}

TEST_F(ReportProblemServiceTest, ABuildFailureLeavesNoBundle)
{
    builder->fails = true;
    const auto f = failure();
    EXPECT_EQ(f.message(), QStringLiteral("We couldn't build the diagnostics bundle for this report."));
    EXPECT_EQ(f.localBundleURL(), std::nullopt);
    EXPECT_TRUE(f.supportEmailURL());
    EXPECT_TRUE(uploader->payloads.empty());
    EXPECT_EQ(captureStages(), QStringList{"build"});
    ASSERT_EQ(telemetry->spanEnds.size(), 1u);
    EXPECT_EQ(telemetry->spanEnds[0],
              std::make_pair(QStringLiteral("support_bundle.create"), TelemetrySpanOutcome::failure));
}

TEST_F(ReportProblemServiceTest, ARejectedTokenIsRefreshedOnceForTheSameUserOnly)
{
    using Error = SupportBundleUploadError;
    const auto rejected = Error::authenticationFailed(QStringLiteral("HTTP 401"));

    // Refreshed and sent again: one upload counts, and the ingest takes the new token.
    uploader->failures = {rejected};
    submit();
    EXPECT_EQ(uploader->tokens, (QStringList{"cached", "refreshed"}));
    EXPECT_EQ(ingest->tokens, QStringList{"refreshed"});
    EXPECT_EQ(telemetry->count("support_bundle.uploaded"), 1);
    EXPECT_EQ(auth->refreshes, 1);

    // Another account signed in meanwhile: its token is not used and the upload fails.
    uploader->tokens.clear();
    uploader->failures = {rejected};
    auth->onRefresh = [this] { auth->user = Auth::make(QStringLiteral("user-2")); };
    auto f = failure();
    EXPECT_EQ(f.message(),
              QStringLiteral("We built the diagnostics bundle, but the upload failed. You can still "
                             "open the bundle or email support."));
    EXPECT_EQ(f.localBundleURL(), QUrl::fromLocalFile(builder->path));
    EXPECT_EQ(uploader->tokens, QStringList{"cached"});

    // The refresh fails: reported, and the upload failure stands.
    auth->user = Auth::make(QStringLiteral("user-1"));
    auth->onRefresh = nullptr;
    auth->refreshedToken.reset();
    sentry->captures.clear();
    uploader->failures = {rejected};
    f = failure();
    EXPECT_TRUE(f.localBundleURL());
    EXPECT_EQ(captureStages(), (QStringList{"authentication_refresh", "upload"}));
    EXPECT_FALSE(service->tokenRefreshCoordinator().isRefreshing(QStringLiteral("user-1")));
}

TEST_F(ReportProblemServiceTest, AnIngestFailureAfterTheUploadStillCountsAsSent)
{
    // 403, refreshed, then 500: submitted, and the capture names the stage.
    ingest->statuses = {403, 500};
    EXPECT_FALSE(submit().storagePath.isEmpty());
    EXPECT_EQ(ingest->tokens, (QStringList{"cached", "refreshed"}));
    EXPECT_EQ(captureStages(), QStringList{"report_ingest"});

    // 500 at once: no refresh.
    sentry->captures.clear();
    ingest->tokens.clear();
    ingest->statuses = {500};
    submit();
    EXPECT_EQ(ingest->tokens, QStringList{"cached"});
    EXPECT_EQ(auth->refreshes, 1);

    // No cached token: the report goes on without one.
    auth->cachedToken.reset();
    ingest->tokens.clear();
    submit();
    EXPECT_EQ(uploader->tokens.last(), QString());
    EXPECT_EQ(ingest->tokens, QStringList{"<none>"});
}

TEST_F(ReportProblemServiceTest, OtherUploadFailuresAndCancellation)
{
    uploader->failures = {SupportBundleUploadError::timedOut(120)};
    EXPECT_TRUE(failure().localBundleURL());
    EXPECT_EQ(auth->refreshes, 0);
    EXPECT_EQ(telemetry->count("support_bundle.failed"), 1);

    uploader->failures = {SupportBundleUploadError::cancelled()};
    EXPECT_THROW(submit(), fdn::CancellationError);
    EXPECT_EQ(telemetry->count("support_bundle.failed"), 1);
    EXPECT_EQ(telemetry->spanEnds.back(),
              std::make_pair(QStringLiteral("support_bundle.upload"), TelemetrySpanOutcome::failure));
}

} // namespace
} // namespace vorela

namespace vorela {
namespace {

TEST(ReportProblemAuthTokenRefreshCoordinator, CallersOfOneKeyShareOneRefresh)
{
    ReportProblemAuthTokenRefreshCoordinator coordinator;
    auto auth = std::make_shared<Auth>();
    auto ask = [&](QString key) {
        auto body = [&coordinator, auth, key]() -> QCoro::Task<QString> {
            co_return co_await coordinator.refreshIdToken(key, auth);
        };
        return fdn::spawn(fdn::mainExecutor(), std::move(body));
    };
    const auto first = ask(QStringLiteral("user-1"));
    const auto second = ask(QStringLiteral("user-1"));
    const auto other = ask(QStringLiteral("user-2"));
    auto read = [](fdn::TaskHandle<QString> handle) -> QCoro::Task<QString> { co_return co_await handle.value(); };
    EXPECT_EQ(runTask(read(first)), QStringLiteral("refreshed"));
    EXPECT_EQ(runTask(read(second)), QStringLiteral("refreshed"));
    EXPECT_EQ(runTask(read(other)), QStringLiteral("refreshed"));
    EXPECT_EQ(auth->refreshes, 2);
    EXPECT_FALSE(coordinator.isRefreshing(QStringLiteral("user-1")));

    // A failure reaches every waiter and leaves no entry: the next call refreshes again.
    auth->refreshedToken.reset();
    const auto failing = ask(QStringLiteral("user-1"));
    const auto joining = ask(QStringLiteral("user-1"));
    EXPECT_THROW(runTask(read(failing)), AuthenticationModuleIntegrationError);
    EXPECT_THROW(runTask(read(joining)), AuthenticationModuleIntegrationError);
    EXPECT_EQ(auth->refreshes, 3);
    EXPECT_FALSE(coordinator.isRefreshing(QStringLiteral("user-1")));
    auth->refreshedToken = QStringLiteral("again");
    EXPECT_EQ(runTask(coordinator.refreshIdToken(QStringLiteral("user-1"), auth)), QStringLiteral("again"));
    EXPECT_EQ(auth->refreshes, 4);
}

} // namespace
} // namespace vorela
