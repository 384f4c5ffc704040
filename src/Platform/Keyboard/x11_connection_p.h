#pragma once

// The X11 layer's own connections: opened with error handlers that never end the process,
// each one's protocol errors counted; the keyboard state and devices asked of the server; and
// the pipe that wakes a thread polling a connection.

#include <X11/Xlib.h>

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Platform::Keyboard::X11 {

// Protocol errors of one of our connections since it was opened.
struct ErrorLog
{
    int count = 0;
    int lastCode = 0;
};

ErrorLog errorsOf(Display* display);

struct DisplayCloser
{
    void operator()(Display* display) const;
};

using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Null when the display cannot be opened; an empty name opens $DISPLAY.
DisplayPtr openDisplay(const std::string& name);

std::bitset<256> keysDownOn(Display* display);
bool capsLockedOn(Display* display);
// The first key code of the core keyboard's map that gives no symbol in any group and level, sets
// no modifier and has no action: a press of it means nothing to the server, a layout option, a
// desktop binding or an application. 0 when every key code means something.
unsigned keycodeWithoutMeaningOn(Display* display);
// The XI2 ids of the master and slave keyboards.
std::set<int> keyboardDeviceIds(Display* display);
// 0 when there is none.
int masterKeyboardId(Display* display);
bool hasXInput22(Display* display);

// A system counter of the SYNC extension by its name ("SERVERTIME", "DEVICEIDLETIME 3"), the
// extension set up on `display` first; 0 when the server has none.
XID systemCounter(Display* display, const std::string& name);
// The counter's value now (a round trip); none for 0 or when it cannot be read.
std::optional<std::uint64_t> counterValue(Display* display, XID counter);

// A pipe that wakes a thread blocked in poll().
class Wake
{
public:
    Wake();
    ~Wake();
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;
    void signal();
    void drain();
    int fd() const { return m_fds[0]; }

private:
    int m_fds[2] = {-1, -1};
};

} // namespace Platform::Keyboard::X11
