// The flag service over a fake flag client: typed lookups and their defaults, sticky values,
// refresh events, the telemetry of resolutions and assignments, and the attributes it targets with.
#include "Analytics/growth_book_service.h"
#include "log_capture.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "OnlineServices/FeatureFlags/testing/fake_feature_flag_client.h"

#include "Foundation/bundle.h"
#include "Foundation/serial_queue.h"
#include "Foundation/testing/run.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <numeric>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using Platform::FeatureFlagClientError;
using Record = GrowthBookServiceTelemetryRecord;
using Level = GrowthBookServiceTelemetryLevel;
using namespace std::chrono_literals;

class RecordingAnalytics final : public AnalyticsEventLogging
{
public:
    void logRawEvent(const QString& name, const std::map<QString, AnalyticsValue>& parameters) override
    {
        events.emplace_back(name, parameters);
    }
    std::vector<std::pair<QString, std::map<QString, AnalyticsValue>>> events;
};

// A provider whose changes the test sends.
class ScriptedAttributesProvider final : public UserAttributesProvider
{
public:
    std::optional<QString> id;
    std::optional<QString> mail;
    bool signedIn = false;

    std::optional<QString> userId() const override { return id; }
    bool isLoggedIn() const override { return signedIn; }
    std::optional<QString> email() const override { return mail; }
    fdn::AsyncStream<UserAttributesChange> attributesDidChange() override
    {
        auto [stream, continuation] = fdn::makeStream<UserAttributesChange>();
        continuations.push_back(continuation);
        return std::move(stream);
    }
    void change()
    {
        for (const auto& continuation : continuations)
            continuation.yield(UserAttributesChange{});
    }

    std::vector<fdn::StreamContinuation<UserAttributesChange>> continuations;
};

class GrowthBookServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("GROWTHBOOK_CLIENT_CDN"),
                                              QStringLiteral("https://cdn.example/"));
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("GROWTHBOOK_CLIENT_ID"), QStringLiteral("sdk-test"));
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("GROWTHBOOK_ENCRYPTION_KEY"), QStringLiteral("a2V5"));
        host.preferredLanguages = {QStringLiteral("de-AT"), QStringLiteral("en-US")};
        host.regionId = QStringLiteral("AT");
        host.appVersion = QStringLiteral("2.4.0");
        host.buildNumber = QStringLiteral("812");
        host.osVersion = QStringLiteral("12.5.0");
    }

    void TearDown() override
    {
        service.reset();
        fdn::testing::runUntilIdle();
        fdn::Bundle::resetConfigForTesting();
    }

    std::shared_ptr<GrowthBookService> make(
        std::shared_ptr<UserAttributesProvider> provider = std::make_shared<AnonymousUserAttributesProvider>(),
        std::shared_ptr<fdn::EventLoopThread> sharedThread = {})
    {
        GrowthBookServiceEnvironment environment;
        environment.sharedThread = std::move(sharedThread);
        environment.clientFactory = backend->factory();
        environment.hostInfo = [this] { return host; };
        environment.cacheFilePath = QStringLiteral("/nonexistent/features.json");
        environment.logger = fdn::Logger(QStringLiteral("com.vorela.ai-assistant.GrowthBookService"), log);
        auto reporter = std::make_shared<GrowthBookServiceTelemetryReporter>(
            [this](const Record& r) { records.push_back(r); });
        auto resolveAnalytics = [this]() -> std::shared_ptr<AnalyticsEventLogging> {
            ++analyticsResolves;
            return analytics;
        };
        return GrowthBookService::create(std::move(provider), reporter, resolveAnalytics, environment);
    }

    std::vector<Record> recordsFor(const QString& key) const
    {
        std::vector<Record> found;
        for (const Record& r : records) {
            const auto it = r.attributes.find(QStringLiteral("feature_key"));
            if (it != r.attributes.end() && it->second == key)
                found.push_back(r);
        }
        return found;
    }

    std::shared_ptr<Platform::FakeFeatureFlagBackend> backend = std::make_shared<Platform::FakeFeatureFlagBackend>();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<testing::LogCapture> log = std::make_shared<testing::LogCapture>();
    GrowthBookHostInfo host;
    std::vector<Record> records;
    int analyticsResolves = 0;
    std::shared_ptr<GrowthBookService> service;
};

