#pragma once

// Reports a new installation once to the configuration service. A fresh installation owes the
// report; one whose vendor id pre-dates the launch, or whose user is already signed in or through
// onboarding when the report is due, is exempt ("grandfathered"); a report an earlier launch left
// unsent is written off ("interrupted"). Progress lives in one user-defaults status text, and
// every final outcome is recorded as a telemetry event. There is no retry.

#include "Analytics/analytics_session_values.h"
#include "Analytics/dns_resolution_probe.h"
#include "Analytics/install_attribution_client.h"
#include "Analytics/install_attribution_context_provider.h"

#include "Foundation/container.h"
#include "Foundation/log.h"
#include "Foundation/raw_value.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"
#include "Telemetry/Service/observability.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vorela {

enum class InstallAttributionStatus { pending, sent, grandfathered, interrupted, transportFailed };
constexpr std::array<std::string_view, 5> fdnRawValues(const InstallAttributionStatus*)
{
    return {"pending", "sent", "grandfathered", "interrupted", "transport_failed"};
}
inline const QString installAttributionStatusKey = QStringLiteral("com.vorela.installAttribution.status");

// The stored status; none when missing or any other text (another letter case included).
std::optional<InstallAttributionStatus> readInstallAttributionStatus(const fdn::UserDefaults& defaults);
void writeInstallAttributionStatus(fdn::UserDefaults& defaults, InstallAttributionStatus status);
bool isFinal(InstallAttributionStatus status);

enum class InstallAttributionGrandfatherReason { vendorIdExisted, signedInUser, onboardingCompleted };
constexpr std::array<std::string_view, 3> fdnRawValues(const InstallAttributionGrandfatherReason*)
{
    return {"vendor_id_existed", "signed_in_user", "onboarding_completed"};
}

namespace install_attribution_outcome {
struct Sent
{
    int httpStatus = 0;
    std::optional<double> dnsResolveTime;
    friend bool operator==(const Sent&, const Sent&) = default;
};
struct HttpError
{
    int statusCode = 0;
    std::optional<double> dnsResolveTime;
    friend bool operator==(const HttpError&, const HttpError&) = default;
};
struct TransportError
{
    std::optional<double> dnsResolveTime;
    std::optional<QString> errorDomain;
    std::optional<qint64> errorCode;
    friend bool operator==(const TransportError&, const TransportError&) = default;
};
struct Grandfathered
{
    InstallAttributionGrandfatherReason reason;
    friend bool operator==(const Grandfathered&, const Grandfathered&) = default;
};
struct Interrupted
{
    friend bool operator==(const Interrupted&, const Interrupted&) = default;
};
} // namespace install_attribution_outcome

using InstallAttributionOutcome =
    std::variant<install_attribution_outcome::Sent, install_attribution_outcome::HttpError,
                 install_attribution_outcome::TransportError, install_attribution_outcome::Grandfathered,
                 install_attribution_outcome::Interrupted>;

// "sent(httpStatus: 201, dnsResolveTime: 12.5)" and the like.
QString describe(const InstallAttributionOutcome& outcome);
// The telemetry attributes of the outcome event.
TelemetryAttributes installAttributionAttributes(const InstallAttributionOutcome& outcome);

class InstallAttributionObservability
{
public:
    virtual ~InstallAttributionObservability() = default;
    virtual void recordOutcome(const InstallAttributionOutcome& outcome) = 0;
};

// Records "app.install_attribution.completed" through a scope of the application's telemetry.
class AppInstallAttributionObservability final : public InstallAttributionObservability
{
public:
    static const ObservabilityEventSpec completedEvent;

    explicit AppInstallAttributionObservability(std::shared_ptr<AppObservability> observability);
    void recordOutcome(const InstallAttributionOutcome& outcome) override;

private:
    std::shared_ptr<AppObservability> m_observability;
};

class InstallAttributionCoordinator
{
public:
    InstallAttributionCoordinator(
        fdn::UserDefaults& defaults, std::shared_ptr<InstallAttributionSending> sender,
        std::shared_ptr<DNSResolutionProbing> probe, std::shared_ptr<InstallAttributionObservability> observability,
        std::shared_ptr<InstallAttributionLaunchContextProviding> contextProvider, std::function<QDateTime()> now,
        fdn::Logger logger = fdn::Logger(QStringLiteral("com.vorela.ai-assistant.InstallAttribution")));

    // The application's: the configuration service from the build configuration, the system's
    // resolver with a 10-second time-out, the application telemetry, the given settings store.
    static std::shared_ptr<InstallAttributionCoordinator> makeDefault(
        fdn::UserDefaults& defaults, std::shared_ptr<AppObservability> observability,
        std::shared_ptr<InstallAttributionLaunchContextProviding> contextProvider);

    // Main thread, during start-up, while the status is not final.
    void recordLaunchDecision(bool vendorIdCreatedThisLaunch);
    // Once per launch, off the main thread (a thread with an event loop); hops to the main thread
    // only for the launch context. Never throws.
    QCoro::Task<std::optional<InstallAttributionOutcome>> runIfPending();

private:
    void record(InstallAttributionStatus status, const InstallAttributionOutcome& outcome);
    InstallAttributionOutcome grandfather(InstallAttributionGrandfatherReason reason);
    // A sender that failed otherwise than it promised counts as a transport failure.
    static InstallAttributionError unexplainedFailure();
    InstallAttributionOutcome settle(const std::optional<int>& accepted,
                                     const std::optional<InstallAttributionError>& error,
                                     std::optional<double> dnsResolveTime);

    fdn::UserDefaults& m_defaults;
    const std::shared_ptr<InstallAttributionSending> m_sender;
    const std::shared_ptr<DNSResolutionProbing> m_probe;
    const std::shared_ptr<InstallAttributionObservability> m_observability;
    const std::shared_ptr<InstallAttributionLaunchContextProviding> m_contextProvider;
    const std::function<QDateTime()> m_now;
    const fdn::Logger m_logger;
};

// The installation's vendor identity, loaded once per process. An id created by this launch marks
// the install attribution status "pending" unless a decision is already stored.
VendorIdentity loadVendorIdentityForLaunch(fdn::UserDefaults& defaults);

// Loaded from the standard defaults at first resolve (the composition root's analytics step gives
// the recipe).
inline const fdn::Key<VendorIdentity> vendorIdentityKey{
    QStringLiteral("vendorIdentity"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
