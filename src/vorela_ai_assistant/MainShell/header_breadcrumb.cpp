#include "MainShell/header_breadcrumb.h"

#include "AppUI/shared_model_types.h"

namespace vorela {

QString routeTitle(const AppRoute& route)
{
    const std::optional<AppUI::MainNavigationItem> item = AppUI::mainNavigationItemFromRawValue(route.itemName());
    return item ? AppUI::title(*item) : QString();
}

std::optional<QString> HeaderBreadcrumb::parentTitle() const
{
    if (!parent)
        return std::nullopt;
    return routeTitle(*parent);
}

QString HeaderBreadcrumb::currentTitle() const
{
    return routeTitle(current);
}

} // namespace vorela
