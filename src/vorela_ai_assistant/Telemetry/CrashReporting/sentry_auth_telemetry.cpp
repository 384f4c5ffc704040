#include "Telemetry/CrashReporting/sentry_auth_telemetry.h"

#include "Foundation/clock.h"
#include "LoggingSupport/log_message_scrubber.h"
#include "LoggingSupport/logging_configuration.h"

#include <string>

namespace vorela {

namespace {

namespace Scrubber = LoggingSupport::LogMessageScrubber;
using AuthenticationModule::AuthTelemetryData;

bool isScrubbing()
{
    return LoggingSupport::LoggingConfiguration::isScrubbingEnabled();
}

SentryTags toTags(const AuthTelemetryData& data)
{
    return data.toStdMap();
}

// An error as the crash report shows it: the module's type, domain and code, not the C++ type's
// name with a made-up code.
class DescribedError final : public std::exception, public ReportableErrorIdentity
{
public:
    explicit DescribedError(const std::exception& error)
        : m_what(error.what())
        , m_description(AuthenticationModule::describeError(error))
    {
    }
    const char* what() const noexcept override { return m_what.c_str(); }
    QString errorDomain() const override { return m_description.domain; }
    qint64 errorCode() const override { return m_description.code; }

private:
    std::string m_what;
    AuthenticationModule::ErrorDescription m_description;
};

} // namespace

void addCrashReporterBreadcrumb(SentryServicing& service, const QString& category, const QString& message,
                                const SentryTags& data, Platform::SentryLevel level)
{
    if (!service.isStarted())
        return;
    const QString text = isScrubbing() ? Scrubber::scrub(message) : message;
    const SentryTags values = isScrubbing() ? Scrubber::scrubMetadata(data) : data;
    Platform::SentryBreadcrumb crumb;
    crumb.timestamp = fdn::defaultClock().wallNow();
    crumb.level = level;
    crumb.category = category;
    crumb.message = text;
    crumb.data = values;
    service.client().addBreadcrumb(std::move(crumb));
}

void captureCrashReporterError(SentryServicing& service, const std::exception& error, const SentryTags& tags,
                               const SentryTags& extras)
{
    if (!service.isStarted())
        return;
    // The service scrubs and sets tags and extras itself.
    if (dynamic_cast<const ReportableErrorIdentity*>(&error))
        service.captureError(error, QString(), tags, extras);
    else
        service.captureError(DescribedError(error), QString(), tags, extras);
}

SentryAuthTelemetry::SentryAuthTelemetry(std::shared_ptr<SentryServicing> sentryService)
    : m_sentryService(std::move(sentryService))
{
}

void SentryAuthTelemetry::breadcrumb(const QString& category, const QString& message, const AuthTelemetryData& data)
{
    addCrashReporterBreadcrumb(*m_sentryService, category, message, toTags(data));
}

void SentryAuthTelemetry::captureError(const std::exception& error, const AuthTelemetryData& tags,
                                       const AuthTelemetryData& extras)
{
    const AuthTelemetryData enriched = enrichedTags(error, tags);
    captureCrashReporterError(*m_sentryService, error, toTags(enriched), toTags(extras));
}

AuthTelemetryData SentryAuthTelemetry::enrichedTags(const std::exception& error, AuthTelemetryData tags)
{
    const AuthenticationModule::ErrorDescription description = AuthenticationModule::describeError(error);
    if (!tags.contains(QStringLiteral("error_type")))
        tags.insert(QStringLiteral("error_type"), description.typeName);
    if (!tags.contains(QStringLiteral("error_domain")))
        tags.insert(QStringLiteral("error_domain"), description.domain);
    if (!tags.contains(QStringLiteral("error_code")))
        tags.insert(QStringLiteral("error_code"), QString::number(description.code));
    return tags;
}

} // namespace vorela
