// The X server's view of the desktop for desktop tests: the root window's children bottom to
// top with their frames, owners and override-redirect flags, the work area, and a panel along
// the bottom edge that reserves its band. Include it after every other header: Xlib's macros
// would rename their words.
#pragma once

#include "Foundation/testing/run.h"

#include <QRect>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <vector>

namespace Platform::testing {

using namespace std::chrono_literals;

// A top-level window as the X server stacks it.
struct TopLevel
{
    Window id = 0;
    QRect frame;
    bool overrideRedirect = false;
    bool viewable = false;
    qint64 pid = 0;
};

inline std::string describe(const std::vector<TopLevel>& windows)
{
    std::string text;
    for (const TopLevel& w : windows) {
        text += QStringLiteral("0x%1 %2x%3+%4+%5 pid %6%7%8\n")
                    .arg(w.id, 0, 16)
                    .arg(w.frame.width())
                    .arg(w.frame.height())
                    .arg(w.frame.x())
                    .arg(w.frame.y())
                    .arg(w.pid)
                    .arg(w.overrideRedirect ? QStringLiteral(" override-redirect") : QString())
                    .arg(w.viewable ? QStringLiteral(" viewable") : QString())
                    .toStdString();
    }
    return text;
}

// The test's own connection to the display: root's children bottom to top, the work area, and a
// panel along the bottom edge that reserves its band (a managed dock window with a strut).
class X11StackingProbe
{
public:
    X11StackingProbe() : m_display(XOpenDisplay(nullptr))
    {
        // Windows come and go between two requests; Xlib's default handler would end the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~X11StackingProbe()
    {
        if (m_display) {
            if (m_panel)
                XDestroyWindow(m_display, m_panel);
            XCloseDisplay(m_display);
        }
    }
    X11StackingProbe(const X11StackingProbe&) = delete;
    X11StackingProbe& operator=(const X11StackingProbe&) = delete;

    bool open() const { return m_display != nullptr; }
    QRect screen() const
    {
        const int s = DefaultScreen(m_display);
        return {0, 0, DisplayWidth(m_display, s), DisplayHeight(m_display, s)};
    }

    // Maps the panel and waits until the window manager has taken its band out of the work area.
    bool addBottomPanel(int thickness)
    {
        const QRect s = screen();
        m_panel = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, s.height() - thickness,
                                      unsigned(s.width()), unsigned(thickness), 0, 0, 0x303030);
        const Atom type = atom("_NET_WM_WINDOW_TYPE");
        const Atom dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        XChangeProperty(m_display, m_panel, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        // left, right, top, bottom, then the start and end of each edge's band.
        const long strut[12] = {0, 0, 0, thickness, 0, 0, 0, 0, 0, 0, 0, s.width() - 1};
        XChangeProperty(m_display, m_panel, atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(m_display, m_panel, atom("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 4);
        // Where it was made, not where the window manager would place a new window.
        XSizeHints hints{};
        hints.flags = USPosition | PPosition;
        hints.x = 0;
        hints.y = s.height() - thickness;
        XSetWMNormalHints(m_display, m_panel, &hints);
        XMapWindow(m_display, m_panel);
        XFlush(m_display);
        return fdn::testing::eventually(
            [&] {
            XWindowAttributes attributes{};
            Window child = 0;
            int y = -1;
            int x0 = 0;
            if (XGetWindowAttributes(m_display, m_panel, &attributes))
                XTranslateCoordinates(m_display, m_panel, DefaultRootWindow(m_display), 0, 0, &x0, &y, &child);
            return workArea().bottom() == s.bottom() - thickness && y == s.height() - thickness;
            },
            10s);
    }

    // The first desktop's work area (_NET_WORKAREA), the whole screen when there is none.
    QRect workArea() const
    {
        const std::vector<long> values = cardinals(DefaultRootWindow(m_display), "_NET_WORKAREA");
        if (values.size() < 4)
            return screen();
        return {int(values[0]), int(values[1]), int(values[2]), int(values[3])};
    }

    std::vector<TopLevel> stacking() const
    {
        std::vector<TopLevel> result;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return result;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(m_display, children[i], &attributes))
                continue;
            const std::vector<long> pid = cardinals(children[i], "_NET_WM_PID");
            result.push_back({children[i], QRect(attributes.x, attributes.y, attributes.width, attributes.height),
                              attributes.override_redirect != 0, attributes.map_state == IsViewable,
                              pid.empty() ? 0 : qint64(pid.front())});
        }
        if (children)
            XFree(children);
        return result;
    }

    // Where the top level holding `window` (its frame, or itself) is in `stacking()`; -1 if nowhere.
    int stackingIndex(const QString& window) const
    {
        Window current = window.toULong();
        const Window rootWindow = DefaultRootWindow(m_display);
        while (current) {
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, current, &root, &parent, &children, &count))
                return -1;
            if (children)
                XFree(children);
            if (parent == rootWindow)
                break;
            current = parent;
        }
        const std::vector<TopLevel> all = stacking();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].id == current)
                return int(i);
        }
        return -1;
    }

    // The viewable windows of `pid` that bypass the window manager, bottom to top.
    std::vector<TopLevel> floatingWindowsOf(qint64 pid) const
    {
        std::vector<TopLevel> result;
        for (const TopLevel& window : stacking()) {
            if (window.pid == pid && window.overrideRedirect && window.viewable)
                result.push_back(window);
        }
        return result;
    }

private:
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    std::vector<long> cardinals(Window window, const char* name) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(m_display, window, atom(name), 0, 64, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data)
                == Success
            && data && format == 32) {
            const long* longs = reinterpret_cast<const long*>(data);
            values.assign(longs, longs + count);
        }
        if (data)
            XFree(data);
        return values;
    }

    Display* m_display;
    Window m_panel = 0;
};

} // namespace Platform::testing
