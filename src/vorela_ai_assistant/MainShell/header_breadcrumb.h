#pragma once
// The header's breadcrumb: the current page, after the trail parent when there is one.

#include "MainShellContracts/main_shell_coordinator.h"

#include <optional>

namespace vorela {

struct HeaderBreadcrumb
{
    std::optional<AppRoute> parent;
    AppRoute current = AppRoute::home;

    // The parent's navigation title; none without a parent.
    std::optional<QString> parentTitle() const;
    QString currentTitle() const;

    friend bool operator==(const HeaderBreadcrumb&, const HeaderBreadcrumb&) = default;
};

// The page title of a route (its navigation item's title).
QString routeTitle(const AppRoute& route);

} // namespace vorela