TEST_F(GrowthBookServiceTest, FirstLaunchWithoutAnAnswerGivesEveryDefault)
{
    service = make();
    const RemoteFeatures features(service);
    EXPECT_FALSE(features.value(RemoteFeatures::grammarPolishEnabled));
    EXPECT_FALSE(features.value(RemoteFeatures::dictationCaptureV2Enabled));
    EXPECT_EQ(features.value(RemoteFeatures::dictationCaptureV2WindowSeconds), 60);
    EXPECT_TRUE(features.value(RemoteFeatures::backendVADUIEventsEnabled));
    EXPECT_EQ(features.value(RemoteFeatures::sentryTracesSampleRate), -1.0);
    EXPECT_EQ(features.value(RemoteFeatures::sentryLogsEnabled), QString());
    EXPECT_EQ(features.value(RemoteFeatures::sentryLogDropPrefixes), QStringList());
    EXPECT_EQ(features.value(RemoteFeatures::appHealthConfig), RemoteFeatureDictionary());

    ASSERT_EQ(records.size(), 8u);
    for (const Record& record : records) {
        EXPECT_EQ(record.level, Level::warning);
        EXPECT_EQ(record.attributes.at("value_source"), QStringLiteral("default"));
        EXPECT_EQ(record.attributes.at("remote_value_kind"), QStringLiteral("null"));
    }
    EXPECT_EQ(recordsFor(RemoteFeatures::sentryTracesSampleRate.key)[0].attributes.at("sticky"),
              QStringLiteral("true"));
    EXPECT_EQ(recordsFor(RemoteFeatures::sentryLogDropPrefixes.key)[0].attributes.at("feature_type"),
              QStringLiteral("array"));
}

// On a thread of its own, and as one queue of a shared thread whose other queue is busy meanwhile
// (as the composition root runs it) and goes on after the service is gone.
TEST_F(GrowthBookServiceTest, ClientMadeOnceOnItsQueueFromTheBuildConfiguration)
{
    auto shared = std::make_shared<fdn::EventLoopThread>(QStringLiteral("test.short-jobs"),
                                                         fdn::EventLoopThread::Start::onFirstJob);
    for (const bool onShared : {false, true}) {
        SCOPED_TRACE(onShared ? "on a shared thread" : "on its own thread");
        backend = std::make_shared<Platform::FakeFeatureFlagBackend>();
        fdn::SerialQueue neighbour(QStringLiteral("test.neighbour"), shared);
        std::vector<int> neighbourRan;
        const auto keepNeighbourBusy = [&](int from) {
            for (int i = from; i < from + 20; ++i)
                neighbour.async([&neighbourRan, i] { neighbourRan.push_back(i); });
        };

        service = make(std::make_shared<AnonymousUserAttributesProvider>(), onShared ? shared : nullptr);
        const QJsonObject initial = service->defaultAttributes();
        EXPECT_EQ(backend->clientsMade(), 0) << "made at the first use, not at creation";
        keepNeighbourBusy(0);
        service->value(RemoteFeatures::grammarPolishEnabled);
        keepNeighbourBusy(20);
        service->refreshRemoteFeatures();
        service->value(RemoteFeatures::appHealthConfig);
        service->drainSdkQueueForTesting();

        EXPECT_EQ(backend->clientsMade(), 1);
        EXPECT_EQ(
            backend->callingThreads(),
            std::set<QString>{onShared ? QStringLiteral("test.short-jobs") : QStringLiteral("com.vorela.growthbook")});
        const auto options = backend->lastOptions();
        ASSERT_TRUE(options);
        EXPECT_EQ(options->apiHost, QStringLiteral("https://cdn.example/"));
        EXPECT_EQ(options->clientKey, QStringLiteral("sdk-test"));
        EXPECT_EQ(options->decryptionKey, QStringLiteral("a2V5"));
        EXPECT_EQ(options->attributes, initial);
        EXPECT_TRUE(options->backgroundSync);
        EXPECT_EQ(options->cacheTtl, 60s);

        service.reset();
        keepNeighbourBusy(40);
        neighbour.sync([] {});
        std::vector<int> inOrder(60);
        std::iota(inOrder.begin(), inOrder.end(), 0);
        EXPECT_EQ(neighbourRan, inOrder);
    }
}

