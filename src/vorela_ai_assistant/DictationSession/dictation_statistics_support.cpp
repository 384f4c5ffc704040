#include "DictationSession/dictation_statistics_support.h"

#include <QLocale>

namespace vorela {

QString currentStatsUserID(const AuthenticationModule::CurrentUserInteractor& interactor)
{
    const AuthenticationModule::UserPtr user = interactor.currentUser();
    return user ? user->uid() : QStringLiteral("anonymous");
}

QDateTime currentWeekStart(const QDateTime& now)
{
    return currentWeekStart(now, QLocale().firstDayOfWeek());
}

QDateTime currentWeekStart(const QDateTime& now, Qt::DayOfWeek firstDayOfWeek)
{
    const QDateTime local = now.toLocalTime();
    const int back = (local.date().dayOfWeek() - int(firstDayOfWeek) + 7) % 7;
    const QDateTime start = local.date().addDays(-back).startOfDay();
    return start.isValid() ? start : now;
}

} // namespace vorela
