#pragma once
// The durable outbox of terminal capture rows. Every read and write of its store happens on one
// serial queue, "com.vorela.ai-assistant.capture-outbox-io"; names ending in "Locked" run only
// there. Rows leave through drainBacklog (all queued rows, in order, until one has to wait) and
// deliverNow (one fresh row at once, then the rest). A row being posted is claimed, so a drain
// and a direct delivery never post the same row at the same time.
#include "Dictation/EditCapture/Journal/capture_row_json.h"
#include "Dictation/EditCapture/Journal/durable_row_store.h"
#include "Foundation/log.h"
#include "Foundation/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vorela {

struct CapturePostOutcome
{
    enum class Kind {
        accepted, // the endpoint took the row: it is removed
        keepQueued, // it stays and the drain stops; a later drain tries again
        deferredForOwner, // another (or no known) account owns it: it stays, the drain goes on
        permanentlyRejected, // refused for good with `status`: it is removed
    };
    Kind kind = Kind::keepQueued;
    int status = 0;

    static CapturePostOutcome accepted() { return {Kind::accepted, 0}; }
    static CapturePostOutcome keepQueued() { return {Kind::keepQueued, 0}; }
    static CapturePostOutcome deferredForOwner() { return {Kind::deferredForOwner, 0}; }
    static CapturePostOutcome permanentlyRejected(int status) { return {Kind::permanentlyRejected, status}; }
    friend bool operator==(const CapturePostOutcome&, const CapturePostOutcome&) = default;
};

class CaptureRowPosting
{
public:
    virtual ~CaptureRowPosting() = default;
    // Never throws: every problem is an outcome.
    virtual QCoro::Task<CapturePostOutcome> post(oracle_core::CaptureRow row, std::optional<QString> ownerHash) = 0;
};

// Telemetry of the outbox, each given the row's client session id.
class CaptureOutboxObservability
{
public:
    virtual ~CaptureOutboxObservability() = default;
    virtual void recordQueued(const QString& clientSessionId) = 0;
    virtual void recordDelivered(const QString& clientSessionId) = 0;
    virtual void recordFailedOrRetry(const QString& clientSessionId) = 0;
    virtual void recordDeferredUserMismatch(const QString& clientSessionId) = 0;
    virtual void recordTerminalFailure(const QString& clientSessionId, int httpStatusCode) = 0;
};

class CaptureRowOutbox
{
public:
    // `databasePath`: the store; an older line-per-row "outbox.jsonl" beside it is imported once.
    CaptureRowOutbox(QString databasePath, std::shared_ptr<CaptureRowPosting> poster, int maxQueuedRows,
                     std::shared_ptr<CaptureOutboxObservability> observability);
    ~CaptureRowOutbox();
    CaptureRowOutbox(const CaptureRowOutbox&) = delete;
    CaptureRowOutbox& operator=(const CaptureRowOutbox&) = delete;

    // "<capture storage>/outbox.sqlite".
    static QString defaultDatabasePath();
    static const QString& logLabel();

    fdn::SerialQueue& ioQueue() { return m_ioQueue; }

    // Queues the row under the hash of `ownerUserId` (none when absent or empty); true once it
    // is durably stored.
    bool appendLocked(const oracle_core::CaptureRow& row, const std::optional<QString>& ownerUserId);
    // appendLocked run on the queue, the caller blocked for that one write.
    bool append(const oracle_core::CaptureRow& row, const std::optional<QString>& ownerUserId);
    QCoro::Task<bool> appendDurablyOffCriticalPath(oracle_core::CaptureRow row, std::optional<QString> ownerUserId);
    QCoro::Task<void> compactJournalOffCriticalPath(bool force);

    QCoro::Task<void> drainBacklog(std::optional<QString> skippingCaptureId, bool forceCompaction);
    QCoro::Task<void> deliverNow(QString captureId);
    // The quit's close, after the queue's earlier jobs: the store's log copied whole into its
    // main file. A later job opens it again.
    QCoro::Task<void> closeStore();

    // The newest maxQueuedRows queued entries, oldest first.
    std::vector<CaptureOutboxEntry> loadEntriesLocked();
    // Drops undecodable rows and rows beyond the cap, in one transaction; when forced, makes
    // sure the store exists.
    void compactJournalIfNeededLocked(bool force);
    bool removeLocked(const QString& captureId);

private:
    struct Replay
    {
        std::vector<CaptureOutboxEntry> entries;
        std::vector<QString> corruptKeys;
    };
    Replay replayLocked();
    bool openLocked(QString* error);
    // The in-flight claim, on the queue.
    bool claimLocked(const QString& captureId);
    void settleLocked(const QString& captureId, const CapturePostOutcome& outcome, bool* removed);

    fdn::SerialQueue m_ioQueue;
    DurableRowStore m_store;
    QString m_legacyJournalPath;
    std::shared_ptr<CaptureRowPosting> m_poster;
    int m_maxQueuedRows;
    std::shared_ptr<CaptureOutboxObservability> m_observability;
    fdn::Logger m_log;
    int m_droppedRowCount = 0;
    bool m_isDraining = false;
    QSet<QString> m_inFlight;
};

} // namespace vorela
