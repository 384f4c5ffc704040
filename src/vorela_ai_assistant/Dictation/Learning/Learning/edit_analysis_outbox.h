#pragma once
// What dictionary learning needs of the durable per-account edit-analysis outbox: queue one job,
// drain, and the two handlers through which it hands delivered answers and learned words back.

#include "Dictation/Learning/Learning/analyze_transcript_diff_client.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vorela {

// One learned dictionary word and the entry made for it; undo deletes by `entryId`.
struct DictionaryLearnedEntry
{
    QString word;
    QUuid entryId;

    friend bool operator==(const DictionaryLearnedEntry&, const DictionaryLearnedEntry&) = default;
};

struct EditAnalysisJob
{
    QString captureId;
    std::optional<QString> clientSessionId;
    std::optional<QString> serverSessionId;
    QString originalTranscript;
    QString editedTranscript;
    QDateTime createdAt;

    friend bool operator==(const EditAnalysisJob&, const EditAnalysisJob&) = default;
};

class EditAnalysisOutbox
{
public:
    // Applies a delivered answer for the job's owner hash; answers the words learned.
    using ResponseHandler = std::function<QCoro::Task<QList<DictionaryLearnedEntry>>(
        AnalyzeTranscriptDiffResponse response, std::optional<QString> ownerHash)>;
    // Words of jobs delivered apart from the one an enqueue waits for.
    using DeferredDeliveryHandler =
        std::function<void(QList<DictionaryLearnedEntry> entries, std::optional<QString> ownerHash)>;

    virtual ~EditAnalysisOutbox() = default;

    // Keeps the job for its owner and drains at once; answers the words learned from this job.
    virtual QCoro::Task<QList<DictionaryLearnedEntry>> enqueue(EditAnalysisJob job,
                                                               std::optional<QString> ownerUserId) = 0;
    virtual QCoro::Task<void> drain() = 0;
    virtual void setResponseHandler(ResponseHandler handler) = 0;
    virtual void setDeferredDeliveryHandler(DeferredDeliveryHandler handler) = 0;
};

} // namespace vorela
