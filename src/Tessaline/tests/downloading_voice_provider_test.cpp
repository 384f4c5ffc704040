#include "Tessaline/downloading_voice_provider.h"

#include "Foundation/fake_clock.h"
#include "Foundation/thread_pool.h"
#include "Foundation/testing/run.h"
#include "Platform/SealedBox/sealed_box.h"
#include "OnlineServiceStandIns/silent_service.h"
#include "model_storage_fake.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gmock/gmock.h>

using namespace Tessaline;
using Tessaline::testing::FrameworkTest;
using Kind = FileStatus::Kind;

namespace {

class NoPath : public NetworkPath::PathMonitor
{
public:
    void start(Handler) override {}
};

const QByteArray key(16, '\x17');

// Records the reports as short lines: "start synthesizer v1", "finish vocoder v1 noNetwork".
class RecordingReporter : public TessalineTelemetryReporter
{
public:
    void tessalineDidStartModelDownload(const QString& voiceId, const MLModelSource&, ModelRole role) override
    {
        lines << QStringLiteral("start %1 %2").arg(rawValue(role), voiceId);
    }
    void tessalineDidFinishModelDownload(const QString& voiceId, const MLModelSource&, ModelRole role,
                                         const ModelOperationResult& result, double) override
    {
        lines << QStringLiteral("finish %1 %2 %3").arg(rawValue(role), voiceId, describe(result));
    }
    void tessalineDidStartModelLoad(const QString&, const MLModelSource&, ModelRole, const QString&) override {}
    void tessalineDidFinishModelLoad(const QString&, const MLModelSource&, ModelRole, const QString&,
                                     const ModelOperationResult&, double) override
    {
    }
    void tessalineDidUnloadModel(const QString&) override {}
    void tessalineDidStartModelUpdate(const QString& voiceId, const MLModelSource&, ModelRole role) override
    {
        lines << QStringLiteral("update %1 %2").arg(rawValue(role), voiceId);
    }
    void tessalineDidFinishModelUpdate(const QString& voiceId, const MLModelSource&, ModelRole role,
                                       const ModelOperationResult& result, double) override
    {
        lines << QStringLiteral("updated %1 %2 %3").arg(rawValue(role), voiceId, describe(result));
    }
    void tessalineDidFinishModelRepair(const QString& voiceId, const ModelOperationResult& result) override
    {
        lines << QStringLiteral("repair %1 %2").arg(voiceId, describe(result));
    }

    static QString describe(const ModelOperationResult& result)
    {
        if (result.isSuccess())
            return QStringLiteral("success");
        try {
            std::rethrow_exception(result.error);
        } catch (const ModelDownloadError& error) {
            return ModelDownloadError::rawValue(error.reason());
        } catch (...) {
            return QStringLiteral("other");
        }
    }

    QStringList lines;
};

class StatusRecorder : public VoiceProviderObserver
{
public:
    void voiceProviderDidUpdate(VoiceProvider&, const FileStatus& status, const Voice& voice) override
    {
        updates.emplace_back(voice.identifier(), status);
    }
    std::vector<std::pair<QString, FileStatus>> updates;
};

MLModelSource sourceAt(const QString& name)
{
    return MLModelSource::url(QUrl(QStringLiteral("http://127.0.0.1:9/v0/b/b/o/m%2F") + name));
}

Voice voiceOf(const QString& id, const MLModelSource& synthesizer, const MLModelSource& vocoder)
{
    return Voice(id, synthesizer, SynthesizerEngine::vitsAcoustic, vocoder, VocoderEngine::vitsVocoder,
                 AudioProcessingMetadata(), std::nullopt);
}

class DownloadingVoiceProviderTest : public FrameworkTest
{
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        m_provider.addObserver(m_recorder);
    }

