#pragma once

// The enumerations of this layer use the runtime's raw values by their plain names.

#include "Foundation/json.h"

namespace vorela {
using fdn::allCases;
using fdn::fromRawValue;
using fdn::rawValue;
using fdn::rawValueLatin1;
} // namespace vorela
