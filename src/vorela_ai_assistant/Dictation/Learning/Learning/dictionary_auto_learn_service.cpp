#include "Dictation/Learning/Learning/dictionary_auto_learn_service.h"

#include "Analytics/analytics_service.h"
#include "DatabaseKit/database_kit_error.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"
#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "LoggingSupport/redacted.h"

namespace vorela {

namespace {

// Learned words are the user's own text: log lines name them redacted.
QString redacted(const QString& word)
{
    return LoggingSupport::Redacted<QString>(word).description();
}

QString wordLine(const char* prefix, const QString& word)
{
    return QString::fromUtf8(prefix) + redacted(word);
}

QString receivedLine(const EditCapture& capture)
{
    return QStringLiteral("Received capture (baseline=%1 chars, edited=%2 chars)")
        .arg(capture.baseline.size())
        .arg(capture.edited.size());
}

QString learnedLine(qsizetype count)
{
    return QStringLiteral("Learned %1 entries - presenting toasts").arg(count);
}

QString queuedLine(qsizetype count)
{
    return QStringLiteral("Queued entry - %1 waiting").arg(count);
}

QString undoFailedLine(const QUuid& id, const QString& reason)
{
    return QStringLiteral("Undo delete failed for ") + dictionaryEntryIdText(id) + QStringLiteral(": ") + reason;
}

} // namespace

std::shared_ptr<DictionaryAutoLearnService> DictionaryAutoLearnService::create(Dependencies dependencies)
{
    return std::shared_ptr<DictionaryAutoLearnService>(new DictionaryAutoLearnService(std::move(dependencies)));
}

DictionaryAutoLearnService::DictionaryAutoLearnService(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.DictionaryAutoLearnService"))
{
}

void DictionaryAutoLearnService::startObserving()
{
    if (m_isObserving)
        return;
    m_isObserving = true;
    m_logger.info("startObserving");
    flushDeferredDeliveries();
    if (m_deps.editAnalysisOutbox) {
        std::weak_ptr<EditAnalysisOutbox> outbox = m_deps.editAnalysisOutbox;
        fdn::spawn(fdn::mainExecutor(), [outbox]() -> QCoro::Task<void> {
            if (const auto alive = outbox.lock()) {
                QCoro::Task<void> draining = alive->drain();
                co_await std::move(draining);
            }
        });
    }
    if (!m_deps.dictationEditCaptureService || !m_deps.dictionaryLearningService)
        return;
    auto stream = std::make_shared<fdn::AsyncStream<EditCapture>>(
        m_deps.dictationEditCaptureService->makeEditCaptureStream());
    std::weak_ptr<DictionaryAutoLearnService> weak = weak_from_this();
    std::shared_ptr<DictionaryLearningService> learning = m_deps.dictionaryLearningService;
    m_consumerTask.replace(fdn::mainExecutor(), [weak, stream, learning](std::stop_token stop) {
        return captureLoop(weak, stream, learning, stop);
    });
}

QCoro::Task<void> DictionaryAutoLearnService::captureLoop(std::weak_ptr<DictionaryAutoLearnService> weak,
                                                          std::shared_ptr<fdn::AsyncStream<EditCapture>> stream,
                                                          std::shared_ptr<DictionaryLearningService> learning,
                                                          std::stop_token stop)
{
    while (true) {
        std::optional<EditCapture> capture = co_await stream->next(stop);
        if (!capture || stop.stop_requested())
            break;
        if (const auto self = weak.lock())
            self->m_logger.info(receivedLine(*capture));
        else
            break;
        QCoro::Task<QList<DictionaryLearnedEntry>> analyzing = learning->analyzeEdit(*capture);
        const QList<DictionaryLearnedEntry> learned = co_await std::move(analyzing);
        if (stop.stop_requested())
            break;
        const auto self = weak.lock();
        if (!self)
            break;
        if (learned.isEmpty() || !self->keepsCaptureEntries(*capture))
            continue;
        self->m_logger.info(learnedLine(learned.size()));
        for (const DictionaryLearnedEntry& entry : learned)
            self->offer(entry);
    }
}

bool DictionaryAutoLearnService::keepsCaptureEntries(const EditCapture& capture) const
{
    if (capture.pipeline != DictationEditCapturePipeline::v2)
        return true;
    if (!capture.ownerUserId)
        return false;
    const std::optional<QString> hash = ownerHashOf(*capture.ownerUserId);
    if (!hash)
        return false;
    return ownerIsSignedIn(hash);
}

bool DictionaryAutoLearnService::ownerIsSignedIn(const std::optional<QString>& ownerHash) const
{
    if (deferredOwnerValidatorOverride)
        return deferredOwnerValidatorOverride(ownerHash);
    if (!ownerHash || !m_deps.currentUser)
        return false;
    const AuthenticationModule::UserPtr user = m_deps.currentUser->currentUser();
    if (!user)
        return false;
    const std::optional<QString> signedIn = ownerHashOf(user->uid());
    return signedIn && *signedIn == *ownerHash;
}

void DictionaryAutoLearnService::handleDeferredDelivery(QList<DictionaryLearnedEntry> entries,
                                                        std::optional<QString> ownerHash)
{
    if (entries.isEmpty() || !ownerIsSignedIn(ownerHash))
        return;
    if (m_isDeferredPresentationActive) {
        for (const DictionaryLearnedEntry& entry : entries)
            offer(entry);
        return;
    }
    m_deferredDeliveryBuffer.append(DeferredDelivery{std::move(entries), std::move(ownerHash)});
}

EditAnalysisOutbox::DeferredDeliveryHandler DictionaryAutoLearnService::deferredDeliveryHandler(
    std::weak_ptr<DictionaryAutoLearnService> service)
{
    return [service](QList<DictionaryLearnedEntry> entries, std::optional<QString> ownerHash) {
        fdn::mainExecutor().post([service, entries = std::move(entries), ownerHash = std::move(ownerHash)]() {
            if (const auto alive = service.lock())
                alive->handleDeferredDelivery(entries, ownerHash);
        });
    };
}

void DictionaryAutoLearnService::flushDeferredDeliveries()
{
    if (m_isDeferredPresentationActive)
        return;
    m_isDeferredPresentationActive = true;
    const QList<DeferredDelivery> deliveries = std::exchange(m_deferredDeliveryBuffer, {});
    for (const DeferredDelivery& delivery : deliveries) {
        // The account may have changed while they waited.
        if (!ownerIsSignedIn(delivery.ownerUserHash))
            continue;
        for (const DictionaryLearnedEntry& entry : delivery.entries)
            offer(entry);
    }
}

void DictionaryAutoLearnService::offer(const DictionaryLearnedEntry& entry)
{
    if (presentLearnedEntryOverride) {
        presentLearnedEntryOverride(entry);
        return;
    }
    if (!toast())
        return;
    if (!m_currentEntry) {
        show(entry);
        return;
    }
    m_queue.append(entry);
    m_logger.debug(queuedLine(m_queue.size()));
}

LearnedWordToast* DictionaryAutoLearnService::toast()
{
    if (!m_panel && m_deps.makeToast) {
        m_panel = m_deps.makeToast();
        if (!m_panel)
            return nullptr;
        std::weak_ptr<DictionaryAutoLearnService> weak = weak_from_this();
        m_panel->setActions(
            [weak] {
            if (const auto self = weak.lock())
                self->toastUndo();
            },
            [weak] {
            if (const auto self = weak.lock())
                self->toastDismiss();
        });
    }
    return m_panel.get();
}

void DictionaryAutoLearnService::show(const DictionaryLearnedEntry& entry)
{
    m_currentEntry = entry;
    toast()->present(entry.word);
    std::weak_ptr<DictionaryAutoLearnService> weak = weak_from_this();
    fdn::Clock* clock = m_deps.clock ? m_deps.clock : &fdn::defaultClock();
    m_countdown.replace(fdn::mainExecutor(), [weak, clock](std::stop_token stop) -> QCoro::Task<void> {
        QCoro::Task<void> waiting = clock->sleep(kToastCountdown, stop);
        co_await std::move(waiting);
        if (stop.stop_requested())
            co_return;
        if (const auto self = weak.lock())
            self->toastDismiss();
    });
    m_logger.info(wordLine("Presenting toast for word: ", entry.word));
}

void DictionaryAutoLearnService::toastDismiss()
{
    if (m_currentEntry)
        m_logger.debug(wordLine("Dismissing toast for word: ", m_currentEntry->word));
    advance();
}

void DictionaryAutoLearnService::toastUndo()
{
    if (!m_currentEntry)
        return;
    const DictionaryLearnedEntry entry = *m_currentEntry;
    m_logger.info(wordLine("Undo tapped for word: ", entry.word));
    advance();
    std::weak_ptr<DictionaryAutoLearnService> weak = weak_from_this();
    fdn::spawn(fdn::mainExecutor(), [weak, entry]() { return undoEntry(weak, entry); });
}

void DictionaryAutoLearnService::advance()
{
    m_countdown.cancel();
    m_currentEntry.reset();
    if (m_panel)
        m_panel->fadeOut();
    if (m_queue.isEmpty())
        return;
    const DictionaryLearnedEntry next = m_queue.takeFirst();
    std::weak_ptr<DictionaryAutoLearnService> weak = weak_from_this();
    fdn::Clock* clock = m_deps.clock ? m_deps.clock : &fdn::defaultClock();
    m_nextEntryTask.replace(fdn::mainExecutor(), [weak, next, clock](std::stop_token stop) -> QCoro::Task<void> {
        QCoro::Task<void> waiting = clock->sleep(kNextEntryGap, stop);
        co_await std::move(waiting);
        if (stop.stop_requested())
            co_return;
        if (const auto self = weak.lock())
            self->show(next);
    });
}

QCoro::Task<void> DictionaryAutoLearnService::undoEntry(std::weak_ptr<DictionaryAutoLearnService> weak,
                                                        DictionaryLearnedEntry entry)
{
    std::exception_ptr failure;
    try {
        DeleteOverride deleteOverride;
        std::shared_ptr<DatabaseAccessor> accessor;
        if (const auto self = weak.lock()) {
            deleteOverride = self->deleteLearnedEntryOverride;
            accessor = self->m_deps.databaseAccessor;
        } else {
            co_return;
        }
        if (deleteOverride) {
            QCoro::Task<void> deleting = deleteOverride(entry.entryId);
            co_await std::move(deleting);
        } else {
            if (!accessor)
                throw DictationDictionaryStorageError::databaseUnavailable(nullptr);
            QCoro::Task<DatabaseAccessor::DatabasePtr> opening = accessor->currentUserDatabase();
            const DatabaseAccessor::DatabasePtr database = co_await std::move(opening);
            DictationDictionaryStorage storage(database);
            QCoro::Task<void> deleting = storage.deleteEntry(entry.entryId);
            co_await std::move(deleting);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const auto self = weak.lock();
    if (!self)
        co_return;
    if (failure) {
        self->m_logger.error(undoFailedLine(entry.entryId, DatabaseKit::errorDescription(failure)));
        co_return;
    }
    self->m_logger.info(QStringLiteral("Undo deleted entry: ") + dictionaryEntryIdText(entry.entryId));
    if (self->m_deps.analyticsWriteKeyConfigured && self->m_deps.analyticsService) {
        const AnalyticsProperties properties{{QStringLiteral("source_word"), entry.word},
                                             {QStringLiteral("target_word"), QString()},
                                             {QStringLiteral("is_replacement"), QStringLiteral("false")},
                                             {QStringLiteral("entry_source"), QStringLiteral("auto_learn")}};
        self->m_deps.analyticsService->logRawEvent(QStringLiteral("Dictionary Word Deleted"), properties);
    }
}

void DictionaryAutoLearnService::clearPresentation()
{
    m_nextEntryTask.cancel();
    m_queue.clear();
    m_countdown.cancel();
    m_currentEntry.reset();
    if (m_panel)
        m_panel->fadeOut();
}

void DictionaryAutoLearnService::stopObserving()
{
    if (!m_isObserving)
        return;
    m_isObserving = false;
    m_isDeferredPresentationActive = false;
    m_logger.info("stopObserving");
    m_consumerTask.cancel();
    if (m_deps.dictationEditCaptureService)
        m_deps.dictationEditCaptureService->forgetRoutesAndDisarmSilently();
    clearPresentation();
}

} // namespace vorela