    fdn::FakeClock m_clock;
    NetworkMonitor m_network{std::make_unique<NoPath>()};
    MLModelDownloader m_downloader{QString::fromLatin1(key.toBase64()), m_network};
    std::shared_ptr<RecordingReporter> m_reporter = std::make_shared<RecordingReporter>();
    DownloadingVoiceProvider m_provider{m_downloader, m_reporter, m_clock};
    std::shared_ptr<StatusRecorder> m_recorder = std::make_shared<StatusRecorder>();
    const MLModelSource m_synthesizer = sourceAt(QStringLiteral("s"));
    const MLModelSource m_vocoder = sourceAt(QStringLiteral("v"));
    const Voice m_voice = voiceOf(QStringLiteral("v1"), m_synthesizer, m_vocoder);
};

} // namespace

TEST_F(DownloadingVoiceProviderTest, StatusComesFromTheTwoPrimaryFilesOnDisk)
{
    EXPECT_EQ(m_provider.fileStatus(m_voice), FileStatus::toBeDownloaded());
    store(m_synthesizer);
    EXPECT_EQ(m_provider.fileStatus(m_voice), FileStatus::toBeDownloaded());
    store(m_vocoder, {}, true);
    EXPECT_EQ(m_provider.fileStatus(m_voice), FileStatus::readyToPlay());
    EXPECT_EQ(m_provider.sampleProgress(m_voice), 0.0);
}

TEST_F(DownloadingVoiceProviderTest, ProgressIsThrottledToTheLatestValuePerSecond)
{
    std::vector<FileStatus> published;
    auto subscription = m_provider.fileStatusPublisher(m_voice).subscribe(
        [&](const FileStatus& status) { published.push_back(status); });
    auto& progress = m_downloader.progressSubject();
    progress.send({m_synthesizer, 0.2});
    fdn::testing::runUntilIdle(m_clock);
    progress.send({m_synthesizer, 0.4});
    progress.send({m_vocoder, 0.6});
    fdn::testing::runUntilIdle(m_clock);
    m_clock.advance(std::chrono::milliseconds(999));
    fdn::testing::runUntilIdle(m_clock);
    ASSERT_EQ(published.size(), 2u);
    m_clock.advance(std::chrono::milliseconds(1));
    fdn::testing::runUntilIdle(m_clock);
    // The synthesizer's 0.4 was dropped in favour of the vocoder's 0.6 of the same second.
    EXPECT_EQ(published,
              (std::vector<FileStatus>{FileStatus::toBeDownloaded(), FileStatus::downloading(0.1),
                                       FileStatus::downloading(0.4)}));
    EXPECT_EQ(m_recorder->updates.size(), 2u);
}

TEST_F(DownloadingVoiceProviderTest, WithoutNetworkBothFilesFailAndTheRepairFailsOnce)
{
    m_provider.markPendingRepair(m_voice);
    std::vector<FileStatus> published;
    auto subscription = m_provider.fileStatusPublisher(m_voice).subscribe(
        [&](const FileStatus& status) { published.push_back(status); });
    m_provider.downloadFiles(m_voice, {ModelRole::vocoder});
    fdn::testing::runUntilIdle(m_clock);
    // Each report once, the repair's included; the two files' reports may interleave.
    std::vector<std::string> lines;
    for (const QString& line : m_reporter->lines)
        lines.push_back(line.toStdString());
    EXPECT_THAT(lines,
                ::testing::UnorderedElementsAre("start synthesizer v1", "start vocoder v1", "update vocoder v1",
                                                "repair v1 noNetwork", "finish synthesizer v1 noNetwork",
                                                "finish vocoder v1 noNetwork", "updated vocoder v1 noNetwork"));
    // A download or update is reported finished only after it was reported started.
    const auto before = [&](const char* first, const char* then) {
        const qsizetype a = m_reporter->lines.indexOf(QString::fromLatin1(first));
        const qsizetype b = m_reporter->lines.indexOf(QString::fromLatin1(then));
        return a >= 0 && b >= 0 && a < b;
    };
    EXPECT_TRUE(before("start synthesizer v1", "finish synthesizer v1 noNetwork"));
    EXPECT_TRUE(before("start vocoder v1", "finish vocoder v1 noNetwork"));
    EXPECT_TRUE(before("update vocoder v1", "updated vocoder v1 noNetwork"));
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published[1], FileStatus::downloading(0.01));
    EXPECT_EQ(published.back(), FileStatus::failedToLoad());
}

