#include "Analytics/install_attribution_coordinator.h"

#include "Analytics/testing/install_attribution_coordinator_fakes.h"

#include "Foundation/testing/run.h"
#include "Platform/NameResolution/name_resolver.h"
#include "OnlineServiceStandIns/install_attribution_fake.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vorela;
namespace outcome = vorela::install_attribution_outcome;
using FakeSender = vorela::testing::FakeInstallAttributionSender;
using FakeProbe = vorela::testing::FakeDNSResolutionProbe;
using FakeContextProvider = vorela::testing::FakeInstallAttributionContextProvider;
using RecordingObservability = vorela::testing::RecordingInstallAttributionObservability;

namespace {

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1740821400, Qt::UTC);

class InstallAttributionCoordinatorTest : public ::testing::Test
{
protected:
    InstallAttributionCoordinatorTest()
    {
        defaults.remove(installAttributionStatusKey);
        provider->context.inputs.operatingSystemVersion = {12, 5, 0};
        provider->context.inputs.cpuCores = 4;
        provider->context.inputs.locale = QStringLiteral("en_US");
        provider->context.inputs.vendorId = QStringLiteral("VENDOR-1");
    }

    void store(const QString& status) { defaults.set(installAttributionStatusKey, status); }
    QString stored() const { return defaults.string(installAttributionStatusKey).value_or(QStringLiteral("<none>")); }
    std::optional<InstallAttributionOutcome> run() { return fdn::testing::runTask(coordinator.runIfPending()); }

    fdn::UserDefaults defaults{QStringLiteral("install-attribution-coordinator-test")};
    std::shared_ptr<FakeSender> sender = std::make_shared<FakeSender>(defaults);
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    std::shared_ptr<RecordingObservability> observability = std::make_shared<RecordingObservability>();
    std::shared_ptr<FakeContextProvider> provider = std::make_shared<FakeContextProvider>();
    InstallAttributionCoordinator coordinator{defaults, sender, probe, observability, provider, [] { return kNow; }};
};

TEST_F(InstallAttributionCoordinatorTest, LaunchDecisionByStoredStatusAndVendorId)
{
    struct Case
    {
        std::optional<const char*> before;
        bool vendorIdCreatedThisLaunch;
        const char* after;
        std::vector<InstallAttributionOutcome> recorded;
    };
    const outcome::Grandfathered existed{InstallAttributionGrandfatherReason::vendorIdExisted};
    const std::vector<Case> cases{
        {std::nullopt, true, "pending", {}},
        {std::nullopt, false, "grandfathered", {existed}},
        {"pending", true, "pending", {}},
        {"pending", false, "interrupted", {outcome::Interrupted{}}},
        {"sent", false, "sent", {}},
        {"grandfathered", true, "grandfathered", {}},
        {"interrupted", false, "interrupted", {}},
        {"transport_failed", true, "transport_failed", {}},
        {"Pending", false, "grandfathered", {existed}},
        {"Pending", true, "pending", {}},
        {"garbage", false, "grandfathered", {existed}},
    };
    for (const Case& c : cases) {
        defaults.remove(installAttributionStatusKey);
        if (c.before)
            store(QString::fromLatin1(*c.before));
        observability->outcomes.clear();
        coordinator.recordLaunchDecision(c.vendorIdCreatedThisLaunch);
        EXPECT_EQ(stored(), QLatin1String(c.after))
            << c.before.value_or("<none>") << " " << c.vendorIdCreatedThisLaunch;
        EXPECT_EQ(observability->outcomes, c.recorded)
            << c.before.value_or("<none>") << " " << c.vendorIdCreatedThisLaunch;
    }
    EXPECT_TRUE(sender->payloads.empty());
}

TEST_F(InstallAttributionCoordinatorTest, OnlyAPendingStatusRuns)
{
    for (const char* status : {"sent", "grandfathered", "interrupted", "transport_failed", "PENDING"}) {
        store(QString::fromLatin1(status));
        EXPECT_EQ(run(), std::nullopt) << status;
    }
    defaults.remove(installAttributionStatusKey);
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(provider->calls, 0);
    EXPECT_EQ(probe->calls, 0);
    EXPECT_TRUE(sender->payloads.empty());
}

