// Another client for the keyboard layer's desktop tests; our own process's synthetic keys are
// skipped by design, so typing must come from here.
//   keyboard_test_client type KEYCODE:1|0 ...   XTest presses (1) and releases (0) of X key codes
//   keyboard_test_client burst N KEYCODE        N presses and releases of one key
//   keyboard_test_client grab                    holds the whole keyboard like a password prompt
//   keyboard_test_client xigrab                  the same through an XInput 2 device grab
//   keyboard_test_client grabkey KEYCODE MODS [WINDOW]  holds a passive grab of one combination
//                                                on the root, or on the given window
//   keyboard_test_client tap                     runs a keyboard layer tap that swallows Right
//                                                Control+Space (and keys typed while Right
//                                                Control is down), in a process the test can stop
// Each prints "ready" once done and then waits for its standard input to close, so that its
// process can still be looked up while the test checks what it did.

#include "Platform/Keyboard/keyboard_layer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

void waitForStdinToClose()
{
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
}

void ready()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 3;
    const std::string mode = argv[1];
    if (mode == "type") {
        for (int i = 2; i < argc; ++i) {
            const char* colon = std::strchr(argv[i], ':');
            if (!colon)
                return 2;
            XTestFakeKeyEvent(display, unsigned(std::atoi(argv[i])), std::atoi(colon + 1) != 0, CurrentTime);
            XSync(display, False);
        }
    } else if (mode == "burst" && argc == 4) {
        const int count = std::atoi(argv[2]);
        const unsigned keycode = unsigned(std::atoi(argv[3]));
        for (int i = 0; i < count; ++i) {
            XTestFakeKeyEvent(display, keycode, True, CurrentTime);
            XTestFakeKeyEvent(display, keycode, False, CurrentTime);
            if (i % 100 == 0)
                XSync(display, False);
        }
        XSync(display, False);
    } else if (mode == "grab") {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        int status = GrabNotViewable;
        for (int attempt = 0; attempt < 100 && status != GrabSuccess; ++attempt) {
            status = XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (status != GrabSuccess)
                usleep(10000);
        }
        if (status != GrabSuccess)
            return 4;
    } else if (mode == "xigrab") {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        int major = 2;
        int minor = 2;
        XIQueryVersion(display, &major, &minor);
        int keyboard = 0;
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count);
        for (int i = 0; i < count; ++i) {
            if (devices[i].use == XIMasterKeyboard)
                keyboard = devices[i].deviceid;
        }
        XIFreeDeviceInfo(devices);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_KeyPress);
        XIEventMask mask{keyboard, int(sizeof bits), bits};
        int status = GrabNotViewable;
        for (int attempt = 0; attempt < 100 && status != GrabSuccess; ++attempt) {
            status = XIGrabDevice(display, keyboard, window, CurrentTime, None, XIGrabModeAsync, XIGrabModeAsync, False,
                                  &mask);
            if (status != GrabSuccess)
                usleep(10000);
        }
        if (status != GrabSuccess)
            return 4;
    } else if (mode == "grabkey" && (argc == 4 || argc == 5)) {
        const Window window = argc == 5 ? Window(std::strtoul(argv[4], nullptr, 10)) : DefaultRootWindow(display);
        XGrabKey(display, std::atoi(argv[2]), unsigned(std::atoi(argv[3])), window, False, GrabModeAsync,
                 GrabModeAsync);
        XSync(display, False);
    } else if (mode == "tap") {
        using namespace Platform::Keyboard;
        const std::unique_ptr<KeyboardLayer> layer = createX11KeyboardLayer();
        TapHandlers handlers;
        // As the shortcut service decides: a key is ours while Right Control (fn) is held.
        handlers.shouldConsume = [](const KeyEvent& event) { return (event.flags & EventFlag::function) != 0; };
        const std::unique_ptr<EventTap> tap = layer->startEventTap("tap", handlers);
        if (!tap)
            return 4;
        constexpr int space = 49;
        tap->setConsumedCombinations({{space, CarbonMask::fn}});
        ready();
        waitForStdinToClose();
        XCloseDisplay(display);
        return 0;
    } else {
        return 2;
    }
    ready();
    waitForStdinToClose();
    XCloseDisplay(display);
    return 0;
}
