// The keyboard device over Xlib and XTest on a display connection of its own.
#include "Platform/Input/keyboard_input.h"

#include <QByteArray>

#include <map>
#include <mutex>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace Platform::Input {

namespace {

// Xlib reports errors to one handler per process: ours counts the errors of our own displays
// and hands the rest to whoever was there before.
std::mutex errorsMutex;
std::map<Display*, unsigned long>& ownErrors()
{
    static std::map<Display*, unsigned long> errors;
    return errors;
}
XErrorHandler previousErrorHandler = nullptr;

int countOwnErrors(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard lock(errorsMutex);
        const auto it = ownErrors().find(display);
        if (it != ownErrors().end()) {
            ++it->second;
            return 0;
        }
    }
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

class XTestKeyboardDevice final : public KeyboardDevice
{
public:
    explicit XTestKeyboardDevice(Display* display) : m_display(display)
    {
        std::lock_guard lock(errorsMutex);
        static const bool installed = [] {
            previousErrorHandler = XSetErrorHandler(countOwnErrors);
            return true;
        }();
        (void)installed;
        ownErrors()[m_display] = 0;
    }
    ~XTestKeyboardDevice() override
    {
        {
            std::lock_guard lock(errorsMutex);
            ownErrors().erase(m_display);
        }
        XCloseDisplay(m_display);
    }

    std::optional<KeyboardMapping> mapping() override
    {
        int minKeycode = 0;
        int maxKeycode = 0;
        XDisplayKeycodes(m_display, &minKeycode, &maxKeycode);
        int perKeycode = 0;
        KeySym* symbols = XGetKeyboardMapping(m_display, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
        if (!symbols)
            return std::nullopt;
        KeyboardMapping result;
        result.minKeycode = minKeycode;
        result.keysymsPerKeycode = perKeycode;
        result.keysyms.assign(symbols, symbols + (maxKeycode - minKeycode + 1) * perKeycode);
        XFree(symbols);
        return result;
    }

    std::optional<std::bitset<256>> keysDown() override
    {
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        if (errorsSince())
            return std::nullopt;
        std::bitset<256> down;
        for (std::size_t i = 0; i < 256; ++i)
            down.set(i, (keys[i / 8] >> (i % 8)) & 1);
        return down;
    }

    bool capsLockOn() override
    {
        XkbStateRec state{};
        if (XkbGetState(m_display, XkbUseCoreKbd, &state) != Success)
            return false;
        return (state.locked_mods & LockMask) != 0;
    }

    bool changeMapping(Keycode keycode, const std::vector<Keysym>& keysyms) override
    {
        std::vector<KeySym> symbols(keysyms.begin(), keysyms.end());
        XChangeKeyboardMapping(m_display, keycode, int(symbols.size()), symbols.data(), 1);
        return true;
    }

    bool sendKey(Keycode keycode, bool down) override
    {
        return XTestFakeKeyEvent(m_display, unsigned(keycode), down ? True : False, CurrentTime) != 0;
    }

    bool sync() override
    {
        XSync(m_display, False);
        return errorsSince() == 0;
    }

private:
    // Errors since the last call.
    unsigned long errorsSince()
    {
        std::lock_guard lock(errorsMutex);
        unsigned long& count = ownErrors()[m_display];
        const unsigned long errors = count - m_seenErrors;
        m_seenErrors = count;
        return errors;
    }

    Display* m_display;
    unsigned long m_seenErrors = 0;
};

} // namespace

std::unique_ptr<KeyboardInput> makeX11KeyboardInput(QString display, std::chrono::milliseconds settle)
{
    auto makeDevice = [name = display.toLocal8Bit()]() -> std::unique_ptr<KeyboardDevice> {
        Display* connection = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
        if (!connection)
            return nullptr;
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        if (!XTestQueryExtension(connection, &event, &error, &major, &minor)) {
            XCloseDisplay(connection);
            return nullptr;
        }
        return std::make_unique<XTestKeyboardDevice>(connection);
    };
    return std::make_unique<QueuedKeyboardInput>(std::move(makeDevice), QStringLiteral("com.vorela.input"), settle);
}

} // namespace Platform::Input
