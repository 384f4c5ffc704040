#pragma once
// The JSON manifest of a failure report: member names as the record's fields, sorted, pretty
// printed, UUIDs upper case, dates ISO 8601 in UTC with whole seconds, absent optionals left out.

#include "Dictation/Contracts/Results/dictation_failure_reporting.h"

#include "Foundation/json.h"

#include <QByteArray>
#include <QString>

namespace vorela {

FDN_JSON_FIELDS(DictationFailureReport::ReportMetadata, macOSVersion, appVersion, buildNumber, engine, sessionMode,
                sessionDuration, chunkCount, targetApp, targetBundleId)
FDN_JSON_ENUM(DictationFailureReport::UploadStatus, pending, uploading, uploaded, failed, abandoned)
FDN_JSON_FIELDS(DictationFailureReport, reportId, sessionId, userId, createdAt, failureReason, errorType, metadata,
                uploadStatus, uploadAttempts, lastUploadAttempt, nextRetryAfter)

// Throws fdn::EncodingError.
QByteArray encodeFailureReport(const DictationFailureReport& report);
// The whole document or nothing: throws fdn::DecodingError for a missing or mistyped member,
// a malformed UUID or date, or a status that is not one of the five names.
DictationFailureReport decodeFailureReport(const QByteArray& document);

// "pending", "uploading", ...
QString uploadStatusName(DictationFailureReport::UploadStatus status);

} // namespace vorela