// Each row reads its own flag, so every row is a first resolution with its own record.
class ConversionTest : public GrowthBookServiceTest
{
protected:
    template<typename T>
    void expect(const char* name, RemoteFeatureValueType type, T defaultValue, QJsonValue remote, T expected,
                const char* source)
    {
        const RemoteFeatureDefinition<T> definition{QStringLiteral("macos_case_") + QString::fromUtf8(name), type,
                                                    defaultValue, false};
        if (remote.isUndefined())
            backend->removeValue(definition.key);
        else
            backend->setValue(definition.key, remote);
        EXPECT_EQ(service->value(definition), expected) << name;
        const auto found = recordsFor(definition.key);
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(found[0].attributes.at("value_source"), QString::fromUtf8(source)) << name;
    }
};

TEST_F(ConversionTest, RemoteValuesAgainstDeclaredTypes)
{
    service = make();
    using VT = RemoteFeatureValueType;
    expect<bool>("bool", VT::bool_, false, true, true, "remote");
    expect<bool>("bool_text_true", VT::bool_, false, QStringLiteral("true"), false, "default_type_mismatch");
    expect<bool>("bool_missing", VT::bool_, true, QJsonValue(QJsonValue::Undefined), true, "default");
    expect<bool>("bool_null", VT::bool_, true, QJsonValue(QJsonValue::Null), true, "default");
    expect<bool>("bool_from_one", VT::number, false, 1, true, "remote");
    expect<bool>("bool_from_zero", VT::number, true, 0, false, "remote");
    expect<bool>("bool_from_half", VT::number, false, 0.5, false, "default_type_mismatch");
    expect<bool>("bool_from_true_number", VT::number, false, true, true, "remote");
    expect<bool>("bool_declared_string", VT::string, false, true, false, "default_type_mismatch");
    expect<qint64>("window_fraction", VT::number, 60, 90.7, 90, "remote");
    expect<qint64>("window_negative", VT::number, 60, -3.9, -3, "remote");
    expect<qint64>("window_bool", VT::number, 60, true, 1, "remote");
    expect<qint64>("window_text", VT::number, 60, QStringLiteral("90"), 60, "default_type_mismatch");
    expect<qint64>("window_huge", VT::number, 60, 1e300, std::numeric_limits<qint64>::max(), "remote");
    expect<double>("rate", VT::number, -1.0, 0.25, 0.25, "remote");
    expect<double>("rate_false", VT::number, -1.0, false, 0.0, "remote");
    expect<QString>("text", VT::string, QString(), QStringLiteral("debug"), QStringLiteral("debug"), "remote");
    expect<QString>("text_number", VT::string, QString(), 5, QString(), "default_type_mismatch");
    expect<QString>("data", VT::data, QStringLiteral("d"), QStringLiteral("x"), QStringLiteral("d"),
                    "default_type_mismatch");
    expect<QStringList>("list_with_null", VT::array, {}, QJsonArray{"http.", QJsonValue(), "db."},
                        QStringList{QStringLiteral("http."), QStringLiteral("db.")}, "remote");
    expect<QStringList>("list_with_number", VT::array, {}, QJsonArray{"http.", 1}, QStringList(),
                        "default_type_mismatch");
    expect<QStringList>("list_empty", VT::array, {QStringLiteral("kept")}, QJsonArray(), QStringList(), "remote");
    expect<QStringList>("list_of_text", VT::array, {}, QStringLiteral("http."), QStringList(), "default_type_mismatch");
    const QJsonObject health{{"samplerEnabled", true}, {"samplerIntervalSeconds", 120}, {"note", QJsonValue()}};
    expect<RemoteFeatureDictionary>("dictionary", VT::dictionary, {}, health, health, "remote");
    expect<RemoteFeatureDictionary>("dictionary_list", VT::dictionary, {}, QJsonArray{1}, {}, "default_type_mismatch");

    // A dictionary keeps its null member as a null marker.
    backend->setValue(QStringLiteral("macos_case_dictionary"), health);
    const auto read = service->value(RemoteFeatureDefinition<RemoteFeatureDictionary>{
        QStringLiteral("macos_case_dictionary"), VT::dictionary, {}, false});
    EXPECT_TRUE(read.contains(QStringLiteral("note")));
    EXPECT_TRUE(read.value(QStringLiteral("note")).isNull());
}

