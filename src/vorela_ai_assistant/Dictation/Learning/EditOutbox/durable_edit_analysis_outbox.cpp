#include "Dictation/Learning/EditOutbox/durable_edit_analysis_outbox.h"

#include "Dictation/Learning/EditOutbox/edit_analysis_store.h"
#include "Foundation/errors.h"
#include "Foundation/idle_thread_end.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vorela {

namespace {

using State = EditAnalysisOutboxEntry::DeliveryState;

const QString databaseName = QStringLiteral("edit-analysis-outbox.sqlite");
const QString linesName = QStringLiteral("edit-analysis-outbox.jsonl");
constexpr qint64 writeFailureBackOffSeconds = 60;

std::vector<EditAnalysisOutboxEntry> readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodeOutboxLines(file.readAll());
}

QDateTime laterOf(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    if (a && b)
        return std::max(*a, *b);
    return a ? *a : *b;
}

} // namespace

DurableEditAnalysisOutbox::Options DurableEditAnalysisOutbox::applicationOptions()
{
    Options options;
    const QString base = captureStorageDirectory();
    options.rootFolder = base + QStringLiteral("/accounts");
    options.legacyFile = base + QLatin1Char('/') + linesName;
    return options;
}

std::shared_ptr<DurableEditAnalysisOutbox> DurableEditAnalysisOutbox::create(
    Options options, UserIdProvider currentUserId, std::shared_ptr<EditAnalysisPosting> poster,
    std::shared_ptr<EditAnalysisOutboxObservability> observability)
{
    return std::shared_ptr<DurableEditAnalysisOutbox>(new DurableEditAnalysisOutbox(
        std::move(options), std::move(currentUserId), std::move(poster), std::move(observability)));
}

DurableEditAnalysisOutbox::DurableEditAnalysisOutbox(Options options, UserIdProvider currentUserId,
                                                     std::shared_ptr<EditAnalysisPosting> poster,
                                                     std::shared_ptr<EditAnalysisOutboxObservability> observability)
    : m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : fdn::defaultClock())
    , m_currentUserId(std::move(currentUserId))
    , m_poster(std::move(poster))
    , m_observability(std::move(observability))
    , m_ioQueue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.ai-assistant.edit-analysis-outbox-io")))
{
    // Its jobs are file and SQLite work alone (the retry sleeps run on the caller's executor):
    // between dictations the queue holds no thread.
    fdn::endThreadWhenIdle(*m_ioQueue);
}

DurableEditAnalysisOutbox::~DurableEditAnalysisOutbox()
{
    for (auto& [file, task] : m_retryTasks)
        task.cancel();
    m_ioQueue->sync([this] { m_stores.clear(); });
}

QCoro::Task<void> DurableEditAnalysisOutbox::closeStores()
{
    auto work = [this] { m_stores.clear(); };
    co_await m_ioQueue->run(std::move(work));
}

QDateTime DurableEditAnalysisOutbox::now() const
{
    return m_clock.wallNow().toUTC();
}

std::optional<QString> DurableEditAnalysisOutbox::fileFor(const std::optional<QString>& ownerUserId) const
{
    if (!ownerUserId)
        return std::nullopt;
    const auto hash = sha256HexDigest(*ownerUserId);
    if (!hash)
        return std::nullopt;
    return m_options.rootFolder + QLatin1Char('/') + *hash + QLatin1Char('/') + databaseName;
}

void DurableEditAnalysisOutbox::setResponseHandler(ResponseHandler handler)
{
    m_ioQueue->sync([&] { m_responseHandler = std::move(handler); });
}

void DurableEditAnalysisOutbox::setDeferredDeliveryHandler(DeferredDeliveryHandler handler)
{
    m_ioQueue->sync([&] { m_deferredDeliveryHandler = std::move(handler); });
}

// ---- Storage -------------------------------------------------------------------------------

