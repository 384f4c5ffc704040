#include "Platform/Pointer/x11_pointer_monitor.h"
#include "Foundation/thread_pool.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <QMetaObject>

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Platform::Pointer {

PointerButton pointerButtonFromX(int detail)
{
    switch (detail) {
    case 1:
        return PointerButton::primary;
    case 2:
        return PointerButton::middle;
    case 3:
        return PointerButton::secondary;
    case 4:
    case 5:
    case 6:
    case 7:
        return PointerButton::wheel;
    default:
        break;
    }
    return PointerButton::other;
}

namespace {

// Moves reach the main thread at most this often: the first after a pause at once, the latest of
// a stream within this much. Still above any screen's frame rate, and a round trip to the server
// and a main-thread wake-up fewer for most events of a 1,000 Hz device.
constexpr std::chrono::milliseconds kMoveSpacing{8};

// Xlib's default handler ends the process. Ours counts errors on our connections and hands the
// others to whichever handler was there before.
std::mutex errorsMutex;
XErrorHandler previousHandler = nullptr;

std::unordered_map<Display*, int>& errorCounts()
{
    static std::unordered_map<Display*, int> counts;
    return counts;
}

int countError(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard lock(errorsMutex);
        if (const auto it = errorCounts().find(display); it != errorCounts().end()) {
            ++it->second;
            return 0;
        }
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

void survive(Display*, void*)
{
    // The connection is dead; the reader sees poll errors and ends.
}

struct Closer
{
    void operator()(Display* display) const
    {
        {
            std::lock_guard lock(errorsMutex);
            errorCounts().erase(display);
        }
        XCloseDisplay(display);
    }
};
using DisplayPtr = std::unique_ptr<Display, Closer>;

DisplayPtr openOwn(const std::string& name)
{
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display)
        return nullptr;
    std::lock_guard lock(errorsMutex);
    static const bool installed = [] {
        previousHandler = XSetErrorHandler(countError);
        return true;
    }();
    (void)installed;
    errorCounts()[display] = 0;
    XSetIOErrorExitHandler(display, survive, nullptr);
    return DisplayPtr(display);
}

quint64 pack(int x, int y)
{
    return (quint64(quint32(x)) << 32) | quint32(y);
}

QPoint unpack(quint64 packed)
{
    return {qint32(quint32(packed >> 32)), qint32(quint32(packed & 0xffffffffu))};
}

bool rootPointer(Display* display, int& x, int& y, unsigned& mask)
{
    Window root = 0;
    Window child = 0;
    int wx = 0;
    int wy = 0;
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask) != 0;
}

} // namespace

struct X11PointerMonitor::Reader
{
    DisplayPtr events;
    // Main-thread queries of the held buttons.
    DisplayPtr queries;
    int xiOpcode = 0;
    int wake[2] = {-1, -1};
    std::thread thread;

    ~Reader()
    {
        if (thread.joinable()) {
            const char byte = 1;
            (void)!::write(wake[1], &byte, 1);
            thread.join();
        }
        for (const int fd : wake)
            if (fd >= 0)
                ::close(fd);
    }
};

X11PointerMonitor::X11PointerMonitor() = default;

