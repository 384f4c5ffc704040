// The read shortcut on bare tools, the stand-in the read-aloud benchmarks set the application
// beside: Left Alt+A grabbed on the root window, and at the key's press the pipeline a key binding
// would run, `xclip -o -selection primary | <this program> --speak | pacat` (--speak: espeak-ng
// started afresh, the selection's audio as raw samples on standard output, as its command line
// tool gives them). With --copy, for a selection that never reaches PRIMARY (a page's script
// made it), at the key's release, once the key grab is over: the clipboard emptied, Ctrl+C sent
// with xdotool, the clipboard polled every 5 ms until it holds text, and that text spoken the same
// way. With --warm the floor under it: the selection asked for in this process and
// spoken by an espeak-ng loaded once at start into a new playback stream. Prints "bare.ready" once
// the key is grabbed; ends on SIGTERM.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <espeak-ng/speak_lib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;

pa_simple* stream = nullptr;
int sampleRate = 22050;

// --speak: each piece on standard output at once.
int toStandardOutput(short* samples, int count, espeak_EVENT*)
{
    if (samples && count > 0) {
        std::fwrite(samples, sizeof(short), size_t(count), stdout);
        std::fflush(stdout);
    }
    return 0;
}

int speakStandardInput()
{
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
        text.append(buffer, got);
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0) <= 0)
        return 1;
    espeak_SetSynthCallback(toStandardOutput);
    espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Terminate();
    return 0;
}

// The key binding's pipeline, not waited for.
void runPipeline(const std::string& self, bool copy)
{
    const std::string player = "' --speak | pacat --playback --raw --format=s16le --rate=22050 --channels=1 "
                               "--latency-msec=10";
    const std::string command = copy
        ? "printf '' | xclip -selection clipboard; xdotool key --clearmodifiers ctrl+c; t=''; i=0; "
          "while [ -z \"$t\" ] && [ $i -lt 200 ]; do t=$(xclip -o -selection clipboard 2>/dev/null); "
          "[ -z \"$t\" ] && sleep 0.005; i=$((i+1)); done; printf '%s' \"$t\" | '"
            + self + player
        : "xclip -o -selection primary | '" + self + player;
    if (fork() == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

int onSynth(short* samples, int count, espeak_EVENT*)
{
    if (!samples || count <= 0)
        return 0;
    if (!stream) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(sampleRate), 1};
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);
        attributes.tlength = std::uint32_t(sampleRate * 2 / 100); // 10 ms, as the application asks
        int error = 0;
        stream = pa_simple_new(nullptr, "bare-read-aloud", PA_STREAM_PLAYBACK, nullptr, "speech", &spec, nullptr,
                               &attributes, &error);
        if (!stream) {
            std::fprintf(stderr, "bare: no stream: %s\n", pa_strerror(error));
            return 1;
        }
    }
    int error = 0;
    pa_simple_write(stream, samples, size_t(count) * sizeof(short), &error);
    return 0;
}

// PRIMARY's text as its owner gives it (UTF8_STRING), through a window of our own.
std::string primaryText(Display* display, Window window)
{
    const Atom primary = XA_PRIMARY;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom target = XInternAtom(display, "BARE_PRIMARY", False);
    XConvertSelection(display, primary, utf8, target, window, CurrentTime);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionNotify)
            continue;
        if (event.xselection.property == None)
            return {};
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, target, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items, &after,
                           &data);
        std::string text = data ? std::string(reinterpret_cast<char*>(data), items) : std::string();
        if (data)
            XFree(data);
        return text;
    }
}

void speak(const std::string& text)
{
    espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    if (stream) {
        int error = 0;
        pa_simple_drain(stream, &error);
        pa_simple_free(stream);
        stream = nullptr;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--speak")
        return speakStandardInput();
    const bool warm = mode == "--warm";
    const bool copy = mode == "--copy";
    std::signal(SIGTERM, [](int) { stopping = 1; });
    // The pipelines end on their own.
    std::signal(SIGCHLD, SIG_IGN);
    if (warm) {
        sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (sampleRate <= 0) {
            std::fprintf(stderr, "bare: espeak-ng did not start\n");
            return 1;
        }
        espeak_SetSynthCallback(onSynth);
    }
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bare: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Window own = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const KeyCode key = XKeysymToKeycode(display, XK_a);
    // With and without Num Lock and Caps Lock.
    for (const unsigned int locks : {0u, unsigned(Mod2Mask), unsigned(LockMask), unsigned(Mod2Mask | LockMask)})
        XGrabKey(display, key, Mod1Mask | locks, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::puts(" bare.ready ");
    std::fflush(stdout);
    while (!stopping) {
        if (!XPending(display)) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.xkey.keycode != key || event.type != (copy ? KeyRelease : KeyPress))
            continue;
        if (!warm) {
            runPipeline(self, copy);
            continue;
        }
        const std::string text = primaryText(display, own);
        if (!text.empty())
            speak(text);
    }
    XCloseDisplay(display);
    if (warm)
        espeak_Terminate();
    return 0;
}
