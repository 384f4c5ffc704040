#include "Platform/Keyboard/x11_grab_connection_p.h"

#include <QLoggingCategory>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

namespace Platform::Keyboard::X11 {

namespace {

Q_LOGGING_CATEGORY(lcX11Grabs, "vorela.keyboard.x11")

} // namespace

struct GrabConnection::QueueScan
{
    const GrabConnection* connection;
    unsigned grabKey;
    bool stopped;
};

struct GrabConnection::OwnKey
{
    int type;
    unsigned keycode;
};

bool GrabConnection::open(const std::string& displayName)
{
    m_grab = openDisplay(displayName);
    return m_grab && hasXInput22(m_grab.get());
}

void GrabConnection::setUp(int xiOpcode)
{
    m_xiOpcode = xiOpcode;
    m_grabRoot = DefaultRootWindow(m_grab.get());
    m_masks = ModifierMasks::of(m_grab.get());
    int xkbOpcode = 0;
    int xkbErrorBase = 0;
    int xkbMajor = XkbMajorVersion;
    int xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(m_grab.get(), &xkbOpcode, &m_xkbEventBase, &xkbErrorBase, &xkbMajor, &xkbMinor)) {
        constexpr unsigned long mapChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(m_grab.get(), XkbUseCoreKbd, mapChanges, mapChanges);
    } else {
        m_xkbEventBase = -1;
    }
    pickChordKey();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(m_grab.get(), m_grabRoot, &mask, 1);
    // The root hears the focus going to and from none or the pointer root.
    XSelectInput(m_grab.get(), m_grabRoot, FocusChangeMask);
    m_grabWindow = m_grabRoot;
    m_watchedFocus = m_grabRoot;
    m_grabTracker.reset(keysDownOn(m_grab.get()), false);
    m_serverClock = systemCounter(m_grab.get(), "SERVERTIME");
    XSync(m_grab.get(), False);
}

std::vector<Combination> GrabConnection::grab(const std::vector<Combination>& combinations,
                                              std::set<Combination>& reported)
{
    std::vector<Combination> unavailable;
    ungrabAllOn(m_grabWindow);
    XSync(m_grab.get(), False);
    m_wanted.clear();
    m_grabWindow = m_grabRoot;
    // Each combination is taken on the root first: another client's grab there would win
    // over ours on any window below it.
    const std::set<Combination> wanted(combinations.begin(), combinations.end());
    for (const Combination& combination : wanted) {
        const std::optional<int> keycode = xKeycodeOfDesignKeyCode(combination.keyCode);
        const std::vector<unsigned> variants = m_masks.variantsOf(combination);
        if (!keycode || variants.empty())
            continue;
        const int errorsBefore = errorsOf(m_grab.get()).count;
        for (unsigned mods : variants)
            XGrabKey(m_grab.get(), *keycode, mods, m_grabRoot, False, GrabModeAsync, GrabModeAsync);
        XSync(m_grab.get(), False);
        if (errorsOf(m_grab.get()).count != errorsBefore) {
            // Held by another client (BadAccess): drop the variants we did get.
            for (unsigned mods : variants)
                XUngrabKey(m_grab.get(), *keycode, mods, m_grabRoot);
            XSync(m_grab.get(), False);
            if (reported.insert(combination).second)
                unavailable.push_back(combination);
            continue;
        }
        for (unsigned mods : variants)
            m_wanted.emplace_back(*keycode, mods);
    }
    moveGrabsTo(followFocus());
    return unavailable;
}

std::set<int> GrabConnection::grabbedKeycodes() const
{
    std::set<int> keycodes;
    for (const auto& grabbed : m_wanted)
        keycodes.insert(grabbed.first);
    return keycodes;
}

bool GrabConnection::handleRawEvent(XEvent& event)
{
    if (event.type != GenericEvent || event.xcookie.extension != m_xiOpcode
        || !XGetEventData(m_grab.get(), &event.xcookie))
        return false;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    if (event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease)
        m_grabTracker.handle(raw->detail, event.xcookie.evtype == XI_RawKeyPress, 0, 0);
    // A hold on a window that goes away ends without its release reaching us. Raw events can
    // come before the core ones: a repeat of the key may still come after this.
    if (event.xcookie.evtype == XI_RawKeyRelease && m_holdingKey && *m_holdingKey == raw->detail)
        m_holdLetGoAt = std::uint32_t(raw->time);
    XFreeEventData(m_grab.get(), &event.xcookie);
    return true;
}

