#include "Platform/Workspace/x11_workspace_system_reader.h"

#include "Platform/Workspace/window_properties_p.h"
#include "Platform/X11Errors/own_connection_errors.h"

#include <QFile>
#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <utility>

namespace Platform {

namespace {

// Window properties read here are short; longer ones are cut.
constexpr long propertyWords = 256;
constexpr qint64 controlGroupsLimit = 64 * 1024;

} // namespace

struct X11WorkspaceSystemReader::Private
{
    Display* display = nullptr;
    Atom activeWindow = None;
    Atom windowPid = None;
    Atom gtkApplicationId = None;
    Atom utf8String = None;
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> changed;

    ~Private()
    {
        notifier.reset();
        if (display) {
            XCloseDisplay(display);
            X11::releaseErrors(display);
        }
    }

    // The property's items, or nothing when the window or the property is missing or has another
    // type or format.
    std::optional<QByteArray> property(Window window, Atom name, Atom type, int format, int& count) const
    {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, window, name, 0, propertyWords, False, type, &actualType,
                                              &actualFormat, &items, &remaining, &data);
        if (status != Success || !data) {
            return std::nullopt;
        }
        std::optional<QByteArray> value;
        if (actualType == type && actualFormat == format) {
            // Xlib hands 32-bit items over as longs.
            const qsizetype itemSize = format == 32 ? qsizetype(sizeof(long)) : format / 8;
            value = QByteArray(reinterpret_cast<const char*>(data), qsizetype(items) * itemSize);
            count = int(items);
        }
        XFree(data);
        return value;
    }

    std::optional<unsigned long> cardinal(Window window, Atom name, Atom type) const
    {
        int count = 0;
        const auto value = property(window, name, type, 32, count);
        if (!value || count < 1)
            return std::nullopt;
        return *reinterpret_cast<const unsigned long*>(value->constData());
    }

    QString text(Window window, Atom name, Atom type) const
    {
        int count = 0;
        const auto value = property(window, name, type, 8, count);
        return value ? WindowProperties::textBeforeNul(*value) : QString();
    }

    // WM_CLASS: the instance and the class part.
    std::pair<QString, QString> windowClassParts(Window window) const
    {
        int count = 0;
        const auto value = property(window, XA_WM_CLASS, XA_STRING, 8, count);
        if (!value)
            return {};
        return WindowProperties::windowClassPartsOf(*value);
    }

    // Reading the new active window's properties can queue further events inside Xlib without the
    // socket becoming readable again: look once more after each change.
    void drain()
    {
        while (true) {
            bool activeWindowChanged = false;
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == PropertyNotify && event.xproperty.atom == activeWindow)
                    activeWindowChanged = true;
            }
            if (!activeWindowChanged || !changed)
                return;
            changed();
        }
    }
};

X11WorkspaceSystemReader::X11WorkspaceSystemReader() : d(std::make_unique<Private>()) {}

X11WorkspaceSystemReader::~X11WorkspaceSystemReader() = default;

bool X11WorkspaceSystemReader::watchActiveWindow(std::function<void()> changed)
{
    if (d->display)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // The active window can be destroyed between reading it and reading its properties.
    X11::adoptErrors(display);
    d->display = display;
    d->activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    d->windowPid = XInternAtom(display, "_NET_WM_PID", False);
    d->gtkApplicationId = XInternAtom(display, "_GTK_APPLICATION_ID", False);
    d->utf8String = XInternAtom(display, "UTF8_STRING", False);
    d->changed = std::move(changed);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XFlush(display);
    d->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, [this] { d->drain(); });
    return true;
}

std::optional<ActiveWindowFacts> X11WorkspaceSystemReader::activeWindow()
{
    if (!d->display)
        return std::nullopt;
    const auto window = d->cardinal(DefaultRootWindow(d->display), d->activeWindow, XA_WINDOW);
    if (!window || *window == None)
        return std::nullopt;
    const Window active = Window(*window);
    ActiveWindowFacts facts;
    if (const auto pid = d->cardinal(active, d->windowPid, XA_CARDINAL))
        facts.processId = WindowProperties::processIdOf(*pid);
    facts.gtkApplicationId = d->text(active, d->gtkApplicationId, d->utf8String);
    const auto [instance, className] = d->windowClassParts(active);
    facts.windowClass = className.isEmpty() ? instance : className;
    facts.windowInstance = instance;
    return facts;
}

QByteArray X11WorkspaceSystemReader::processControlGroups(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/cgroup").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    return file.read(controlGroupsLimit);
}

} // namespace Platform
