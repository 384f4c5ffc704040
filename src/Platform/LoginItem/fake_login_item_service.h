#pragma once

#include "Platform/LoginItem/login_item_service.h"

#include <optional>

namespace Platform {

// Records calls; refuses them with `failure` when set.
class FakeLoginItemService final : public LoginItemService
{
public:
    LoginItemStatus status() const override { return currentStatus; }
    void registerItem() override
    {
        ++registerCalls;
        if (failure)
            throw LoginItemError(*failure);
        currentStatus = statusAfterRegister;
    }
    void unregisterItem() override
    {
        ++unregisterCalls;
        if (failure)
            throw LoginItemError(*failure);
        currentStatus = LoginItemStatus::notRegistered;
    }

    LoginItemStatus currentStatus = LoginItemStatus::notRegistered;
    LoginItemStatus statusAfterRegister = LoginItemStatus::enabled;
    std::optional<QString> failure;
    int registerCalls = 0;
    int unregisterCalls = 0;
};

} // namespace Platform
