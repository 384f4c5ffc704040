#include "Foundation/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace fdn {

QString demangled(const char* mangledName)
{
    if (!mangledName)
        return {};
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangledName, nullptr, nullptr, &status),
                                                          std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : mangledName);
}

QString typeName(const std::type_info& type)
{
    return demangled(type.name());
}

} // namespace fdn