TEST_F(GrowthBookServiceTest, StickyFlagKeepsItsFirstValueForTheProcess)
{
    service = make();
    EXPECT_EQ(service->value(RemoteFeatures::sentryTracesSampleRate), -1.0);
    backend->setValue(RemoteFeatures::sentryTracesSampleRate.key, 0.5);
    service->refreshRemoteFeatures();
    backend->finishRefresh();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(service->value(RemoteFeatures::sentryTracesSampleRate), -1.0);
    EXPECT_EQ(backend->lookups(RemoteFeatures::sentryTracesSampleRate.key), 1) << "no client call for a kept value";
    EXPECT_EQ(recordsFor(RemoteFeatures::sentryTracesSampleRate.key).size(), 1u);

    // A remote first value is kept just the same.
    backend->setValue(RemoteFeatures::sentryLogDropPrefixes.key, QJsonArray{"http."});
    EXPECT_EQ(service->value(RemoteFeatures::sentryLogDropPrefixes), QStringList{QStringLiteral("http.")});
    backend->setValue(RemoteFeatures::sentryLogDropPrefixes.key, QJsonArray{"db."});
    EXPECT_EQ(service->value(RemoteFeatures::sentryLogDropPrefixes), QStringList{QStringLiteral("http.")});

    // Flags that are not sticky follow the client.
    backend->setValue(RemoteFeatures::grammarPolishEnabled.key, true);
    EXPECT_TRUE(service->value(RemoteFeatures::grammarPolishEnabled));
    backend->setValue(RemoteFeatures::grammarPolishEnabled.key, false);
    EXPECT_FALSE(service->value(RemoteFeatures::grammarPolishEnabled));
}

TEST_F(GrowthBookServiceTest, RefreshEmitsAtOnceAndAgainOnSuccess)
{
    service = make();
    int events = 0;
    const auto subscription = service->featuresRefreshPublisher().subscribe(
        [&](const FeaturesRefreshEvent&) { ++events; });

    service->refreshRemoteFeatures();
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(service->isInSyncWithRemote());
    service->drainSdkQueueForTesting();
    EXPECT_EQ(backend->calls(), (std::vector<QString>{QStringLiteral("attributes"), QStringLiteral("refresh")}));

    backend->finishRefresh();
    EXPECT_EQ(events, 1) << "handled on the main thread, not in the callback";
    fdn::testing::runUntilIdle();
    EXPECT_EQ(events, 2);
    EXPECT_TRUE(service->isInSyncWithRemote());
    EXPECT_EQ(log->count(QStringLiteral("GrowthBook synced with remote")), 1);

    backend->finishRefresh();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(events, 3) << "every success may have changed values";
    EXPECT_EQ(log->count(QStringLiteral("GrowthBook synced with remote")), 1) << "logged once per return to sync";

    service->refreshRemoteFeatures();
    EXPECT_FALSE(service->isInSyncWithRemote());
    backend->finishRefresh();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(log->count(QStringLiteral("GrowthBook synced with remote")), 2);
}

TEST_F(GrowthBookServiceTest, MarkSyncedSendsTheSyncedSignalAndNoRefresh)
{
    service = make();
    int synced = 0;
    int refreshes = 0;
    const auto syncedSubscription = service->syncedPublisher().subscribe([&](const std::monostate&) { ++synced; });
    const auto refreshSubscription = service->featuresRefreshPublisher().subscribe(
        [&](const FeaturesRefreshEvent&) { ++refreshes; });

    service->markSynced();
    EXPECT_TRUE(service->isInSyncWithRemote());
    EXPECT_EQ(synced, 1);
    EXPECT_EQ(refreshes, 0);
    service->drainSdkQueueForTesting();
    EXPECT_TRUE(backend->calls().empty());

    // A later refresh request leaves sync again until it succeeds.
    service->refreshRemoteFeatures();
    EXPECT_FALSE(service->isInSyncWithRemote());
}

