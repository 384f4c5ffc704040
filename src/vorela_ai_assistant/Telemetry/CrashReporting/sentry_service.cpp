#include "Telemetry/CrashReporting/sentry_service.h"

#include "Foundation/actor.h"
#include "Foundation/bundle.h"
#include "Foundation/json.h"
#include "LoggingSupport/log_message_scrubber.h"
#include "LoggingSupport/logging_configuration.h"
#include "OnlineServices/CrashReporting/sentry_bridge.h"
#include "Telemetry/CrashReporting/crash_report_filters.h"
#include "Foundation/type_name.h"

#include <QJsonArray>
#include <QSet>
#include <QUrl>

#include <cstdlib>
#include <typeinfo>

namespace vorela {

namespace {

namespace Scrubber = LoggingSupport::LogMessageScrubber;
using Platform::SentryAttribute;

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString levelText(const std::optional<SentryOperationalLogLevel>& level)
{
    return level ? rawValue(*level) : QStringLiteral("none");
}

QString prefixesText(const QStringList& prefixes)
{
    return prefixes.isEmpty() ? QStringLiteral("none") : prefixes.join(QLatin1Char(','));
}

// Host and project id only: the public key is never logged.
QString dsnSummary(const QString& dsn)
{
    const QUrl url(dsn);
    const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return url.host() + QLatin1Char('/') + (components.isEmpty() ? QString() : components.last());
}

QString loggerLabel()
{
    const QString identifier = fdn::Bundle::identifier();
    return (identifier.isEmpty() ? QStringLiteral("com.vorela.ai-assistant") : identifier)
        + QStringLiteral(".SentryService");
}

QJsonValue scalarJson(const AnalyticsValue::Scalar& scalar)
{
    return std::visit([](const auto& value) { return QJsonValue(value); }, scalar.storage());
}

SentryAttribute scalarAttribute(const AnalyticsValue::Scalar& scalar)
{
    return std::visit([](const auto& value) { return SentryAttribute(value); }, scalar.storage());
}

QJsonValue telemetryJson(const TelemetryValue& value)
{
    switch (value.valueCase()) {
    case TelemetryValue::Case::string:
        return *value.string();
    case TelemetryValue::Case::int_:
        return *value.integer();
    case TelemetryValue::Case::double_:
        return *value.floating();
    case TelemetryValue::Case::bool_:
        return *value.boolean();
    case TelemetryValue::Case::date:
        return telemetryDateText(*value.date());
    case TelemetryValue::Case::stringArray:
        return QJsonArray::fromStringList(*value.stringArray());
    }
    return {};
}

Platform::SentrySpanStatus spanStatus(TelemetrySpanOutcome outcome)
{
    switch (outcome) {
    case TelemetrySpanOutcome::success:
        return Platform::SentrySpanStatus::ok;
    case TelemetrySpanOutcome::failure:
        return Platform::SentrySpanStatus::internalError;
    case TelemetrySpanOutcome::cancelled:
        return Platform::SentrySpanStatus::cancelled;
    case TelemetrySpanOutcome::timeout:
        return Platform::SentrySpanStatus::deadlineExceeded;
    }
    return Platform::SentrySpanStatus::ok;
}

Platform::SentryLevel clientLevel(SentryOperationalLogLevel level)
{
    return static_cast<Platform::SentryLevel>(static_cast<int>(level));
}

// --- scrubbing of everything that leaves the process ---------------------------------------

QJsonValue scrubJson(const QJsonValue& value)
{
    if (value.isString())
        return Scrubber::scrub(value.toString());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : value.toArray())
            array.append(scrubJson(item));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = scrubJson(it.value());
        return object;
    }
    return value;
}

// Values the service itself puts on the scope: identifiers and settings, not caller text.
bool isDecorationKey(const QString& key)
{
    static const QSet<QString> keys{QStringLiteral("app_environment"), QStringLiteral("bundle_id"),
                                    QStringLiteral("hardware_class"), QStringLiteral("install_id")};
    return keys.contains(key) || key.startsWith(QStringLiteral("sentry_"));
}

