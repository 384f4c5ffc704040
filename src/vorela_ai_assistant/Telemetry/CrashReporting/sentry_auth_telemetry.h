#pragma once

// Sign-in telemetry as breadcrumbs and error captures of the crash-reporting service: the
// authentication module's own reports (the telemetry the root makes it with) and the
// application's sign-in code alike.

#include "AuthenticationModule/auth_telemetry.h"
#include "Telemetry/CrashReporting/sentry_service.h"

#include <memory>

namespace vorela {

// Recorded only while crash reporting has started; nothing is kept for later. Message and data
// are scrubbed while log scrubbing is on; the category never is.
void addCrashReporterBreadcrumb(SentryServicing& service, const QString& category, const QString& message,
                                const SentryTags& data, Platform::SentryLevel level = Platform::SentryLevel::info);
// Captured with an empty message (so no "app_message" extra), only while crash reporting has
// started. The event carries the error's own type, domain and code.
void captureCrashReporterError(SentryServicing& service, const std::exception& error, const SentryTags& tags,
                               const SentryTags& extras);

class SentryAuthTelemetry final : public AuthenticationModule::AuthTelemetry
{
public:
    explicit SentryAuthTelemetry(std::shared_ptr<SentryServicing> sentryService);

    using AuthTelemetry::breadcrumb;
    using AuthTelemetry::captureError;
    void breadcrumb(const QString& category, const QString& message,
                    const AuthenticationModule::AuthTelemetryData& data) override;
    void captureError(const std::exception& error, const AuthenticationModule::AuthTelemetryData& tags,
                      const AuthenticationModule::AuthTelemetryData& extras) override;

    // The tags with "error_type", "error_domain" and "error_code" of `error` where the caller
    // gave none.
    static AuthenticationModule::AuthTelemetryData enrichedTags(const std::exception& error,
                                                                AuthenticationModule::AuthTelemetryData tags);

private:
    const std::shared_ptr<SentryServicing> m_sentryService;
};

} // namespace vorela