TEST_F(GrowthBookServiceTest, FailedRefreshIsRecordedEveryTimeAndChangesNothing)
{
    service = make();
    int events = 0;
    const auto subscription = service->featuresRefreshPublisher().subscribe(
        [&](const FeaturesRefreshEvent&) { ++events; });
    backend->setValue(RemoteFeatures::grammarPolishEnabled.key, true);
    service->refreshRemoteFeatures();
    service->drainSdkQueueForTesting();
    const FeatureFlagClientError error(FeatureFlagClientError::Kind::decryptionFailed, QStringLiteral("wrong key"));
    backend->finishRefresh(error);
    backend->finishRefresh(error);
    fdn::testing::runUntilIdle();

    const Record expected{Level::error,
                          QStringLiteral("GrowthBook remote refresh failed"),
                          {{"error_type", "FeatureFlagClientError.decryptionFailed"}}};
    EXPECT_EQ(records, (std::vector<Record>{expected, expected}));
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(service->isInSyncWithRemote());
    EXPECT_TRUE(service->value(RemoteFeatures::grammarPolishEnabled)) << "what the client held stays in force";
}

TEST_F(GrowthBookServiceTest, AttributeChangesOfTheCurrentProviderRefresh)
{
    auto scripted = std::make_shared<ScriptedAttributesProvider>();
    service = make(scripted);
    EXPECT_EQ(service->subscriptionCount(), 1u);
    scripted->id = QStringLiteral("u1");
    scripted->change();
    fdn::testing::runUntilIdle();
    service->drainSdkQueueForTesting();
    EXPECT_EQ(backend->refreshRequests(), 1);
    ASSERT_EQ(backend->attributeUpdates().size(), 1u);
    EXPECT_EQ(backend->attributeUpdates()[0].value("id").toString(), QStringLiteral("u1"));
}

TEST_F(GrowthBookServiceTest, LaunchCompletionSwitchesToTheSignedInUser)
{
    service = make();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(backend->refreshRequests(), 0) << "nothing is refreshed before launch completes";

    auto interactor = std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
    service->setUserAttributesProvider(
        std::make_shared<AuthUserAttributesProvider>([interactor] { return interactor; }));
    service->startRefreshSubscription();
    service->refreshRemoteFeatures();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(service->subscriptionCount(), 2u);

    auto signIn = [&](const char* uid, std::optional<QString> email) {
        interactor->signIn(std::make_shared<AuthenticationModule::User>(
            QString::fromUtf8(uid), std::move(email), std::nullopt, std::nullopt, false, false, nullptr));
        fdn::testing::runUntilIdle();
        service->drainSdkQueueForTesting();
    };
    signIn("u1", QStringLiteral("ana@example.com"));
    EXPECT_EQ(backend->refreshRequests(), 2);
    const QJsonObject signedIn = backend->attributeUpdates().back();
    EXPECT_EQ(signedIn.value("id").toString(), QStringLiteral("u1"));
    EXPECT_EQ(signedIn.value("email").toString(), QStringLiteral("ana@example.com"));
    EXPECT_EQ(signedIn.value("loggedIn"), QJsonValue(true));

    signIn("u1", QStringLiteral("ana@example.com"));
    EXPECT_EQ(backend->refreshRequests(), 2) << "the same account again";

    interactor->signOut();
    fdn::testing::runUntilIdle();
    service->drainSdkQueueForTesting();
    EXPECT_EQ(backend->refreshRequests(), 3);
    const QJsonObject signedOut = backend->attributeUpdates().back();
    EXPECT_FALSE(signedOut.contains("id"));
    EXPECT_FALSE(signedOut.contains("email"));
    EXPECT_EQ(signedOut.value("loggedIn"), QJsonValue(false));
}

