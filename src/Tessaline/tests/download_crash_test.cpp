#include "Tessaline/tessaline_framework.h"

#include "Platform/SealedBox/sealed_box.h"
#include "model_storage_fake.h"
#include "test_support.h"

#include "Foundation/testing/own_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <zip.h>

#include <functional>

using namespace Tessaline;
using Tessaline::testing::FrameworkTest;

namespace {

class NoPath : public NetworkPath::PathMonitor
{
public:
    void start(Handler) override {}
};

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// "voice.mlmodelc/model.onnx" stored without compression, so extraction takes a while too.
QByteArray storedArchive(const QByteArray& onnx)
{
    QTemporaryFile file;
    file.open();
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(file.fileName()).constData(), ZIP_TRUNCATE, &error);
    zip_dir_add(zip, "voice.mlmodelc/", 0);
    zip_source_t* source = zip_source_buffer(zip, onnx.constData(), zip_uint64_t(onnx.size()), 0);
    const zip_int64_t index = zip_file_add(zip, "voice.mlmodelc/model.onnx", source, 0);
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    zip_close(zip);
    return fileBytes(file.fileName());
}

// When to kill the downloading process: on seeing a stage in the models folder, or after a delay.
struct Moment
{
    const char* name;
    std::function<bool(const QString& modelsFolder)> reached;
};