EditAnalysisStore* DurableEditAnalysisOutbox::storeLocked(const QString& file) const
{
    auto found = m_stores.find(file);
    if (found != m_stores.end())
        return found->second.get();
    std::unique_ptr<EditAnalysisStore> store;
    try {
        store = std::make_unique<EditAnalysisStore>(file);
    } catch (const std::exception& error) {
        m_logger.error(QStringLiteral("Edit analysis outbox open failed: ") + QString::fromUtf8(error.what()));
        return nullptr;
    }
    // A JSON-lines file of this account from an older version is imported once: its entries are
    // committed before it is removed, and a repeat after a crash inserts nothing twice.
    const QString lines = QFileInfo(file).absolutePath() + QLatin1Char('/') + linesName;
    if (QFileInfo::exists(lines)) {
        try {
            store->insertMissing(readLines(lines));
            QFile::remove(lines);
        } catch (const std::exception& error) {
            m_logger.error(QStringLiteral("Edit analysis outbox import failed: ") + QString::fromUtf8(error.what()));
        }
    }
    return m_stores.emplace(file, std::move(store)).first->second.get();
}

void DurableEditAnalysisOutbox::closeStoresUnderLocked(const QString& folder)
{
    const QString prefix = folder + QLatin1Char('/');
    std::erase_if(m_stores, [&](const auto& item) { return item.first.startsWith(prefix); });
}

std::vector<EditAnalysisOutboxEntry> DurableEditAnalysisOutbox::loadEntriesLocked(const QString& file) const
{
    if (auto found = m_volatileSnapshots.find(file); found != m_volatileSnapshots.end())
        return found->second;
    // A database that cannot be opened reads as empty; its writes fail as well, so the rows it
    // holds are never replaced by that empty list.
    if (!QFileInfo::exists(file) && !QFileInfo::exists(QFileInfo(file).absolutePath() + QLatin1Char('/') + linesName))
        return {};
    EditAnalysisStore* store = storeLocked(file);
    if (!store)
        return {};
    try {
        return store->load();
    } catch (const std::exception& error) {
        m_logger.error(QStringLiteral("Edit analysis outbox read failed: ") + QString::fromUtf8(error.what()));
        return {};
    }
}

