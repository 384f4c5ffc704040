#include "Telemetry/CrashReporting/sentry_auth_telemetry.h"

#include "AuthenticationModule/firebase_auth_service.h"
#include "LoggingSupport/logging_configuration.h"
#include "OnlineServices/CrashReporting/testing/envelope_collector.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

namespace vorela {
namespace {

using AuthenticationModule::AuthTelemetryData;
using AuthenticationModule::FirebaseAuthServiceError;

// Keeps every envelope the client hands over; nothing goes to the network.
class CapturingTransport final : public Platform::SentryTransport
{
public:
    void send(QByteArray envelope) override
    {
        std::lock_guard lock(m_mutex);
        m_envelopes.push_back(std::move(envelope));
    }
    bool flush(std::chrono::milliseconds) override { return true; }
    QCoro::Task<void> shutdown() override { co_return; }

    std::vector<QJsonObject> events() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<QJsonObject> payloads;
        for (const QByteArray& data : m_envelopes) {
            if (const auto envelope = Platform::parseEnvelope(data))
                payloads.push_back(envelope->items.at(0).payload);
        }
        return payloads;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_envelopes;
};

class SentryAuthTelemetryTest : public ::testing::Test
{
protected:
    static std::shared_ptr<SentryService> makeService(std::shared_ptr<CapturingTransport> transport)
    {
        SentryRuntimeConfiguration configuration;
        configuration.dsn = QStringLiteral("https://publickey@127.0.0.1/42");
        configuration.environment = QStringLiteral("development");
        return std::make_shared<SentryService>(
            AppEnvironmentContext{"1.4.0", "812", "6.1", "x86_64", "com.vorela.ai-assistant", "install"}, configuration,
            Platform::SentryClient::create(std::move(transport), [] { return 0.0; }));
    }
    ~SentryAuthTelemetryTest() override { LoggingSupport::LoggingConfiguration::setScrubbingEnabled(true); }

    std::vector<Platform::SentryBreadcrumb> breadcrumbs()
    {
        std::vector<Platform::SentryBreadcrumb> crumbs;
        service->client().configureScope([&](Platform::SentryScope& scope) {
            crumbs.assign(scope.breadcrumbs().begin(), scope.breadcrumbs().end());
        });
        return crumbs;
    }

    std::shared_ptr<CapturingTransport> transport = std::make_shared<CapturingTransport>();
    std::shared_ptr<SentryService> service = makeService(transport);
    SentryAuthTelemetry telemetry{service};
};

TEST_F(SentryAuthTelemetryTest, NothingBeforeCrashReportingStartedIsRecordedOrReplayed)
{
    telemetry.breadcrumb(QStringLiteral("auth.user"), QStringLiteral("early"));
    telemetry.captureError(FirebaseAuthServiceError(FirebaseAuthServiceError::Case::networkError));
    service->start();
    EXPECT_TRUE(breadcrumbs().empty());
    EXPECT_TRUE(transport->events().empty());

    telemetry.captureError(std::runtime_error("late"));
    ASSERT_EQ(transport->events().size(), 1u);
    EXPECT_FALSE(transport->events().at(0).contains(QStringLiteral("breadcrumbs")));
}

TEST_F(SentryAuthTelemetryTest, BreadcrumbsAreInfoWithScrubbedTextWhileScrubbingIsOn)
{
    service->start();
    const QString message = QStringLiteral("Signed in ada@example.com");
    const AuthTelemetryData data{{QStringLiteral("email"), QStringLiteral("ada@example.com")}};
    const struct
    {
        bool scrubbing;
        AuthTelemetryData data;
        QString message;
        std::map<QString, QString> recordedData;
    } cases[] = {
        {true, data, QStringLiteral("Signed in <email>"), {{QStringLiteral("email"), QStringLiteral("<email>")}}},
        {false, data, message, {{QStringLiteral("email"), QStringLiteral("ada@example.com")}}},
        {true, {}, QStringLiteral("Signed in <email>"), {}},
    };
    for (const auto& c : cases) {
        LoggingSupport::LoggingConfiguration::setScrubbingEnabled(c.scrubbing);
        telemetry.breadcrumb(QStringLiteral("auth.user@example.com"), message, c.data);
        const Platform::SentryBreadcrumb crumb = breadcrumbs().back();
        EXPECT_EQ(crumb.level, Platform::SentryLevel::info);
        EXPECT_EQ(crumb.category, QStringLiteral("auth.user@example.com")); // never scrubbed
        EXPECT_EQ(crumb.message, c.message);
        EXPECT_EQ(crumb.data, c.recordedData);
    }
}

TEST_F(SentryAuthTelemetryTest, ErrorTagsAreCompletedWithoutOverridingTheCallersAndCarryNoAppMessage)
{
    service->start();
    const FirebaseAuthServiceError error(FirebaseAuthServiceError::Case::networkError);
    const struct
    {
        AuthTelemetryData tags;
        QString type, domain, code;
    } cases[] = {
        {{{QStringLiteral("auth_stage"), QStringLiteral("sign_in")}},
         QStringLiteral("FirebaseAuthServiceError"),
         QStringLiteral("AuthenticationModule.FirebaseAuthServiceError"),
         QStringLiteral("16")},
        {{{QStringLiteral("error_code"), QStringLiteral("17020")},
          {QStringLiteral("error_type"), QStringLiteral("Mine")}},
         QStringLiteral("Mine"),
         QStringLiteral("AuthenticationModule.FirebaseAuthServiceError"),
         QStringLiteral("17020")},
        {{{QStringLiteral("error_domain"), QStringLiteral("FIRAuthErrorDomain")}},
         QStringLiteral("FirebaseAuthServiceError"),
         QStringLiteral("FIRAuthErrorDomain"),
         QStringLiteral("16")},
    };
    for (const auto& c : cases) {
        const std::size_t before = transport->events().size();
        telemetry.captureError(error, c.tags, {{QStringLiteral("firebase_error_code"), QStringLiteral("17020")}});
        ASSERT_EQ(transport->events().size(), before + 1);
        const QJsonObject event = transport->events().back();
        const QJsonObject tags = event[QStringLiteral("tags")].toObject();
        EXPECT_EQ(tags[QStringLiteral("error_type")].toString(), c.type);
        EXPECT_EQ(tags[QStringLiteral("error_domain")].toString(), c.domain);
        EXPECT_EQ(tags[QStringLiteral("error_code")].toString(), c.code);
        for (auto it = c.tags.begin(); it != c.tags.end(); ++it)
            EXPECT_EQ(tags[it.key()].toString(), it.value());
        const QJsonObject extra = event[QStringLiteral("extra")].toObject();
        EXPECT_EQ(extra[QStringLiteral("firebase_error_code")].toString(), QStringLiteral("17020"));
        EXPECT_FALSE(extra.contains(QStringLiteral("app_message")));
        // The event names the error by its own domain and code.
        const QJsonObject exception = event[QStringLiteral("exception")][QStringLiteral("values")][0].toObject();
        EXPECT_EQ(exception[QStringLiteral("type")].toString(),
                  QStringLiteral("AuthenticationModule.FirebaseAuthServiceError"));
        EXPECT_EQ(exception[QStringLiteral("value")].toString(), QStringLiteral("Code: 16"));
    }
}

} // namespace
} // namespace vorela
