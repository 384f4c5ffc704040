#pragma once

// Whose statistics are shown, and where the current week begins.

#include "AuthenticationModule/current_user_interactor.h"

#include <QDateTime>
#include <QString>

namespace vorela {

// The signed-in user's uid, or "anonymous".
QString currentStatsUserID(const AuthenticationModule::CurrentUserInteractor& interactor);

// The start (local midnight) of the calendar week holding `now`, weeks beginning on the
// locale's first day of the week.
QDateTime currentWeekStart(const QDateTime& now);
QDateTime currentWeekStart(const QDateTime& now, Qt::DayOfWeek firstDayOfWeek);

} // namespace vorela