bool DurableEditAnalysisOutbox::persistLocked(const std::vector<EditAnalysisOutboxEntry>& entries, const QString& file)
{
    QString failure;
    if (EditAnalysisStore* store = storeLocked(file)) {
        try {
            store->replace(entries);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    } else {
        failure = QStringLiteral("the database cannot be opened");
    }
    if (failure.isEmpty()) {
        m_volatileSnapshots.erase(file);
        finalizeLegacyMigrationIfCoveredLocked(entries, file);
        return true;
    }
    m_volatileSnapshots[file] = entries;
    m_nextDrainNotBefore[file] = now().addSecs(writeFailureBackOffSeconds);
    m_observability->recordPersistenceFailed(entries.empty() ? std::nullopt : entries.back().job.clientSessionId);
    m_logger.error(QStringLiteral("Edit analysis outbox persist failed: ") + failure);
    return false;
}

void DurableEditAnalysisOutbox::expireLocked(const QString& file)
{
    auto entries = loadEntriesLocked(file);
    const QDateTime cutoff = now().addSecs(-m_options.maxAgeSeconds);
    const auto before = entries.size();
    std::erase_if(entries, [&](const auto& entry) { return entry.job.createdAt < cutoff; });
    if (entries.size() == before)
        return;
    m_expiredCount += static_cast<qint64>(before - entries.size());
    persistLocked(entries, file);
}

// ---- Enqueue -------------------------------------------------------------------------------

QCoro::Task<DurableEditAnalysisOutbox::Words> DurableEditAnalysisOutbox::enqueue(EditAnalysisJob job,
                                                                                 std::optional<QString> ownerUserId)
{
    auto self = shared_from_this();
    const auto signedIn = co_await m_currentUserId();
    const auto file = fileFor(ownerUserId);
    if (!ownerUserId || !signedIn || *signedIn != *ownerUserId || !file) {
        m_observability->recordDiscardedOwnerMismatch(job.clientSessionId);
        co_return Words{};
    }
    m_ioQueue->sync([&] {
        m_lastActiveFile = *file;
        appendLocked(job, ownerUserId, *file);
    });
    // The owner may have signed out while the job was being stored: then it must not stay.
    const auto stillSignedIn = co_await m_currentUserId();
    if (stillSignedIn != ownerUserId) {
        purge(ownerUserId);
        m_observability->recordDiscardedOwnerMismatch(job.clientSessionId);
        co_return Words{};
    }
    m_ioQueue->sync([&] { m_nextDrainNotBefore.erase(*file); });
    co_return co_await drainFile(*file, job.captureId);
}

void DurableEditAnalysisOutbox::appendLocked(const EditAnalysisJob& job, const std::optional<QString>& ownerUserId,
                                             const QString& file)
{
    expireLocked(file);
    auto entries = loadEntriesLocked(file);
    if (std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.job.captureId == job.captureId; }))
        return;
    EditAnalysisOutboxEntry entry;
    entry.job = job;
    entry.ownerUserHash = ownerUserId ? sha256HexDigest(*ownerUserId) : std::nullopt;
    entry.nextAttemptAt = now();
    entries.push_back(std::move(entry));
    // An answered job still holds words the drain has to apply, so it goes last: a failed job
    // first, then the oldest job not yet answered (at worst the new one).
    while (entries.size() > static_cast<std::size_t>(std::max(m_options.maxQueuedJobs, 0))) {
        auto victim = std::find_if(entries.begin(), entries.end(),
                                   [](const auto& e) { return e.state == State::terminalFailure; });
        if (victim == entries.end())
            victim = std::find_if(entries.begin(), entries.end(),
                                  [](const auto& e) { return e.state != State::answered || !e.answer; });
        entries.erase(victim == entries.end() ? entries.begin() : victim);
        ++m_droppedCount;
    }
    if (persistLocked(entries, file)) {
        m_observability->recordQueued(job.clientSessionId);
        m_logger.info(QStringLiteral("Edit analysis queued. capture_id=") + job.captureId);
    }
}

// ---- Drain ---------------------------------------------------------------------------------

QCoro::Task<void> DurableEditAnalysisOutbox::drain()
{
    auto self = shared_from_this();
    const auto user = co_await m_currentUserId();
    m_ioQueue->sync([&] { sweepNonCurrentAccountStorageLocked(user); });
    const auto file = fileFor(user);
    if (!file)
        co_return;
    const bool prepared = m_ioQueue->sync([&] { return prepareAccountFileLocked(*file, user); });
    if (!prepared) {
        scheduleWake(*file);
        co_return;
    }
    const auto again = co_await m_currentUserId();
    if (again != user) {
        purge(user);
        co_return;
    }
    co_await drainFile(*file, std::nullopt);
}

