#include "Startup/app_integration.h"

namespace vorela {

std::vector<AppIntegrationPlugin> allAppIntegrationPlugins()
{
    std::vector<AppIntegrationPlugin> plugins;
    for (std::size_t i = 0; i < fdn::RawValues<AppIntegrationPlugin>::names.size(); ++i)
        plugins.push_back(static_cast<AppIntegrationPlugin>(i));
    return plugins;
}

} // namespace vorela
