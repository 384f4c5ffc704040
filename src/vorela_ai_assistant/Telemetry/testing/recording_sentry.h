#pragma once
// A crash reporter for tests: keeps the errors it is asked to capture (while started) and the
// breadcrumbs of a real client's scope, which nothing sends anywhere.

#include "Telemetry/CrashReporting/sentry_service.h"

#include <memory>
#include <vector>

namespace vorela::testing {

class RecordingSentry final : public SentryServicing
{
public:
    struct Capture
    {
        QString domain;
        QString message;
        SentryTags tags;
        SentryTags extras;
    };

    void start() override { started = true; }
    bool isStarted() const override { return started; }
    void setContext(const std::optional<AnalyticsScalars>&, const QString&) override {}
    void captureError(const std::exception& error, const QString& message, const SentryTags& tags,
                      const SentryTags& extras) override
    {
        if (started)
            captures.push_back({bridgeError(error).domain, message, tags, extras});
    }
    std::optional<QString> captureMessage(const QString&, const SentryTags&, const SentryTags&) override { return {}; }
    void captureFeedback(const QString&, const std::optional<QString>&, const std::optional<QString>&,
                         const SentryTags&, const SentryTags&) override
    {
    }
    bool forwardLog(SentryOperationalLogLevel, const QString&, const AnalyticsScalars&) override { return false; }
    using TelemetrySpanExporting::startRemoteSpan;
    std::shared_ptr<TelemetryRemoteSpanHandle> startRemoteSpan(const QString&, const QString&, TelemetryFeatureArea,
                                                               const TelemetryRemoteAttributes&) override
    {
        return std::make_shared<NoOpTelemetryRemoteSpanHandle>();
    }
    Platform::SentryClient& client() override { return *m_client; }
    QCoro::Task<void> shutdown() override { co_return; }

    std::vector<Platform::SentryBreadcrumb> breadcrumbs() const
    {
        std::vector<Platform::SentryBreadcrumb> crumbs;
        m_client->configureScope([&](Platform::SentryScope& scope) {
            crumbs.assign(scope.breadcrumbs().begin(), scope.breadcrumbs().end());
        });
        return crumbs;
    }
    std::vector<Platform::SentryBreadcrumb> breadcrumbs(const QString& message) const
    {
        std::vector<Platform::SentryBreadcrumb> found;
        for (const auto& crumb : breadcrumbs()) {
            if (crumb.message == message)
                found.push_back(crumb);
        }
        return found;
    }
    void clear()
    {
        captures.clear();
        m_client->configureScope([](Platform::SentryScope& scope) { scope.clearBreadcrumbs(); });
    }

    bool started = true;
    std::vector<Capture> captures;

private:
    std::shared_ptr<Platform::SentryClient> m_client = Platform::SentryClient::create();
};

} // namespace vorela::testing