QCoro::Task<DurableEditAnalysisOutbox::Words> DurableEditAnalysisOutbox::drainFile(
    QString file, std::optional<QString> targetCaptureId)
{
    auto self = shared_from_this();
    const Ticket ticket = m_ioQueue->sync([&] { return beginDrainLocked(file); });
    if (!ticket.started) {
        if (ticket.deferred)
            scheduleWake(file);
        co_return Words{};
    }
    const auto snapshot = m_ioQueue->sync([&] {
        expireLocked(file);
        return loadEntriesLocked(file);
    });
    const auto current = [&] { return m_ioQueue->sync([&] { return isCurrentEpochLocked(file, ticket.epoch); }); };

    Words answer;
    qint64 accepted = 0;
    for (const auto& entry : snapshot) {
        if (!current())
            break;
        const bool answered = entry.state == State::answered && entry.answer;
        if (entry.state == State::terminalFailure || (!answered && entry.nextAttemptAt > now()))
            continue;
        // An answer kept from an earlier run is applied again rather than asked for twice.
        EditAnalysisPostResult result;
        if (answered) {
            result.kind = EditAnalysisPostResult::Kind::accepted;
            result.response = *entry.answer;
        } else {
            // Awaited alone: g++ 12 destroys a temporary awaited inside ?: twice.
            QCoro::Task<EditAnalysisPostResult> posting = m_poster->post(entry.job, entry.ownerUserHash);
            result = co_await std::move(posting);
        }
        const QString& id = entry.job.captureId;
        const auto session = entry.job.clientSessionId;
        if (result.kind == EditAnalysisPostResult::Kind::accepted) {
            // Each step checks the epoch in the same hop that acts, so a purge in between wins.
            // The answer is committed with the job before any word is stored: a kill while the
            // words are written, or before the job goes, applies it again and sends nothing.
            const auto handler = m_ioQueue->sync([&]() -> std::optional<ResponseHandler> {
                if (!isCurrentEpochLocked(file, ticket.epoch))
                    return std::nullopt;
                if (!answered)
                    keepAnswerLocked(id, result.response, file);
                return m_responseHandler;
            });
            if (!handler)
                break;
            Words words;
            if (*handler)
                words = co_await (*handler)(std::move(result.response), entry.ownerUserHash);
            const auto deferred = m_ioQueue->sync([&]() -> std::optional<DeferredDeliveryHandler> {
                if (!isCurrentEpochLocked(file, ticket.epoch))
                    return std::nullopt;
                removeEntryLocked(id, file);
                ++m_deliveredCount;
                return m_deferredDeliveryHandler;
            });
            if (!deferred)
                break;
            m_observability->recordDelivered(session);
            if (targetCaptureId && *targetCaptureId == id) {
                answer = std::move(words);
            } else if (!words.empty() && *deferred) {
                (*deferred)(std::move(words), entry.ownerUserHash);
            }
            ++accepted;
            continue;
        }
        if (!current())
            break;
        if (result.kind == EditAnalysisPostResult::Kind::retryLater) {
            const bool found = m_ioQueue->sync([&] { return scheduleRetryLocked(id, result.reason, file); });
            if (found)
                m_observability->recordRetryScheduled(session);
            const QString summary = QStringLiteral("delivered ") + QString::number(accepted)
                + (found ? QStringLiteral("; retry scheduled after ")
                         : QStringLiteral("; retry state persist failed after "))
                + result.reason;
            m_ioQueue->sync([&] { m_lastDrainSummary = summary; });
            finishDrain(file, ticket);
            co_return answer;
        } else if (result.kind == EditAnalysisPostResult::Kind::terminalFailure) {
            m_ioQueue->sync([&] { markTerminalFailureLocked(id, result.reason, file); });
            m_observability->recordTerminalFailure(session);
        } else {
            m_ioQueue->sync([&] { removeEntryLocked(id, file); });
            m_observability->recordDiscardedOwnerMismatch(session);
        }
    }
    const QString summary = QStringLiteral("delivered ") + QString::number(accepted) + QLatin1Char('/')
        + QString::number(snapshot.size());
    m_ioQueue->sync([&] { m_lastDrainSummary = summary; });
    finishDrain(file, ticket);
    co_return answer;
}

DurableEditAnalysisOutbox::Ticket DurableEditAnalysisOutbox::beginDrainLocked(const QString& file)
{
    const auto epochIt = m_accountEpochs.find(file);
    const quint64 epoch = epochIt == m_accountEpochs.end() ? 0 : epochIt->second;
    if (m_drainingFiles.contains(file))
        return {false, false, epoch};
    if (auto notBefore = m_nextDrainNotBefore.find(file);
        notBefore != m_nextDrainNotBefore.end() && notBefore->second > now())
        return {false, true, epoch};
    m_nextDrainNotBefore.erase(file);
    m_drainingFiles.insert(file);
    return {true, false, epoch};
}

