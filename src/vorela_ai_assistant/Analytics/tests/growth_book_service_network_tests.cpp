// The flag service with its real client, on its own queue, against the loopback stand-in of
// the flag service.
#include "Analytics/growth_book_service.h"

#include "OnlineServiceStandIns/feature_flags_fake.h"
#include "OnlineServices/FeatureFlags/growth_book_client.h"

#include "Foundation/bundle.h"
#include "Foundation/serial_queue.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using Platform::ServiceFakes::FeatureFlagsFake;
using Record = GrowthBookServiceTelemetryRecord;

QJsonObject features(bool polish, int window)
{
    return {{RemoteFeatures::grammarPolishEnabled.key, QJsonObject{{"defaultValue", polish}}},
            {RemoteFeatures::dictationCaptureV2WindowSeconds.key, QJsonObject{{"defaultValue", window}}}};
}

class GrowthBookServiceNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override { configure(flags.clientKey(), key); }
    void TearDown() override
    {
        service.reset();
        fdn::testing::runUntilIdle();
        fdn::Bundle::resetConfigForTesting();
    }

    void configure(const QString& clientId, const QString& encryptionKey)
    {
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("GROWTHBOOK_CLIENT_CDN"), flags.apiHost());
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("GROWTHBOOK_CLIENT_ID"), clientId);
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("GROWTHBOOK_ENCRYPTION_KEY"), encryptionKey);
    }

    std::shared_ptr<GrowthBookService> make(std::shared_ptr<fdn::EventLoopThread> sharedThread = {})
    {
        GrowthBookServiceEnvironment environment;
        environment.sharedThread = std::move(sharedThread);
        environment.clientFactory =
            [this](Platform::FeatureFlagClientOptions options) -> std::unique_ptr<Platform::FeatureFlagClient> {
            clientMadeOn = QThread::currentThread();
            return Platform::growthBookClientFactory()(std::move(options));
        };
        environment.cacheFilePath = cacheDir.filePath(QStringLiteral("features.json"));
        auto reporter = std::make_shared<GrowthBookServiceTelemetryReporter>(
            [this](const Record& r) { records.push_back(r); });
        auto created = GrowthBookService::create(std::make_shared<AnonymousUserAttributesProvider>(), reporter, {},
                                                 environment);
        subscription = created->featuresRefreshPublisher().subscribe(
            [this](const FeaturesRefreshEvent&) { ++refreshEvents; });
        return created;
    }

    // The answer travels between the queue's thread and the stand-in on this one.
    void waitFor(const std::function<bool()>& done)
    {
        fdn::testing::detail::pumpUntil(done, {std::chrono::milliseconds(5000), false});
    }

    std::optional<QString> lastFailure() const
    {
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (it->message == QStringLiteral("GrowthBook remote refresh failed"))
                return it->attributes.at("error_type");
        }
        return std::nullopt;
    }

    FeatureFlagsFake flags;
    QString key = FeatureFlagsFake::makeKey();
    QTemporaryDir cacheDir;
    std::vector<Record> records;
    int refreshEvents = 0;
    std::atomic<QThread*> clientMadeOn{nullptr};
    fdn::Subscription subscription;
    std::shared_ptr<GrowthBookService> service;
};

TEST_F(GrowthBookServiceNetworkTest, LookupsNeverWaitAndFollowTheFetchedFeatures)
{
    flags.setEncryptedFeatures(features(true, 45), key);
    flags.holdAnswers(true);
    service = make();
    service->refreshRemoteFeatures();
    ASSERT_TRUE(flags.waitForRequests(1));
    EXPECT_FALSE(service->value(RemoteFeatures::grammarPolishEnabled))
        << "the default while the service has not answered";

    flags.holdAnswers(false);
    waitFor([&] { return service->isInSyncWithRemote(); });
    EXPECT_TRUE(service->value(RemoteFeatures::grammarPolishEnabled));
    EXPECT_EQ(service->value(RemoteFeatures::dictationCaptureV2WindowSeconds), 45);
    for (const auto& request : flags.requests())
        EXPECT_EQ(request.path, QStringLiteral("/api/features/") + flags.clientKey());
}

