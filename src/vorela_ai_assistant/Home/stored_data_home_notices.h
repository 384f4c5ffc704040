#pragma once

// Home's lines on what was set aside or reset of the user's data, from the process's notices,
// followed through the centre they post to.

#include "HomeFlow/home_service_contracts.h"

#include "Foundation/notification_center.h"

#include <memory>

namespace vorela {

class StoredDataNotices;

class StoredDataHomeNotices final : public HomeFlow::HomeNoticesProviding
{
    Q_OBJECT
public:
    explicit StoredDataHomeNotices(std::shared_ptr<StoredDataNotices> notices);
    QStringList notices() const override;

private:
    std::shared_ptr<StoredDataNotices> m_notices;
    fdn::NotificationToken m_observation;
};

} // namespace vorela
