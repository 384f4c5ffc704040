#include "Tessaline/model_download_operation.h"

#include "Platform/SealedBox/sealed_box.h"
#include "OnlineServiceStandIns/silent_service.h"
#include "model_storage_fake.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <zip.h>

#include <mutex>

using namespace Tessaline;
using Tessaline::testing::FrameworkTest;
using Tessaline::testing::ModelStorageFake;
using Kind = FileStatus::Kind;
using Reason = ModelDownloadError::Reason;

namespace {

const QString token = QStringLiteral("9a1c33d0-secret-download-token");
const QString objectName = QStringLiteral("encryptedMLModels/voice.dat");

QByteArray randomKey()
{
    QByteArray key(32, Qt::Uninitialized);
    for (char& byte : key)
        byte = char(QRandomGenerator::global()->bounded(256));
    return key;
}

// A flipped bit always changes the byte; writing a fixed byte over random cipher text may not.
QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

struct Entry
{
    QByteArray name;
    QByteArray content;
};

// A stored archive of `entries` ("name/" makes a folder), names written exactly as given.
QByteArray archive(const std::vector<Entry>& entries)
{
    QTemporaryFile file;
    file.open();
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(file.fileName()).constData(), ZIP_TRUNCATE, &error);
    for (const auto& entry : entries) {
        if (entry.name.endsWith('/')) {
            zip_dir_add(zip, entry.name.constData(), ZIP_FL_ENC_RAW);
            continue;
        }
        zip_source_t* source = zip_source_buffer(zip, entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
        const auto index = zip_file_add(zip, entry.name.constData(), source, ZIP_FL_ENC_RAW);
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    zip_close(zip);
    QFile read(file.fileName());
    read.open(QIODevice::ReadOnly);
    return read.readAll();
}

struct Outcome
{
    std::optional<FileStatus> status;
    std::optional<ModelDownloadError> error;
    std::vector<double> progress;
};

class ModelDownloadOperationTest : public FrameworkTest
{
protected:
    void TearDown() override
    {
        MLModelDownloadOperation::setTransferIdleTimeoutForTesting({});
        FrameworkTest::TearDown();
    }

    MLModelSource source() const { return MLModelSource::url(m_storage.downloadUrl(objectName, token)); }

    Outcome download(const MLModelSource& model, const QString& keyText)
    {
        auto operation = std::make_shared<MLModelDownloadOperation>(model, keyText);
        auto run = std::make_shared<Outcome>();
        auto lock = std::make_shared<std::mutex>();
        operation->progressHandler = [run, lock](double value) {
            std::lock_guard guard(*lock);
            run->progress.push_back(value);
        };
        operation->resultHandler = [run, lock](FileStatus status, std::optional<ModelDownloadError> error) {
            std::lock_guard guard(*lock);
            run->status = status;
            run->error = error;
        };
        operation->start();
        QElapsedTimer timer;
        timer.start();
        while (!operation->isFinished() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(operation->isFinished());
        operation.reset();
        std::lock_guard guard(*lock);
        return *run;
    }
    Outcome download(const QByteArray& sealed, int status = 200)
    {
        m_storage.put(objectName, sealed, token, status);
        return download(source(), QString::fromLatin1(m_key.toBase64()));
    }

    QByteArray seal(const QByteArray& plain) const { return Platform::sealBox(m_key, plain); }
    QStringList modelsFolderEntries() const
    {
        return QDir(modelsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QByteArray installed() const
    {
        QFile file(source().localFilePath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    void expectTokenNeverLogged() const
    {
        for (const auto& entry : m_log->entries())
            EXPECT_FALSE(entry.text.contains(token)) << entry.text.toStdString();
    }

    QByteArray m_key = randomKey();
    ModelStorageFake m_storage{QStringLiteral("voices-bucket")};
};

} // namespace

TEST_F(ModelDownloadOperationTest, SealedModelFileIsDownloadedOpenedAndInstalled)
{
    const QByteArray model = QByteArray(300 * 1024, 'm') + "end";
    const auto run = download(seal(model));
    ASSERT_TRUE(run.status);
    EXPECT_EQ(run.status->kind(), Kind::readyToPlay);
    EXPECT_FALSE(run.error);
    EXPECT_EQ(installed(), model);
    EXPECT_EQ(modelsFolderEntries(), QStringList{QFileInfo(source().localFilePath()).fileName()});
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.front(), 0.01);
    EXPECT_EQ(run.progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));

    const auto requests = m_storage.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The recorded path is decoded; the fake answers only when the object name came as one segment.
    EXPECT_EQ(requests[0].path, QStringLiteral("/v0/b/voices-bucket/o/encryptedMLModels/voice.dat"));
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("token")), token);
}

TEST_F(ModelDownloadOperationTest, ArchivedModelFolderReplacesTheOldEntry)
{
    store(source(), "old single-file model");
    const auto run = download(seal(archive({{"bundle/", {}},
                                            {"bundle/.hidden.mlmodelc/model.onnx", "hidden"},
                                            {"bundle/deeper/voice.mlmodelc/model.onnx", "ONNX"},
                                            {"bundle/deeper/voice.mlmodelc/config.json", "{}"},
                                            {"bundle/zz/other.mlmodelc/model.onnx", "second"}})));
    ASSERT_TRUE(run.status);
    EXPECT_EQ(run.status->kind(), Kind::readyToPlay);
    QFile model(source().localFilePath() + QStringLiteral("/model.onnx"));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    EXPECT_EQ(model.readAll(), "ONNX");
    EXPECT_TRUE(QFileInfo::exists(source().localFilePath() + QStringLiteral("/config.json")));
    EXPECT_EQ(modelsFolderEntries().size(), 1);
}

// Every failure leaves the old model as it was and no staging behind, and tells only reason and code.
TEST_F(ModelDownloadOperationTest, FailuresKeepTheOldModelAndLeaveNoStaging)
{
    struct Case
    {
        const char* name;
        QByteArray body;
        int status;
        QString key; // empty: the right key
        Kind kind;
        Reason reason;
        std::optional<qint64> code;
    };
    const QString otherKey = QString::fromLatin1(randomKey().toBase64());
    const Case cases[] = {
        {"not found", seal("x"), 404, {}, Kind::failedToLoad, Reason::httpError, 404},
        {"server error", seal("x"), 500, {}, Kind::failedToLoad, Reason::httpError, 500},
        {"27 bytes", QByteArray(27, 'a'), 200, {}, Kind::failedToDecrypt, Reason::decryptionFailed, 200},
        {"empty plain text", seal({}), 200, {}, Kind::failedToLoad, Reason::emptyPayload, 200},
        {"other key", seal("model"), 200, otherKey, Kind::failedToDecrypt, Reason::decryptionFailed, 200},
        {"key of 20 bytes", seal("model"), 200, QString::fromLatin1(QByteArray(20, 'k').toBase64()),
         Kind::failedToDecrypt, Reason::decryptionFailed, 200},
        {"tampered", flipped(seal("model"), 14), 200, {}, Kind::failedToDecrypt, Reason::decryptionFailed, 200},
        {"archive climbing out",
         seal(archive({{"../../escaped.mlmodelc/model.onnx", "x"}})),
         200,
         {},
         Kind::failedToLoad,
         Reason::extractionFailed,
         200},
        {"absolute name",
         seal(archive({{"/tmp/abs.mlmodelc/model.onnx", "x"}})),
         200,
         {},
         Kind::failedToLoad,
         Reason::extractionFailed,
         200},
        {"truncated archive",
         seal(archive({{"v.mlmodelc/model.onnx", QByteArray(2000, 'z')}}).first(900)),
         200,
         {},
         Kind::failedToLoad,
         Reason::extractionFailed,
         200},
        {"hidden model folder only",
         seal(archive({{".v.mlmodelc/model.onnx", "x"}, {"v.mlmodelc", "a file"}})),
         200,
         {},
         Kind::failedToLoad,
         Reason::modelNotFoundInArchive,
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(modelsFolder()).removeRecursively();
        store(source(), "old model");
        m_storage.put(objectName, c.body, token, c.status);
        const auto run = download(source(), c.key.isEmpty() ? QString::fromLatin1(m_key.toBase64()) : c.key);
        ASSERT_TRUE(run.status);
        EXPECT_EQ(run.status->kind(), c.kind);
        ASSERT_TRUE(run.error);
        EXPECT_EQ(run.error->reason(), c.reason);
        EXPECT_EQ(run.error->httpStatusCode(), c.code);
        EXPECT_EQ(installed(), "old model");
        EXPECT_EQ(modelsFolderEntries().size(), 1) << modelsFolderEntries().join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_home.path() + QStringLiteral("/Vorela/escaped.mlmodelc")));
    }
    expectTokenNeverLogged();
}

TEST_F(ModelDownloadOperationTest, StalledTransferEndsAsTransportFailure)
{
    Platform::ServiceFakes::SilentService silent;
    MLModelDownloadOperation::setTransferIdleTimeoutForTesting(std::chrono::milliseconds(200));
    QUrl url = silent.baseUrl();
    url.setPath(QStringLiteral("/v0/b/b/o/m%2Fv.dat"));
    url.setQuery(QStringLiteral("alt=media&token=") + token);
    const auto run = download(MLModelSource::url(url), QString::fromLatin1(m_key.toBase64()));
    ASSERT_TRUE(run.status);
    EXPECT_EQ(run.status->kind(), Kind::failedToLoad);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->reason(), Reason::transport);
    EXPECT_FALSE(run.error->httpStatusCode());
    EXPECT_TRUE(modelsFolderEntries().isEmpty());
    expectTokenNeverLogged();
    EXPECT_FALSE(run.error->underlying()->localizedDescription.contains(token));
}

