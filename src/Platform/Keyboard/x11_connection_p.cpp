#include "Platform/Keyboard/x11_connection_p.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/sync.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace Platform::Keyboard::X11 {

namespace {

// Xlib's default handlers end the process; ours never do for our connections.
std::mutex errorsMutex;
XErrorHandler previousErrorHandler = nullptr;

std::unordered_map<Display*, ErrorLog>& ownDisplays()
{
    static std::unordered_map<Display*, ErrorLog> displays;
    return displays;
}

int recordOwnError(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard lock(errorsMutex);
        const auto it = ownDisplays().find(display);
        if (it != ownDisplays().end()) {
            ++it->second.count;
            it->second.lastCode = error->error_code;
            return 0;
        }
    }
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

void keepProcessOnBrokenConnection(Display*, void*)
{
    // The connection is unusable from here on; the threads using it see poll errors and end.
}

} // namespace

ErrorLog errorsOf(Display* display)
{
    std::lock_guard lock(errorsMutex);
    const auto it = ownDisplays().find(display);
    return it == ownDisplays().end() ? ErrorLog{} : it->second;
}

void DisplayCloser::operator()(Display* display) const
{
    {
        std::lock_guard lock(errorsMutex);
        ownDisplays().erase(display);
    }
    XCloseDisplay(display);
}

DisplayPtr openDisplay(const std::string& name)
{
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display)
        return nullptr;
    std::lock_guard lock(errorsMutex);
    static const bool installed = [] {
        previousErrorHandler = XSetErrorHandler(recordOwnError);
        return true;
    }();
    (void)installed;
    ownDisplays()[display] = ErrorLog{};
    XSetIOErrorExitHandler(display, keepProcessOnBrokenConnection, nullptr);
    return DisplayPtr(display);
}

std::bitset<256> keysDownOn(Display* display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::bitset<256> down;
    for (int x = 0; x < 256; ++x) {
        if (keys[x / 8] & (1 << (x % 8)))
            down.set(std::size_t(x));
    }
    return down;
}

bool capsLockedOn(Display* display)
{
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    return (state.locked_mods & LockMask) != 0;
}

unsigned keycodeWithoutMeaningOn(Display* display)
{
    XkbDescPtr keymap = XkbGetMap(
        display, XkbKeySymsMask | XkbKeyActionsMask | XkbModifierMapMask | XkbVirtualModMapMask, XkbUseCoreKbd);
    if (!keymap)
        return 0;
    unsigned found = 0;
    for (int keycode = keymap->min_key_code; keycode <= keymap->max_key_code && found == 0; ++keycode) {
        const KeySym* symbols = XkbKeySymsPtr(keymap, keycode);
        const bool hasSymbol = std::any_of(symbols, symbols + XkbKeyNumSyms(keymap, keycode),
                                           [](KeySym symbol) { return symbol != NoSymbol; });
        const bool modifies = keymap->map->modmap[keycode] != 0
            || (keymap->server && keymap->server->vmodmap && keymap->server->vmodmap[keycode] != 0);
        if (!hasSymbol && !modifies && !XkbKeyHasActions(keymap, keycode))
            found = unsigned(keycode);
    }
    XkbFreeKeyboard(keymap, 0, True);
    return found;
}

std::set<int> keyboardDeviceIds(Display* display)
{
    std::set<int> ids;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XIMasterKeyboard || devices[i].use == XISlaveKeyboard)
            ids.insert(devices[i].deviceid);
    }
    if (devices)
        XIFreeDeviceInfo(devices);
    return ids;
}

int masterKeyboardId(Display* display)
{
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count);
    int id = 0;
    for (int i = 0; i < count && id == 0; ++i) {
        if (devices[i].use == XIMasterKeyboard)
            id = devices[i].deviceid;
    }
    if (devices)
        XIFreeDeviceInfo(devices);
    return id;
}

bool hasXInput22(Display* display)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return false;
    int major = 2;
    int minor = 2;
    return XIQueryVersion(display, &major, &minor) == Success && (major > 2 || minor >= 2);
}

XID systemCounter(Display* display, const std::string& name)
{
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XSyncQueryExtension(display, &event, &error) || !XSyncInitialize(display, &major, &minor))
        return 0;
    int count = 0;
    XSyncCounter found = 0;
    XSyncSystemCounter* counters = XSyncListSystemCounters(display, &count);
    for (int i = 0; i < count && !found; ++i) {
        if (name == counters[i].name)
            found = counters[i].counter;
    }
    if (counters)
        XSyncFreeSystemCounterList(counters);
    return found;
}

std::optional<std::uint64_t> counterValue(Display* display, XID counter)
{
    XSyncValue value;
    if (!counter || !XSyncQueryCounter(display, counter, &value))
        return std::nullopt;
    return (std::uint64_t(std::uint32_t(XSyncValueHigh32(value))) << 32) | XSyncValueLow32(value);
}

Wake::Wake()
{
    if (pipe(m_fds) != 0)
        m_fds[0] = m_fds[1] = -1;
}

Wake::~Wake()
{
    for (int fd : m_fds) {
        if (fd >= 0)
            close(fd);
    }
}

void Wake::signal()
{
    const char byte = 1;
    if (m_fds[1] >= 0)
        (void)!write(m_fds[1], &byte, 1);
}

void Wake::drain()
{
    char buffer[64];
    pollfd fd{m_fds[0], POLLIN, 0};
    while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
        if (read(m_fds[0], buffer, sizeof buffer) <= 0)
            break;
    }
}

} // namespace Platform::Keyboard::X11
