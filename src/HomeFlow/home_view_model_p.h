#pragma once
// Helpers shared by the view model's sources.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>

namespace HomeFlow::detail {

// The failure's description for a log line.
QString describe(const std::exception_ptr& failure);
// "<operation> failed: <description>".
QString failedLine(const char* operation, const std::exception_ptr& failure);
qsizetype graphemeCount(const QString& text);
// Whole seconds from `startedAt` to `now`; 0 when not positive.
std::int64_t ageSeconds(const QDateTime& startedAt, const QDateTime& now);

// Item ids of the history list.
QString dictationItemId(const QUuid& id);
QString listeningItemId(const QUuid& id);

} // namespace HomeFlow::detail
