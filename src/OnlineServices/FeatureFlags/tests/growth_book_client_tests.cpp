// The client against the loopback stand-in of the flag service: fetch, decryption, faults,
// time-out, the kept answer, background refetch and experiment reports. Time-outs and ages run
// on a fake clock; the network part runs over real loopback sockets.
#include "OnlineServices/FeatureFlags/growth_book_client.h"
#include "OnlineServiceStandIns/feature_flags_fake.h"

#include "Foundation/loopback_peers.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Platform {
namespace {

using Kind = FeatureFlagClientError::Kind;
using ServiceFakes::FeatureFlagsFake;
using namespace std::chrono_literals;

const QString kPolish = QStringLiteral("macos_grammar_polish_enabled");
const QString kWindow = QStringLiteral("macos_dictation_capture_v2_window_seconds");

QJsonObject features(bool polish, int window)
{
    return {{kPolish, QJsonObject{{"defaultValue", polish}}}, {kWindow, QJsonObject{{"defaultValue", window}}}};
}

class GrowthBookClientTest : public fdn::testing::FakeClockTest
{
protected:
    FeatureFlagClientOptions options()
    {
        FeatureFlagClientOptions o;
        o.apiHost = service.apiHost();
        o.clientKey = service.clientKey();
        o.attributes = QJsonObject{{"id", "user-1"}, {"loggedIn", true}, {"email", "ana@example.com"}};
        o.cacheFilePath = cacheDir.filePath(QStringLiteral("features.json"));
        o.backgroundSync = false;
        o.clock = &clock;
        o.refreshCallback = [this](const std::optional<FeatureFlagClientError>& error) { ends.push_back(error); };
        o.trackingCallback = [this](const FeatureFlagExperiment& e, const FeatureFlagExperimentResult& r) {
            assignments.emplace_back(e.key, r.variationKey);
        };
        return o;
    }

    // Network answers arrive by real sockets: wait for them without moving the fake clock.
    void waitForEnds(std::size_t count)
    {
        fdn::testing::detail::pumpUntil([&] { return ends.size() >= count; },
                                        {std::chrono::milliseconds(5000), false, &clock});
    }

    std::optional<Kind> lastFailure() const
    {
        if (ends.empty() || !ends.back())
            return std::nullopt;
        return ends.back()->kind();
    }

    FeatureFlagsFake service;
    QTemporaryDir cacheDir;
    std::vector<std::optional<FeatureFlagClientError>> ends;
    std::vector<std::pair<QString, QString>> assignments;
};

TEST_F(GrowthBookClientTest, FetchesFeaturesAndSendsNothingElse)
{
    service.setFeatures(features(true, 90));
    GrowthBookClient client(options());
    EXPECT_EQ(client.featureValue(kPolish, QJsonValue()), QJsonValue()) << "nothing held before the first answer";

    client.refresh();
    waitForEnds(1);
    ASSERT_FALSE(lastFailure());
    EXPECT_EQ(client.featureValue(kPolish, QJsonValue()), QJsonValue(true));
    EXPECT_EQ(client.featureValue(kWindow, QJsonValue()), QJsonValue(90));
    EXPECT_EQ(client.featureValue(QStringLiteral("macos_unknown"), QJsonValue(7)), QJsonValue(7));

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, QStringLiteral("/api/features/") + service.clientKey());
    EXPECT_TRUE(requests[0].query.isEmpty());
    EXPECT_TRUE(requests[0].body.isEmpty());
    EXPECT_FALSE(requests[0].headers.contains("cookie"));
    EXPECT_FALSE(requests[0].headers.contains("authorization"));
    for (const QByteArray& value : requests[0].headers)
        EXPECT_FALSE(value.contains("user-1") || value.contains("ana@example.com")) << value.constData();
}

TEST_F(GrowthBookClientTest, OpensEncryptedFeaturesWithTheConfiguredKey)
{
    const QString key = FeatureFlagsFake::makeKey();
    service.setEncryptedFeatures(features(true, 45), key);
    auto o = options();
    o.decryptionKey = key;
    GrowthBookClient client(o);
    client.refresh();
    waitForEnds(1);
    ASSERT_FALSE(lastFailure());
    EXPECT_EQ(client.featureValue(kWindow, QJsonValue()), QJsonValue(45));
}