TEST_F(DownloadingVoiceProviderTest, PresentFileIsReportedReadyWithoutADownloadReport)
{
    store(m_synthesizer);
    m_provider.downloadFiles(m_voice, {ModelRole::synthesizer});
    fdn::testing::runUntilIdle(m_clock);
    EXPECT_EQ(m_reporter->lines,
              QStringList({QStringLiteral("start vocoder v1"), QStringLiteral("finish vocoder v1 noNetwork")}));

    // Both present: nothing happens at all.
    store(m_vocoder);
    m_recorder->updates.clear();
    m_provider.downloadFiles(m_voice, {});
    fdn::testing::runUntilIdle(m_clock);
    EXPECT_TRUE(m_recorder->updates.empty());
}

TEST_F(DownloadingVoiceProviderTest, RemovingFilesTellsObserversAndPublishers)
{
    store(m_synthesizer);
    store(m_vocoder, {}, true);
    std::vector<FileStatus> published;
    auto subscription = m_provider.fileStatusPublisher(m_voice).subscribe(
        [&](const FileStatus& status) { published.push_back(status); });
    EXPECT_TRUE(m_provider.removeFiles(m_voice));
    fdn::testing::runUntilIdle(m_clock);
    EXPECT_EQ(m_provider.fileStatus(m_voice), FileStatus::toBeDownloaded());
    ASSERT_EQ(m_recorder->updates.size(), 1u);
    EXPECT_EQ(m_recorder->updates[0].second, FileStatus::toBeDownloaded());

    store(sourceAt(QStringLiteral("other")));
    m_provider.removeAllFiles();
    EXPECT_TRUE(QDir(modelsFolder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(published,
              (std::vector<FileStatus>{FileStatus::readyToPlay(), FileStatus::toBeDownloaded(),
                                       FileStatus::toBeDownloaded()}));
}

TEST_F(DownloadingVoiceProviderTest, SealedVoiceDownloadsFromStorageToReadyWithReports)
{
    m_network.setNetworkAvailable(true);
    Tessaline::testing::ModelStorageFake storage(QStringLiteral("bucket"));
    storage.put(QStringLiteral("m/s.dat"), Platform::sealBox(key, QByteArray(200 * 1024, 's')), QStringLiteral("t1"));
    storage.put(QStringLiteral("m/v.dat"), Platform::sealBox(key, QByteArray(100 * 1024, 'v')), QStringLiteral("t2"));
    const auto synthesizer = MLModelSource::url(storage.downloadUrl(QStringLiteral("m/s.dat"), QStringLiteral("t1")));
    const auto vocoder = MLModelSource::url(storage.downloadUrl(QStringLiteral("m/v.dat"), QStringLiteral("t2")));
    const Voice voice = voiceOf(QStringLiteral("real"), synthesizer, vocoder);
    std::vector<FileStatus> published;
    auto subscription = m_provider.fileStatusPublisher(voice).subscribe(
        [&](const FileStatus& status) { published.push_back(status); });
    m_provider.downloadFiles(voice, {});
    QElapsedTimer timer;
    timer.start();
    // Both files at progress 1 already combine to ready: wait for the results too.
    while ((published.back() != FileStatus::readyToPlay() || m_reporter->lines.size() < 4) && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        fdn::testing::runUntilIdle(m_clock);
        m_clock.advance(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(published.back(), FileStatus::readyToPlay());
    EXPECT_EQ(published[1], FileStatus::downloading(0.01));
    EXPECT_TRUE(std::any_of(published.begin(), published.end(), [](const FileStatus& s) {
        return s.kind() == Kind::downloading && s.progress() > 0.01 && s.progress() < 1.0;
    }));
    EXPECT_EQ(m_provider.fileStatus(voice), FileStatus::readyToPlay());
    m_reporter->lines.sort();
    EXPECT_EQ(
        m_reporter->lines,
        QStringList({QStringLiteral("finish synthesizer real success"), QStringLiteral("finish vocoder real success"),
                     QStringLiteral("start synthesizer real"), QStringLiteral("start vocoder real")}));
}

namespace {

class SilentSynthesizer : public Synthesizer
{
public:
    SynthesisOutput synthesize(const QString&, std::optional<qint32>) override { return {}; }
};
class SilentVocoder : public Vocoder
{
public:
    QByteArray vocode(const TensorProxy&, std::optional<qint32>) override { return {}; }
};

} // namespace

TEST_F(DownloadingVoiceProviderTest, AReadyPairIsWarmedUpOnceWithItsEngines)
{
    auto loads = std::make_shared<std::vector<QString>>();
    auto loadsLock = std::make_shared<std::mutex>();
    m_provider.setModelTypesForTesting({[=](SynthesizerEngine engine) {
        return SynthesizerType{rawValue(engine), [=](const QString&) {
                                   std::lock_guard guard(*loadsLock);
                                   loads->push_back(rawValue(engine));
                                   return std::make_shared<SilentSynthesizer>();
                               }};
                                        },
                                        [=](VocoderEngine engine) {
        return VocoderType{rawValue(engine), [=](const QString&) {
                               std::lock_guard guard(*loadsLock);
                               loads->push_back(rawValue(engine));
                               return std::make_shared<SilentVocoder>();
                           }};
    }});
    store(m_synthesizer);
    store(m_vocoder);
    const Voice twin = voiceOf(QStringLiteral("twin"), m_synthesizer, m_vocoder);
    auto first = m_provider.fileStatusPublisher(m_voice).subscribe([](const FileStatus&) {});
    auto second = m_provider.fileStatusPublisher(twin).subscribe([](const FileStatus&) {});
    for (int round = 0; round < 2; ++round) {
        m_downloader.resultSubject().send({m_synthesizer, FileStatus::readyToPlay(), std::nullopt});
        m_downloader.resultSubject().send({m_vocoder, FileStatus::readyToPlay(), std::nullopt});
        fdn::testing::runUntilIdle(m_clock);
        ASSERT_TRUE(fdn::waitForThreadPoolIdle());
    }
    EXPECT_EQ(*loads, (std::vector<QString>{QStringLiteral("vitsAcoustic"), QStringLiteral("vitsVocoder")}));
    EXPECT_TRUE(logged(LogType::debug, QStringLiteral("TTS: Pre-compiling the models for vitsAcoustic + vitsVocoder")));
}

TEST_F(DownloadingVoiceProviderTest, AbortingCancelsBothDownloadsAndTellsObservers)
{
    Platform::ServiceFakes::SilentService silent;
    m_network.setNetworkAvailable(true);
    auto at = [&](const char* name) {
        QUrl url = silent.baseUrl();
        url.setPath(QLatin1String(name));
        return MLModelSource::url(url);
    };
    const Voice voice = voiceOf(QStringLiteral("slow"), at("/s"), at("/v"));
    m_provider.downloadFiles(voice, {});
    QElapsedTimer timer;
    timer.start();
    while (silent.connectionCount() < 2 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(silent.connectionCount(), 2);
    EXPECT_EQ(m_provider.fileStatus(voice), FileStatus::downloading(0.01));

    m_provider.abortDownloadingFiles(voice);
    EXPECT_EQ(m_provider.fileStatus(voice), FileStatus::toBeDownloaded());
    while (m_reporter->lines.size() < 4 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        fdn::testing::runUntilIdle(m_clock);
    }
    m_reporter->lines.sort();
    EXPECT_EQ(m_reporter->lines,
              QStringList({QStringLiteral("finish synthesizer slow cancelled"),
                           QStringLiteral("finish vocoder slow cancelled"), QStringLiteral("start synthesizer slow"),
                           QStringLiteral("start vocoder slow")}));
    ASSERT_GE(m_recorder->updates.size(), 2u);
    EXPECT_EQ(m_recorder->updates[0].second, FileStatus::downloading(0.01));
    EXPECT_EQ(m_recorder->updates[1].second, FileStatus::toBeDownloaded());
}