void DurableEditAnalysisOutbox::finishDrain(const QString& file, const Ticket& ticket)
{
    const bool changed = m_ioQueue->sync([&] {
        m_drainingFiles.erase(file);
        return !isCurrentEpochLocked(file, ticket.epoch);
    });
    if (!changed) {
        scheduleWake(file);
        return;
    }
    // The account changed under the drain: start over for whoever is signed in now.
    std::weak_ptr<DurableEditAnalysisOutbox> weak = weak_from_this();
    fdn::spawn([weak]() -> QCoro::Task<void> {
        if (auto outbox = weak.lock())
            co_await outbox->drain();
    });
}

bool DurableEditAnalysisOutbox::isCurrentEpochLocked(const QString& file, quint64 epoch) const
{
    const auto found = m_accountEpochs.find(file);
    return (found == m_accountEpochs.end() ? 0 : found->second) == epoch;
}

bool DurableEditAnalysisOutbox::changeEntryLocked(const QString& captureId, const QString& file,
                                                  const std::function<void(EditAnalysisOutboxEntry&)>& change)
{
    auto entries = loadEntriesLocked(file);
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const auto& e) { return e.job.captureId == captureId; });
    if (found == entries.end())
        return false;
    change(*found);
    persistLocked(entries, file);
    return true;
}

void DurableEditAnalysisOutbox::keepAnswerLocked(const QString& captureId, const AnalyzeTranscriptDiffResponse& answer,
                                                 const QString& file)
{
    changeEntryLocked(captureId, file, [&](EditAnalysisOutboxEntry& entry) {
        entry.state = State::answered;
        entry.answer = answer;
        entry.lastFailure.reset();
        entry.nextAttemptAt = now();
    });
}

void DurableEditAnalysisOutbox::removeEntryLocked(const QString& captureId, const QString& file)
{
    auto entries = loadEntriesLocked(file);
    std::erase_if(entries, [&](const auto& e) { return e.job.captureId == captureId; });
    persistLocked(entries, file);
}

bool DurableEditAnalysisOutbox::scheduleRetryLocked(const QString& captureId, const QString& reason,
                                                    const QString& file)
{
    QDateTime next;
    const bool found = changeEntryLocked(captureId, file, [&](EditAnalysisOutboxEntry& entry) {
        entry.attemptCount += 1;
        const auto& delays = m_options.retryDelays;
        double delay = 60;
        if (!delays.empty()) {
            const auto n = static_cast<std::size_t>(std::max<qint64>(entry.attemptCount - 1, 0));
            delay = std::max(delays[std::min(n, delays.size() - 1)], 0.05);
        }
        entry.nextAttemptAt = now().addMSecs(static_cast<qint64>(std::llround(delay * 1000)));
        entry.lastFailure = reason;
        entry.state = State::retryScheduled;
        next = entry.nextAttemptAt;
    });
    if (!found) {
        m_nextDrainNotBefore[file] = now().addSecs(writeFailureBackOffSeconds);
        return false;
    }
    m_nextDrainNotBefore[file] = next;
    return true;
}

void DurableEditAnalysisOutbox::markTerminalFailureLocked(const QString& captureId, const QString& reason,
                                                          const QString& file)
{
    changeEntryLocked(captureId, file, [&](EditAnalysisOutboxEntry& entry) {
        entry.attemptCount += 1;
        entry.lastFailure = reason;
        entry.state = State::terminalFailure;
    });
}

