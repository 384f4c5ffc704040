#include "Analytics/install_attribution_coordinator.h"

#include "Analytics/environment_constants.h"
#include "Foundation/actor.h"
#include "Foundation/json.h"
#include "Platform/NameResolution/name_resolver.h"

namespace vorela {
namespace {

namespace outcome = install_attribution_outcome;

const TelemetryAttributeKey kOutcome("install_attribution.outcome");
const TelemetryAttributeKey kReason("install_attribution.grandfather_reason");
const TelemetryAttributeKey kDnsMeasured("dns.measured");
const TelemetryAttributeKey kDnsResolveMs("dns.resolve_ms");
const TelemetryAttributeKey kStatusCode("http.status_code");
const TelemetryAttributeKey kErrorDomain("error.domain");
const TelemetryAttributeKey kErrorCode("error.code");

QString optionalText(const std::optional<double>& value)
{
    return value ? fdn::formatJsonDouble(*value) : QStringLiteral("nil");
}

void addDns(TelemetryAttributes& attributes, const std::optional<double>& dnsResolveTime)
{
    attributes[kDnsMeasured] = TelemetryValue(dnsResolveTime.has_value());
    if (dnsResolveTime)
        attributes[kDnsResolveMs] = TelemetryValue(*dnsResolveTime);
}

std::optional<InstallAttributionGrandfatherReason> grandfatherReason(
    const InstallAttributionGrandfatherSignals& signals)
{
    if (signals.hasSignedInUser)
        return InstallAttributionGrandfatherReason::signedInUser;
    if (signals.onboardingCompleted)
        return InstallAttributionGrandfatherReason::onboardingCompleted;
    return std::nullopt;
}

} // namespace

std::optional<InstallAttributionStatus> readInstallAttributionStatus(const fdn::UserDefaults& defaults)
{
    const std::optional<QJsonValue> stored = defaults.object(installAttributionStatusKey);
    if (!stored || !stored->isString())
        return std::nullopt;
    return fdn::fromRawValue<InstallAttributionStatus>(stored->toString());
}

void writeInstallAttributionStatus(fdn::UserDefaults& defaults, InstallAttributionStatus status)
{
    defaults.set(installAttributionStatusKey, fdn::rawValue(status));
}

bool isFinal(InstallAttributionStatus status)
{
    return status != InstallAttributionStatus::pending;
}

QString describe(const InstallAttributionOutcome& value)
{
    return std::visit(
        [](const auto& o) -> QString {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, outcome::Sent>) {
                return QStringLiteral("sent(httpStatus: %1, dnsResolveTime: %2)")
                    .arg(o.httpStatus)
                    .arg(optionalText(o.dnsResolveTime));
            } else if constexpr (std::is_same_v<T, outcome::HttpError>) {
                return QStringLiteral("httpError(statusCode: %1, dnsResolveTime: %2)")
                    .arg(o.statusCode)
                    .arg(optionalText(o.dnsResolveTime));
            } else if constexpr (std::is_same_v<T, outcome::TransportError>) {
                return QStringLiteral("transportError(dnsResolveTime: %1, errorDomain: %2, errorCode: %3)")
                    .arg(optionalText(o.dnsResolveTime), o.errorDomain.value_or(QStringLiteral("nil")),
                         o.errorCode ? QString::number(*o.errorCode) : QStringLiteral("nil"));
            } else if constexpr (std::is_same_v<T, outcome::Grandfathered>) {
                return QStringLiteral("grandfathered(%1)").arg(fdn::rawValue(o.reason));
            } else {
                return QStringLiteral("interrupted");
            }
        },
        value);
}

