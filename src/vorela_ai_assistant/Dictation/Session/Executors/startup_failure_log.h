#pragma once
// The session log of a launch that failed before any session manager existed: a stand-alone log
// under a fresh id, so a failure report can still attach what happened.

#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

namespace vorela {

// The error's own words: what() of a std::exception, else "unknown error".
QString launchErrorDescription(const std::exception_ptr& error);
// The error's dynamic type without its namespaces ("RecordSessionError"); "unknown" for an
// error that is not a std::exception.
QString launchErrorTypeName(const std::exception_ptr& error);

// Writes "Caught startup error", the session header and "Startup failed before recording began"
// to the "DictationLogs" of `signedInUserId` ("anonymous" for nobody) in the background, and
// returns the new log's id at once. Never fails: a user id that names no folder of its own
// costs the log, not the id. The log outlives whoever asked for it, so it runs on the system
// clock, never on a clock the caller may drop.
QUuid writeStartupFailureLog(const std::exception_ptr& error, const std::optional<QString>& signedInUserId);

} // namespace vorela