void DurableEditAnalysisOutbox::scheduleWake(const QString& file)
{
    fdn::TaskHandle<void> old;
    const auto delay = m_ioQueue->sync([&] {
        if (auto found = m_retryTasks.find(file); found != m_retryTasks.end()) {
            old = found->second;
            m_retryTasks.erase(found);
        }
        return nextWakeDelayLocked(file);
    });
    old.cancel();
    if (!delay)
        return;
    std::weak_ptr<DurableEditAnalysisOutbox> weak = weak_from_this();
    fdn::Clock* clock = &m_clock;
    const auto sleep = std::chrono::milliseconds(static_cast<qint64>(*delay * 1000));
    auto task = fdn::spawn([weak, clock, sleep](std::stop_token token) -> QCoro::Task<void> {
        bool cancelled = false;
        try {
            co_await clock->sleepContinuous(sleep, token);
        } catch (const fdn::CancellationError&) {
            cancelled = true;
        }
        if (cancelled || token.stop_requested())
            co_return;
        if (auto outbox = weak.lock())
            co_await outbox->drain();
    });
    m_ioQueue->sync([&] { m_retryTasks[file] = task; });
}

std::optional<double> DurableEditAnalysisOutbox::nextWakeDelayLocked(const QString& file) const
{
    const auto entries = loadEntriesLocked(file);
    std::optional<QDateTime> earliestDue;
    std::optional<QDateTime> earliestExpiry;
    for (const auto& entry : entries) {
        if (entry.state == State::pending || entry.state == State::retryScheduled || entry.state == State::answered)
            earliestDue = earliestDue ? std::min(*earliestDue, entry.nextAttemptAt) : entry.nextAttemptAt;
        const QDateTime expiry = entry.job.createdAt.addSecs(m_options.maxAgeSeconds);
        earliestExpiry = earliestExpiry ? std::min(*earliestExpiry, expiry) : expiry;
    }
    std::optional<QDateTime> notBefore;
    if (auto found = m_nextDrainNotBefore.find(file); found != m_nextDrainNotBefore.end())
        notBefore = found->second;
    std::optional<QDateTime> wake;
    if (earliestDue || notBefore)
        wake = laterOf(earliestDue, notBefore);
    std::optional<QDateTime> next;
    if (wake && earliestExpiry)
        next = std::min(*wake, *earliestExpiry);
    else
        next = wake ? wake : earliestExpiry;
    if (!next)
        return std::nullopt;
    // Never sooner than a second, so a file whose entries are all due cannot spin.
    return std::max(static_cast<double>(now().msecsTo(*next)) / 1000.0, 1.0);
}

// ---- Account hygiene -----------------------------------------------------------------------

void DurableEditAnalysisOutbox::forgetFileLocked(const QString& file)
{
    m_accountEpochs[file] += 1; // wraps at 2^64
    if (auto found = m_retryTasks.find(file); found != m_retryTasks.end()) {
        found->second.cancel();
        m_retryTasks.erase(found);
    }
    m_nextDrainNotBefore.erase(file);
    m_volatileSnapshots.erase(file);
}

void DurableEditAnalysisOutbox::purge(std::optional<QString> ownerUserId)
{
    const auto file = fileFor(ownerUserId);
    if (!file)
        return;
    m_ioQueue->sync([&] {
        forgetFileLocked(*file);
        if (m_lastActiveFile == *file)
            m_lastActiveFile.reset();
        const QString folder = QFileInfo(*file).absolutePath();
        closeStoresUnderLocked(folder);
        if (!QFileInfo::exists(folder))
            return;
        if (!QDir(folder).removeRecursively())
            m_logger.error(QStringLiteral("Edit analysis account purge failed: ") + folder);
    });
}