bool stagingWithSuffix(const QString& folder, const QString& suffix)
{
    const auto entries = QDir(folder).entryList({QStringLiteral(".staging-*") + suffix},
                                                QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return !entries.isEmpty();
}

class DownloadCrashTest : public FrameworkTest
{
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        m_storage.put(QStringLiteral("encryptedMLModels/synthesizer.dat"),
                      Platform::sealBox(m_key, storedArchive(m_onnx)), QStringLiteral("t1"));
        m_storage.put(QStringLiteral("encryptedMLModels/vocoder.dat"), Platform::sealBox(m_key, m_vocoderBytes),
                      QStringLiteral("t2"));
    }

    // Starts a process downloading both models into `support` and kills it at `moment`.
    // Returns whether it was still running when killed.
    bool runAndKill(const QString& support, const Moment& moment, qint64 delayMs)
    {
        QProcess child;
        child.start(QStringLiteral(DOWNLOAD_CRASH_CHILD),
                    {support, QString::fromLatin1(m_key.toBase64()),
                     m_synthesizer.downloadURL()->toString(QUrl::FullyEncoded),
                     m_vocoder.downloadURL()->toString(QUrl::FullyEncoded)});
        EXPECT_TRUE(child.waitForStarted(5000));
        setApplicationSupportFolderForTesting(support);
        const QString models = modelsFolder();
        setApplicationSupportFolderForTesting(m_home.path());
        QElapsedTimer timer;
        timer.start();
        // The storage answers on this thread, so events are processed while watching.
        while (child.state() == QProcess::Running && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const bool due = moment.reached ? moment.reached(models) : timer.elapsed() >= delayMs;
            if (due) {
                child.kill();
                child.waitForFinished(5000);
                return true;
            }
            child.waitForFinished(0);
        }
        child.waitForFinished(5000);
        return false;
    }

    // A restart over the same folder: each model absent or whole, nothing staged left behind.
    void expectAbsentOrWhole(const QString& support, const char* moment, bool hadOldModels)
    {
        SCOPED_TRACE(moment);
        setApplicationSupportFolderForTesting(support);
        NetworkMonitor offline(std::make_unique<NoPath>());
        TessalineFramework framework(QString::fromLatin1(m_key.toBase64()), nullptr, offline,
                                     std::make_shared<Configuration>(), *fdn::testing::ownDefaults());
        const QString models = modelsFolder();
        EXPECT_TRUE(
            QDir(models)
                .entryList({QStringLiteral(".staging-*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty());
        const QString synthesizerPath = m_synthesizer.localFilePath();
        const QString vocoderPath = m_vocoder.localFilePath();
        const bool synthesizerPresent = QFileInfo::exists(synthesizerPath);
        const bool vocoderPresent = QFileInfo::exists(vocoderPath);
        if (synthesizerPresent) {
            const QByteArray onnx = fileBytes(synthesizerPath + QStringLiteral("/model.onnx"));
            EXPECT_TRUE(onnx == m_onnx || (hadOldModels && onnx == "old synthesizer"));
            EXPECT_EQ(QDir(synthesizerPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("model.onnx")});
        } else {
            EXPECT_FALSE(hadOldModels) << "the old synthesizer was lost";
        }
        if (vocoderPresent) {
            const QByteArray vocoder = fileBytes(vocoderPath);
            EXPECT_TRUE(vocoder == m_vocoderBytes || (hadOldModels && vocoder == "old vocoder"));
        } else {
            EXPECT_FALSE(hadOldModels) << "the old vocoder was lost";
        }
        const Voice voice(QStringLiteral("v"), m_synthesizer, SynthesizerEngine::vits, m_vocoder,
                          VocoderEngine::identity, AudioProcessingMetadata(), std::nullopt);
        EXPECT_EQ(framework.voiceProvider().fileStatus(voice) == FileStatus::readyToPlay(),
                  synthesizerPresent && vocoderPresent);
        setApplicationSupportFolderForTesting(m_home.path());
    }

    void putOldModels(const QString& support)
    {
        setApplicationSupportFolderForTesting(support);
        QDir().mkpath(m_synthesizer.localFilePath());
        QFile synthesizer(m_synthesizer.localFilePath() + QStringLiteral("/model.onnx"));
        synthesizer.open(QIODevice::WriteOnly);
        synthesizer.write("old synthesizer");
        QFile vocoder(m_vocoder.localFilePath());
        vocoder.open(QIODevice::WriteOnly);
        vocoder.write("old vocoder");
        setApplicationSupportFolderForTesting(m_home.path());
    }

    const QByteArray m_key = randomBytes(32);
    const QByteArray m_onnx = randomBytes(24 * 1024 * 1024);
    const QByteArray m_vocoderBytes = randomBytes(4 * 1024 * 1024);
    Tessaline::testing::ModelStorageFake m_storage{QStringLiteral("voices")};
    const MLModelSource m_synthesizer = MLModelSource::url(
        m_storage.downloadUrl(QStringLiteral("encryptedMLModels/synthesizer.dat"), QStringLiteral("t1")));
    const MLModelSource m_vocoder = MLModelSource::url(
        m_storage.downloadUrl(QStringLiteral("encryptedMLModels/vocoder.dat"), QStringLiteral("t2")));
};

} // namespace

TEST_F(DownloadCrashTest, KilledAtAnyMomentEachModelIsAbsentOrWhole)
{
    const std::vector<Moment> stages =
        {
            {"during the transfer",
             [](const QString& folder) {
        const auto entries = QDir(folder).entryInfoList({QStringLiteral(".staging-*.download")},
                                                        QDir::Files | QDir::Hidden);
        return !entries.isEmpty() && entries.front().size() > 0;
             }},
            {"while decrypting",
             [](const QString& folder) { return stagingWithSuffix(folder, QStringLiteral(".plain")); }},
            {"while extracting",
             [](const QString& folder) { return stagingWithSuffix(folder, QStringLiteral(".unpacked")); }},
            {"staged, before the rename",
             [](const QString& folder) { return stagingWithSuffix(folder, QStringLiteral(".model")); }},
            {"around the rename",
             [this](const QString& folder) {
        const QString name = QFileInfo(m_synthesizer.localFilePath()).fileName();
        return QFileInfo(folder + QLatin1Char('/') + name + QStringLiteral("/model.onnx")).size() == m_onnx.size();
             }},
                              };
    // One run left alone installs both models and tells how long a run takes.
    QElapsedTimer whole;
    {
        QTemporaryDir support;
        whole.start();
        ASSERT_FALSE(runAndKill(support.path(), Moment{"never", [](const QString&) { return false; }}, 0));
        expectAbsentOrWhole(support.path(), "never", false);
        setApplicationSupportFolderForTesting(support.path());
        EXPECT_TRUE(QFileInfo::exists(m_synthesizer.localFilePath()));
        EXPECT_TRUE(QFileInfo::exists(m_vocoder.localFilePath()));
        setApplicationSupportFolderForTesting(m_home.path());
    }
    // A loaded machine runs some rounds faster than this first, cold one: a delay past a round's end
    // kills nothing, so the range shrinks to the shortest round that ended by itself.
    qint64 runMs = whole.elapsed();
    int killed = 0;
    int rounds = 0;
    for (const bool withOldModels : {false, true}) {
        for (const auto& stage : stages) {
            QTemporaryDir support;
            if (withOldModels)
                putOldModels(support.path());
            killed += runAndKill(support.path(), stage, 0) ? 1 : 0;
            ++rounds;
            expectAbsentOrWhole(support.path(), stage.name, withOldModels);
        }
        for (int i = 0; i < 8; ++i) {
            QTemporaryDir support;
            if (withOldModels)
                putOldModels(support.path());
            const qint64 delay = QRandomGenerator::global()->bounded(runMs);
            QElapsedTimer round;
            round.start();
            const bool interrupted = runAndKill(support.path(), Moment{"after a random delay", {}}, delay);
            if (!interrupted)
                runMs = std::max<qint64>(1, std::min(runMs, round.elapsed()));
            killed += interrupted ? 1 : 0;
            ++rounds;
            expectAbsentOrWhole(support.path(), "after a random delay", withOldModels);
        }
    }
    // Most rounds must really interrupt the process, or nothing was shown.
    EXPECT_GE(killed, rounds / 2);
}