Platform::SentryEvent scrubEvent(Platform::SentryEvent event)
{
    if (event.message)
        event.message = Scrubber::scrub(*event.message);
    if (event.error)
        event.error->localizedDescription = Scrubber::scrub(event.error->localizedDescription);
    if (event.exceptions) {
        for (auto& exception : *event.exceptions)
            exception.value = Scrubber::scrub(exception.value);
    }
    for (auto& [key, value] : event.tags) {
        if (!isDecorationKey(key))
            value = Scrubber::scrub(value);
    }
    for (auto& [key, value] : event.extra) {
        if (!isDecorationKey(key))
            value = scrubJson(value);
    }
    for (auto& [key, value] : event.contexts)
        value = scrubJson(value).toObject();
    for (auto& crumb : event.breadcrumbs) {
        crumb.message = Scrubber::scrub(crumb.message);
        crumb.data = Scrubber::scrubMetadata(crumb.data);
    }
    return event;
}

Platform::SentryLog scrubLog(Platform::SentryLog entry)
{
    entry.body = Scrubber::scrub(entry.body);
    for (auto& [key, value] : entry.attributes) {
        if (const auto* text = std::get_if<QString>(&value))
            value = Scrubber::scrub(*text);
    }
    return entry;
}

Platform::SentrySpan scrubSpan(Platform::SentrySpan span)
{
    span.tags = Scrubber::scrubMetadata(span.tags);
    for (auto& [key, value] : span.data)
        value = scrubJson(value);
    return span;
}

// The live remote span of an exported telemetry span.
class SentryRemoteSpanHandle final : public TelemetryRemoteSpanHandle
{
public:
    explicit SentryRemoteSpanHandle(std::shared_ptr<Platform::SentryTransaction> span) : m_span(std::move(span)) {}

    void setAttribute(const QString& key, const TelemetryValue& value) override
    {
        std::lock_guard lock(m_lock);
        if (!m_finished)
            m_span->setData(key, telemetryJson(value));
    }

    void setMeasurement(const QString& name, double value, TelemetryRemoteSpanMeasurement::Unit unit) override
    {
        std::lock_guard lock(m_lock);
        if (!m_finished)
            m_span->setMeasurement(name, value,
                                   unit == TelemetryRemoteSpanMeasurement::Unit::percent
                                       ? Platform::SentryMeasurementUnit::percent
                                       : Platform::SentryMeasurementUnit::megabyte);
    }

    void finish(TelemetrySpanOutcome outcome, const TelemetryRemoteAttributes& attributes) override
    {
        std::lock_guard lock(m_lock);
        if (m_finished)
            return;
        for (const auto& [key, value] : attributes)
            m_span->setData(key, telemetryJson(value));
        m_span->finish(spanStatus(outcome));
        m_finished = true;
    }

private:
    std::mutex m_lock;
    std::shared_ptr<Platform::SentryTransaction> m_span;
    bool m_finished = false;
};

} // namespace

Platform::SentryError bridgeError(const std::exception& error)
{
    Platform::SentryError bridged;
    if (const auto* identity = dynamic_cast<const ReportableErrorIdentity*>(&error)) {
        bridged.domain = identity->errorDomain();
        bridged.code = identity->errorCode();
    } else {
        bridged.domain = fdn::typeName(typeid(error));
        bridged.code = 1;
    }
    bridged.localizedDescription = QString::fromUtf8(error.what());
    return bridged;
}

SentryService::SentryService(AppEnvironmentContext environmentContext, SentryRuntimeConfiguration runtimeConfiguration,
                             std::shared_ptr<Platform::SentryClient> client,
                             std::shared_ptr<fdn::LogHandler> logHandler)
    : m_environmentContext(std::move(environmentContext))
    , m_runtimeConfiguration(std::move(runtimeConfiguration))
    , m_logger(logHandler ? fdn::Logger(loggerLabel(), std::move(logHandler)) : fdn::Logger(loggerLabel()))
    , m_client(std::move(client))
{
}

