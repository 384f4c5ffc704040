#include "Dictation/EditCapture/Journal/capture_row_outbox.h"

#include "Dictation/EditCapture/Journal/capture_storage.h"
#include "Foundation/idle_thread_end.h"
#include "Foundation/json.h"

#include <QFileInfo>

namespace vorela {

namespace {

QString idOf(const oracle_core::CaptureRow& row)
{
    return QString::fromStdString(row.header.captureId);
}

QString sessionOf(const oracle_core::CaptureRow& row)
{
    return QString::fromStdString(row.header.clientSessionId);
}

std::vector<StoredRecord> legacyRecords(const QByteArray& bytes)
{
    std::vector<StoredRecord> records;
    for (const CaptureOutboxEntry& entry : replayJournalLines(bytes).entries)
        records.push_back({idOf(entry.row), entry.ownerUserHash, encodeCaptureRow(entry.row)});
    return records;
}

} // namespace

CaptureRowOutbox::CaptureRowOutbox(QString databasePath, std::shared_ptr<CaptureRowPosting> poster, int maxQueuedRows,
                                   std::shared_ptr<CaptureOutboxObservability> observability)
    : m_ioQueue(QStringLiteral("com.vorela.ai-assistant.capture-outbox-io"))
    , m_store(databasePath)
    , m_legacyJournalPath(QFileInfo(databasePath).absolutePath() + QStringLiteral("/outbox.jsonl"))
    , m_poster(std::move(poster))
    , m_maxQueuedRows(maxQueuedRows)
    , m_observability(std::move(observability))
    , m_log(logLabel())
{
    // Its jobs are SQLite and file work alone: between dictations the queue holds no thread.
    fdn::endThreadWhenIdle(m_ioQueue);
}

CaptureRowOutbox::~CaptureRowOutbox() = default;

QString CaptureRowOutbox::defaultDatabasePath()
{
    return captureStorageDirectory() + QStringLiteral("/outbox.sqlite");
}

const QString& CaptureRowOutbox::logLabel()
{
    static const QString label = QStringLiteral("com.vorela.ai-assistant.CaptureRowOutbox");
    return label;
}

bool CaptureRowOutbox::openLocked(QString* error)
{
    if (!m_store.open(error))
        return false;
    QString importError;
    if (!m_store.importLegacyOnce(m_legacyJournalPath, legacyRecords, &importError))
        m_log.error(QStringLiteral("Capture outbox legacy import failed: ") + importError);
    return true;
}

bool CaptureRowOutbox::appendLocked(const oracle_core::CaptureRow& row, const std::optional<QString>& ownerUserId)
{
    const StoredRecord record{idOf(row), ownerUserId ? sha256HexDigest(*ownerUserId) : std::nullopt,
                              encodeCaptureRow(row)};
    QString error;
    if (!openLocked(&error) || !m_store.insert(record, &error)) {
        m_log.error(QStringLiteral("Capture outbox append failed: ") + error);
        m_observability->recordFailedOrRetry(sessionOf(row));
        return false;
    }
    m_log.debug(QStringLiteral("Capture row queued. capture_id=") + record.key);
    m_observability->recordQueued(sessionOf(row));
    return true;
}

bool CaptureRowOutbox::append(const oracle_core::CaptureRow& row, const std::optional<QString>& ownerUserId)
{
    return m_ioQueue.sync([&] { return appendLocked(row, ownerUserId); });
}

QCoro::Task<bool> CaptureRowOutbox::appendDurablyOffCriticalPath(oracle_core::CaptureRow row,
                                                                 std::optional<QString> ownerUserId)
{
    auto work = [this, row = std::move(row), ownerUserId = std::move(ownerUserId)] {
        return appendLocked(row, ownerUserId);
    };
    co_return co_await m_ioQueue.run(std::move(work));
}

QCoro::Task<void> CaptureRowOutbox::compactJournalOffCriticalPath(bool force)
{
    auto work = [this, force] { compactJournalIfNeededLocked(force); };
    co_await m_ioQueue.run(std::move(work));
}

QCoro::Task<void> CaptureRowOutbox::closeStore()
{
    auto work = [this] { m_store.close(); };
    co_await m_ioQueue.run(std::move(work));
}

CaptureRowOutbox::Replay CaptureRowOutbox::replayLocked()
{
    Replay replay;
    QString error;
    if (!QFileInfo::exists(m_store.path()) && !QFileInfo::exists(m_legacyJournalPath))
        return replay;
    if (!openLocked(&error))
        return replay;
    for (StoredRecord& record : m_store.records(&error)) {
        try {
            replay.entries.push_back({decodeCaptureRow(record.payload), record.ownerHash});
        } catch (const fdn::DecodingError&) {
            replay.corruptKeys.push_back(std::move(record.key));
        }
    }
    return replay;
}

std::vector<CaptureOutboxEntry> CaptureRowOutbox::loadEntriesLocked()
{
    Replay replay = replayLocked();
    if (!replay.corruptKeys.empty())
        m_log.warning(QStringLiteral("Capture outbox skipped ") + QString::number(replay.corruptKeys.size())
                      + QStringLiteral(" corrupt line(s)"));
    const auto cap = std::size_t(std::max(m_maxQueuedRows, 0));
    if (replay.entries.size() > cap)
        replay.entries.erase(replay.entries.begin(), replay.entries.end() - std::ptrdiff_t(cap));
    return std::move(replay.entries);
}

void CaptureRowOutbox::compactJournalIfNeededLocked(bool force)
{
    Replay replay = replayLocked();
    const auto cap = std::size_t(std::max(m_maxQueuedRows, 0));
    const std::size_t dropped = replay.entries.size() > cap ? replay.entries.size() - cap : 0;
    if (!force && dropped == 0 && replay.corruptKeys.empty())
        return;
    std::vector<QString> doomed = std::move(replay.corruptKeys);
    for (std::size_t i = 0; i < dropped; ++i)
        doomed.push_back(idOf(replay.entries[i].row));
    QString error;
    if (!openLocked(&error) || !m_store.removeAll(doomed, &error)) {
        m_log.error(QStringLiteral("Capture outbox persist failed: ") + error);
        return;
    }
    if (dropped > 0) {
        m_droppedRowCount += int(dropped);
        m_log.warning(QStringLiteral("Capture outbox over cap (") + QString::number(m_maxQueuedRows)
                      + QStringLiteral("); dropped ") + QString::number(dropped) + QStringLiteral(" oldest row(s), ")
                      + QString::number(m_droppedRowCount) + QStringLiteral(" total this launch"));
    }
}

bool CaptureRowOutbox::removeLocked(const QString& captureId)
{
    QString error;
    if (!openLocked(&error) || !m_store.remove(captureId, &error)) {
        m_log.error(QStringLiteral("Capture outbox tombstone append failed: ") + error);
        return false;
    }
    return true;
}

bool CaptureRowOutbox::claimLocked(const QString& captureId)
{
    // A row another poster took, or one already delivered since the caller's snapshot, is not
    // posted again.
    if (m_inFlight.contains(captureId) || !m_store.contains(captureId))
        return false;
    m_inFlight.insert(captureId);
    return true;
}

void CaptureRowOutbox::settleLocked(const QString& captureId, const CapturePostOutcome& outcome, bool* removed)
{
    m_inFlight.remove(captureId);
    *removed = false;
    if (outcome.kind == CapturePostOutcome::Kind::accepted
        || outcome.kind == CapturePostOutcome::Kind::permanentlyRejected)
        *removed = removeLocked(captureId);
}

QCoro::Task<void> CaptureRowOutbox::drainBacklog(std::optional<QString> skippingCaptureId, bool forceCompaction)
{
    auto begin = [this]() -> std::optional<std::vector<CaptureOutboxEntry>> {
        if (m_isDraining)
            return std::nullopt;
        m_isDraining = true;
        return loadEntriesLocked();
    };
    const auto entries = co_await m_ioQueue.run(std::move(begin));
    if (!entries)
        co_return;
    for (const CaptureOutboxEntry& entry : *entries) {
        const QString captureId = idOf(entry.row);
        if (skippingCaptureId && *skippingCaptureId == captureId)
            continue;
        auto claim = [this, captureId] { return claimLocked(captureId); };
        const bool claimed = co_await m_ioQueue.run(std::move(claim));
        if (!claimed)
            continue;
        CapturePostOutcome outcome = CapturePostOutcome::keepQueued();
        try {
            outcome = co_await m_poster->post(entry.row, entry.ownerUserHash);
        } catch (...) {
            outcome = CapturePostOutcome::keepQueued();
        }
        auto settle = [this, captureId, outcome] {
            bool removed = false;
            settleLocked(captureId, outcome, &removed);
            if (removed && outcome.kind == CapturePostOutcome::Kind::permanentlyRejected)
                m_log.warning(QStringLiteral("Discarded permanently rejected capture row. capture_id=") + captureId
                              + QStringLiteral(" status=") + QString::number(outcome.status));
            return removed;
        };
        const bool removed = co_await m_ioQueue.run(std::move(settle));
        if (outcome.kind == CapturePostOutcome::Kind::keepQueued)
            break;
        if (outcome.kind == CapturePostOutcome::Kind::permanentlyRejected && !removed)
            break;
    }
    auto finish = [this, forceCompaction] {
        compactJournalIfNeededLocked(forceCompaction);
        m_isDraining = false;
    };
    co_await m_ioQueue.run(std::move(finish));
}

QCoro::Task<void> CaptureRowOutbox::deliverNow(QString captureId)
{
    auto find = [this, captureId]() -> std::optional<CaptureOutboxEntry> {
        for (CaptureOutboxEntry& entry : loadEntriesLocked()) {
            if (idOf(entry.row) == captureId)
                return claimLocked(captureId) ? std::optional(std::move(entry)) : std::nullopt;
        }
        return std::nullopt;
    };
    const auto entry = co_await m_ioQueue.run(std::move(find));
    if (!entry)
        co_return;
    CapturePostOutcome outcome = CapturePostOutcome::keepQueued();
    try {
        outcome = co_await m_poster->post(entry->row, entry->ownerUserHash);
    } catch (...) {
        outcome = CapturePostOutcome::keepQueued();
    }
    auto settle = [this, captureId, outcome] {
        bool removed = false;
        settleLocked(captureId, outcome, &removed);
        return removed;
    };
    const bool removed = co_await m_ioQueue.run(std::move(settle));
    switch (outcome.kind) {
    case CapturePostOutcome::Kind::accepted:
        co_await drainBacklog(std::nullopt, false);
        break;
    case CapturePostOutcome::Kind::keepQueued:
        co_await compactJournalOffCriticalPath(false);
        break;
    case CapturePostOutcome::Kind::deferredForOwner:
        co_await drainBacklog(captureId, false);
        break;
    case CapturePostOutcome::Kind::permanentlyRejected:
        if (removed)
            co_await drainBacklog(std::nullopt, false);
        break;
    }
}

} // namespace vorela
