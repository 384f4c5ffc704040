#include "Home/stored_data_home_notices.h"

#include "Settings/stored_data_notices.h"

#include "Foundation/executor.h"

#include <QPointer>

namespace vorela {

StoredDataHomeNotices::StoredDataHomeNotices()
{
    // A delivery already queued when this goes finds nobody.
    m_observation = fdn::NotificationCenter::defaultCenter().addObserver(
        StoredDataNotices::didChangeNotification, nullptr, fdn::mainExecutor(),
        [self = QPointer<StoredDataHomeNotices>(this)](const fdn::Notification&) {
        if (self)
            Q_EMIT self->noticesChanged();
        });
}

QStringList StoredDataHomeNotices::notices() const
{
    QStringList lines;
    for (const StoredDataNotice& notice : StoredDataNotices::shared().all())
        lines.append(notice.line);
    return lines;
}

} // namespace vorela
