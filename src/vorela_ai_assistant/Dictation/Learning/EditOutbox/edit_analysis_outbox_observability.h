#pragma once
// The outbox's telemetry: one operational event per queued, delivered, retried, failed,
// unwritten or refused job, carrying at most the dictation's session id.

#include <QString>

#include <optional>

namespace vorela {

class EditAnalysisOutboxObservability
{
public:
    virtual ~EditAnalysisOutboxObservability() = default;
    virtual void recordQueued(std::optional<QString> sessionId) = 0;
    virtual void recordDelivered(std::optional<QString> sessionId) = 0;
    virtual void recordRetryScheduled(std::optional<QString> sessionId) = 0;
    virtual void recordTerminalFailure(std::optional<QString> sessionId) = 0;
    virtual void recordPersistenceFailed(std::optional<QString> sessionId) = 0;
    virtual void recordDiscardedOwnerMismatch(std::optional<QString> sessionId) = 0;
};

} // namespace vorela
