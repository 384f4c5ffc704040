#pragma once

#include <QString>

namespace PhonemizerKit {

// The module's resource folder "PhonemizerKit_PhonemizerKit.bundle": beside the executable first,
// then under "vorela" in each XDG data folder. Empty when there is none.
QString resourceBundlePath();

} // namespace PhonemizerKit