TEST_F(GrowthBookServiceNetworkTest, KeptAnswerServesTheNextStartBeforeTheNetwork)
{
    flags.setEncryptedFeatures(features(true, 45), key);
    service = make();
    service->refreshRemoteFeatures();
    waitFor([&] { return service->isInSyncWithRemote(); });
    service.reset();

    flags.holdAnswers(true);
    flags.setEncryptedFeatures(features(false, 20), key);
    service = make();
    EXPECT_EQ(service->value(RemoteFeatures::dictationCaptureV2WindowSeconds), 45) << "kept from the last launch";
    service->refreshRemoteFeatures();
    ASSERT_TRUE(flags.waitForRequests(2)) << "one fetch for each launch";
    EXPECT_EQ(service->value(RemoteFeatures::dictationCaptureV2WindowSeconds), 45);

    flags.holdAnswers(false);
    waitFor([&] { return service->isInSyncWithRemote(); });
    EXPECT_EQ(service->value(RemoteFeatures::dictationCaptureV2WindowSeconds), 20);
}

TEST_F(GrowthBookServiceNetworkTest, WrongKeyReportsTheFailureAndKeepsDefaults)
{
    configure(flags.clientKey(), FeatureFlagsFake::makeKey());
    flags.setEncryptedFeatures(features(true, 45), key);
    service = make();
    service->refreshRemoteFeatures();
    waitFor([&] { return lastFailure().has_value(); });
    EXPECT_EQ(lastFailure(), QStringLiteral("FeatureFlagClientError.decryptionFailed"));
    EXPECT_FALSE(service->isInSyncWithRemote());
    EXPECT_FALSE(service->value(RemoteFeatures::grammarPolishEnabled));
    EXPECT_EQ(service->value(RemoteFeatures::dictationCaptureV2WindowSeconds), 60);
}

TEST_F(GrowthBookServiceNetworkTest, EmptyClientIdAsksNothing)
{
    configure(QString(), QString());
    flags.setFeatures(features(true, 45));
    service = make();
    service->refreshRemoteFeatures();
    waitFor([&] { return lastFailure().has_value(); });
    EXPECT_EQ(lastFailure(), QStringLiteral("FeatureFlagClientError.notConfigured"));
    EXPECT_FALSE(service->value(RemoteFeatures::grammarPolishEnabled));
    EXPECT_TRUE(flags.requests().empty());
}

// The composition root runs the client as one queue of a shared thread: the fetch's answer
// arrives there beside another queue's jobs, and the service's end stops only its own queue.
TEST_F(GrowthBookServiceNetworkTest, OnASharedThreadBesideAnotherQueue)
{
    auto thread = std::make_shared<fdn::EventLoopThread>(QStringLiteral("test.shared"),
                                                         fdn::EventLoopThread::Start::onFirstJob);
    fdn::SerialQueue neighbour(QStringLiteral("test.neighbour"), thread);
    std::vector<int> neighbourRan;
    const auto keepNeighbourBusy = [&](int from) {
        for (int i = from; i < from + 50; ++i)
            neighbour.async([&neighbourRan, i] { neighbourRan.push_back(i); });
    };

    flags.setEncryptedFeatures(features(true, 45), key);
    flags.holdAnswers(true);
    service = make(thread);
    keepNeighbourBusy(0);
    service->refreshRemoteFeatures();
    ASSERT_TRUE(flags.waitForRequests(1));
    EXPECT_FALSE(service->value(RemoteFeatures::grammarPolishEnabled));
    EXPECT_EQ(clientMadeOn.load(), thread->thread());

    keepNeighbourBusy(50);
    flags.holdAnswers(false);
    waitFor([&] { return service->isInSyncWithRemote(); });
    EXPECT_TRUE(service->value(RemoteFeatures::grammarPolishEnabled));
    EXPECT_EQ(service->value(RemoteFeatures::dictationCaptureV2WindowSeconds), 45);

    service.reset();
    keepNeighbourBusy(100);
    neighbour.sync([] {});
    ASSERT_EQ(neighbourRan.size(), 150u);
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(neighbourRan[std::size_t(i)], i);
    EXPECT_TRUE(thread->thread()->isRunning()) << "the other queue still holds the thread";
}

} // namespace
} // namespace vorela
