#include "Platform/DockFrame/dock_frame_reader.h"
#include "Platform/DockFrame/x11_dock_frame_p.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <set>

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

// The one-level walk below the root also finds docks a window manager has put in a frame.
constexpr int searchDepth = 2;
constexpr unsigned int childLimit = 4096;

class X11DockFrameReader final : public DockFrameReader
{
public:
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
        clearFailure();
        std::optional<QRect> found = search(DefaultRootWindow(m_display), screens, searchDepth);
        XSync(m_display, False);
        if (takeFailure())
            return std::nullopt;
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

    std::optional<QRect> search(Window parent, const QList<QRect>& screens, int depth)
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
        // Top of the stacking order first.
        for (unsigned int i = std::min(count, childLimit); i-- > 0 && !found;) {
            const Window window = children[i];
            if (isDock(window)) {
                if (auto frame = viewableFrame(window); frame && DockFrameParts::liesAlongDockEdge(*frame, screens))
                    found = frame;
            } else if (depth > 1) {
                found = search(window, screens, depth - 1);
            }
            // That window vanished while we asked about it: it is no dock.
            if (failed()) {
                found.reset();
                clearFailure();
            }
        }
        if (children)
            XFree(children);
        return found;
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

    Display* m_display = nullptr;
    bool m_triedOpening = false;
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

std::unique_ptr<DockFrameReader> makeX11DockFrameReader()
{
    return std::make_unique<X11DockFrameReader>();
}

} // namespace Platform
