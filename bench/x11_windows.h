// Top-level windows of the desktop's display, as the benchmarks that run the real executable
// find and close them.
#pragma once

#include <X11/Xlib.h>

#include <cstring>

namespace bench {

// A window that closes while the tree is walked answers BadWindow: it is only left out of the walk.
inline int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// A viewable window of the display at least `minimumWidth` px wide (by default the main window,
// not the pill or a menu) whose title is `title`, or 0.
inline Window windowTitled(Display* display, Window parent, const char* title, int minimumWidth = 400)
{
    XSetErrorHandler(ignoreXErrors);
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &attributes)
                && attributes.map_state == IsViewable && attributes.width >= minimumWidth)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = windowTitled(display, children[i], title, minimumWidth);
    }
    if (children)
        XFree(children);
    return found;
}

// Closes the window titled `title` as the window manager's close button does (WM_DELETE_WINDOW).
inline bool closeWindowTitled(const char* title)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window window = windowTitled(display, DefaultRootWindow(display), title);
    if (window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window != 0;
}

inline bool closeMainWindow()
{
    return closeWindowTitled("Vorela");
}

// Whether the main window is viewable now.
inline bool mainWindowShown()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const bool shown = windowTitled(display, DefaultRootWindow(display), "Vorela") != 0;
    XCloseDisplay(display);
    return shown;
}

} // namespace bench
