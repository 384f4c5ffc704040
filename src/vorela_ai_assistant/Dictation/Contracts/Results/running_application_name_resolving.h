#pragma once
// The localized name of a running application, looked up by its application id after text went
// into it. Synchronous and main thread: callers record the name beside the id. The context names
// the call site in the lookup's timing log ("resultProcessor.finalize", "coordinator.logInsertion").

#include <QString>

#include <optional>

namespace vorela {

class RunningApplicationNameResolving
{
public:
    virtual ~RunningApplicationNameResolving() = default;
    // None when no application with that id runs or the first one found has no name.
    virtual std::optional<QString> localizedName(const QString& bundleId, const QString& context) = 0;
};

} // namespace vorela