TEST_F(InstallAttributionCoordinatorTest, AKnownUserGrandfathersTheInstallationWithoutARequest)
{
    struct Case
    {
        InstallAttributionGrandfatherSignals signals;
        InstallAttributionGrandfatherReason reason;
    };
    for (const Case& c : {Case{{true, false}, InstallAttributionGrandfatherReason::signedInUser},
                          Case{{true, true}, InstallAttributionGrandfatherReason::signedInUser},
                          Case{{false, true}, InstallAttributionGrandfatherReason::onboardingCompleted}}) {
        store(QStringLiteral("pending"));
        observability->outcomes.clear();
        provider->context.signals = c.signals;
        const InstallAttributionOutcome expected = outcome::Grandfathered{c.reason};
        EXPECT_EQ(run(), expected);
        EXPECT_EQ(stored(), QStringLiteral("grandfathered"));
        EXPECT_EQ(observability->outcomes, std::vector<InstallAttributionOutcome>{expected});
    }
    EXPECT_EQ(probe->calls, 0);
    EXPECT_TRUE(sender->payloads.empty());
}

TEST_F(InstallAttributionCoordinatorTest, EveryEndOfTheRequestIsRecordedOnceAndFinal)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeSender&)> arrange;
        std::optional<double> dns;
        InstallAttributionOutcome expected;
        const char* status;
    };
    const std::vector<Case> cases{
        {"accepted", [](FakeSender& s) { s.status = 204; }, 8.25, outcome::Sent{204, 8.25}, "sent"},
        {"accepted without dns", [](FakeSender& s) { s.status = 201; }, std::nullopt, outcome::Sent{201, std::nullopt},
         "sent"},
        {"rejected",
         [](FakeSender& s) {
        s.failure = std::make_exception_ptr(InstallAttributionError(InstallAttributionError::RequestFailed{404}));
         },
         8.25, outcome::HttpError{404, 8.25}, "transport_failed"},
        {"no answer",
         [](FakeSender& s) {
        s.failure = std::make_exception_ptr(InstallAttributionError(
            InstallAttributionError::TransportFailed{QStringLiteral("QNetworkReply.NetworkError"), 4}));
         },
         std::nullopt, outcome::TransportError{std::nullopt, QStringLiteral("QNetworkReply.NetworkError"), 4},
         "transport_failed"},
        {"unexpected failure", [](FakeSender& s) { s.failure = std::make_exception_ptr(std::runtime_error("boom")); },
         1.5, outcome::TransportError{1.5, std::nullopt, std::nullopt}, "transport_failed"},
        };
    for (const Case& c : cases) {
        store(QStringLiteral("pending"));
        sender->reset();
        c.arrange(*sender);
        probe->milliseconds = c.dns;
        observability->outcomes.clear();

        EXPECT_EQ(run(), c.expected) << c.name;
        EXPECT_EQ(stored(), QLatin1String(c.status)) << c.name;
        EXPECT_EQ(observability->outcomes, std::vector<InstallAttributionOutcome>{c.expected}) << c.name;
        ASSERT_EQ(sender->payloads.size(), 1u) << c.name;
        EXPECT_EQ(sender->statusDuringSend, InstallAttributionStatus::sent) << c.name;
        EXPECT_EQ(sender->payloads[0], InstallAttributionPayload::make(provider->context.inputs, c.dns, kNow))
            << c.name;
        // A final status: no second attempt.
        EXPECT_EQ(run(), std::nullopt) << c.name;
        EXPECT_EQ(sender->payloads.size(), 1u) << c.name;
    }
}

