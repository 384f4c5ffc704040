#pragma once

// An X11 tap's grab connection: the asynchronous passive grabs of the consumed combinations,
// kept on the focus window (moved with the focus, whose changes are selected here), the physical
// keys from XI2 raw events on the same connection, the hold a swallowed press starts, and the
// giving back to their window, ungrabbed and sent again through XTest, of the keys that are not
// ours. Used on the grab thread and, under the same lock as there, on the thread that sets the
// combinations.

#include "Platform/Keyboard/key_state_tracker.h"
#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/Keyboard/x11_connection_p.h"
#include "Platform/Keyboard/x11_given_back_keys_p.h"
#include "Platform/Keyboard/x11_modifier_masks_p.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Keyboard::X11 {

class GrabConnection
{
public:
    // The connection, and XInput 2.2 on it: whether both are there.
    bool open(const std::string& displayName);
    // Before the grab thread starts.
    void setUp(int xiOpcode);
    Display* display() const { return m_grab.get(); }

    // Every variant of `combinations` taken on the root, then moved to the focus window. Those
    // another client holds stay observed only: the ones not in `reported` yet are added to it
    // and returned.
    std::vector<Combination> grab(const std::vector<Combination>& combinations, std::set<Combination>& reported);
    // The X keycodes of the grabs held now.
    std::set<int> grabbedKeycodes() const;
    // Where the grabs are now: the focus window, the root, or none once the window they were on
    // went away.
    Window grabWindow() const { return m_grabWindow; }

    // The window the focus is on, with its focus changes and its end selected so that the next
    // one is seen; the root while the focus is none or the pointer root.
    Window followFocus();
    void moveGrabsTo(Window window);
    void forget(Window window);

    // The physical keys, from XI2 raw events; false for any other event.
    bool handleRawEvent(XEvent& event);
    // A keyboard map changed (core or XKB notice): the chord's key is picked again, as the key
    // picked before may mean something now. False for any other event.
    bool handleMapChange(XEvent& event);
    // The modifiers held now, as the raw events tell.
    std::uint64_t flags() const { return m_grabTracker.flags(); }

    // The X keycode whose swallowed press holds the keyboard grab, and the server time its key
    // was let go at, while that release has not reached us.
    const std::optional<int>& holdingKey() const { return m_holdingKey; }
    const std::optional<std::uint32_t>& holdLetGoAt() const { return m_holdLetGoAt; }
    void hold(int xKeycode) { m_holdingKey = xKeycode; }
    void endHold();
    // At the held key's release, which ended the grab: the focus window saw nothing of the hold
    // but Alt going down, and Alt let go next would be a tap of it there, which Firefox (and other
    // programs with a menu bar) answers by moving the keys to that bar, the copy a reading sends
    // and the user's next keys with them. A tap of a key without meaning (no symbol, modifier or
    // action) while Alt is still down keeps it a chord: a tap of Control did too, but a layout
    // switched by Ctrl+Alt switched with it, and a desktop's binding of Control alone fired.
    void keepAltAChord();

    // Ends the keyboard grab and sends `press`, and what came after it, back to the focus window.
    void giveBack(const XKeyEvent& press);
    // As the tap stops: the hold's keyboard grab and the passive grabs go.
    void releaseAll();

private:
    struct QueueScan;
    struct OwnKey;

    FocusNow focusNow();
    void keepOnlyTheFocusOwn(std::vector<XKeyEvent>& keys, const FocusNow& now) const;
    void takeQueuedKeys(std::vector<XKeyEvent>& keys, unsigned grabKey);
    std::vector<unsigned> sendAgain(const std::vector<XKeyEvent>& keys, unsigned state);
    static Bool isKeyOfTheGrab(Display*, XEvent* event, XPointer argument);
    static Bool isOwnKey(Display*, XEvent* event, XPointer own);
    Window focusWindow();
    bool wentAway(Window window);
    bool grabAllOn(Window window);
    void ungrabAllOn(Window window);
    void pickChordKey();

    DisplayPtr m_grab;
    int m_xiOpcode = 0;
    Window m_grabRoot = 0;
    // Where the grabs are, and the focus window whose changes are selected (the root for none).
    Window m_grabWindow = 0;
    Window m_watchedFocus = 0;
    ModifierMasks m_masks;
    unsigned m_chordKeycode = 0;
    // XKB's first event code on the grab connection; -1 without the extension.
    int m_xkbEventBase = -1;
    bool m_toldNoChordKey = false;
    KeyStateTracker m_grabTracker;
    // Every variant of the consumed combinations that is ours to take.
    std::vector<std::pair<int, unsigned>> m_wanted;
    std::optional<int> m_holdingKey;
    std::optional<std::uint32_t> m_holdLetGoAt;
    // The server's clock (SYNC's SERVERTIME), 0 where it has none.
    XID m_serverClock = 0;
};

} // namespace Platform::Keyboard::X11