bool GrabConnection::handleMapChange(XEvent& event)
{
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
    } else if (m_xkbEventBase < 0 || event.type != m_xkbEventBase) {
        return false;
    } else {
        const int kind = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
        if (kind != XkbNewKeyboardNotify && kind != XkbMapNotify)
            return true;
    }
    pickChordKey();
    return true;
}

void GrabConnection::pickChordKey()
{
    m_chordKeycode = keycodeWithoutMeaningOn(m_grab.get());
    // Any key with a meaning could switch a layout or fire a binding: no tap is the lesser harm.
    if (m_chordKeycode == 0 && !m_toldNoChordKey)
        qCWarning(lcX11Grabs) << "No key code is free of meaning in this keyboard map: an Alt shortcut let go "
                                 "key first leaves Alt to its window alone";
    m_toldNoChordKey = m_chordKeycode == 0;
}

// Ends the keyboard grab and sends `press`, and every key event that came to us after it while
// the grab lasted, to the focus window through XTest: those still its own (givesBack), as the
// focus and the server's time tell before the keys are taken. No other round trip comes
// first: a key typed after the grab ended reaches the window at once, and would otherwise come
// before these.
void GrabConnection::giveBack(const XKeyEvent& press)
{
    const FocusNow now = focusNow();
    // A swallowed key's repeats and release stay ours.
    const std::optional<int> swallowed = m_holdingKey;
    const unsigned grabKey = swallowed ? unsigned(*swallowed) : press.keycode;
    std::vector<XKeyEvent> keys{press};
    takeQueuedKeys(keys, grabKey);
    const bool grabEnded = m_holdLetGoAt || std::any_of(keys.begin(), keys.end(), [&](const XKeyEvent& key) {
                               return key.type == KeyRelease && key.keycode == grabKey;
                           });
    const auto isSwallowed = [&](const XKeyEvent& key) { return swallowed && int(key.keycode) == *swallowed; };
    keys.erase(std::remove_if(keys.begin(), keys.end(), isSwallowed), keys.end());
    keepOnlyTheFocusOwn(keys, now);
    const std::vector<unsigned> letGo = sendAgain(keys, press.state);
    endHold();
    XSync(m_grab.get(), False);
    XEvent own;
    for (const unsigned keycode : grabEnded ? std::vector<unsigned>{} : letGo) {
        OwnKey release{KeyRelease, keycode};
        XCheckIfEvent(m_grab.get(), &own, &GrabConnection::isOwnKey, reinterpret_cast<XPointer>(&release));
    }
    // What the grab took after those before it ended is the window's too, in order.
    std::vector<XKeyEvent> late;
    takeQueuedKeys(late, grabKey);
    late.erase(std::remove_if(late.begin(), late.end(), isSwallowed), late.end());
    keepOnlyTheFocusOwn(late, now);
    if (!late.empty()) {
        sendAgain(late, late.front().state);
        XFlush(m_grab.get());
    }
}

void GrabConnection::releaseAll()
{
    if (m_holdingKey)
        XUngrabKeyboard(m_grab.get(), CurrentTime);
    ungrabAllOn(m_grabWindow);
    XSync(m_grab.get(), False);
}

FocusNow GrabConnection::focusNow()
{
    FocusNow now;
    now.window = focusWindow();
    if (const std::optional<std::uint64_t> time = counterValue(m_grab.get(), m_serverClock))
        now.serverTime = std::uint32_t(*time);
    return now;
}

// Leaves in `keys` those typed in the focus window of `now`, and not long before it: a stopped
// or hung process runs again with the keys of a hold it slept through. The focus they were
// typed in is the one the tap last followed: the focus changes since are queued behind them.
void GrabConnection::keepOnlyTheFocusOwn(std::vector<XKeyEvent>& keys, const FocusNow& now) const
{
    const auto notTheirs = [&](const XKeyEvent& key) {
        return !givesBack(std::uint32_t(key.time), m_watchedFocus, now);
    };
    keys.erase(std::remove_if(keys.begin(), keys.end(), notTheirs), keys.end());
}

