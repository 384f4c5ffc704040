#include "Home/stored_data_home_notices.h"

#include "Settings/stored_data_notices.h"

#include "Foundation/executor.h"

#include <QPointer>

namespace vorela {

StoredDataHomeNotices::StoredDataHomeNotices(std::shared_ptr<StoredDataNotices> notices) : m_notices(std::move(notices))
{
    // A delivery already queued when this goes finds nobody.
    m_observation = m_notices->center().addObserver(
        StoredDataNotices::didChangeNotification, nullptr, fdn::mainExecutor(),
        [self = QPointer<StoredDataHomeNotices>(this)](const fdn::Notification&) {
        if (self)
            Q_EMIT self->noticesChanged();
        });
}

QStringList StoredDataHomeNotices::notices() const
{
    QStringList lines;
    for (const StoredDataNotice& notice : m_notices->all())
        lines.append(notice.line);
    return lines;
}

} // namespace vorela
