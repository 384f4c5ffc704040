#include "ProblemReports/support_bundle_builder.h"

#include "ProblemReports/local_diagnostics_store.h"
#include "ProblemReports/tests/zip_entries.h"

#include "Dictation/Results/Reports/dictation_failure_report_format.h"
#include "Telemetry/Service/app_health_configuration.h"
#include "Telemetry/Service/app_health_measurement_store.h"

#include "LoggingSupport/json_log_reader.h"
#include "LoggingSupport/log_files.h"

#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace vorela {
namespace {

using fdn::testing::runTask;

const QDateTime kStart = QDateTime::currentDateTimeUtc().addSecs(-600);

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

TelemetryRecord event(int secondsAfterStart, std::optional<QUuid> session = std::nullopt)
{
    TelemetryRecord r;
    r.id = QUuid::createUuid();
    r.kind = TelemetryRecord::Kind::event;
    r.name = QStringLiteral("app.test");
    r.timestamp = kStart.addSecs(secondsAfterStart);
    r.severity = TelemetrySeverity::info;
    r.featureArea = TelemetryFeatureArea::support;
    r.sessionId = session;
    return r;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

class SupportBundleBuilderTest : public ::testing::Test
{
protected:
    SupportBundleBuilderTest()
    {
        runTask(store->appendBatch(TelemetryRoute::localDiagnostic,
                                   {event(-1), event(0, session), event(30), event(60, session), event(61)}));
    }
    ~SupportBundleBuilderTest() override
    {
        store.reset();
        fdn::testing::runUntilIdle();
    }

    SupportBundleFolders folders() const
    {
        SupportBundleFolders f;
        f.applicationFolder = dir.filePath("app");
        f.destinationFolder = dir.filePath("out");
        f.storageRoot = dir.filePath("app/storage");
        f.shortcutLogs = dir.filePath("app/ShortcutLogs");
        f.audioRecordingLogs = dir.filePath("cache/AudioRecordingLogs");
        return f;
    }
    SupportBundleBuilder builder(bool withLogReader = true) const
    {
        SupportBundleSources sources;
        sources.diagnosticsStore = store;
        if (withLogReader)
            sources.jsonLogReader = std::make_shared<LoggingSupport::JSONLogReader>(dir.filePath("Logs"), 5);
        sources.appHealthMeasurementStore = health;
        return SupportBundleBuilder(sources, folders());
    }
    SupportBundleBuildRequest request() const
    {
        SupportBundleBuildRequest r;
        r.incidentId = QUuid::createUuid();
        r.incidentType = QStringLiteral("app_support");
        r.since = kStart;
        r.until = kStart.addSecs(60);
        r.reason = QStringLiteral("report_problem");
        r.userMessage = QStringLiteral("It stopped");
        r.includeLogs = true;
        return r;
    }
    std::map<QString, QByteArray> build(const SupportBundleBuildRequest& r, bool withLogReader = true)
    {
        auto made = builder(withLogReader);
        archive = runTask(made.buildBundle(r));
        return testing::zipEntries(archive);
    }
    static QJsonObject manifestOf(const std::map<QString, QByteArray>& entries)
    {
        return QJsonDocument::fromJson(entries.at("manifest.json")).object();
    }
    void writeLogs(const QByteArray& lines)
    {
        writeFile(LoggingSupport::LogFiles::filePath(dir.filePath("Logs"), 0, false), lines);
    }
    QByteArray logLine(int secondsAfterStart, const QByteArray& rest) const
    {
        return "{\"t\":" + QByteArray::number(double(kStart.addSecs(secondsAfterStart).toSecsSinceEpoch()), 'f', 0)
            + rest + "}\n";
    }

    QTemporaryDir dir;
    QUuid session = QUuid::createUuid();
    std::shared_ptr<LocalDiagnosticsStore> store = std::make_shared<LocalDiagnosticsStore>(fdn::mainExecutor(),
                                                                                           dir.filePath("Diagnostics"));
    std::shared_ptr<AppHealthMeasurementStore> health;
    QString archive;
};

TEST_F(SupportBundleBuilderTest, TheBundleHoldsTheWindowItsLogsAndAManifestAtItsRoot)
{
    writeLogs(logLine(10, ",\"lbl\":\"Shell\",\"lvl\":\"error\",\"msg\":\"boom\"") + logLine(20, ",\"msg\":\"plain\"")
              + logLine(300, ",\"msg\":\"too late\"") + "{\"lbl\":\"x\",\"msg\":\"no time\"}\n");
    health = std::make_shared<AppHealthMeasurementStore>();
    health->recordMonitorStarted(QDateTime::currentDateTimeUtc(), AppHealthConfiguration{}, 60);
    writeFile(dir.filePath("app/ShortcutLogs/shortcuts-1.log"), "pressed\n");
    writeFile(dir.filePath("app/ShortcutLogs/.DS_Store"), "x");
    writeFile(dir.filePath("app/ShortcutLogs/notes.txt"), "x");
    auto r = request();
    r.sessionId = session;

    const auto entries = build(r);

    EXPECT_TRUE(archive.startsWith(dir.filePath("out") + "/Vorela-Incident-")) << archive.toStdString();
    EXPECT_TRUE(archive.endsWith(".zip"));
    EXPECT_EQ(modeOf(archive), 0600u);
    QStringList names;
    for (const auto& [name, data] : entries)
        names << name;
    EXPECT_EQ(
        names,
        (QStringList{"Diagnostics/", "Diagnostics/app-health-summary.json", "diagnostics-events.json", "logs.jsonl",
                     "logs.log", "manifest.json", "shortcut-logs/", "shortcut-logs/shortcuts-1.log"}));
    // Both ends of the window count; a moment outside does not.
    const QJsonArray events = QJsonDocument::fromJson(entries.at("diagnostics-events.json")).array();
    EXPECT_EQ(events.size(), 3);
    const QJsonObject manifest = manifestOf(entries);
    EXPECT_EQ(manifest.size(), 26);
    EXPECT_EQ(manifest.value("incidentId").toString(), idText(r.incidentId));
    EXPECT_EQ(manifest.value("sessionId").toString(), idText(session));
    EXPECT_EQ(manifest.value("diagnosticsCount").toInt(), 3);
    EXPECT_EQ(manifest.value("diagnosticsSessionMatchCount").toInt(), 2);
    EXPECT_EQ(manifest.value("diagnosticsContextCount").toInt(), 3);
    EXPECT_EQ(manifest.value("logRecordCount").toInt(), 2);
    EXPECT_EQ(manifest.value("log_records_total").toInt(), 2);
    EXPECT_GT(manifest.value("log_bytes_total").toInt(), 0);
    EXPECT_TRUE(manifest.value("includedAppHealthSummary").toBool());
    EXPECT_FALSE(manifest.value("partial").toBool());
    EXPECT_EQ(manifest.value("warnings").toArray(), QJsonArray());
    EXPECT_EQ(manifest.value("since").toString(), kStart.toString(Qt::ISODate));
    const QList<QByteArray> readable = entries.at("logs.log").split('\n');
    ASSERT_EQ(readable.size(), 2);
    EXPECT_TRUE(readable[0].endsWith(" Shell [error] boom")) << readable[0].toStdString();
    EXPECT_TRUE(readable[1].endsWith(" unknown [info] plain")) << readable[1].toStdString();
    // The work folder went; the exports folder stays, private.
    const QString exports = folders().exportsFolder();
    EXPECT_TRUE(QDir(exports).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(modeOf(exports), 0700u);
}

TEST_F(SupportBundleBuilderTest, MissingPiecesBecomeWarningMarkers)
{
    const struct
    {
        const char* what;
        bool includeLogs;
        bool withReader;
        bool emptyWindow;
        bool withSession;
        QStringList warnings;
    } cases[] = {
        {"no log reader", true, false, false, false, {"logs_unavailable:no_jsonl_reader"}},
        {"logs not asked for", false, true, false, false, {}},
        {"a window without log records", true, true, false, false, {"logs_empty"}},
        {"a session no event carries", false, true, false, true, {"diagnostics_session_match_empty_context_included"}},
        {"an empty window, session or not", true, true, true, true, {"diagnostics_empty", "logs_empty"}},
    };
    for (const auto& c : cases) {
        auto r = request();
        r.includeLogs = c.includeLogs;
        if (c.emptyWindow) {
            r.since = kStart.addSecs(-100);
            r.until = kStart.addSecs(-50);
        }
        if (c.withSession)
            r.sessionId = QUuid::createUuid();
        const auto entries = build(r, c.withReader);
        const QJsonObject manifest = manifestOf(entries);
        QStringList warnings;
        for (const auto& warning : manifest.value("warnings").toArray())
            warnings << warning.toString();
        EXPECT_EQ(warnings, c.warnings) << c.what;
        EXPECT_EQ(manifest.value("partial").toBool(), !c.warnings.isEmpty()) << c.what;
        EXPECT_EQ(entries.count("logs.jsonl"), 0u) << c.what;
        EXPECT_EQ(manifest.value("logRecordCount").toInt(), 0) << c.what;
        QFile::remove(archive);
    }
}

TEST_F(SupportBundleBuilderTest, SessionLogsAreCopiedOnceAndOnlyAsRegularFilesInsideTheirFolders)
{
    const QUuid linked = QUuid::createUuid();
    const QUuid missing = QUuid::createUuid();
    const QString user = dir.filePath("app/storage/user-1");
    writeFile(user + "/DictationLogs/sessions/" + idText(session) + "/session.log", "cloudSessionId=abc\n");
    writeFile(dir.filePath("secret.txt"), "another file of the user's");
    QDir().mkpath(user + "/DictationLogs/sessions/" + idText(linked));
    ASSERT_TRUE(
        QFile::link(dir.filePath("secret.txt"), user + "/DictationLogs/sessions/" + idText(linked) + "/session.log"));
    DictationFailureReport report;
    report.reportId = QUuid::createUuid();
    report.sessionId = session;
    report.createdAt = QDateTime::currentDateTimeUtc();
    writeFile(user + "/DictationReports/reports/" + idText(report.reportId) + "/manifest.json",
              encodeFailureReport(report));
    writeFile(user + "/DictationReports/reports/" + idText(report.reportId) + "/session.log", "not copied");
    auto r = request();
    r.includeLogs = false;
    r.includeStorageArtifacts = true;
    r.storageArtifactSessionIds = {session, linked, missing, session};

    const auto entries = build(r);

    const QString base = "DictationSessions/" + idText(session);
    EXPECT_EQ(entries.at(base + "/session.log"), QByteArray("cloudSessionId=abc\n"));
    EXPECT_EQ(entries.count(base + "/failure-reports/" + idText(report.reportId) + "/manifest.json"), 1u);
    EXPECT_EQ(entries.count(base + "/failure-reports/" + idText(report.reportId) + "/session.log"), 0u);
    for (const auto& [name, data] : entries) {
        EXPECT_FALSE(name.contains(idText(linked))) << name.toStdString();
        EXPECT_FALSE(name.contains(idText(missing))) << name.toStdString();
        EXPECT_FALSE(data.contains("another file")) << name.toStdString();
    }
    const QJsonObject manifest = manifestOf(entries);
    EXPECT_EQ(manifest.value("storageArtifactSessionCount").toInt(), 4);
    EXPECT_TRUE(manifest.value("includedStorageArtifacts").toBool());

    // A report manifest that does not decode stops the copy, and says so.
    writeFile(user + "/DictationReports/reports/BROKEN/manifest.json", "{not json");
    const auto partial = manifestOf(build(r));
    EXPECT_TRUE(partial.value("partial").toBool());
    ASSERT_EQ(partial.value("warnings").toArray().size(), 1);
    EXPECT_TRUE(partial.value("warnings").toArray()[0].toString().startsWith("storage_artifacts_partial:"));
}

TEST_F(SupportBundleBuilderTest, ALinkGivenAsASessionLogIsLeftOut)
{
    const QString user = dir.filePath("app/storage/user-1/DictationLogs/sessions/" + idText(session));
    writeFile(dir.filePath("secret.txt"), "another file of the user's");
    QDir().mkpath(user);
    ASSERT_TRUE(QFile::link(dir.filePath("secret.txt"), user + "/session.log"));
    auto r = request();
    r.includeStorageArtifacts = true;
    r.sessionArtifacts = {{session, user + "/session.log"}};
    // A file outside the storage folder is no session log either.
    const QUuid outside = QUuid::createUuid();
    r.sessionArtifacts.append({outside, dir.filePath("secret.txt")});

    const auto entries = build(r);

    for (const auto& [name, data] : entries)
        EXPECT_FALSE(name.startsWith("DictationSessions/" + idText(session) + "/session.log")
                     || data.contains("another file"))
            << name.toStdString();
}

TEST_F(SupportBundleBuilderTest, AWorkFolderLeftByAStoppedBuildGoesAfterADay)
{
    const QString exports = folders().exportsFolder();
    const QString stale = exports + "/" + idText(QUuid::createUuid());
    const QString fresh = exports + "/" + idText(QUuid::createUuid());
    const QString notOurs = exports + "/keep-me";
    for (const QString& folder : {stale, fresh, notOurs}) {
        writeFile(folder + "/manifest.json", "{}");
        // Old enough to go, were it ours.
        const QDateTime old = QDateTime::currentDateTime().addDays(-2);
        if (folder != fresh) {
            const timespec times[2] = {{old.toSecsSinceEpoch(), 0}, {old.toSecsSinceEpoch(), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
        }
    }

    build(request());

    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(notOurs));
}

} // namespace
} // namespace vorela
