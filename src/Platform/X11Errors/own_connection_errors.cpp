#include "Platform/X11Errors/own_connection_errors.h"

#include <QtGlobal>

#include <mutex>
#include <set>

#include <X11/Xlib.h>

namespace Platform::X11 {

namespace {

std::mutex displaysMutex;
std::set<Display*>& ownDisplays()
{
    static std::set<Display*> displays;
    return displays;
}
XErrorHandler previousErrorHandler = nullptr;

int ignoreOwnErrors(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard lock(displaysMutex);
        if (ownDisplays().count(display))
            return 0;
    }
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

} // namespace

void adoptErrors(Display* display)
{
    std::lock_guard lock(displaysMutex);
    static const bool installed = [] {
        previousErrorHandler = XSetErrorHandler(ignoreOwnErrors);
        return true;
    }();
    Q_UNUSED(installed);
    ownDisplays().insert(display);
}

void releaseErrors(Display* display)
{
    std::lock_guard lock(displaysMutex);
    ownDisplays().erase(display);
}

} // namespace Platform::X11