TelemetryAttributes installAttributionAttributes(const InstallAttributionOutcome& value)
{
    TelemetryAttributes attributes;
    std::visit(
        [&attributes](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, outcome::Sent>) {
            attributes[kOutcome] = TelemetryValue("sent");
            addDns(attributes, o.dnsResolveTime);
            attributes[kStatusCode] = TelemetryValue(o.httpStatus);
        } else if constexpr (std::is_same_v<T, outcome::HttpError>) {
            attributes[kOutcome] = TelemetryValue("http_error");
            addDns(attributes, o.dnsResolveTime);
            attributes[kStatusCode] = TelemetryValue(o.statusCode);
        } else if constexpr (std::is_same_v<T, outcome::TransportError>) {
            attributes[kOutcome] = TelemetryValue("transport_error");
            addDns(attributes, o.dnsResolveTime);
            if (o.errorDomain)
                attributes[kErrorDomain] = TelemetryValue(*o.errorDomain);
            if (o.errorCode)
                attributes[kErrorCode] = TelemetryValue(*o.errorCode);
        } else if constexpr (std::is_same_v<T, outcome::Grandfathered>) {
            attributes[kOutcome] = TelemetryValue("grandfathered");
            attributes[kReason] = TelemetryValue(fdn::rawValue(o.reason));
        } else {
            attributes[kOutcome] = TelemetryValue("interrupted");
        }
        },
        value);
    return attributes;
}

const ObservabilityEventSpec AppInstallAttributionObservability::completedEvent{
    TelemetryEventName("app.install_attribution.completed"), TelemetrySeverity::info, TelemetryRoute::cloudSignal,
    TelemetryPrivacyClass::none, TelemetryCardinality::low};

AppInstallAttributionObservability::AppInstallAttributionObservability(std::shared_ptr<AppObservability> observability)
    : m_observability(std::move(observability))
{
}

void AppInstallAttributionObservability::recordOutcome(const InstallAttributionOutcome& outcome)
{
    m_observability->makeScope(TelemetryFeatureArea::app).emit(completedEvent, installAttributionAttributes(outcome));
}

InstallAttributionCoordinator::InstallAttributionCoordinator(
    fdn::UserDefaults& defaults, std::shared_ptr<InstallAttributionSending> sender,
    std::shared_ptr<DNSResolutionProbing> probe, std::shared_ptr<InstallAttributionObservability> observability,
    std::shared_ptr<InstallAttributionLaunchContextProviding> contextProvider, std::function<QDateTime()> now,
    fdn::Logger logger)
    : m_defaults(defaults)
    , m_sender(std::move(sender))
    , m_probe(std::move(probe))
    , m_observability(std::move(observability))
    , m_contextProvider(std::move(contextProvider))
    , m_now(std::move(now))
    , m_logger(std::move(logger))
{
}

std::shared_ptr<InstallAttributionCoordinator> InstallAttributionCoordinator::makeDefault(
    fdn::UserDefaults& defaults, std::shared_ptr<AppObservability> observability,
    std::shared_ptr<InstallAttributionLaunchContextProviding> contextProvider)
{
    const QUrl baseURL(EnvironmentConstants::configurationServiceBaseURL());
    return std::make_shared<InstallAttributionCoordinator>(
        defaults, std::make_shared<InstallAttributionClient>(baseURL),
        std::make_shared<DNSResolutionProbe>(baseURL, Platform::systemNameResolver(), std::chrono::seconds(10)),
        std::make_shared<AppInstallAttributionObservability>(std::move(observability)), std::move(contextProvider),
        [] { return QDateTime::currentDateTimeUtc(); });
}

void InstallAttributionCoordinator::record(InstallAttributionStatus status, const InstallAttributionOutcome& outcome)
{
    writeInstallAttributionStatus(m_defaults, status);
    m_observability->recordOutcome(outcome);
}

