// The module's resource bundle "VMS_VMSCore.bundle": found once per process on first use.
#pragma once

#include <QString>

#include <optional>

namespace vms {

class VMSCoreResources
{
public:
    // Stops the program with "unable to find bundle named VMS_VMSCore" when no candidate holds it.
    static QString bundlePath();
    // The path of `name`.`extension` directly inside the bundle, when it exists (files or folders).
    static std::optional<QString> resourcePath(const QString& name, const QString& extension);

    // Tests: use this folder as the bundle (nullopt: find it again).
    static void setBundlePathForTesting(std::optional<QString> path);
};

} // namespace vms
