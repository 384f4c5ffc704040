#include "Tessaline/tessaline_framework.h"

#include "Platform/SealedBox/sealed_box.h"
#include "model_fixtures.h"
#include "model_storage_fake.h"
#include "test_support.h"

#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <zip.h>

#include <condition_variable>
#include <mutex>

using namespace Tessaline;
using Tessaline::testing::FrameworkTest;
using Tessaline::testing::TestModels;

namespace {

[[maybe_unused]] auto* const models = ::testing::AddGlobalTestEnvironment(new TestModels);

class NoPath : public NetworkPath::PathMonitor
{
public:
    void start(Handler) override {}
};

class CountingReporter : public TessalineTelemetryReporter
{
public:
    void tessalineDidStartModelDownload(const QString&, const MLModelSource&, ModelRole) override {}
    void tessalineDidFinishModelDownload(const QString&, const MLModelSource&, ModelRole,
                                         const ModelOperationResult& result, double) override
    {
        std::lock_guard guard(lock);
        successes += result.isSuccess() ? 1 : 0;
        failures += result.isSuccess() ? 0 : 1;
    }
    void tessalineDidStartModelLoad(const QString&, const MLModelSource&, ModelRole, const QString&) override {}
    void tessalineDidFinishModelLoad(const QString&, const MLModelSource&, ModelRole, const QString&,
                                     const ModelOperationResult&, double) override
    {
    }
    void tessalineDidUnloadModel(const QString&) override {}
    void tessalineDidStartModelUpdate(const QString&, const MLModelSource&, ModelRole) override {}
    std::mutex lock;
    int successes = 0;
    int failures = 0;
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The compiled model folder as the storage keeps it: a ZIP with "<name>.mlmodelc/model.onnx".
QByteArray modelArchive(const QByteArray& onnx)
{
    QTemporaryFile file;
    file.open();
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(file.fileName()).constData(), ZIP_TRUNCATE, &error);
    zip_dir_add(zip, "voice.mlmodelc/", 0);
    zip_source_t* source = zip_source_buffer(zip, onnx.constData(), zip_uint64_t(onnx.size()), 0);
    zip_file_add(zip, "voice.mlmodelc/model.onnx", source, 0);
    zip_close(zip);
    return fileBytes(file.fileName());
}

class DownloadEndToEndTest : public FrameworkTest
{
protected:
};

} // namespace

TEST_F(DownloadEndToEndTest, SealedVoiceDownloadsFromStorageAndSpeaks)
{
    QByteArray key(32, Qt::Uninitialized);
    for (int i = 0; i < key.size(); ++i)
        key[i] = char(QRandomGenerator::global()->bounded(256));
    Tessaline::testing::ModelStorageFake storage(QStringLiteral("voices"));
    storage.put(QStringLiteral("encryptedMLModels/vits.dat"),
                Platform::sealBox(key, modelArchive(fileBytes(TestModels::path("vits.onnx")))), QStringLiteral("t1"));
    storage.put(QStringLiteral("encryptedMLModels/identity.dat"), Platform::sealBox(key, "identity"),
                QStringLiteral("t2"));
    const Voice voice(
        QStringLiteral("downloaded"),
        MLModelSource::url(storage.downloadUrl(QStringLiteral("encryptedMLModels/vits.dat"), QStringLiteral("t1"))),
        SynthesizerEngine::vits,
        MLModelSource::url(storage.downloadUrl(QStringLiteral("encryptedMLModels/identity.dat"), QStringLiteral("t2"))),
        VocoderEngine::identity, AudioProcessingMetadata::vitsOptimized(std::nullopt), std::nullopt);

    NetworkMonitor online(std::make_unique<NoPath>());
    online.setNetworkAvailable(true);
    auto reporter = std::make_shared<CountingReporter>();
    TessalineFramework framework(QString::fromLatin1(key.toBase64()), reporter, online,
                                 std::make_shared<Configuration>(), *fdn::testing::ownDefaults());
    std::vector<FileStatus> published;
    auto subscription = framework.voiceProvider().fileStatusPublisher(voice).subscribe(
        [&](const FileStatus& status) { published.push_back(status); });
    framework.voiceProvider().downloadFiles(voice, {});
    QElapsedTimer timer;
    timer.start();
    auto done = [&] {
        std::lock_guard guard(reporter->lock);
        return reporter->successes + reporter->failures == 2;
    };
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        fdn::testing::runUntilIdle();
    }
    ASSERT_TRUE(done());
    EXPECT_EQ(reporter->successes, 2);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(published.front(), FileStatus::toBeDownloaded());
    EXPECT_EQ(published.back(), FileStatus::readyToPlay());
    EXPECT_EQ(framework.voiceProvider().fileStatus(voice), FileStatus::readyToPlay());

    std::mutex lock;
    std::condition_variable answered;
    std::optional<std::variant<SpeechResult, SpeechError>> answer;
    framework.speechProvider().generateSpeech(QStringLiteral("Hello there."), voice, std::nullopt,
                                              QueuePriority::normal, [&](auto result) {
                                                  std::lock_guard guard(lock);
                                                  answer = std::move(result);
                                                  answered.notify_all();
                                              });
    std::unique_lock wait(lock);
    ASSERT_TRUE(answered.wait_for(wait, std::chrono::seconds(30), [&] { return answer.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<SpeechResult>(*answer))
        << std::get<SpeechError>(*answer).errorDescription().toStdString();
    EXPECT_EQ(std::get<SpeechResult>(*answer).audio.left(4), QByteArray("RIFF"));
    EXPECT_GT(std::get<SpeechResult>(*answer).audio.size(), 58);
    wait.unlock();
    framework.speechProvider().cleanupQueue();
}
