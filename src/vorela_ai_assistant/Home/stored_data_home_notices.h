#pragma once

// Home's lines on what was set aside or reset of the user's data, from the process-wide notices.

#include "HomeFlow/home_service_contracts.h"

#include "Foundation/notification_center.h"

namespace vorela {

class StoredDataHomeNotices final : public HomeFlow::HomeNoticesProviding
{
    Q_OBJECT
public:
    StoredDataHomeNotices();
    QStringList notices() const override;

private:
    fdn::NotificationToken m_observation;
};

} // namespace vorela
