#pragma once
// The JSON object of a text-free capture row: what the journal keeps and the report endpoint
// receives. Written with keys in ascending order, "/" unescaped, absent optionals left out; read
// also with the older keys "local_session_id", "app_version" and "timestamp".
#include "oracle_core/oracle.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace vorela {

// "not_armed", "completed_clean", "suppressed", "emitted", "aborted".
QString lifecycleStateName(oracle_core::LifecycleState state);

QByteArray encodeCaptureRow(const oracle_core::CaptureRow& row);
// Throws fdn::DecodingError when a required key is missing, a value has the wrong type or range,
// or "lifecycle_state" is none of the five names.
oracle_core::CaptureRow decodeCaptureRow(const QJsonObject& object);
oracle_core::CaptureRow decodeCaptureRow(const QByteArray& json);

// A queued row and the hash of the account it belongs to.
struct CaptureOutboxEntry
{
    oracle_core::CaptureRow row;
    std::optional<QString> ownerUserHash;

    friend bool operator==(const CaptureOutboxEntry&, const CaptureOutboxEntry&) = default;
};

// What an older line-per-row journal file still queues.
struct JournalReplay
{
    std::vector<CaptureOutboxEntry> entries;
    int lineCount = 0;
    int corruptLineCount = 0;
};

// Replays the lines of an older journal: enqueue lines (the row object with "owner_user_hash",
// or a raw "user_id" that is hashed here) and remove lines ({"_capture_outbox_operation":
// "remove","capture_id":...}); the first copy of a queued row wins, a removed row queued again
// takes its new place, and undecodable lines are counted as corrupt.
JournalReplay replayJournalLines(const QByteArray& bytes);

} // namespace vorela