QString SentryService::startLine() const
{
    const SentryRuntimeConfiguration& c = m_runtimeConfiguration;
    return QStringLiteral("Starting Sentry. environment=") + c.environment + QStringLiteral(" runtime_overrides=")
        + flag(c.allowsRuntimeOverrides) + QStringLiteral(" release=") + m_environmentContext.appVersion
        + QLatin1Char('+') + m_environmentContext.buildNumber + QStringLiteral(" logs_enabled=") + flag(c.logsEnabled)
        + QStringLiteral(" logs_enabled_source=") + rawValue(c.logsEnabledSource) + QStringLiteral(" logs_min_level=")
        + levelText(c.logsMinLevel) + QStringLiteral(" logs_min_level_source=") + rawValue(c.logsMinLevelSource)
        + QStringLiteral(" log_drop_prefixes=") + prefixesText(c.logDropPrefixes)
        + QStringLiteral(" log_drop_prefixes_source=") + rawValue(c.logDropPrefixesSource)
        + QStringLiteral(" crash_handler_enabled=") + flag(c.crashHandlerEnabled)
        + QStringLiteral(" auto_session_tracking=") + flag(c.autoSessionTrackingEnabled)
        + QStringLiteral(" app_hang_tracking=") + flag(c.appHangTrackingEnabled) + QStringLiteral(" app_hang_timeout=")
        + shortestDoubleText(c.appHangTimeoutInterval) + QStringLiteral(" drop_system_only_app_hangs=")
        + flag(c.dropSystemOnlyNonFatalAppHangs) + QStringLiteral(" traces_sample_rate=")
        + shortestDoubleText(c.tracesSampleRate) + QStringLiteral(" traces_sample_rate_source=")
        + rawValue(c.tracesSampleRateSource) + QStringLiteral(" traces_sample_rate_cap_applied=")
        + flag(c.tracesSampleRateCapApplied) + QStringLiteral(" dsn=") + dsnSummary(c.dsn.value_or(QString()));
}

void SentryService::start()
{
    if (!m_runtimeConfiguration.dsn) {
        m_logger.info(QStringLiteral("Sentry disabled because no DSN is configured for environment ")
                      + m_runtimeConfiguration.environment + QLatin1Char('.'));
        return;
    }
    {
        std::lock_guard lock(m_stateLock);
        if (m_isStarted)
            return;
        m_isStarted = true;
    }
    m_logger.info(startLine());
    Platform::startSentry(*m_client, [this](Platform::SentryOptions& options) { configureOptions(options); });
    decorateScope();
}

void SentryService::configureOptions(Platform::SentryOptions& options) const
{
    const SentryRuntimeConfiguration& c = m_runtimeConfiguration;
    options.dsn = *c.dsn;
    options.debug = c.debugEnabled;
    options.environment = c.environment;
    options.releaseName = QStringLiteral("mac-ai-assistant@") + m_environmentContext.appVersion + QLatin1Char('+')
        + m_environmentContext.buildNumber;
    options.dist = m_environmentContext.buildNumber;
    options.attachStacktrace = true;
    options.enableCrashHandler = c.crashHandlerEnabled;
    options.enableAutoSessionTracking = c.autoSessionTrackingEnabled;
    options.enableLogs = c.logsEnabled;
    options.enableAppHangTracking = c.appHangTrackingEnabled;
    options.appHangTimeoutInterval = c.appHangTimeoutInterval;
    options.tracePropagationTargets = {};
    if (c.tracesSampleRate > 0)
        options.tracesSampleRate = c.tracesSampleRate;
    // Filters first; whatever passes is scrubbed before it leaves the process.
    const bool dropSystemOnlyHangs = c.dropSystemOnlyNonFatalAppHangs;
    Platform::setSentryBeforeSendHooks(
        options,
        [dropSystemOnlyHangs](Platform::SentryEvent event) -> std::optional<Platform::SentryEvent> {
            auto kept = CrashReportFilters::filterEvent(std::move(event), dropSystemOnlyHangs);
            return kept ? std::optional(scrubEvent(std::move(*kept))) : std::nullopt;
        },
        [](Platform::SentryLog entry) -> std::optional<Platform::SentryLog> {
            auto kept = CrashReportFilters::filterLog(std::move(entry));
            return kept ? std::optional(scrubLog(std::move(*kept))) : std::nullopt;
        },
        [](Platform::SentrySpan span) -> std::optional<Platform::SentrySpan> {
            auto kept = CrashReportFilters::filterSpan(std::move(span));
            return kept ? std::optional(scrubSpan(std::move(*kept))) : std::nullopt;
        });
}

