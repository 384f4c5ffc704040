#pragma once
// What the speech-to-text service asks of the network: whether it is up (waiting for the first
// status, or not), the changes from now on, and the network picture written into a dictation's
// session log. The application's adapter sits over the speech engines' network monitor.

#include "DictationSession/dictation_session_logger.h"

#include "Foundation/stream.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vorela {

class STTNetworkMonitoring
{
public:
    virtual ~STTNetworkMonitoring() = default;

    // Waits for the monitor's first status, then whether the network is connected; never fails.
    virtual QCoro::Task<bool> isConnected() = 0;
    // Never waits: the last connectivity seen, true before the first status.
    virtual QCoro::Task<bool> isConnectedNow() = 0;
    // A new stream of the connectivity values announced from now on, for this reader alone.
    virtual fdn::AsyncStream<bool> connectivityUpdates() = 0;
    // Writes the network diagnostics into the session log (nothing without one); never fails.
    virtual QCoro::Task<void> logNetworkDiagnostics(std::shared_ptr<DictationSessionLogging> sessionLogger) = 0;
};

} // namespace vorela
