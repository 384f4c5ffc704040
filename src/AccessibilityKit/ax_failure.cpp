#include "AccessibilityKit/ax_failure.h"

#include <QCoreApplication>

namespace AccessibilityKit {

std::optional<AXFailure> AXFailure::fromStatus(std::int32_t code)
{
    switch (code) {
    case 0:
        return std::nullopt;
    case -25201:
        return Kind::illegalArgument;
    case -25202:
    case -25203:
        return Kind::invalidElement;
    case -25204:
        return Kind::cannotComplete;
    case -25205:
    case -25206:
    case -25213:
        return Kind::attributeUnsupported;
    case -25208:
        return Kind::notImplemented;
    case -25211:
        return Kind::apiDisabled;
    case -25212:
        return Kind::noValue;
    default:
        return unexpected(code);
    }
}

bool AXFailure::isTransportFailure() const
{
    return m_kind == Kind::notTrusted || m_kind == Kind::cannotComplete || m_kind == Kind::timedOut
        || m_kind == Kind::apiDisabled;
}

qint32 ownProcessIdentifier()
{
    static const qint32 pid = qint32(QCoreApplication::applicationPid());
    return pid;
}

AXCallTarget AXCallTarget::forProcess(qint32 pid, const QString& application)
{
    if (pid == ownProcessIdentifier())
        return {MainThread{}};
    return {Lane{application}};
}

} // namespace AccessibilityKit