void SentryService::decorateScope()
{
    fdn::MainActor::assertIsolated();
    const SentryRuntimeConfiguration& c = m_runtimeConfiguration;
    const AppEnvironmentContext& e = m_environmentContext;
    m_client->configureScope([&](Platform::SentryScope& scope) {
        scope.setTag(QStringLiteral("app_environment"), c.environment);
        scope.setTag(QStringLiteral("bundle_id"), e.bundleId);
        scope.setTag(QStringLiteral("hardware_class"), e.hardwareClass);
        scope.setExtra(QStringLiteral("install_id"), e.installId);
        scope.setExtra(QStringLiteral("sentry_org"), QStringLiteral("vorela-inc"));
        scope.setExtra(QStringLiteral("sentry_logs_enabled"), c.logsEnabled);
        scope.setExtra(QStringLiteral("sentry_logs_enabled_source"), rawValue(c.logsEnabledSource));
        scope.setExtra(QStringLiteral("sentry_logs_min_level"), levelText(c.logsMinLevel));
        scope.setExtra(QStringLiteral("sentry_logs_min_level_source"), rawValue(c.logsMinLevelSource));
        scope.setExtra(QStringLiteral("sentry_log_drop_prefixes"), prefixesText(c.logDropPrefixes));
        scope.setExtra(QStringLiteral("sentry_log_drop_prefixes_source"), rawValue(c.logDropPrefixesSource));
        scope.setExtra(QStringLiteral("sentry_crash_handler_enabled"), c.crashHandlerEnabled);
        scope.setExtra(QStringLiteral("sentry_app_hang_tracking_enabled"), c.appHangTrackingEnabled);
        scope.setExtra(QStringLiteral("sentry_app_hang_timeout_interval"), c.appHangTimeoutInterval);
        scope.setExtra(QStringLiteral("sentry_drop_system_only_app_hangs"), c.dropSystemOnlyNonFatalAppHangs);
        scope.setExtra(QStringLiteral("sentry_traces_sample_rate"), c.tracesSampleRate);
        scope.setExtra(QStringLiteral("sentry_traces_sample_rate_source"), rawValue(c.tracesSampleRateSource));
        scope.setExtra(QStringLiteral("sentry_traces_sample_rate_cap_applied"), c.tracesSampleRateCapApplied);
    });
}

bool SentryService::isStarted() const
{
    std::lock_guard lock(m_stateLock);
    return m_isStarted;
}

void SentryService::setContext(const std::optional<AnalyticsScalars>& context, const QString& key)
{
    if (!isStarted())
        return;
    m_client->configureScope([&](Platform::SentryScope& scope) {
        if (!context) {
            scope.removeContext(key);
            return;
        }
        QJsonObject object;
        for (const auto& [name, value] : *context)
            object.insert(name, scalarJson(value));
        scope.setContext(key, object);
    });
}

void SentryService::captureError(const std::exception& error, const QString& message, const SentryTags& tags,
                                 const SentryTags& extras)
{
    if (!isStarted())
        return;
    const bool scrubbing = LoggingSupport::LoggingConfiguration::isScrubbingEnabled();
    const QString text = scrubbing ? Scrubber::scrub(message) : message;
    const SentryTags eventTags = scrubbing ? Scrubber::scrubMetadata(tags) : tags;
    const SentryTags eventExtras = scrubbing ? Scrubber::scrubMetadata(extras) : extras;
    Platform::captureSentryError(*m_client, bridgeError(error), [&](Platform::SentryScope& scope) {
        for (const auto& [key, value] : eventTags)
            scope.setTag(key, value);
        for (const auto& [key, value] : eventExtras)
            scope.setExtra(key, value);
        if (!text.isEmpty())
            scope.setExtra(QStringLiteral("app_message"), text);
    });
}

