#pragma once
// For the benchmarks that show windows: called by a namespace-scope initializer, so that it runs
// before main() makes the application.
#include <QtGlobal>

namespace bench {

// The X display when the desktop offers one, unless the caller chose a platform.
inline bool preferTheDisplay()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

} // namespace bench
