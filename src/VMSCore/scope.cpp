#include "VMSCore/scope.h"

namespace vms {

VMSScope VMSScope::defaultScope()
{
    return VMSScope(Kind::defaultScope, QStringLiteral("reader-app"));
}

VMSScope VMSScope::onboarding()
{
    return VMSScope(Kind::onboarding, QStringLiteral("reader-app:onboarding"));
}

VMSScope VMSScope::recommended()
{
    return VMSScope(Kind::recommended, QStringLiteral("reader-app:recommended"));
}

VMSScope VMSScope::fromRawValue(const QString& rawValue)
{
    for (VMSScope named : {defaultScope(), onboarding(), recommended()}) {
        if (named.rawValue() == rawValue)
            return named;
    }
    return custom(rawValue);
}

} // namespace vms
