#pragma once
// Turns starting at login on and off. Keeps no state: whether it is on is always the login-item
// service's answer, and only its enabled status counts as on.

#include "Platform/LoginItem/login_item_service.h"

#include <memory>

namespace vorela {

class LaunchAtLoginService
{
public:
    // Without a service: the application's own XDG autostart entry.
    explicit LaunchAtLoginService(std::shared_ptr<Platform::LoginItemService> loginItem = {});

    // A refusal is written to standard output only; the caller hears nothing.
    void setEnabled(bool enabled);

    static std::shared_ptr<Platform::LoginItemService> mainApplicationLoginItem();

private:
    std::shared_ptr<Platform::LoginItemService> m_loginItem;
};

} // namespace vorela
