#pragma once
// The durable per-account queue of edit-analysis jobs and its delivery. Jobs wait in one SQLite
// database per account ("accounts/<owner hash>/edit-analysis-outbox.sqlite"), are sent one at a
// time through the poster, back off 5 s to 1 h on passing failures, expire after seven days and
// never exceed 500 per account. Only the signed-in account keeps storage; nothing is sent under
// another account. Files and the state below are touched only on the outbox's serial queue.

#include "Dictation/Learning/EditOutbox/edit_analysis_outbox_observability.h"
#include "Dictation/Learning/EditOutbox/edit_analysis_poster.h"
#include "Dictation/Learning/EditOutbox/edit_analysis_records.h"
#include "Dictation/Learning/Learning/edit_analysis_outbox.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/serial_queue.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vorela {

class EditAnalysisStore;

class DurableEditAnalysisOutbox final : public EditAnalysisOutbox,
                                        public std::enable_shared_from_this<DurableEditAnalysisOutbox>
{
public:
    using Words = QList<DictionaryLearnedEntry>;
    // Never throws.
    using UserIdProvider = std::function<QCoro::Task<std::optional<QString>>()>;

    struct Options
    {
        // Folder of the account folders and the single JSON-lines file of older versions.
        QString rootFolder;
        QString legacyFile;
        std::vector<double> retryDelays{5, 30, 120, 600, 3600};
        int maxQueuedJobs = 500;
        qint64 maxAgeSeconds = 604800;
        // Wall time for every time stamp and the clock wake-ups sleep on.
        fdn::Clock* clock = nullptr;
    };

    // The application's folders: CaptureV2 under $XDG_DATA_HOME/com.vorela.ai-assistant.
    static Options applicationOptions();

    static std::shared_ptr<DurableEditAnalysisOutbox> create(
        Options options, UserIdProvider currentUserId, std::shared_ptr<EditAnalysisPosting> poster,
        std::shared_ptr<EditAnalysisOutboxObservability> observability);
    ~DurableEditAnalysisOutbox() override;

    // Stores the job for its owner (refused when the owner is not the signed-in account), then
    // drains the owner's file and answers the words learned from this job.
    QCoro::Task<Words> enqueue(EditAnalysisJob job, std::optional<QString> ownerUserId) override;
    // Sweeps other accounts' storage and drains the signed-in account's file.
    QCoro::Task<void> drain() override;
    QCoro::Task<Words> drainFile(QString file, std::optional<QString> targetCaptureId);
    // Deletes one account's file and folder and stops its drain and timer. Blocks until done.
    void purge(std::optional<QString> ownerUserId);
    // The quit's close, after the queue's earlier jobs: every file closed, its log copied whole
    // into it. A later job opens its file again.
    QCoro::Task<void> closeStores();

    // Both are set on the outbox's queue, so a drain sees the old handler or the new one whole.
    void setResponseHandler(ResponseHandler handler) override;
    void setDeferredDeliveryHandler(DeferredDeliveryHandler handler) override;

    std::optional<QString> fileFor(const std::optional<QString>& ownerUserId) const;

    struct Status
    {
        qint64 delivered = 0;
        qint64 dropped = 0;
        qint64 expired = 0;
        std::optional<QString> lastDrainSummary;
        // Seconds until the file's wake-up drain, when one is set.
        std::optional<double> wakeDelay;
        bool hasWake = false;
    };
    Status status(const QString& file) const;
    // Entries as the outbox sees them (an unwritten list wins over the file).
    std::vector<EditAnalysisOutboxEntry> entries(const QString& file) const;

private:
    struct Ticket
    {
        bool started = false;
        bool deferred = false;
        quint64 epoch = 0;
    };

    DurableEditAnalysisOutbox(Options options, UserIdProvider currentUserId,
                              std::shared_ptr<EditAnalysisPosting> poster,
                              std::shared_ptr<EditAnalysisOutboxObservability> observability);

    QDateTime now() const;
    void appendLocked(const EditAnalysisJob& job, const std::optional<QString>& ownerUserId, const QString& file);
    Ticket beginDrainLocked(const QString& file);
    void finishDrain(const QString& file, const Ticket& ticket);
    void expireLocked(const QString& file);
    std::vector<EditAnalysisOutboxEntry> loadEntriesLocked(const QString& file) const;
    bool persistLocked(const std::vector<EditAnalysisOutboxEntry>& entries, const QString& file);
    bool isCurrentEpochLocked(const QString& file, quint64 epoch) const;
    // Changes the stored entry of the capture id and writes the list; false when there is none.
    bool changeEntryLocked(const QString& captureId, const QString& file,
                           const std::function<void(EditAnalysisOutboxEntry&)>& change);
    void keepAnswerLocked(const QString& captureId, const AnalyzeTranscriptDiffResponse& answer, const QString& file);
    void removeEntryLocked(const QString& captureId, const QString& file);
    bool scheduleRetryLocked(const QString& captureId, const QString& reason, const QString& file);
    void markTerminalFailureLocked(const QString& captureId, const QString& reason, const QString& file);
    void scheduleWake(const QString& file);
    std::optional<double> nextWakeDelayLocked(const QString& file) const;
    void forgetFileLocked(const QString& file);
    void sweepNonCurrentAccountStorageLocked(const std::optional<QString>& currentOwnerUserId);
    bool prepareAccountFileLocked(const QString& file, const std::optional<QString>& ownerUserId);
    void finalizeLegacyMigrationIfCoveredLocked(const std::vector<EditAnalysisOutboxEntry>& entries,
                                                const QString& file);
    void removeAccountStorageItemLocked(const QString& path);
    EditAnalysisStore* storeLocked(const QString& file) const;
    void closeStoresUnderLocked(const QString& folder);

    Options m_options;
    fdn::Clock& m_clock;
    UserIdProvider m_currentUserId;
    std::shared_ptr<EditAnalysisPosting> m_poster;
    std::shared_ptr<EditAnalysisOutboxObservability> m_observability;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.EditAnalysisOutbox")};
    std::unique_ptr<fdn::SerialQueue> m_ioQueue;

    // Only on m_ioQueue.
    ResponseHandler m_responseHandler;
    DeferredDeliveryHandler m_deferredDeliveryHandler;
    std::set<QString> m_drainingFiles;
    std::map<QString, fdn::TaskHandle<void>> m_retryTasks;
    std::map<QString, QDateTime> m_nextDrainNotBefore;
    qint64 m_deliveredCount = 0;
    qint64 m_droppedCount = 0;
    qint64 m_expiredCount = 0;
    std::optional<QString> m_lastDrainSummary;
    std::optional<QString> m_lastActiveFile;
    std::map<QString, quint64> m_accountEpochs;
    std::map<QString, std::vector<EditAnalysisOutboxEntry>> m_volatileSnapshots;
    mutable std::map<QString, std::unique_ptr<EditAnalysisStore>> m_stores;
};

} // namespace vorela
