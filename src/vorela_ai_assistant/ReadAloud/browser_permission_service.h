// Whether browsers let page scripts be run from another program. No Linux browser lets another
// process switch that on (there are no Apple Events, GUI scripting or Safari settings here), so
// every browser reads as not installed and enabling always answers false.
#pragma once

#include "Foundation/notification_center.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace vorela::readaloud {

enum class BrowserPermissionState { notInstalled, needsSetup, enabling, enabled };

class BrowserPermissionService
{
public:
    enum class Browser { chrome, edge, safari };

    static const QString stateDidChangeNotification;

    // `center` hears every refresh.
    explicit BrowserPermissionService(std::shared_ptr<fdn::NotificationCenter> center) : m_center(std::move(center)) {}

    BrowserPermissionState chromeState() const { return m_chrome; }
    BrowserPermissionState edgeState() const { return m_edge; }
    BrowserPermissionState safariState() const { return m_safari; }

    // Computes the three states again, then posts "browserPermissionStateDidChange".
    QCoro::Task<void> refreshState();
    // Whether page scripts work at the end: never here.
    QCoro::Task<bool> enablePermission(Browser browser);

private:
    std::shared_ptr<fdn::NotificationCenter> m_center;
    BrowserPermissionState m_chrome = BrowserPermissionState::notInstalled;
    BrowserPermissionState m_edge = BrowserPermissionState::notInstalled;
    BrowserPermissionState m_safari = BrowserPermissionState::notInstalled;
};

} // namespace vorela::readaloud
