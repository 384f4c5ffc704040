#pragma once

// The application's one gateway to crash and error reporting: starts the client once with the
// resolved settings, decorates its scope, and offers captures, feedback, contexts, the log
// channel and remote spans. Everything is a no-op until started, and it starts only with a DSN.

#include "Telemetry/analytics_value.h"
#include "Foundation/container.h"
#include "Foundation/log.h"
#include "OnlineServices/CrashReporting/sentry_client.h"
#include "Telemetry/app_environment_context.h"
#include "Telemetry/CrashReporting/sentry_runtime_configuration.h"
#include "Telemetry/telemetry_record.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vorela {

using SentryTags = std::map<QString, QString>;

// Errors that know their platform identity (domain and code) implement this beside
// std::exception; any other error is reported under its type name with code 1.
class ReportableErrorIdentity
{
public:
    virtual ~ReportableErrorIdentity() = default;
    virtual QString errorDomain() const = 0;
    virtual qint64 errorCode() const = 0;
};

// The platform error object of an error: domain, code and its message.
Platform::SentryError bridgeError(const std::exception& error);

class TelemetrySpanExporting
{
public:
    virtual ~TelemetrySpanExporting() = default;
    virtual std::shared_ptr<TelemetryRemoteSpanHandle> startRemoteSpan(const QString& name, const QString& operation,
                                                                       TelemetryFeatureArea featureArea,
                                                                       const TelemetryRemoteAttributes& attributes) = 0;
    std::shared_ptr<TelemetryRemoteSpanHandle> startRemoteSpan(const TelemetryRemoteSpanStart& start)
    {
        return startRemoteSpan(start.name, start.operation, start.featureArea, start.attributes);
    }
};

class SentryServicing : public TelemetrySpanExporting
{
public:
    virtual void start() = 0;
    virtual bool isStarted() const = 0;
    virtual void setContext(const std::optional<AnalyticsScalars>& context, const QString& key) = 0;
    virtual void captureError(const std::exception& error, const QString& message, const SentryTags& tags,
                              const SentryTags& extras) = 0;
    virtual std::optional<QString> captureMessage(const QString& message, const SentryTags& tags,
                                                  const SentryTags& extras) = 0;
    virtual void captureFeedback(const QString& message, const std::optional<QString>& name,
                                 const std::optional<QString>& email, const SentryTags& tags,
                                 const SentryTags& extras) = 0;
    virtual bool forwardLog(SentryOperationalLogLevel level, const QString& message,
                            const AnalyticsScalars& attributes) = 0;
    // The client itself, for its user, breadcrumbs and flush.
    virtual Platform::SentryClient& client() = 0;
    // At termination: the client captures nothing more and what it still sends is cancelled
    // and awaited. Continues on the caller's executor.
    virtual QCoro::Task<void> shutdown() = 0;
};

class SentryService final : public SentryServicing
{
public:
    SentryService(AppEnvironmentContext environmentContext, SentryRuntimeConfiguration runtimeConfiguration,
                  std::shared_ptr<Platform::SentryClient> client = Platform::SentryClient::create(),
                  std::shared_ptr<fdn::LogHandler> logHandler = nullptr);

    void start() override;
    bool isStarted() const override;
    void setContext(const std::optional<AnalyticsScalars>& context, const QString& key) override;
    void captureError(const std::exception& error, const QString& message, const SentryTags& tags,
                      const SentryTags& extras) override;
    std::optional<QString> captureMessage(const QString& message, const SentryTags& tags,
                                          const SentryTags& extras) override;
    void captureFeedback(const QString& message, const std::optional<QString>& name,
                         const std::optional<QString>& email, const SentryTags& tags,
                         const SentryTags& extras) override;
    bool forwardLog(SentryOperationalLogLevel level, const QString& message,
                    const AnalyticsScalars& attributes) override;
    using TelemetrySpanExporting::startRemoteSpan;
    std::shared_ptr<TelemetryRemoteSpanHandle> startRemoteSpan(const QString& name, const QString& operation,
                                                               TelemetryFeatureArea featureArea,
                                                               const TelemetryRemoteAttributes& attributes) override;
    Platform::SentryClient& client() override { return *m_client; }
    QCoro::Task<void> shutdown() override;

    const AppEnvironmentContext& environmentContext() const { return m_environmentContext; }
    const SentryRuntimeConfiguration& runtimeConfiguration() const { return m_runtimeConfiguration; }

    // The feedback text: the trimmed message, then "Attached metadata:" and one "key: value"
    // line per tag and extra, sorted by key (a tag before an extra of the same key).
    static QString feedbackText(const QString& message, const SentryTags& tags, const SentryTags& extras);
    // The settings line logged at start.
    QString startLine() const;

private:
    void configureOptions(Platform::SentryOptions& options) const;
    void decorateScope();

    const AppEnvironmentContext m_environmentContext;
    const SentryRuntimeConfiguration m_runtimeConfiguration;
    fdn::Logger m_logger;
    mutable std::mutex m_stateLock;
    bool m_isStarted = false;
    std::shared_ptr<Platform::SentryClient> m_client;
};

// Registered by the composition root; resolving it before that stops the process.
inline const fdn::Key<SentryServicing> sentryServiceKey{
    QStringLiteral("sentryService"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