TEST_F(GrowthBookClientTest, WrongOrMissingKeyKeepsWhatWasHeld)
{
    service.setFeatures(features(true, 90));
    const QString key = FeatureFlagsFake::makeKey();
    for (const QString& configured : {FeatureFlagsFake::makeKey(), QString()}) {
        ends.clear();
        auto o = options();
        o.decryptionKey = configured;
        GrowthBookClient client(o);
        service.setFeatures(features(true, 90));
        client.refresh();
        waitForEnds(1);
        ASSERT_FALSE(lastFailure());

        service.setEncryptedFeatures(features(false, 10), key);
        client.refresh();
        waitForEnds(2);
        EXPECT_EQ(lastFailure(), configured.isEmpty() ? Kind::missingDecryptionKey : Kind::decryptionFailed);
        EXPECT_EQ(client.featureValue(kWindow, QJsonValue()), QJsonValue(90));
    }
}

TEST_F(GrowthBookClientTest, MalformedAnswersFailTheRefreshAndChangeNothing)
{
    using Fault = FeatureFlagsFake::Fault;
    const struct
    {
        const char* name;
        Fault fault;
        int status;
        Kind kind;
    } cases[] = {
        {"server error", Fault::httpError, 500, Kind::httpStatus},
        {"rate limited", Fault::httpError, 429, Kind::httpStatus},
        {"HTML page", Fault::html, 0, Kind::malformedPayload},
        {"truncated JSON", Fault::truncatedJson, 0, Kind::malformedPayload},
        {"200 with an error body", Fault::errorBody, 0, Kind::malformedPayload},
        {"features of the wrong type", Fault::wrongTypes, 0, Kind::malformedPayload},
        {"cipher text no key opens", Fault::badCiphertext, 0, Kind::decryptionFailed},
    };
    const QString key = FeatureFlagsFake::makeKey();
    auto o = options();
    o.decryptionKey = key;
    GrowthBookClient client(o);
    service.setFeatures(features(true, 90));
    client.refresh();
    waitForEnds(1);
    ASSERT_FALSE(lastFailure());

    for (const auto& c : cases) {
        service.setFault(c.fault, c.status);
        const std::size_t before = ends.size();
        client.refresh();
        waitForEnds(before + 1);
        EXPECT_EQ(lastFailure(), c.kind) << c.name;
        if (ends.back() && c.kind == Kind::httpStatus) {
            EXPECT_EQ(ends.back()->httpStatus(), c.status) << c.name;
        }
        EXPECT_EQ(client.featureValue(kPolish, QJsonValue()), QJsonValue(true)) << c.name;
        EXPECT_EQ(client.featureValue(kWindow, QJsonValue()), QJsonValue(90)) << c.name;
    }
}

TEST_F(GrowthBookClientTest, AnotherClientKeyIsRefused)
{
    service.setFeatures(features(true, 90));
    auto o = options();
    o.clientKey = QStringLiteral("sdk-other");
    GrowthBookClient client(o);
    client.refresh();
    waitForEnds(1);
    EXPECT_EQ(lastFailure(), Kind::httpStatus);
    EXPECT_EQ(client.featureValue(kPolish, QJsonValue()), QJsonValue());
}

