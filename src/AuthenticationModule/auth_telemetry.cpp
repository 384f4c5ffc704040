#include "AuthenticationModule/auth_telemetry.h"

#include "OnlineServices/Identity/identity_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace AuthenticationModule {

QString AuthError::domain() const
{
    return QStringLiteral("AuthenticationModule.") + typeName();
}

namespace {

QString demangled(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

} // namespace

ErrorDescription describeError(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const AuthError*>(&error))
        return {own->typeName(), own->domain(), own->code()};
    if (const auto* identity = dynamic_cast<const Platform::IdentityError*>(&error))
        return {QStringLiteral("IdentityError"), Platform::IdentityError::domain, identity->code()};
    const QString name = demangled(typeid(error));
    return {name, name, 0};
}

} // namespace AuthenticationModule
