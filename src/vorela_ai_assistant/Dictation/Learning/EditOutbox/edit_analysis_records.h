#pragma once
// The queued edit-analysis jobs and their stored form. Each entry is kept as one JSON object
// (sorted snake-case keys, whole-second UTC dates), the same text the older JSON-lines files held
// per line, so those files import without a second format.

#include "Dictation/Learning/Learning/edit_analysis_outbox.h"
#include "Dictation/EditCapture/Journal/capture_storage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vorela {

struct EditAnalysisOutboxEntry
{
    // `answered`: the service accepted the job and its answer is kept in `answer` until the words
    // it brings are stored; the job is not sent again.
    enum class DeliveryState { pending, retryScheduled, deferredUserMismatch, terminalFailure, answered };

    EditAnalysisJob job;
    std::optional<QString> ownerUserHash;
    qint64 attemptCount = 0;
    QDateTime nextAttemptAt;
    std::optional<QString> lastFailure;
    DeliveryState state = DeliveryState::pending;
    std::optional<AnalyzeTranscriptDiffResponse> answer;

    bool operator==(const EditAnalysisOutboxEntry&) const = default;
};

QString deliveryStateText(EditAnalysisOutboxEntry::DeliveryState state);

// One entry as compact JSON without a line feed.
QByteArray encodeOutboxEntry(const EditAnalysisOutboxEntry& entry);
// Nothing when the bytes are not one whole entry (unknown state, missing key, wrong type, a
// date in another form, an answered entry without its answer).
std::optional<EditAnalysisOutboxEntry> decodeOutboxEntry(const QByteArray& bytes);

// Entries of a JSON-lines text, in order; lines that do not decode are skipped and counted.
std::vector<EditAnalysisOutboxEntry> decodeOutboxLines(const QByteArray& text, int* skipped = nullptr);

// The non-empty "sub" claim of an ID token's payload (the middle of three dot-separated parts,
// base64url), or nothing.
std::optional<QString> idTokenSubject(const QString& token);

} // namespace vorela