void DurableEditAnalysisOutbox::sweepNonCurrentAccountStorageLocked(const std::optional<QString>& currentOwnerUserId)
{
    const auto hash = currentOwnerUserId ? sha256HexDigest(*currentOwnerUserId) : std::nullopt;
    const auto current = fileFor(currentOwnerUserId);
    std::set<QString> known;
    for (const auto& [file, epoch] : m_accountEpochs)
        known.insert(file);
    known.insert(m_drainingFiles.begin(), m_drainingFiles.end());
    for (const auto& [file, task] : m_retryTasks)
        known.insert(file);
    for (const auto& [file, when] : m_nextDrainNotBefore)
        known.insert(file);
    for (const auto& [file, entries] : m_volatileSnapshots)
        known.insert(file);
    if (m_lastActiveFile)
        known.insert(*m_lastActiveFile);
    for (const auto& file : known) {
        if (file != current)
            forgetFileLocked(file);
    }
    if (m_lastActiveFile && m_lastActiveFile != current)
        m_lastActiveFile.reset();

    if (!hash) {
        closeStoresUnderLocked(m_options.rootFolder);
        removeAccountStorageItemLocked(m_options.rootFolder);
        removeAccountStorageItemLocked(m_options.legacyFile);
        return;
    }
    QDir root(m_options.rootFolder);
    if (!root.exists())
        return;
    for (const QFileInfo& item :
         root.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (item.fileName() == *hash)
            continue;
        closeStoresUnderLocked(item.absoluteFilePath());
        removeAccountStorageItemLocked(item.absoluteFilePath());
    }
}

void DurableEditAnalysisOutbox::removeAccountStorageItemLocked(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        m_logger.error(QStringLiteral("Edit analysis account cleanup failed: ") + path);
}

bool DurableEditAnalysisOutbox::prepareAccountFileLocked(const QString& file, const std::optional<QString>& ownerUserId)
{
    m_lastActiveFile = file;
    const auto hash = ownerUserId ? sha256HexDigest(*ownerUserId) : std::nullopt;
    if (!hash || !QFileInfo::exists(m_options.legacyFile))
        return true;
    std::vector<EditAnalysisOutboxEntry> mine;
    for (auto& entry : readLines(m_options.legacyFile)) {
        if (entry.ownerUserHash != hash)
            continue;
        if (entry.state == State::deferredUserMismatch) {
            entry.state = State::pending;
            entry.nextAttemptAt = now();
            entry.lastFailure.reset();
        }
        mine.push_back(std::move(entry));
    }
    if (mine.empty()) {
        finalizeLegacyMigrationIfCoveredLocked({}, file);
        return true;
    }
    auto merged = loadEntriesLocked(file);
    std::set<QString> present;
    for (const auto& entry : merged)
        present.insert(entry.job.captureId);
    for (auto& entry : mine) {
        if (present.insert(entry.job.captureId).second)
            merged.push_back(std::move(entry));
    }
    return persistLocked(merged, file);
}

void DurableEditAnalysisOutbox::finalizeLegacyMigrationIfCoveredLocked(
    const std::vector<EditAnalysisOutboxEntry>& entries, const QString& file)
{
    if (!QFileInfo::exists(m_options.legacyFile))
        return;
    const QString owner = QFileInfo(QFileInfo(file).absolutePath()).fileName();
    std::set<QString> written;
    for (const auto& entry : entries)
        written.insert(entry.job.captureId);
    for (const auto& entry : readLines(m_options.legacyFile)) {
        if (entry.ownerUserHash == owner && !written.contains(entry.job.captureId))
            return;
    }
    if (!QFile::remove(m_options.legacyFile) && QFileInfo::exists(m_options.legacyFile))
        m_logger.error(QStringLiteral("Legacy edit analysis cleanup failed: ") + m_options.legacyFile);
}

// ---- Inspection ----------------------------------------------------------------------------

DurableEditAnalysisOutbox::Status DurableEditAnalysisOutbox::status(const QString& file) const
{
    return m_ioQueue->sync([&] {
        Status status;
        status.delivered = m_deliveredCount;
        status.dropped = m_droppedCount;
        status.expired = m_expiredCount;
        status.lastDrainSummary = m_lastDrainSummary;
        status.hasWake = m_retryTasks.contains(file);
        if (status.hasWake)
            status.wakeDelay = nextWakeDelayLocked(file);
        return status;
    });
}

std::vector<EditAnalysisOutboxEntry> DurableEditAnalysisOutbox::entries(const QString& file) const
{
    return m_ioQueue->sync([&] { return loadEntriesLocked(file); });
}

} // namespace vorela