TEST(InstallAttributionObservabilityTest, EachOutcomeBecomesOneCloudEvent)
{
    using Key = TelemetryAttributeKey;
    using V = TelemetryValue;
    struct Case
    {
        InstallAttributionOutcome outcome;
        TelemetryAttributes attributes;
    };
    const std::vector<Case> cases{
        {outcome::Sent{201, 12.5},
         {{Key("install_attribution.outcome"), V("sent")},
          {Key("dns.measured"), V(true)},
          {Key("http.status_code"), V(201)},
          {Key("dns.resolve_ms"), V(12.5)}}},
        {outcome::HttpError{500, std::nullopt},
         {{Key("install_attribution.outcome"), V("http_error")},
          {Key("dns.measured"), V(false)},
          {Key("http.status_code"), V(500)}}},
        {outcome::TransportError{3.0, QStringLiteral("QNetworkReply.NetworkError"), 1},
         {{Key("install_attribution.outcome"), V("transport_error")},
          {Key("dns.measured"), V(true)},
          {Key("dns.resolve_ms"), V(3.0)},
          {Key("error.domain"), V("QNetworkReply.NetworkError")},
          {Key("error.code"), V(1)}}},
        {outcome::TransportError{std::nullopt, std::nullopt, std::nullopt},
         {{Key("install_attribution.outcome"), V("transport_error")}, {Key("dns.measured"), V(false)}}},
        {outcome::Grandfathered{InstallAttributionGrandfatherReason::onboardingCompleted},
         {{Key("install_attribution.outcome"), V("grandfathered")},
          {Key("install_attribution.grandfather_reason"), V("onboarding_completed")}}},
        {outcome::Interrupted{}, {{Key("install_attribution.outcome"), V("interrupted")}}},
    };

    auto telemetry = std::make_shared<vorela::testing::RecordingTelemetry>();
    AppInstallAttributionObservability observability(std::make_shared<DefaultAppObservability>(telemetry));
    for (const Case& c : cases) {
        telemetry->events.clear();
        observability.recordOutcome(c.outcome);
        ASSERT_EQ(telemetry->events.size(), 1u) << describe(c.outcome).toStdString();
        const TelemetryEvent& event = telemetry->events[0];
        vorela::testing::expectAppCloudSignal(event, QStringLiteral("app.install_attribution.completed"));
        EXPECT_EQ(event.attributes(), c.attributes) << describe(c.outcome).toStdString();
    }
}

// The whole road against the loopback endpoint: a fresh installation reports once; the next
// launch finds a final status and does nothing; an older installation never reports.
class InstantResolver final : public Platform::NameResolver
{
public:
    void resolve(const QString& host, std::function<void(bool)> done) override
    {
        hosts << host;
        done(true);
    }
    QStringList hosts;
};

TEST(InstallAttributionRoadTest, FreshInstallationReportsOnceAndOlderOnesNever)
{
    Platform::ServiceFakes::InstallAttributionFake service;
    service.setAnswer({201, "{}"});
    fdn::UserDefaults defaults(QStringLiteral("install-attribution-road-test"));
    defaults.remove(VendorIdentity::defaultsKey);
    defaults.remove(installAttributionStatusKey);
    auto observability = std::make_shared<RecordingObservability>();
    auto provider = std::make_shared<FakeContextProvider>();
    provider->context.inputs.operatingSystemVersion = {12, 5, 0};
    provider->context.inputs.cpuCores = 4;
    provider->context.inputs.locale = QStringLiteral("en_US");
    auto resolver = std::make_shared<InstantResolver>();
    QUrl base = service.baseUrl();
    base.setHost(QStringLiteral("localhost"));
    const auto launch = [&] {
        const VendorIdentity identity = loadVendorIdentityForLaunch(defaults);
        provider->context.inputs.vendorId = identity.id;
        InstallAttributionCoordinator coordinator(defaults, std::make_shared<InstallAttributionClient>(base),
                                                  std::make_shared<DNSResolutionProbe>(base, resolver), observability,
                                                  provider, [] { return kNow; });
        const std::optional<InstallAttributionStatus> status = readInstallAttributionStatus(defaults);
        if (!status || !isFinal(*status))
            coordinator.recordLaunchDecision(identity.wasCreatedThisLaunch);
        if (readInstallAttributionStatus(defaults) == InstallAttributionStatus::pending)
            return fdn::testing::runTask(coordinator.runIfPending(), fdn::testing::Guard{.realTime = 5000ms});
        return std::optional<InstallAttributionOutcome>();
    };

    const std::optional<InstallAttributionOutcome> first = launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(std::holds_alternative<outcome::Sent>(*first));
    EXPECT_EQ(std::get<outcome::Sent>(*first).httpStatus, 201);
    EXPECT_EQ(launch(), std::nullopt);
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(resolver->hosts, QStringList{"localhost"});
    EXPECT_EQ(observability->outcomes.size(), 1u);
    const QJsonObject report = service.reports().at(0);
    EXPECT_EQ(report.value(QStringLiteral("anonymousUserId")).toString(), defaults.string(VendorIdentity::defaultsKey));
    EXPECT_TRUE(report.value(QStringLiteral("dnsResolveTime")).isDouble());

    // An installation that existed before attribution was introduced.
    defaults.remove(installAttributionStatusKey);
    EXPECT_EQ(launch(), std::nullopt);
    EXPECT_EQ(defaults.string(installAttributionStatusKey), QStringLiteral("grandfathered"));
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(observability->outcomes.back(),
              InstallAttributionOutcome(outcome::Grandfathered{InstallAttributionGrandfatherReason::vendorIdExisted}));
}

} // namespace