std::optional<QString> SentryService::captureMessage(const QString& message, const SentryTags& tags,
                                                     const SentryTags& extras)
{
    if (!isStarted())
        return std::nullopt;
    const bool scrubbing = LoggingSupport::LoggingConfiguration::isScrubbingEnabled();
    const SentryTags eventTags = scrubbing ? Scrubber::scrubMetadata(tags) : tags;
    const SentryTags eventExtras = scrubbing ? Scrubber::scrubMetadata(extras) : extras;
    return Platform::captureSentryMessage(*m_client, scrubbing ? Scrubber::scrub(message) : message,
                                          [&](Platform::SentryScope& scope) {
        for (const auto& [key, value] : eventTags)
            scope.setTag(key, value);
        for (const auto& [key, value] : eventExtras)
            scope.setExtra(key, value);
    });
}

QString SentryService::feedbackText(const QString& message, const SentryTags& tags, const SentryTags& extras)
{
    QStringList lines{message.trimmed()};
    if (!tags.empty() || !extras.empty()) {
        lines.append(QStringLiteral("Attached metadata:"));
        std::vector<std::pair<QString, QString>> entries(tags.begin(), tags.end());
        entries.insert(entries.end(), extras.begin(), extras.end());
        // Stable: for equal keys the tag, added first, stays first.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [key, value] : entries)
            lines.append(key + QStringLiteral(": ") + value);
    }
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

void SentryService::captureFeedback(const QString& message, const std::optional<QString>& name,
                                    const std::optional<QString>& email, const SentryTags& tags,
                                    const SentryTags& extras)
{
    if (!isStarted())
        return;
    // The user wrote this and chose to send it, with the address to answer at: nothing is
    // scrubbed, shortened or rewritten.
    Platform::captureSentryFeedback(*m_client, feedbackText(message, tags, extras), name, email);
}

QCoro::Task<void> SentryService::shutdown()
{
    return m_client->shutdown();
}

bool SentryService::forwardLog(SentryOperationalLogLevel level, const QString& message,
                               const AnalyticsScalars& attributes)
{
    const SentryRuntimeConfiguration& c = m_runtimeConfiguration;
    if (!isStarted() || !c.logsEnabled)
        return false;
    if (c.logsMinLevel && level < *c.logsMinLevel)
        return false;
    if (!c.logDropPrefixes.isEmpty()) {
        QString text = message.trimmed();
        if (text.startsWith(QStringLiteral("telemetry.")))
            text.remove(0, 10);
        for (const QString& prefix : c.logDropPrefixes) {
            if (!prefix.isEmpty() && (text == prefix || text.startsWith(prefix + QLatin1Char('.'))))
                return false;
        }
    }
    std::map<QString, SentryAttribute> converted;
    for (const auto& [key, value] : attributes)
        converted.emplace(key, scalarAttribute(value));
    if (level == SentryOperationalLogLevel::error) {
        std::map<QString, QString> texts;
        for (const auto& [key, value] : converted)
            texts.emplace(key, Platform::sentryAttributeText(value));
        if (CrashReportFilters::isExpectedAuthenticationNoise(message, texts))
            return false;
    }
    return m_client->log(clientLevel(level), message, std::move(converted));
}

std::shared_ptr<TelemetryRemoteSpanHandle> SentryService::startRemoteSpan(const QString& name, const QString& operation,
                                                                          TelemetryFeatureArea featureArea,
                                                                          const TelemetryRemoteAttributes& attributes)
{
    if (!isStarted() || !(m_runtimeConfiguration.tracesSampleRate > 0))
        return std::make_shared<NoOpTelemetryRemoteSpanHandle>();
    auto transaction = m_client->startTransaction(name, operation);
    transaction->setTag(QStringLiteral("feature_area"), rawValue(featureArea));
    transaction->setTag(QStringLiteral("span_source"), QStringLiteral("app_telemetry"));
    for (const auto& [key, value] : attributes)
        transaction->setData(key, telemetryJson(value));
    return std::make_shared<SentryRemoteSpanHandle>(std::move(transaction));
}

} // namespace vorela
