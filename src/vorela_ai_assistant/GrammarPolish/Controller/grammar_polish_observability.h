#pragma once
// Grammar polish telemetry: every event of the controller with its name, severity and
// attributes, in the grammar polishing scope of the application's observability, and the polish
// session the events without their own session belong to. No user text is ever an attribute.
// Main thread.

#include "Telemetry/Service/observability.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace vorela::grammarpolish {

class GrammarPolishObservability
{
public:
    virtual ~GrammarPolishObservability() = default;

    virtual std::optional<QUuid> activeSessionId() const = 0;
    virtual void setActiveSessionId(std::optional<QUuid> id) = 0;
    // One event, routed to the cloud signal (operational, low cardinality).
    virtual void record(const QString& name, TelemetrySeverity severity, const TelemetryAttributes& attributes,
                        std::optional<QUuid> sessionId) = 0;
    // "observability.log", kept on this machine.
    virtual void log(const QString& message, TelemetrySeverity severity, const TelemetryAttributes& attributes,
                     std::optional<QUuid> sessionId) = 0;

    void targetUnresolved(const QString& reason, const QString& appFamily);
    void disabled(const QString& kind, const QString& appFamily);
    void disableUndone(const QString& kind, const QString& appFamily);
};

// Over the application's observability.
class AppGrammarPolishObservabilityService final : public GrammarPolishObservability
{
public:
    explicit AppGrammarPolishObservabilityService(std::shared_ptr<AppObservability> observability);

    std::optional<QUuid> activeSessionId() const override { return m_activeSessionId; }
    void setActiveSessionId(std::optional<QUuid> id) override { m_activeSessionId = id; }
    void record(const QString& name, TelemetrySeverity severity, const TelemetryAttributes& attributes,
                std::optional<QUuid> sessionId) override;
    void log(const QString& message, TelemetrySeverity severity, const TelemetryAttributes& attributes,
             std::optional<QUuid> sessionId) override;

private:
    std::shared_ptr<AppObservability> m_observability;
    std::optional<QUuid> m_activeSessionId;
};

inline const fdn::Key<GrammarPolishObservability> grammarPolishObservabilityKey{
    QStringLiteral("grammarPolishObservability"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela::grammarpolish