// Moves the key events queued on the grab connection to `keys`, up to the first press that
// fires one of our grabs anew (a consumed combination typed after the grab of `grabKey` ended),
// handling the raw events among them.
void GrabConnection::takeQueuedKeys(std::vector<XKeyEvent>& keys, unsigned grabKey)
{
    QueueScan scan{this, grabKey, false};
    XEvent event;
    while (XCheckIfEvent(m_grab.get(), &event, &GrabConnection::isKeyOfTheGrab, reinterpret_cast<XPointer>(&scan))) {
        if (handleRawEvent(event))
            continue;
        keys.push_back(event.xkey);
    }
}

// Sends `keys` again, the keyboard ungrabbed, with the modifiers of `state` held: the server
// drops a press of a key it holds down, so each key they press that is still down is let go
// first (the grab, if it still lasts, takes that release: the let-go keys are returned); a
// modifier of `state` let go since (its release reached the window once the grab ended) is
// held again around them; a given-back combination would fire our own grab again, so its
// grabs are lifted while it is sent.
std::vector<unsigned> GrabConnection::sendAgain(const std::vector<XKeyEvent>& keys, unsigned state)
{
    std::vector<unsigned> letGo;
    if (keys.empty()) {
        XUngrabKeyboard(m_grab.get(), CurrentTime);
        return letGo;
    }
    for (const XKeyEvent& key : keys) {
        if (key.type == KeyPress && m_grabTracker.isDown(int(key.keycode))
            && std::find(letGo.begin(), letGo.end(), key.keycode) == letGo.end()) {
            XTestFakeKeyEvent(m_grab.get(), key.keycode, False, CurrentTime);
            letGo.push_back(key.keycode);
        }
    }
    std::vector<int> heldAgain;
    const unsigned modifiers = state & ~(unsigned(LockMask) | m_masks.numLock);
    for (std::size_t modifier = 0; modifier < m_masks.keycodes.size(); ++modifier) {
        const std::vector<int>& codes = m_masks.keycodes[modifier];
        if ((modifiers & (1u << modifier)) && !codes.empty()
            && std::none_of(codes.begin(), codes.end(), [&](int code) { return m_grabTracker.isDown(code); }))
            heldAgain.push_back(codes.front());
    }
    XUngrabKeyboard(m_grab.get(), CurrentTime);
    std::vector<std::pair<int, unsigned>> lifted;
    if (m_grabWindow != None) {
        for (const auto& [keycode, mods] : m_wanted) {
            // clang 14 captures no structured binding in a lambda.
            const int wanted = keycode;
            if (std::any_of(keys.begin(), keys.end(),
                            [&](const XKeyEvent& key) { return key.type == KeyPress && int(key.keycode) == wanted; })) {
                XUngrabKey(m_grab.get(), keycode, mods, m_grabWindow);
                lifted.emplace_back(keycode, mods);
            }
        }
    }
    for (const int keycode : heldAgain)
        XTestFakeKeyEvent(m_grab.get(), unsigned(keycode), True, CurrentTime);
    for (const XKeyEvent& key : keys)
        XTestFakeKeyEvent(m_grab.get(), key.keycode, key.type == KeyPress, CurrentTime);
    for (const int keycode : heldAgain)
        XTestFakeKeyEvent(m_grab.get(), unsigned(keycode), False, CurrentTime);
    for (const auto& [keycode, mods] : lifted)
        XGrabKey(m_grab.get(), keycode, mods, m_grabWindow, False, GrabModeAsync, GrabModeAsync);
    return letGo;
}

Bool GrabConnection::isKeyOfTheGrab(Display*, XEvent* event, XPointer argument)
{
    auto* scan = reinterpret_cast<QueueScan*>(argument);
    if (scan->stopped)
        return False;
    if (event->type == GenericEvent)
        return event->xcookie.extension == scan->connection->m_xiOpcode;
    if (event->type == KeyRelease)
        return True;
    if (event->type != KeyPress)
        return False;
    const unsigned mods = event->xkey.state & 0xFF;
    const auto& wanted = scan->connection->m_wanted;
    scan->stopped = event->xkey.keycode != scan->grabKey
        && std::any_of(wanted.begin(), wanted.end(), [&](const auto& grabbed) {
                        return unsigned(grabbed.first) == event->xkey.keycode && grabbed.second == mods;
                    });
    return !scan->stopped;
}