std::unique_ptr<X11PointerMonitor> X11PointerMonitor::open(const std::string& displayName)
{
    auto reader = std::make_unique<Reader>();
    reader->events = openOwn(displayName);
    reader->queries = openOwn(displayName);
    if (!reader->events || !reader->queries)
        return nullptr;
    Display* display = reader->events.get();
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &reader->xiOpcode, &event, &error))
        return nullptr;
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return nullptr;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    if (::pipe2(reader->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;

    std::unique_ptr<X11PointerMonitor> monitor(new X11PointerMonitor());
    {
        int x = 0;
        int y = 0;
        unsigned held = 0;
        if (rootPointer(display, x, y, held))
            monitor->m_packedPosition.store(pack(x, y));
    }
    X11PointerMonitor* self = monitor.get();
    Reader* r = reader.get();
    const bool started = fdn::tryStartThread(reader->thread, QStringLiteral("vorela-pointer"),
                                             QStringLiteral("no pointer monitor"),
                                             [self, r] {
        pthread_setname_np(pthread_self(), "vorela-pointer");
        Display* d = r->events.get();
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {r->wake[0], POLLIN, 0}};
        struct Button
        {
            PointerButton button;
            bool pressed;
        };
        std::vector<Button> buttons;
        buttons.reserve(8);
        bool motionUnsent = false;
        auto lastMoveSent = std::chrono::steady_clock::time_point{};
        for (;;) {
            // A drained batch costs one position query however many events it held; a raw motion
            // needs no event data of its own.
            buttons.clear();
            // One read of what the socket holds, then the queue as it stands: XPending reads again
            // for every event it is asked about.
            XEventsQueued(d, QueuedAfterFlush);
            while (XEventsQueued(d, QueuedAlready) > 0) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (ev.type != GenericEvent || ev.xcookie.extension != r->xiOpcode)
                    continue;
                const int type = ev.xcookie.evtype;
                if (type == XI_RawMotion) {
                    motionUnsent = true;
                } else if ((type == XI_RawButtonPress || type == XI_RawButtonRelease)
                           && XGetEventData(d, &ev.xcookie)) {
                    const int detail = static_cast<XIRawEvent*>(ev.xcookie.data)->detail;
                    XFreeEventData(d, &ev.xcookie);
                    buttons.push_back({pointerButtonFromX(detail), type == XI_RawButtonPress});
                }
            }
            const auto now = std::chrono::steady_clock::now();
            const bool moveDue = motionUnsent && now - lastMoveSent >= kMoveSpacing;
            if (moveDue || !buttons.empty()) {
                int x = 0;
                int y = 0;
                unsigned held = 0;
                if (rootPointer(d, x, y, held)) {
                    self->m_packedPosition.store(pack(x, y), std::memory_order_relaxed);
                    // A move still unsent goes before the buttons, as it came before them.
                    if (motionUnsent) {
                        motionUnsent = false;
                        lastMoveSent = now;
                        if (!self->m_movePending.exchange(true))
                            QMetaObject::invokeMethod(
                                self, [self] { self->publishMove(); }, Qt::QueuedConnection);
                    }
                    for (const Button& b : buttons) {
                        const QPoint at(x, y);
                        QMetaObject::invokeMethod(
                            self,
                            [self, b, at] {
                            if (b.pressed)
                                Q_EMIT self->buttonPressed(b.button, at);
                            else
                                Q_EMIT self->buttonReleased(b.button, at);
                            },
                            Qt::QueuedConnection);
                    }
                } else {
                    motionUnsent = false;
                }
            }
            // The query's reply can bring events along into Xlib's queue, where poll() never sees them.
            if (XEventsQueued(d, QueuedAlready) > 0)
                continue;
            // Motion held back wakes the reader when its spacing is up, moved further or not.
            int timeout = -1;
            if (motionUnsent)
                timeout = int(std::chrono::ceil<std::chrono::milliseconds>(lastMoveSent + kMoveSpacing - now).count());
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
                return;
            if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) || (fds[1].revents & POLLIN))
                return;
        }
    });
    if (!started)
        return nullptr;
    monitor->m_reader = std::move(reader);
    return monitor;
}

X11PointerMonitor::~X11PointerMonitor() = default;

void X11PointerMonitor::publishMove()
{
    m_movePending.store(false);
    Q_EMIT moved(position());
}

QPoint X11PointerMonitor::position() const
{
    return unpack(m_packedPosition.load(std::memory_order_relaxed));
}

unsigned X11PointerMonitor::pressedButtonsMask() const
{
    int x = 0;
    int y = 0;
    unsigned held = 0;
    if (!rootPointer(m_reader->queries.get(), x, y, held))
        return 0;
    return ((held & Button1Mask) ? 1u : 0u) | ((held & Button2Mask) ? 2u : 0u) | ((held & Button3Mask) ? 4u : 0u);
}

int X11PointerMonitor::protocolErrors() const
{
    std::lock_guard lock(errorsMutex);
    int total = 0;
    for (Display* d : {m_reader->events.get(), m_reader->queries.get()})
        if (const auto it = errorCounts().find(d); it != errorCounts().end())
            total += it->second;
    return total;
}

} // namespace Platform::Pointer
