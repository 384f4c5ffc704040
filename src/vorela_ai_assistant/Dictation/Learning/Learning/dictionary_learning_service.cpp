#include "Dictation/Learning/Learning/dictionary_learning_service.h"

#include "Analytics/analytics_service.h"
#include "AuthenticationModule/nonce.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"
#include "Foundation/user_perceived_characters.h"

#include <QSet>

namespace vorela {

namespace {

// Canonically equivalent texts compare equal once both are in this form.
QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

qsizetype perceivedLength(const QString& text)
{
    return fdn::userPerceivedCharacterCount(text);
}

QString sendingLine(const EditCapture& capture)
{
    return QStringLiteral("Sending payload to /analyze-transcript-diff (inserted=%1 chars, edited=%2 chars)")
        .arg(perceivedLength(capture.baseline))
        .arg(perceivedLength(capture.edited));
}

QString receivedLine(qsizetype count)
{
    return QStringLiteral("Received %1 suggestions from /analyze-transcript-diff").arg(count);
}

DictionaryEntryRecord learnedRecord(const QString& word, const QDateTime& now)
{
    return DictionaryEntryRecord{QUuid::createUuid(), word, std::nullopt, now};
}

} // namespace

std::optional<QString> ownerHashOf(const QString& userId)
{
    if (userId.isEmpty())
        return std::nullopt;
    return AuthenticationModule::sha256(userId);
}

DictionaryLearningService::DictionaryLearningService(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.DictionaryLearningService"))
{
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTimeUtc(); };
}

QCoro::Task<QList<DictionaryLearnedEntry>> DictionaryLearningService::analyzeEdit(EditCapture capture)
{
    if (canonical(capture.baseline) == canonical(capture.edited))
        co_return QList<DictionaryLearnedEntry>();
    if (capture.edited.trimmed().isEmpty())
        co_return QList<DictionaryLearnedEntry>();
    m_logger.info(sendingLine(capture));

    const bool queued = capture.pipeline == DictationEditCapturePipeline::v2 && capture.captureId
        && m_deps.editAnalysisOutbox;
    if (queued) {
        const auto normalize = m_deps.captureNormalize ? m_deps.captureNormalize : CaptureNormalizer(&canonical);
        if (canonical(normalize(capture.baseline).trimmed()) == canonical(normalize(capture.edited).trimmed())) {
            m_logger.info("Skipping /analyze-transcript-diff: whitespace-only delta under capture normalization");
            co_return QList<DictionaryLearnedEntry>();
        }
        EditAnalysisJob job{*capture.captureId, capture.clientSessionId, capture.serverSessionId,
                            capture.baseline,   capture.edited,          m_deps.now()};
        const std::shared_ptr<EditAnalysisOutbox> outbox = m_deps.editAnalysisOutbox;
        QCoro::Task<QList<DictionaryLearnedEntry>> enqueued = outbox->enqueue(std::move(job), capture.ownerUserId);
        QList<DictionaryLearnedEntry> entries = co_await std::move(enqueued);
        co_return entries;
    }

    if (!m_deps.httpClient)
        co_return QList<DictionaryLearnedEntry>();
    AnalyzeTranscriptDiffRequest request{capture.baseline, capture.edited, capture.serverSessionId, std::nullopt, true};
    std::optional<AnalyzeTranscriptDiffResponse> response;
    const std::shared_ptr<const AnalyzeTranscriptDiffClient> client = m_deps.httpClient;
    try {
        QCoro::Task<AnalyzeTranscriptDiffResponse> asking = client->analyzeTranscriptDiff(std::move(request),
                                                                                          std::nullopt);
        response = co_await std::move(asking);
    } catch (...) {
        response.reset();
    }
    if (!response)
        co_return QList<DictionaryLearnedEntry>();

    DatabaseAccessor::DatabasePtr database;
    try {
        QCoro::Task<DatabaseAccessor::DatabasePtr> opening = m_deps.databaseAccessor->currentUserDatabase();
        database = co_await std::move(opening);
    } catch (...) {
        database.reset();
    }
    if (!database)
        co_return QList<DictionaryLearnedEntry>();
    QCoro::Task<QList<DictionaryLearnedEntry>> learning = learnEntries(std::move(*response), database);
    QList<DictionaryLearnedEntry> learned = co_await std::move(learning);
    trackLearnedEntries(learned);
    co_return learned;
}

bool DictionaryLearningService::signedInUserHas(const QString& ownerHash) const
{
    const AuthenticationModule::UserPtr user = m_deps.currentUser ? m_deps.currentUser->currentUser() : nullptr;
    if (!user)
        return false;
    const std::optional<QString> hash = ownerHashOf(user->uid());
    return hash && *hash == ownerHash;
}

QCoro::Task<QList<DictionaryLearnedEntry>> DictionaryLearningService::applyDeliveredResponse(
    AnalyzeTranscriptDiffResponse response, std::optional<QString> ownerHash)
{
    if (!ownerHash || !signedInUserHas(*ownerHash))
        co_return QList<DictionaryLearnedEntry>();
    const QString uid = m_deps.currentUser->currentUser()->uid();
    DatabaseAccessor::DatabasePtr database;
    try {
        QCoro::Task<DatabaseAccessor::DatabasePtr> opening = m_deps.databaseAccessor->database(uid);
        database = co_await std::move(opening);
    } catch (...) {
        database.reset();
    }
    if (!database)
        co_return QList<DictionaryLearnedEntry>();
    QCoro::Task<QList<DictionaryLearnedEntry>> learning = learnEntries(std::move(response), database);
    QList<DictionaryLearnedEntry> learned = co_await std::move(learning);
    // Written meanwhile for a user who has since left: kept in that dictionary, not reported.
    if (!signedInUserHas(*ownerHash))
        co_return QList<DictionaryLearnedEntry>();
    trackLearnedEntries(learned);
    co_return learned;
}

QCoro::Task<QList<DictionaryLearnedEntry>> DictionaryLearningService::learnEntries(
    AnalyzeTranscriptDiffResponse response, DatabaseAccessor::DatabasePtr database)
{
    DictationDictionaryStorage storage(database);
    m_logger.info(receivedLine(response.suggestions.size()));
    QList<DictionaryEntryRecord> stored;
    try {
        QCoro::Task<QList<DictionaryEntryRecord>> loading = storage.loadEntries();
        stored = co_await std::move(loading);
    } catch (...) {
        // The store has logged it; learning goes on as if the table were empty.
        stored.clear();
    }
    QSet<QString> known;
    for (const DictionaryEntryRecord& entry : stored)
        known.insert(canonical(entry.word.toLower()));

    QList<DictionaryLearnedEntry> learned;
    for (const MappingSuggestion& suggestion : response.suggestions) {
        if (suggestion.confidence < kConfidenceThreshold || suggestion.mapping.trimmed().isEmpty())
            continue;
        const QString key = canonical(suggestion.mapping.toLower());
        if (known.contains(key))
            continue;
        DictionaryEntryRecord record = learnedRecord(suggestion.mapping, m_deps.now());
        const DictionaryLearnedEntry entry{record.word, record.id};
        bool inserted = true;
        try {
            QCoro::Task<void> inserting = storage.insertEntry(std::move(record));
            co_await std::move(inserting);
        } catch (...) {
            // Logged by the store; a later suggestion with the same word is tried again.
            inserted = false;
        }
        if (!inserted)
            continue;
        known.insert(key);
        learned.append(entry);
    }
    co_return learned;
}

void DictionaryLearningService::trackLearnedEntries(const QList<DictionaryLearnedEntry>& entries)
{
    if (!m_deps.analyticsWriteKeyConfigured || !m_deps.analyticsService)
        return;
    for (const DictionaryLearnedEntry& entry : entries) {
        const AnalyticsProperties properties{{QStringLiteral("source_word"), entry.word},
                                             {QStringLiteral("target_word"), QString()},
                                             {QStringLiteral("is_replacement"), QStringLiteral("false")},
                                             {QStringLiteral("entry_source"), QStringLiteral("auto_learn")}};
        m_deps.analyticsService->logRawEvent(QStringLiteral("Dictionary Word Added"), properties);
    }
}

namespace {

QCoro::Task<QList<DictionaryLearnedEntry>> applyWhileAlive(std::weak_ptr<DictionaryLearningService> service,
                                                           AnalyzeTranscriptDiffResponse response,
                                                           std::optional<QString> ownerHash)
{
    const std::shared_ptr<DictionaryLearningService> alive = service.lock();
    if (!alive)
        co_return QList<DictionaryLearnedEntry>();
    QCoro::Task<QList<DictionaryLearnedEntry>> applying = alive->applyDeliveredResponse(std::move(response),
                                                                                        std::move(ownerHash));
    QList<DictionaryLearnedEntry> learned = co_await std::move(applying);
    co_return learned;
}

} // namespace

// Not a coroutine itself: the closure may be replaced while an answer is being applied.
EditAnalysisOutbox::ResponseHandler DictionaryLearningService::responseHandler(
    std::weak_ptr<DictionaryLearningService> service)
{
    return [service](AnalyzeTranscriptDiffResponse response, std::optional<QString> ownerHash) {
        return applyWhileAlive(service, std::move(response), std::move(ownerHash));
    };
}

} // namespace vorela
