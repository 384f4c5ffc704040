#pragma once

// The settings and account pages in the main window: one settings model per signed-in content,
// made on first use and owned by the window's content model, and the makers of the settings,
// account, spoken-languages and accessibility-sheet slots.

#include "SettingsPages/menu_bar_display_option.h"
#include "SettingsPages/settings_pages.h"
#include "SettingsPages/settings_view_model.h"

#include "Foundation/container.h"

#include <QLocale>
#include <QString>

#include <memory>
#include <optional>

class QObject;

namespace vorela {

// The model over the container's services, owned by `parent`.
settings_pages::SettingsViewModel* makeSettingsViewModel(fdn::ServiceContainer& container, QObject* parent);

// The checked host of the account settings page, from the build key "WEB_APP_HOST"; none (and
// an error logged) when it is not a bare host name.
std::optional<QString> webApplicationHost();

// The accessibility sheet's actions over the container's gate and relauncher; the relauncher is
// resolved when the user asks for it.
settings_pages::AccessibilitySheetState::Actions accessibilitySheetActions(fdn::ServiceContainer& container);

// Fills the main shell's slot makers; checks the web host once.
void registerSettingsPagesServices(fdn::ServiceContainer& container);

} // namespace vorela