TEST_F(GrowthBookClientTest, SlowAnswerTimesOutAndALateAnswerIsIgnored)
{
    service.setFeatures(features(true, 90));
    service.holdAnswers(true);
    auto o = options();
    o.requestTimeout = 30s;
    GrowthBookClient client(o);
    client.refresh();
    ASSERT_TRUE(service.waitForRequests(1));
    clock.advance(29s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(ends.empty());
    clock.advance(1s);
    waitForEnds(1);
    EXPECT_EQ(lastFailure(), Kind::timedOut);

    service.holdAnswers(false);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_EQ(client.featureValue(kPolish, QJsonValue()), QJsonValue());
}

TEST_F(GrowthBookClientTest, AnswerAboveTheSizeCapIsDropped)
{
    QJsonObject big;
    for (int i = 0; i < 200; ++i)
        big.insert(QStringLiteral("macos_flag_%1").arg(i),
                   QJsonObject{{"defaultValue", QString(40, QLatin1Char('x'))}});
    service.setFeatures(big);
    auto o = options();
    o.maxResponseBytes = 4096;
    GrowthBookClient client(o);
    client.refresh();
    waitForEnds(1);
    EXPECT_EQ(lastFailure(), Kind::responseTooLarge);
    EXPECT_EQ(client.featureValue(QStringLiteral("macos_flag_1"), QJsonValue()), QJsonValue());
}

TEST_F(GrowthBookClientTest, KeptAnswerServesTheNextLaunchBeforeTheNetworkAnswers)
{
    const QString key = FeatureFlagsFake::makeKey();
    service.setEncryptedFeatures(features(true, 90), key);
    auto o = options();
    o.decryptionKey = key;
    {
        GrowthBookClient first(o);
        first.refresh();
        waitForEnds(1);
        ASSERT_FALSE(lastFailure());
    }
    // Kept as it came: encrypted.
    QFile kept(o.cacheFilePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray keptText = kept.readAll();
    EXPECT_FALSE(keptText.contains(kPolish.toUtf8()));

    service.holdAnswers(true);
    service.setEncryptedFeatures(features(false, 30), key);
    clock.advance(2min);
    o.backgroundSync = true;
    GrowthBookClient second(o);
    EXPECT_EQ(second.featureValue(kWindow, QJsonValue()), QJsonValue(90)) << "the kept answer, at once";
    ASSERT_TRUE(service.waitForRequests(2)) << "stale: fetched again in the background";
    service.holdAnswers(false);
    waitForEnds(2);
    EXPECT_EQ(second.featureValue(kWindow, QJsonValue()), QJsonValue(30));

    // Another client key does not read this answer.
    auto other = o;
    other.clientKey = QStringLiteral("sdk-other");
    other.backgroundSync = false;
    GrowthBookClient third(other);
    EXPECT_EQ(third.featureValue(kWindow, QJsonValue()), QJsonValue());
}

TEST_F(GrowthBookClientTest, AKeptFileWithATimeNoIntegerHoldsServesItsFeaturesAsOld)
{
    const QByteArray answer = QJsonDocument(QJsonObject{{"features", features(true, 90)}}).toJson();
    for (const char* savedAt : {"1e300", "-1e300", "9.3e18"}) {
        SCOPED_TRACE(savedAt);
        QFile file(cacheDir.filePath(QStringLiteral("features.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Qt writes no such number itself: its text goes in by hand.
        const QJsonObject kept{
            {"clientKey", service.clientKey()}, {"savedAt", 0.5}, {"payload", QString::fromUtf8(answer)}};
        file.write(QJsonDocument(kept)
                       .toJson(QJsonDocument::Compact)
                       .replace("\"savedAt\":0.5", QByteArray(QByteArray("\"savedAt\":") + savedAt)));
        file.close();
        service.holdAnswers(true);
        auto o = options();
        o.backgroundSync = true;
        const auto asked = service.requests().size();
        GrowthBookClient client(o);
        EXPECT_EQ(client.featureValue(kWindow, QJsonValue()), QJsonValue(90)) << "the kept features";
        EXPECT_TRUE(service.waitForRequests(asked + 1)) << "of unknown age: fetched again";
        service.holdAnswers(false);
        waitForEnds(ends.size() + 1);
    }
}

TEST_F(GrowthBookClientTest, BackgroundSyncRefetchesStaleFeaturesAtMostOncePerTimeToLive)
{
    service.setFeatures(features(true, 90));
    auto o = options();
    o.backgroundSync = true;
    o.cacheTtl = 60s;
    GrowthBookClient client(o);
    waitForEnds(1);
    ASSERT_EQ(service.requests().size(), 1u);

    client.featureValue(kPolish, QJsonValue());
    clock.advance(59s);
    client.featureValue(kPolish, QJsonValue());
    EXPECT_EQ(service.requests().size(), 1u) << "fresh: no fetch";

    service.setFault(FeatureFlagsFake::Fault::httpError, 503);
    clock.advance(1s);
    client.featureValue(kPolish, QJsonValue());
    waitForEnds(2);
    EXPECT_EQ(lastFailure(), Kind::httpStatus);
    for (int i = 0; i < 5; ++i)
        client.featureValue(kPolish, QJsonValue());
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service.requests().size(), 2u) << "a failing service is not asked on every lookup";

    service.setFault(FeatureFlagsFake::Fault::none);
    service.setFeatures(features(false, 90));
    clock.advance(60s);
    client.featureValue(kPolish, QJsonValue());
    waitForEnds(3);
    EXPECT_EQ(client.featureValue(kPolish, QJsonValue()), QJsonValue(false));
}

// Threads of this process named as Qt names the network thread of an HTTP client.
int networkThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccessM"))
            ++count;
    }
    return count;
}

TEST_F(GrowthBookClientTest, NoNetworkThreadOutlivesAFetch)
{
    service.setFeatures(features(true, 90));
    GrowthBookClient client(options());
    for (std::size_t fetch = 1; fetch <= 2; ++fetch) {
        client.refresh();
        waitForEnds(fetch);
        ASSERT_FALSE(lastFailure()) << "fetch " << fetch;
        fdn::testing::detail::pumpUntil([] { return networkThreads() == 0; },
                                        {std::chrono::milliseconds(5000), false, &clock});
        EXPECT_EQ(networkThreads(), 0) << "after fetch " << fetch;
    }
    EXPECT_EQ(client.featureValue(kPolish, QJsonValue()), QJsonValue(true));
}

TEST_F(GrowthBookClientTest, NoClientKeyOrHostFailsWithoutARequest)
{
    for (const auto& [host, clientKey] :
         {std::pair{service.apiHost(), QString()}, std::pair{QStringLiteral("not a url"), service.clientKey()},
          std::pair{QStringLiteral("ftp://127.0.0.1/"), service.clientKey()}}) {
        ends.clear();
        auto o = options();
        o.apiHost = host;
        o.clientKey = clientKey;
        GrowthBookClient client(o);
        client.refresh();
        waitForEnds(1);
        EXPECT_EQ(lastFailure(), Kind::notConfigured);
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(GrowthBookClientTest, ALoopbackListenerTheCheckRefusesIsAskedNothing)
{
    fdn::setLoopbackListenerCheck([](const std::vector<QHostAddress>&, quint16) { return false; });
    const auto uninstall = qScopeGuard([] { fdn::setLoopbackListenerCheck({}); });
    GrowthBookClient client(options());
    client.refresh();
    waitForEnds(1);
    EXPECT_EQ(lastFailure(), Kind::network);
    // The check refuses a port where nothing listens too: the message claims no owner.
    ASSERT_TRUE(ends.back());
    EXPECT_EQ(ends.back()->message(), QStringLiteral("no listener of this user's at that address"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(GrowthBookClientTest, ExperimentAssignmentReportedOncePerUserAndVariation)
{
    service.setFeatures(QJsonObject{
        {QStringLiteral("macos_test_flag"),
         QJsonObject{
             {"defaultValue", 0},
             {"rules",
              QJsonArray{QJsonObject{{"key", "my-test"},
                                     {"variations", QJsonArray{0, 1}},
                                     {"meta", QJsonArray{QJsonObject{{"key", "0"}}, QJsonObject{{"key", "1"}}}}}}}}}});
    auto o = options();
    o.attributes = QJsonObject{{"id", "1"}};
    GrowthBookClient client(o);
    client.refresh();
    waitForEnds(1);

    EXPECT_EQ(client.featureValue(QStringLiteral("macos_test_flag"), QJsonValue()), QJsonValue(1));
    client.featureValue(QStringLiteral("macos_test_flag"), QJsonValue());
    ASSERT_EQ(assignments.size(), 1u);
    EXPECT_EQ(assignments[0], std::make_pair(QStringLiteral("my-test"), QStringLiteral("1")));

    client.setAttributes(QJsonObject{{"id", "2"}});
    EXPECT_EQ(client.featureValue(QStringLiteral("macos_test_flag"), QJsonValue()), QJsonValue(0));
    ASSERT_EQ(assignments.size(), 2u);
    EXPECT_EQ(assignments[1], std::make_pair(QStringLiteral("my-test"), QStringLiteral("0")));
}

TEST_F(GrowthBookClientTest, DestroyedClientCallsNoMore)
{
    service.setFeatures(features(true, 90));
    service.holdAnswers(true);
    {
        GrowthBookClient client(options());
        client.refresh();
        ASSERT_TRUE(service.waitForRequests(1));
    }
    service.holdAnswers(false);
    clock.advance(1min);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(ends.empty());
}

} // namespace
} // namespace Platform
