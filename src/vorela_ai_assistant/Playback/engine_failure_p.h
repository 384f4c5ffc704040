// How an engine's error reads without the service's hooks: a cancellation, a failure another
// engine may not share, and the short type name telemetry and logs carry.
#pragma once

#include "Playback/playback_types.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace vorela::playback {

// The runtime's and the voices framework's cancellations.
bool isBuiltInEngineCancellation(const std::exception_ptr& error);
EngineFailureKind builtInEngineFailure(const std::exception_ptr& error);
// The type's own name, without namespaces or enclosing types; "unknown" for none.
QString shortErrorTypeName(const std::exception_ptr& error);

// The engines' own rules first (the composition root's hooks), the built-in ones after them.
class EngineErrorRules
{
public:
    using Classify = std::function<std::optional<EngineFailureKind>(const std::exception_ptr&)>;
    using IsCancellation = std::function<bool(const std::exception_ptr&)>;

    // Either hook may be empty.
    EngineErrorRules(Classify classify, IsCancellation isCancellation)
        : m_classify(std::move(classify))
        , m_isCancellation(std::move(isCancellation))
    {
    }

    // False for no error.
    bool isCancellation(const std::exception_ptr& error) const;
    // `other` for no error.
    EngineFailureKind classify(const std::exception_ptr& error) const;

private:
    Classify m_classify;
    IsCancellation m_isCancellation;
};

} // namespace vorela::playback