void InstallAttributionCoordinator::recordLaunchDecision(bool vendorIdCreatedThisLaunch)
{
    fdn::MainActor::assertIsolated();
    const std::optional<InstallAttributionStatus> status = readInstallAttributionStatus(m_defaults);
    if (status && isFinal(*status))
        return;
    if (status == InstallAttributionStatus::pending) {
        if (vendorIdCreatedThisLaunch) {
            m_logger.info("Install attribution pending: fresh install detected.");
            return;
        }
        m_logger.info("Install attribution interrupted: previous launch never completed the send.");
        record(InstallAttributionStatus::interrupted, outcome::Interrupted{});
        return;
    }
    if (vendorIdCreatedThisLaunch) {
        writeInstallAttributionStatus(m_defaults, InstallAttributionStatus::pending);
        m_logger.info("Install attribution pending: fresh install detected.");
        return;
    }
    m_logger.info("Install attribution grandfathered: vendor id pre-dates this launch.");
    record(InstallAttributionStatus::grandfathered,
           outcome::Grandfathered{InstallAttributionGrandfatherReason::vendorIdExisted});
}

InstallAttributionOutcome InstallAttributionCoordinator::settle(const std::optional<int>& accepted,
                                                                const std::optional<InstallAttributionError>& error,
                                                                std::optional<double> dnsResolveTime)
{
    InstallAttributionOutcome result = outcome::Sent{accepted.value_or(0), dnsResolveTime};
    InstallAttributionStatus status = InstallAttributionStatus::sent;
    if (error) {
        status = InstallAttributionStatus::transportFailed;
        if (const auto* rejected = std::get_if<InstallAttributionError::RequestFailed>(&error->kind()))
            result = outcome::HttpError{rejected->statusCode, dnsResolveTime};
        else if (const auto* failed = std::get_if<InstallAttributionError::TransportFailed>(&error->kind()))
            result = outcome::TransportError{dnsResolveTime, failed->errorDomain, failed->errorCode};
    }
    m_logger.info(QString(QStringLiteral("Install attribution completed. outcome=") + describe(result)));
    record(status, result);
    return result;
}

InstallAttributionOutcome InstallAttributionCoordinator::grandfather(InstallAttributionGrandfatherReason reason)
{
    m_logger.info(QString(QLatin1String("Install attribution grandfathered. reason=") + fdn::rawValueLatin1(reason)));
    const InstallAttributionOutcome result = outcome::Grandfathered{reason};
    record(InstallAttributionStatus::grandfathered, result);
    return result;
}

InstallAttributionError InstallAttributionCoordinator::unexplainedFailure()
{
    return InstallAttributionError(InstallAttributionError::TransportFailed{});
}

QCoro::Task<std::optional<InstallAttributionOutcome>> InstallAttributionCoordinator::runIfPending()
{
    if (readInstallAttributionStatus(m_defaults) != InstallAttributionStatus::pending)
        co_return std::nullopt;

    auto makeContext = [provider = m_contextProvider] { return provider->makeLaunchContext(); };
    const InstallAttributionLaunchContext context = co_await fdn::MainActor::isolated(std::move(makeContext));

    if (const std::optional<InstallAttributionGrandfatherReason> reason = grandfatherReason(context.signals))
        co_return grandfather(*reason);

    const std::optional<double> dnsResolveTime = co_await m_probe->measureResolveTime();
    InstallAttributionPayload payload = InstallAttributionPayload::make(context.inputs, dnsResolveTime, m_now());
    // Before the request leaves: a process that ends meanwhile leaves "sent", never "pending".
    writeInstallAttributionStatus(m_defaults, InstallAttributionStatus::sent);

    std::optional<int> accepted;
    std::optional<InstallAttributionError> error;
    try {
        accepted = co_await m_sender->send(std::move(payload));
    } catch (const InstallAttributionError& failure) {
        error = failure;
    } catch (const std::exception&) {
        error = unexplainedFailure();
    }
    co_return settle(accepted, error, dnsResolveTime);
}

VendorIdentity loadVendorIdentityForLaunch(fdn::UserDefaults& defaults)
{
    VendorIdentity identity = VendorIdentity::loadOrCreate(defaults);
    if (identity.wasCreatedThisLaunch && !readInstallAttributionStatus(defaults))
        writeInstallAttributionStatus(defaults, InstallAttributionStatus::pending);
    return identity;
}

} // namespace vorela
