#pragma once

// How features report: a scope fixes the feature area, an optional session and base attributes,
// and turns events, spans and free-text log lines into calls of the telemetry service.

#include "Telemetry/Service/app_environment.h"
#include "Telemetry/Service/app_telemetry.h"

#include "Foundation/container.h"

#include <exception>
#include <memory>
#include <optional>

namespace vorela {

// An immutable value: copy it freely and use it from any thread.
class DefaultObservabilityScope
{
public:
    DefaultObservabilityScope(TelemetryFeatureArea featureArea, std::optional<QUuid> sessionId,
                              TelemetryAttributes baseAttributes, std::shared_ptr<AppTelemetry> telemetry);

    TelemetryFeatureArea featureArea() const { return m_featureArea; }
    const std::optional<QUuid>& sessionId() const { return m_sessionId; }
    const TelemetryAttributes& baseAttributes() const { return m_baseAttributes; }

    // The base attributes with `attributes` set over them.
    TelemetryAttributes mergedAttributes(const TelemetryAttributes& attributes) const;
    void emit(const ObservabilityEventSpec& spec, const TelemetryAttributes& attributes = {}) const;
    // Spans carry the scope's area and base attributes, never its session.
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetryEventName& name, TelemetryRoute routeHint,
                                                   const TelemetryAttributes& attributes = {}) const;
    // "observability.log", kept on this machine.
    void log(const QString& message, TelemetrySeverity severity, const TelemetryAttributes& attributes = {}) const;
    // As log at error, with "error.type" and "error.description" of `error` when given.
    void logError(const QString& message, const std::exception* error = nullptr,
                  const TelemetryAttributes& attributes = {}) const;

private:
    TelemetryFeatureArea m_featureArea;
    std::optional<QUuid> m_sessionId;
    TelemetryAttributes m_baseAttributes;
    std::shared_ptr<AppTelemetry> m_telemetry;
};

using ObservabilityScope = DefaultObservabilityScope;

class AppObservability
{
public:
    virtual ~AppObservability() = default;
    virtual ObservabilityScope makeScope(TelemetryFeatureArea featureArea,
                                         std::optional<QUuid> sessionId = std::nullopt,
                                         TelemetryAttributes baseAttributes = {}) const = 0;
};

class DefaultAppObservability final : public AppObservability
{
public:
    explicit DefaultAppObservability(std::shared_ptr<AppTelemetry> telemetry);

    ObservabilityScope makeScope(TelemetryFeatureArea featureArea, std::optional<QUuid> sessionId = std::nullopt,
                                 TelemetryAttributes baseAttributes = {}) const override;
    const std::shared_ptr<AppTelemetry>& telemetry() const { return m_telemetry; }

private:
    std::shared_ptr<AppTelemetry> m_telemetry;
};

// The readable name of an error's dynamic type ("DatabaseKit::DatabaseKitError").
QString errorTypeName(const std::exception& error);

// Registered by the composition root; resolving it before that stops the process.
inline const fdn::Key<AppObservability> appObservabilityKey{
    QStringLiteral("appObservability"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
