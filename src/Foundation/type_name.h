#pragma once

// Readable C++ names for logs, error codes and crash reports.

#include <QString>

#include <typeinfo>

namespace fdn {

// The demangled form of a mangled symbol or type name; the name as given when it does not demangle.
QString demangled(const char* mangledName);
// The demangled name of a type, with its namespaces ("fdn::EncodingError").
QString typeName(const std::type_info& type);

} // namespace fdn
