// Building a value from a raw text fixed in the program, where a rejected text is a programming error.
#pragma once

#include "Foundation/type_name.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <type_traits>
#include <typeinfo>

namespace vms {

inline QString unqualifiedName(const QString& qualified)
{
    const auto cut = qualified.lastIndexOf(QLatin1String("::"));
    return cut < 0 ? qualified : qualified.mid(cut + 2);
}

template<typename T>
struct IsOptional : std::false_type
{
};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type
{
};

// T::fromRawValue(QString) returns T, or an optional T when it can reject the text.
template<typename T>
T requiredRawValue(const QString& rawValue)
{
    auto value = T::fromRawValue(rawValue);
    if constexpr (IsOptional<decltype(value)>::value) {
        if (!value)
            qFatal("Invalid rawValue: %s for type: %s", qUtf8Printable(rawValue),
                   qUtf8Printable(unqualifiedName(fdn::typeName(typeid(T)))));
        return *value;
    } else {
        return value;
    }
}

} // namespace vms
