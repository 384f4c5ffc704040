#include "ReadAloud/browser_permission_service.h"

#include "Foundation/notification_center.h"

namespace vorela::readaloud {

const QString BrowserPermissionService::stateDidChangeNotification = QStringLiteral("browserPermissionStateDidChange");

QCoro::Task<void> BrowserPermissionService::refreshState()
{
    m_chrome = BrowserPermissionState::notInstalled;
    m_edge = BrowserPermissionState::notInstalled;
    m_safari = BrowserPermissionState::notInstalled;
    m_center->post(stateDidChangeNotification);
    co_return;
}

QCoro::Task<bool> BrowserPermissionService::enablePermission(Browser browser)
{
    Q_UNUSED(browser);
    co_return false;
}

} // namespace vorela::readaloud