Bool GrabConnection::isOwnKey(Display*, XEvent* event, XPointer own)
{
    const auto* key = reinterpret_cast<const OwnKey*>(own);
    return event->type == key->type && event->xkey.keycode == key->keycode;
}

void GrabConnection::endHold()
{
    m_holdingKey.reset();
    m_holdLetGoAt.reset();
}

void GrabConnection::keepAltAChord()
{
    const std::uint64_t held = m_grabTracker.flags();
    if (!(held & EventFlag::option) || (held & EventFlag::control) || m_chordKeycode == 0)
        return;
    XTestFakeKeyEvent(m_grab.get(), m_chordKeycode, True, CurrentTime);
    XTestFakeKeyEvent(m_grab.get(), m_chordKeycode, False, CurrentTime);
    XFlush(m_grab.get());
}

Window GrabConnection::followFocus()
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const Window target = focusWindow();
        if (target == m_watchedFocus)
            break;
        if (m_watchedFocus != m_grabRoot && !wentAway(m_watchedFocus))
            XSelectInput(m_grab.get(), m_watchedFocus, NoEventMask);
        if (target != m_grabRoot)
            XSelectInput(m_grab.get(), target, FocusChangeMask | StructureNotifyMask);
        m_watchedFocus = target;
        // Asked again: the focus may have moved on before the selection took.
    }
    return m_watchedFocus;
}

// The grabs go on the focus window itself: a grab's activation on an ancestor of it sends it
// a focus-out, and its end a focus-in, and a text view redraws itself for each before it
// answers a request for its selection. Where another client holds one of ours on that very
// window, they stay on the root.
void GrabConnection::moveGrabsTo(Window window)
{
    if (window == m_grabWindow)
        return;
    if (window != m_grabRoot && !grabAllOn(window))
        window = m_grabRoot;
    if (window == m_grabWindow)
        return;
    if (window == m_grabRoot)
        grabAllOn(m_grabRoot);
    // The window they leave may be gone, and its grabs with it.
    if (!wentAway(m_grabWindow))
        ungrabAllOn(m_grabWindow);
    XSync(m_grab.get(), False);
    m_grabWindow = window;
}

// The window the focus is on now, the root for none or the pointer root.
Window GrabConnection::focusWindow()
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_grab.get(), &focus, &revert);
    return focus == None || focus == PointerRoot ? m_grabRoot : focus;
}

// A window destroyed took its grabs and our selection on it along: it is asked nothing more,
// as each request would be a BadWindow (our main window, when it closes with the focus).
void GrabConnection::forget(Window window)
{
    if (window == m_watchedFocus)
        m_watchedFocus = m_grabRoot;
    if (window == m_grabWindow)
        m_grabWindow = None;
}

// Whether the end of `window` is among the events come in (the focus moves off a window as it
// is destroyed, before its end is handled); forgotten then.
bool GrabConnection::wentAway(Window window)
{
    XEvent destroyed;
    if (window == None || window == m_grabRoot
        || !XCheckTypedWindowEvent(m_grab.get(), window, DestroyNotify, &destroyed))
        return window == None;
    forget(window);
    return true;
}

bool GrabConnection::grabAllOn(Window window)
{
    XSync(m_grab.get(), False);
    const int errorsBefore = errorsOf(m_grab.get()).count;
    for (const auto& [keycode, mods] : m_wanted)
        XGrabKey(m_grab.get(), keycode, mods, window, False, GrabModeAsync, GrabModeAsync);
    XSync(m_grab.get(), False);
    if (errorsOf(m_grab.get()).count == errorsBefore)
        return true;
    ungrabAllOn(window);
    XSync(m_grab.get(), False);
    return false;
}

void GrabConnection::ungrabAllOn(Window window)
{
    if (window == None)
        return;
    for (const auto& [keycode, mods] : m_wanted)
        XUngrabKey(m_grab.get(), keycode, mods, window);
}

} // namespace Platform::Keyboard::X11
