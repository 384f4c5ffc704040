#pragma once

// Whether the program starts when the user logs in: register, unregister and ask the status.

#include <QString>

#include <stdexcept>

namespace Platform {

// Numbered as the status that callers log.
enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class LoginItemError : public std::runtime_error
{
public:
    explicit LoginItemError(const QString& description) : std::runtime_error(description.toStdString()) {}
};

class LoginItemService
{
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() const = 0;
    // Both throw LoginItemError when the system refuses.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

} // namespace Platform