TEST_F(GrowthBookServiceTest, DefaultAttributes)
{
    auto scripted = std::make_shared<ScriptedAttributesProvider>();
    scripted->id = QStringLiteral("u1");
    scripted->mail = QStringLiteral("ana@example.com");
    scripted->signedIn = true;
    service = make(scripted);
    EXPECT_EQ(service->defaultAttributes(),
              (QJsonObject{{"language", "de-AT"},
                           {"id", "u1"},
                           {"loggedIn", true},
                           {"email", "ana@example.com"},
                           {"regionId", "AT"},
                           {"macos_app_version", "2.4.0"},
                           {"macos_build_number", "812"},
                           {"macos_version", "12.5.0"},
                           {"platform", "macos"}}));

    scripted->id.reset();
    scripted->mail.reset();
    scripted->signedIn = false;
    host = GrowthBookHostInfo{};
    host.osVersion = QStringLiteral("6.1.0");
    EXPECT_EQ(service->defaultAttributes(),
              (QJsonObject{{"language", "en"},
                           {"loggedIn", false},
                           {"macos_app_version", "unknown"},
                           {"macos_build_number", "unknown"},
                           {"macos_version", "6.1.0"},
                           {"platform", "macos"}}));
}

TEST(GrowthBookHostInfoTest, ThisMachine)
{
    const GrowthBookHostInfo info = GrowthBookHostInfo::current();
    // Under the C locale the system lists no language at all.
    for (const QString& language : info.preferredLanguages)
        EXPECT_TRUE(language != QLatin1String("C") && language != QLatin1String("POSIX")) << qPrintable(language);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(info.osVersion).hasMatch())
        << qPrintable(info.osVersion);
    EXPECT_EQ(info.appVersion, fdn::Bundle::version());
}

TEST_F(GrowthBookServiceTest, ExperimentAssignmentsGoToTelemetryAndAnalytics)
{
    service = make();
    const QString flag = RemoteFeatures::grammarPolishEnabled.key;
    backend->setValue(flag, true);
    auto assign = [&](const char* experiment, const char* variation) {
        backend->assignOnLookup(flag, QString::fromUtf8(experiment), QString::fromUtf8(variation));
        service->value(RemoteFeatures::grammarPolishEnabled);
        fdn::testing::runUntilIdle();
    };
    assign("exp-a", "0");
    assign("exp-a", "0");
    assign("exp-b", "1");
    assign("exp-c", "treatment");

    std::vector<Record> assignments;
    for (const Record& r : records) {
        if (r.message == QStringLiteral("GrowthBook experiment assigned"))
            assignments.push_back(r);
    }
    ASSERT_EQ(assignments.size(), 3u) << "the repeated assignment is recorded once";
    EXPECT_EQ(assignments[0].attributes,
              (std::map<QString, QString>{{"experiment_key", "exp-a"}, {"variant", "false"}}));
    EXPECT_EQ(assignments[1].attributes.at("variant"), QStringLiteral("true"));
    EXPECT_EQ(assignments[2].attributes.at("variant"), QStringLiteral("treatment"));

    ASSERT_EQ(analytics->events.size(), 4u) << "the event goes out on every assignment";
    EXPECT_EQ(analytics->events[0].first, QStringLiteral("Experiment Assigned"));
    EXPECT_EQ(analytics->events[0].second,
              (std::map<QString, AnalyticsValue>{{"experiment_key", AnalyticsValue("exp-a")},
                                                 {"variant", AnalyticsValue("false")}}));
    EXPECT_EQ(analytics->events[3].second.at("variant"), AnalyticsValue("treatment"));
    EXPECT_EQ(analyticsResolves, 1);
}

TEST_F(GrowthBookServiceTest, CallbacksAfterTheServiceIsGoneDoNothing)
{
    service = make();
    backend->setValue(RemoteFeatures::grammarPolishEnabled.key, true);
    service->value(RemoteFeatures::grammarPolishEnabled);
    records.clear();
    const auto options = backend->lastOptions();
    ASSERT_TRUE(options);
    service.reset();

    backend->finishRefresh(FeatureFlagClientError(FeatureFlagClientError::Kind::network, QStringLiteral("down")));
    options->trackingCallback(Platform::FeatureFlagExperiment{QStringLiteral("exp")}, {});
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(analytics->events.empty());
}

TEST_F(GrowthBookServiceTest, RemoteFeaturesOverTheServiceReadItsValues)
{
    service = make();
    const RemoteFeatures features(service);
    backend->setValue(RemoteFeatures::dictationCaptureV2WindowSeconds.key, 30);
    EXPECT_EQ(features.value(RemoteFeatures::dictationCaptureV2WindowSeconds), 30);
}

} // namespace
} // namespace vorela
