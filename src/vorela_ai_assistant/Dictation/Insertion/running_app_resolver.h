#pragma once
// The localized name of a running application by its application id: the first running process
// of that id, named by its desktop entry in the user's language, else by its accessibility
// application name, else by its window class. Each lookup logs how long finding the processes and
// naming the first one took. Main thread; both steps block it while they run.

#include "AccessibilityKit/ax_immediate_element_access.h"
#include "Dictation/Contracts/Results/running_application_name_resolving.h"
#include "Foundation/log.h"
#include "Foundation/clock.h"
#include "Platform/Workspace/running_applications.h"

#include <functional>
#include <memory>

namespace vorela {

class RunningAppResolver final : public RunningApplicationNameResolving
{
public:
    // The accessibility bus's name of the application of a process; none when it has none.
    using AccessibilityName = std::function<std::optional<QString>(qint32 processIdentifier)>;

    RunningAppResolver(std::shared_ptr<Platform::RunningApplicationsReader> reader, AccessibilityName accessibilityName,
                       fdn::Logger logger = sharedLogger(), const fdn::Clock& clock = fdn::defaultClock());

    std::optional<QString> localizedName(const QString& bundleId, const QString& context) override;

    // "com.vorela.ai-assistant.RunningAppResolver", made once for the process.
    static const fdn::Logger& sharedLogger();
    // The name ("AXTitle") of the process's application element, each read within `access`'s budget.
    static AccessibilityName accessibilityNameThrough(AccessibilityKit::AXImmediateElementAccess access);

private:
    std::optional<QString> nameOf(const Platform::RunningApplicationEntry& application);

    std::shared_ptr<Platform::RunningApplicationsReader> m_reader;
    AccessibilityName m_accessibilityName;
    fdn::Logger m_logger;
    const fdn::Clock& m_clock;
};

// The desktop's running applications, named through `access`.
std::shared_ptr<RunningAppResolver> makeSystemRunningAppResolver(AccessibilityKit::AXImmediateElementAccess& access);

} // namespace vorela
