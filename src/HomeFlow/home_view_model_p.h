#pragma once
// Helpers shared by the view model and its parts.

#include "HomeFlow/home_analytics_events.h"
#include "HomeFlow/home_report_exporter.h"
#include "HomeFlow/home_service_contracts.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <exception>

namespace HomeFlow::detail {

// Every part logs under the view model's name, as the page always did.
inline QString logCategory()
{
    return QStringLiteral("com.vorela.ai-assistant.HomeViewModel");
}

// Stores `value` and emits `signal` only on a real change.
template<typename O, typename T>
bool assign(O* object, T& field, const T& value, void (O::*signal)())
{
    if (field == value)
        return false;
    field = value;
    Q_EMIT(object->*signal)();
    return true;
}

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

// Tracks `event` when there is a service.
void send(HomeAnalyticsService* service, HomeAnalyticEvent event, QMap<QString, HomeAnalyticsValue> properties);
// A session's file is read only when the storage check accepts it; without a check none is.
bool mayReadFile(const HomeContainmentCheck& isInsideStorage, const QUrl& url);

} // namespace HomeFlow::detail
