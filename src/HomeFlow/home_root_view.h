#pragma once
// Builds the Home page over the view model: the history list model and the page model are made
// for the page and owned by it.

#include "HomeFlow/home_service_contracts.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;

namespace HomeFlow {

class HomeViewModel;
class HomePageModel;

struct HomeRootViewOptions
{
    std::optional<QString> displayName;
    // Called with the page model before the page's first binding runs (tests set its clock).
    std::function<void(HomePageModel&)> prepare;
    // The lines on what was set aside or reset of the user's data; none without it.
    std::shared_ptr<HomeNoticesProviding> notices;
};

// Owned by the caller; null (and logged) when it cannot be built.
QQuickItem* createHomeRootView(QQmlEngine& engine, HomeViewModel& viewModel,
                               const std::shared_ptr<HomeUpdateAvailabilityProviding>& updateAvailability,
                               const HomeRootViewOptions& options = {});
// The search field the main shell shows in its header.
QQuickItem* createHomeHeaderAccessory(QQmlEngine& engine, HomeViewModel& viewModel);

} // namespace HomeFlow
