// Types for the shortcut benchmarks from a process of its own (the keyboard layer skips our own
// process's synthetic keys). Reads one command a line from standard input:
//   start        takes now as the script's origin and prints "origin <ns>"
//   at <ns>      waits until origin + ns
//   d <keycode>  XTest press of an X key code; prints "t <ns>", the time just before it was sent
//   u <keycode>  the same for a release
// Times are CLOCK_MONOTONIC nanoseconds, the clock std::chrono::steady_clock reads.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::int64_t now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleepUntil(std::int64_t ns)
{
    timespec ts{};
    ts.tv_sec = time_t(ns / 1'000'000'000);
    ts.tv_nsec = long(ns % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 3;
    std::int64_t origin = now();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "start") {
            origin = now();
            std::printf("origin %lld\n", static_cast<long long>(origin));
        } else if (command == "at") {
            std::int64_t offset = 0;
            in >> offset;
            sleepUntil(origin + offset);
            continue;
        } else if (command == "d" || command == "u") {
            unsigned keycode = 0;
            in >> keycode;
            const std::int64_t sent = now();
            XTestFakeKeyEvent(display, keycode, command == "d", CurrentTime);
            XFlush(display);
            std::printf("t %lld\n", static_cast<long long>(sent));
        } else {
            continue;
        }
        std::fflush(stdout);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
