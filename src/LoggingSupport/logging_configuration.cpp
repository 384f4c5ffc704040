#include "LoggingSupport/logging_configuration.h"

#include <atomic>

namespace LoggingSupport::LoggingConfiguration {
namespace {
std::atomic<bool>& scrubbingSwitch()
{
    static std::atomic<bool> enabled{true};
    return enabled;
}
} // namespace

bool isScrubbingEnabled()
{
    return scrubbingSwitch().load(std::memory_order_acquire);
}

void setScrubbingEnabled(bool enabled)
{
    scrubbingSwitch().store(enabled, std::memory_order_release);
}

} // namespace LoggingSupport::LoggingConfiguration
