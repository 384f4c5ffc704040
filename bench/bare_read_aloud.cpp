// The read shortcut on bare tools, the floor the read-aloud benchmarks set the application
// beside: Left Alt+A grabbed on the root window; at the key's press the PRIMARY selection is asked
// for, espeak-ng (loaded once at start, as a key daemon keeps it) speaks it and each piece goes to
// a new playback stream on the sound server at once, as a pipe into a player would. Prints
// "bare.ready" once the key is grabbed; ends on SIGTERM.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <espeak-ng/speak_lib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;

pa_simple* stream = nullptr;
int sampleRate = 22050;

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

int main()
{
    std::signal(SIGTERM, [](int) { stopping = 1; });
    sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (sampleRate <= 0) {
        std::fprintf(stderr, "bare: espeak-ng did not start\n");
        return 1;
    }
    espeak_SetSynthCallback(onSynth);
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
        if (event.type != KeyPress || event.xkey.keycode != key)
            continue;
        const std::string text = primaryText(display, own);
        if (!text.empty())
            speak(text);
    }
    XCloseDisplay(display);
    espeak_Terminate();
    return 0;
}