TEST_F(ModelDownloadOperationTest, UnusableSourceOrCancelledOperation)
{
    const auto run = download(MLModelSource::urlString(QStringLiteral("not a url")),
                              QString::fromLatin1(m_key.toBase64()));
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->reason(), Reason::invalidURL);
    EXPECT_TRUE(
        logged(LogType::error, QStringLiteral("MLModelDownloadOperation: Cannot download - invalid model URL")));

    MLModelDownloadOperation cancelled(source(), QString::fromLatin1(m_key.toBase64()));
    bool called = false;
    cancelled.progressHandler = [&](double) { called = true; };
    cancelled.resultHandler = [&](FileStatus, std::optional<ModelDownloadError>) { called = true; };
    cancelled.cancel();
    cancelled.start();
    EXPECT_TRUE(cancelled.isFinished());
    EXPECT_FALSE(called);
    EXPECT_TRUE(m_storage.requests().empty());
}

TEST_F(ModelDownloadOperationTest, StaleStagingIsRemovedAndModelsAreKept)
{
    store(source(), "model");
    ASSERT_TRUE(QDir().mkpath(modelsFolder() + QStringLiteral("/.staging-1.unpacked/x")));
    QFile stale(modelsFolder() + QStringLiteral("/.staging-2.download"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    MLModelDownloadOperation::removeStaleStaging();
    EXPECT_EQ(modelsFolderEntries(), QStringList{QFileInfo(source().localFilePath()).fileName()});
}
