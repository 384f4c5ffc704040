#include "Tessaline/model_downloader.h"

#include "Platform/SealedBox/sealed_box.h"
#include "OnlineServiceStandIns/silent_service.h"
#include "model_storage_fake.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <mutex>

using namespace Tessaline;
using Tessaline::testing::FrameworkTest;
using Kind = FileStatus::Kind;

namespace {

class NoPath : public NetworkPath::PathMonitor
{
public:
    void start(Handler) override {}
};

const QByteArray key(16, '\x2a');

class ModelDownloaderTest : public FrameworkTest
{
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        m_network.setNetworkAvailable(true);
        m_subscriptions.push_back(
            m_downloader.resultSubject().subscribe([this](const MLModelDownloader::ResultUpdate& update) {
                std::lock_guard guard(m_lock);
                m_results.push_back(update);
            }));
        m_subscriptions.push_back(
            m_downloader.progressSubject().subscribe([this](const MLModelDownloader::ProgressUpdate& update) {
                std::lock_guard guard(m_lock);
                m_progress.push_back(update);
            }));
    }
    void TearDown() override
    {
        m_subscriptions.clear();
        FrameworkTest::TearDown();
    }

    template<typename Done>
    bool processUntil(Done done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    std::size_t resultCount()
    {
        std::lock_guard guard(m_lock);
        return m_results.size();
    }
    MLModelSource silentSource(int n) const
    {
        QUrl url = m_silent.baseUrl();
        url.setPath(QStringLiteral("/v0/b/b/o/m%2F") + QString::number(n));
        return MLModelSource::url(url);
    }

    NetworkMonitor m_network{std::make_unique<NoPath>()};
    MLModelDownloader m_downloader{QString::fromLatin1(key.toBase64()), m_network};
    Platform::ServiceFakes::SilentService m_silent;
    std::mutex m_lock;
    std::vector<MLModelDownloader::ResultUpdate> m_results;
    std::vector<MLModelDownloader::ProgressUpdate> m_progress;
    std::vector<fdn::Subscription> m_subscriptions;
};

} // namespace

TEST_F(ModelDownloaderTest, WithoutNetworkOneFailureIsSentBeforeReturningAndNothingIsQueued)
{
    m_network.setNetworkAvailable(false);
    m_downloader.download(silentSource(1));
    ASSERT_EQ(resultCount(), 1u);
    EXPECT_EQ(m_results[0].result.kind(), Kind::failedToLoad);
    EXPECT_EQ(m_results[0].failure->reason(), ModelDownloadError::Reason::noNetwork);
    EXPECT_FALSE(m_results[0].failure->httpStatusCode());
    EXPECT_EQ(m_downloader.status(silentSource(1)), FileStatus::toBeDownloaded());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_silent.connectionCount(), 0);
}

TEST_F(ModelDownloaderTest, ThreeRunAtOnceAndCancellingOneLetsTheFourthStart)
{
    for (int n = 1; n <= 4; ++n)
        m_downloader.download(silentSource(n));
    ASSERT_TRUE(processUntil([&] { return m_silent.connectionCount() == 3; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(m_silent.connectionCount(), 3);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(m_downloader.status(silentSource(n)), FileStatus::downloading(0.01)) << n;

    m_downloader.cancelDownloads(silentSource(2));
    EXPECT_EQ(m_downloader.status(silentSource(2)), FileStatus::toBeDownloaded());
    ASSERT_TRUE(processUntil([&] { return m_silent.connectionCount() == 4 && resultCount() == 1; }));
    EXPECT_EQ(m_results[0].model, silentSource(2));
    EXPECT_EQ(m_results[0].failure->reason(), ModelDownloadError::Reason::cancelled);

    m_downloader.cancelDownloads(silentSource(9)); // nothing queued: nothing happens
    for (int n : {1, 3, 4})
        m_downloader.cancelDownloads(silentSource(n));
    ASSERT_TRUE(processUntil([&] { return resultCount() == 4; }));
}

TEST_F(ModelDownloaderTest, QueuedOperationsAreFoundByContentHashAndCancelledTogether)
{
    const ModelStorageSettings storage{m_silent.baseUrl().authority(), QStringLiteral("b")};
    const auto named = MLModelSource::name(MLModelName::vitsAcousticModel, storage);
    const auto text = MLModelSource::urlString(url(MLModelName::vitsAcousticModel, storage)->toString());
    for (int n = 1; n <= 3; ++n)
        m_downloader.download(silentSource(n));
    m_downloader.download(named);
    m_downloader.download(text);
    ASSERT_TRUE(processUntil([&] { return m_silent.connectionCount() == 3; }));
    EXPECT_EQ(m_downloader.status(named), FileStatus::downloading(0.01));
    EXPECT_EQ(m_downloader.status(text), FileStatus::downloading(0.01));
    m_downloader.cancelDownloads(named);
    EXPECT_EQ(m_downloader.status(text), FileStatus::toBeDownloaded());
    // Waiting operations that were cancelled finish without running and publish nothing; the
    // three running ones publish their cancellation.
    for (int n = 1; n <= 3; ++n)
        m_downloader.cancelDownloads(silentSource(n));
    ASSERT_TRUE(processUntil([&] { return resultCount() == 3; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(resultCount(), 3u);
}

TEST_F(ModelDownloaderTest, FinishedDownloadIsPublishedUnderItsSourceAndIsReady)
{
    Tessaline::testing::ModelStorageFake storage(QStringLiteral("bucket"));
    storage.put(QStringLiteral("m/v.dat"), Platform::sealBox(key, QByteArray(64 * 1024, 'v')), QStringLiteral("t"));
    const auto model = MLModelSource::url(storage.downloadUrl(QStringLiteral("m/v.dat"), QStringLiteral("t")));
    store(model, "old");
    EXPECT_EQ(m_downloader.status(model), FileStatus::readyToPlay()); // on disk, whatever is queued
    m_downloader.download(model);
    EXPECT_EQ(m_downloader.status(model), FileStatus::readyToPlay());
    ASSERT_TRUE(processUntil([&] { return resultCount() == 1; }));
    EXPECT_EQ(m_results[0].model, model);
    EXPECT_EQ(m_results[0].result, FileStatus::readyToPlay());
    EXPECT_FALSE(m_results[0].failure);
    std::lock_guard guard(m_lock);
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.front().model, model);
    EXPECT_EQ(m_progress.back().progress, 1.0);
}
