// Voice model download: a 58 MB stored archive sealed here, served by the loopback storage fake
// and installed until the downloader reports it ready; and the voice provider's status question
// while three downloads run and fifty wait.
#include "Platform/SealedBox/sealed_box.h"
#include "OnlineServiceStandIns/silent_service.h"
#include "Tessaline/downloading_voice_provider.h"
#include "Tessaline/model_downloader.h"
#include "Tessaline/model_source.h"

#include <QCoreApplication>
#include <QProcess>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>
#include <zip.h>

#include <atomic>

using namespace Tessaline;

namespace {

class NoPath : public NetworkPath::PathMonitor
{
public:
    void start(Handler) override {}
};

constexpr qint64 archiveBytes = 58LL * 1024 * 1024;

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// "voice.mlmodelc/model.onnx" stored uncompressed, about `archiveBytes` long in all.
QByteArray storedArchive()
{
    const QByteArray model = randomBytes(archiveBytes - 4096);
    QTemporaryFile file;
    file.open();
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(file.fileName()).constData(), ZIP_TRUNCATE, &error);
    zip_dir_add(zip, "voice.mlmodelc/", 0);
    zip_source_t* source = zip_source_buffer(zip, model.constData(), zip_uint64_t(model.size()), 0);
    const zip_int64_t index = zip_file_add(zip, "voice.mlmodelc/model.onnx", source, 0);
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    zip_close(zip);
    QFile written(file.fileName());
    written.open(QIODevice::ReadOnly);
    return written.readAll();
}

qint64 statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

// Lets the peak resident size start again from the current one.
void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void BM_InstallStoredArchive(benchmark::State& state)
{
    const QByteArray key = randomBytes(32);
    QTemporaryFile payload;
    payload.open();
    payload.write(Platform::sealBox(key, storedArchive()));
    payload.flush();
    // The storage runs in its own process: its copy of the payload is not the download's memory.
    QProcess storage;
    storage.start(QStringLiteral(MODEL_STORAGE_SERVER),
                  {payload.fileName(), QStringLiteral("encryptedMLModels/voice.dat"), QStringLiteral("t1")});
    if (!storage.waitForReadyRead(10000)) {
        state.SkipWithError("the storage did not start");
        return;
    }
    const MLModelSource source = MLModelSource::url(QUrl(QString::fromLatin1(storage.readLine().trimmed())));
    NetworkMonitor online(std::make_unique<NoPath>());
    online.setNetworkAvailable(true);
    MLModelDownloader downloader(QString::fromLatin1(key.toBase64()), online);
    std::atomic<int> finished{0};
    std::atomic<bool> ready{false};
    auto subscription = downloader.resultSubject().subscribe([&](const MLModelDownloader::ResultUpdate& update) {
        ready = update.result == FileStatus::readyToPlay();
        ++finished;
    });
    qint64 worstGrowthKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        setApplicationSupportFolderForTesting(home.path());
        const int before = finished.load();
        resetPeakResident();
        const qint64 residentKb = statusKilobytes("VmRSS:");
        state.ResumeTiming();
        downloader.download(source);
        while (finished.load() == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.PauseTiming();
        worstGrowthKb = std::max(worstGrowthKb, statusKilobytes("VmHWM:") - residentKb);
        if (!ready || downloader.status(source) != FileStatus::readyToPlay())
            state.SkipWithError("the model was not installed");
        setApplicationSupportFolderForTesting({});
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * archiveBytes);
    state.counters["peak_growth_MB"] = double(worstGrowthKb) / 1024.0;
    storage.kill();
    storage.waitForFinished();
}
BENCHMARK(BM_InstallStoredArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FileStatusWhileDownloading(benchmark::State& state)
{
    QTemporaryDir home;
    setApplicationSupportFolderForTesting(home.path());
    // Nothing ever answers: the first three transfers stay open and the rest wait behind them.
    Platform::ServiceFakes::SilentService silent;
    NetworkMonitor online(std::make_unique<NoPath>());
    online.setNetworkAvailable(true);
    MLModelDownloader downloader(QString::fromLatin1(randomBytes(16).toBase64()), online);
    DownloadingVoiceProvider provider(downloader, {});
    std::vector<Voice> voices;
    for (int i = 0; i < 53; ++i) {
        const QString base = silent.baseUrl().toString() + QStringLiteral("v0/b/voices/o/m%2F");
        const MLModelSource synthesizer = MLModelSource::url(QUrl(base + QStringLiteral("s%1").arg(i)));
        const MLModelSource vocoder = MLModelSource::url(QUrl(base + QStringLiteral("v%1").arg(i)));
        voices.emplace_back(QStringLiteral("voice%1").arg(i), synthesizer, SynthesizerEngine::vitsAcoustic, vocoder,
                            VocoderEngine::vitsVocoder, AudioProcessingMetadata(), std::nullopt);
        downloader.download(synthesizer);
    }
    while (silent.connectionCount() < MLModelDownloader::maxConcurrentDownloads)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(provider.fileStatus(voices[next]));
        next = (next + 1) % voices.size();
    }
    if (silent.connectionCount() != MLModelDownloader::maxConcurrentDownloads
        || downloader.status(voices.back().primarySynthesizer().source).kind() != FileStatus::Kind::downloading)
        state.SkipWithError("the downloads were not running and queued as set up");
    setApplicationSupportFolderForTesting({});
}
BENCHMARK(BM_FileStatusWhileDownloading)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace
