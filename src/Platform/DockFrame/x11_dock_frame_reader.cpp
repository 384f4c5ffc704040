#include "Platform/DockFrame/dock_frame_reader.h"
#include "Platform/DockFrame/x11_dock_frame_p.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <vector>

namespace Platform {

namespace {

// Windows come and go between our requests: an error on our connection makes the window it was
// about a miss, and the walk goes on (other clients churning windows must not hide the dock).
// Xlib's own handler would exit the process; errors on other connections go to whichever
// handler was there before ours.
std::mutex displaysMutex;
std::set<Display*>& ownDisplays()
{
    static std::set<Display*> displays;
    return displays;
}
std::set<Display*>& failedDisplays()
{
    static std::set<Display*> displays;
    return displays;
}
XErrorHandler previousErrorHandler = nullptr;

int noteOwnErrors(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard lock(displaysMutex);
        if (ownDisplays().count(display)) {
            failedDisplays().insert(display);
            return 0;
        }
    }
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

using Clock = std::chrono::steady_clock;

// The one-level walk below the root also finds docks a window manager has put in a frame.
constexpr int searchDepth = 2;
constexpr unsigned int childLimit = 4096;

class X11DockFrameReader final : public DockFrameReader
{
public:
    X11DockFrameReader(std::chrono::milliseconds rewalkInterval, std::function<Clock::time_point()> now)
        : m_rewalkInterval(rewalkInterval)
        , m_now(std::move(now))
    {
    }

    ~X11DockFrameReader() override
    {
        if (!m_display)
            return;
        {
            std::lock_guard lock(displaysMutex);
            ownDisplays().erase(m_display);
            failedDisplays().erase(m_display);
        }
        XCloseDisplay(m_display);
    }

    std::optional<QRect> readDockFrame(const QList<QRect>& screens) override
    {
        if (!open())
            return std::nullopt;
        const Clock::time_point now = m_now();
        // A walk without a dock in view asks about every window on the desktop, hundreds of round
        // trips on a busy one; between walks only the docks it met are looked at. A known dock
        // that went away makes the walk come early.
        if (m_lastWalk && now - *m_lastWalk < m_rewalkInterval) {
            clearFailure();
            std::optional<QRect> found = firstAlongAnEdge(screens);
            if (!m_vanished)
                return found;
        }
        clearFailure();
        m_knownDocks.clear();
        std::optional<QRect> found = walk(DefaultRootWindow(m_display), searchDepth, screens);
        XSync(m_display, False);
        if (takeFailure()) {
            m_lastWalk.reset();
            return std::nullopt;
        }
        m_lastWalk = now;
        return found;
    }

private:
    bool open()
    {
        if (m_display)
            return true;
        if (m_triedOpening)
            return false;
        m_triedOpening = true;
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        {
            std::lock_guard lock(displaysMutex);
            static const bool installed = [] {
                previousErrorHandler = XSetErrorHandler(noteOwnErrors);
                return true;
            }();
            Q_UNUSED(installed);
            ownDisplays().insert(m_display);
        }
        m_windowType = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
        m_dockType = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        return true;
    }

    void clearFailure()
    {
        std::lock_guard lock(displaysMutex);
        failedDisplays().erase(m_display);
    }
    bool takeFailure()
    {
        std::lock_guard lock(displaysMutex);
        return failedDisplays().erase(m_display) > 0;
    }
    // Every request made here waits for its reply, so its error has arrived by then.
    bool failed()
    {
        std::lock_guard lock(displaysMutex);
        return failedDisplays().count(m_display) > 0;
    }

    // Walks down to the first dock that is viewable along a screen's edge, top of the stacking
    // order first, and keeps every window typed as a dock that it met on the way, mapped or not.
    std::optional<QRect> walk(Window parent, int depth, const QList<QRect>& screens)
    {
        Window root = 0;
        Window parentOut = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, parent, &root, &parentOut, &children, &count) || failed()) {
            if (children)
                XFree(children);
            return std::nullopt;
        }
        std::optional<QRect> found;
        for (unsigned int i = std::min(count, childLimit); i-- > 0 && !found;) {
            const Window window = children[i];
            const std::size_t known = m_knownDocks.size();
            if (isDock(window)) {
                m_knownDocks.push_back(window);
                if (auto frame = viewableFrame(window); frame && DockFrameParts::liesAlongDockEdge(*frame, screens))
                    found = frame;
            } else if (depth > 1) {
                found = walk(window, depth - 1, screens);
            }
            // That window vanished while we asked about it: it is no dock.
            if (failed()) {
                found.reset();
                m_knownDocks.resize(known);
                clearFailure();
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    // The first known dock that is viewable along a screen's edge; `m_vanished` tells that one of
    // them is gone.
    std::optional<QRect> firstAlongAnEdge(const QList<QRect>& screens)
    {
        m_vanished = false;
        for (const Window window : m_knownDocks) {
            const std::optional<QRect> frame = viewableFrame(window);
            if (failed()) {
                m_vanished = true;
                clearFailure();
                continue;
            }
            if (frame && DockFrameParts::liesAlongDockEdge(*frame, screens))
                return frame;
        }
        return std::nullopt;
    }

    bool isDock(Window window)
    {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(m_display, window, m_windowType, 0, 32, False, XA_ATOM, &actualType,
                                              &actualFormat, &items, &remaining, &data);
        const bool dock = status == Success && data
            && DockFrameParts::listsDockType(actualType, actualFormat, reinterpret_cast<const unsigned long*>(data),
                                             items, XA_ATOM, m_dockType);
        if (data)
            XFree(data);
        return dock;
    }

    std::optional<QRect> viewableFrame(Window window)
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
            return std::nullopt;
        int x = 0;
        int y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child))
            return std::nullopt;
        if (attributes.width <= 0 || attributes.height <= 0)
            return std::nullopt;
        return QRect(x, y, attributes.width, attributes.height);
    }

    const std::chrono::milliseconds m_rewalkInterval;
    const std::function<Clock::time_point()> m_now;
    Display* m_display = nullptr;
    bool m_triedOpening = false;
    std::vector<Window> m_knownDocks;
    std::optional<Clock::time_point> m_lastWalk;
    bool m_vanished = false;
    Atom m_windowType = None;
    Atom m_dockType = None;
};

} // namespace

namespace DockFrameParts {

bool listsDockType(unsigned long actualType, int actualFormat, const unsigned long* items, unsigned long count,
                   unsigned long atomType, unsigned long dockType)
{
    if (actualType != atomType || actualFormat != 32)
        return false;
    for (unsigned long i = 0; i < count; ++i) {
        if (items[i] == dockType)
            return true;
    }
    return false;
}

bool liesAlongDockEdge(const QRect& frame, const QList<QRect>& screens)
{
    for (const QRect& screen : screens) {
        if (!screen.intersects(frame))
            continue;
        if (frame.width() >= frame.height()) {
            if (frame.y() + frame.height() == screen.y() + screen.height())
                return true;
        } else if (frame.x() == screen.x() || frame.x() + frame.width() == screen.x() + screen.width()) {
            return true;
        }
    }
    return false;
}

} // namespace DockFrameParts

std::unique_ptr<DockFrameReader> makeX11DockFrameReader(std::chrono::milliseconds rewalkInterval,
                                                        std::function<std::chrono::steady_clock::time_point()> now)
{
    if (!now)
        now = [] { return std::chrono::steady_clock::now(); };
    return std::make_unique<X11DockFrameReader>(rewalkInterval, std::move(now));
}

} // namespace Platform
