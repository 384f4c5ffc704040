// A problem report's two heavy steps: building the bundle of a full diagnostics store (20,000
// events), 50 MB of JSON-lines logs and five session logs; and uploading a 50 MB bundle to the
// storage stand-in (in a process of its own). Each reports its peak resident growth.
#include "ProblemReports/local_diagnostics_store.h"
#include "ProblemReports/support_bundle_builder.h"
#include "ProblemReports/support_bundle_uploader.h"

#include "LoggingSupport/json_log_reader.h"
#include "LoggingSupport/log_files.h"

#include "OnlineServices/ObjectStorage/object_storage_client.h"

#include "bench_support.h"
#include "process_status.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using bench::runSync;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Forgets the peak so far: the next VmHWM is the peak from now on.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double peakGrowthMegabytes(double before)
{
    return processStatusMegabytes(QCoreApplication::applicationPid(), "VmHWM") - before;
}

struct BundleSources
{
    BundleSources()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store = std::make_shared<vorela::LocalDiagnosticsStore>(fdn::mainExecutor(), dir.filePath("Diagnostics"));
        QList<vorela::TelemetryRecord> batch;
        for (int i = 0; i < 20000; ++i) {
            vorela::TelemetryRecord r;
            r.id = QUuid::createUuid();
            r.kind = vorela::TelemetryRecord::Kind::event;
            r.name = QStringLiteral("dictation.session.finished");
            r.timestamp = now.addMSecs(-600000 + i * 25);
            r.featureArea = vorela::TelemetryFeatureArea::dictation;
            r.attributes = {{"dictation.engine", "cloud"}, {"dictation.duration_ms", qint64(i)}};
            batch.append(r);
            if (batch.size() == 1000) {
                runSync(store->appendBatch(vorela::TelemetryRoute::localDiagnostic, batch));
                batch.clear();
            }
        }
        // 50 MB of log lines over the five rotating files.
        const QString logs = dir.filePath("Logs");
        QDir().mkpath(logs);
        const QByteArray filler(160, 'x');
        for (int file = 0; file < 5; ++file) {
            QFile out(LoggingSupport::LogFiles::filePath(logs, file, false));
            out.open(QIODevice::WriteOnly);
            qint64 written = 0;
            for (int line = 0; written < 10 * 1000 * 1000; ++line) {
                const double t = double(now.toSecsSinceEpoch()) - 500 + line * 0.001;
                const QByteArray record = "{\"t\":" + QByteArray::number(t, 'f', 3)
                    + ",\"lvl\":\"info\",\"lbl\":\"com.vorela.ai-assistant.Bench\",\"msg\":\"line "
                    + QByteArray::number(line) + " " + filler + "\",\"pid\":1,\"tid\":2}\n";
                out.write(record);
                written += record.size();
            }
        }
        for (int session = 0; session < 5; ++session) {
            const QUuid id = QUuid::createUuid();
            const QString folder = dir.filePath("app/storage/user-1/DictationLogs/sessions/" + idText(id));
            QDir().mkpath(folder);
            QFile log(folder + "/session.log");
            log.open(QIODevice::WriteOnly);
            for (int line = 0; line < 2000; ++line)
                log.write("2025-01-01T00:00:00Z chunk sent cloudSessionId=abc index=" + QByteArray::number(line)
                          + "\n");
            sessionIds.append(id);
        }
        since = now.addSecs(-900);
        until = now;
    }

    QTemporaryDir dir;
    std::shared_ptr<vorela::LocalDiagnosticsStore> store;
    QList<QUuid> sessionIds;
    QDateTime since;
    QDateTime until;
};

void BM_BuildBundle(benchmark::State& state)
{
    // Made and dropped while the application object lives: the store's thread is joined here.
    BundleSources sources;
    vorela::SupportBundleSources bundleSources;
    bundleSources.diagnosticsStore = sources.store;
    bundleSources.jsonLogReader = std::make_shared<LoggingSupport::JSONLogReader>(sources.dir.filePath("Logs"), 5);
    vorela::SupportBundleFolders folders;
    folders.applicationFolder = sources.dir.filePath("app");
    folders.destinationFolder = sources.dir.filePath("out");
    folders.storageRoot = sources.dir.filePath("app/storage");
    vorela::SupportBundleBuilder builder(bundleSources, folders);
    vorela::SupportBundleBuildRequest request;
    request.incidentId = QUuid::createUuid();
    request.incidentType = QStringLiteral("app_support");
    request.since = sources.since;
    request.until = sources.until;
    request.includeLogs = state.range(0) != 0;
    request.includeStorageArtifacts = true;
    request.storageArtifactSessionIds = sources.sessionIds;
    double growth = 0;
    qint64 size = 0;
    for (auto _ : state) {
        const double before = processStatusMegabytes(QCoreApplication::applicationPid());
        resetPeak();
        const QString archive = runSync(builder.buildBundle(request));
        growth = std::max(growth, peakGrowthMegabytes(before));
        size = QFileInfo(archive).size();
        state.PauseTiming();
        QFile::remove(archive);
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_MB"] = growth;
    state.counters["bundle_MB"] = double(size) / 1e6;
}
// 1: the whole bundle; 0: without the logs, to tell the events' share.
BENCHMARK(BM_BuildBundle)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UploadBundle(benchmark::State& state)
{
    QProcess server;
    server.start(QStringLiteral(REPORT_STORAGE_SERVER), {});
    if (!server.waitForStarted() || !server.waitForReadyRead(10000)) {
        state.SkipWithError("the storage stand-in did not start");
        return;
    }
    const QUrl bucket(QString::fromUtf8(server.readLine().trimmed()));
    QUrl endpoint = bucket;
    endpoint.setPath(QString());
    QTemporaryDir dir;
    const QString bundle = dir.filePath("bundle.zip");
    {
        QFile out(bundle);
        out.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < 50; ++i) {
            for (auto& byte : block)
                byte = char(QRandomGenerator::global()->generate());
            out.write(block);
        }
    }
    vorela::SupportBundleUploader uploader(std::make_shared<Platform::ObjectStorage::ObjectStorageClient>(
        Platform::ObjectStorage::ObjectStorageLocation{endpoint, bucket.path().mid(1)}));
    vorela::SupportBundleUploadPayload payload{QUuid::createUuid(),           QUuid::createUuid(),
                                               QStringLiteral("app_support"), std::nullopt,
                                               QStringLiteral("user-1"),      QDateTime::currentDateTimeUtc(),
                                               QStringLiteral("1.0"),         QStringLiteral("1")};
    double growth = 0;
    for (auto _ : state) {
        const double before = processStatusMegabytes(QCoreApplication::applicationPid());
        resetPeak();
        try {
            runSync(uploader.upload(bundle, payload, QStringLiteral("token")));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        growth = std::max(growth, peakGrowthMegabytes(before));
    }
    state.counters["peak_rss_growth_MB"] = growth;
    server.kill();
    server.waitForFinished();
}
BENCHMARK(BM_UploadBundle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
