#pragma once

// The recorder's own keyboard tap: while a recording runs it takes the whole keyboard ahead of
// every application (a grab of the keyboard layer), so that a combination another program or the
// window manager would act on can still be recorded.

#include "ShortcutsKit/keys.h"

#include "Platform/Keyboard/keyboard_event.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace ShortcutsKit {

struct RecordingTapEvent
{
    enum class Kind { keyDown, fnKeyPressed };
    Kind kind = Kind::keyDown;
    int keyCode = 0;
    std::vector<EventModifierFlags> orderedMods;
    std::vector<ModifierSpec> orderedSpecs;
};

// What the tap's callback keeps between events: the modifiers it saw go down, on its own.
class RecordingTapContext
{
public:
    std::function<void()> onFnKeyPress;
    std::function<void(int keyCode, std::vector<EventModifierFlags> orderedMods,
                       std::vector<ModifierSpec> orderedSpecs)>
        onKeyDown;
    // A modifier change other than fn. The tap holds the whole keyboard, which keeps these from
    // the application's own monitors, so the recorder is told here instead.
    std::function<void(EventModifierFlags flags, int keyCode)> onFlagsChanged;
    std::vector<EventModifierFlags> orderedModifiers;
    std::vector<ModifierSpec> orderedSpecs;
    EventModifierFlags prevCocoaFlags = 0;
    bool fnKeyHeld = false;

    void reset();
};

// The tap's callback for one event of the keyboard layer; true when the event is taken for the
// recording. `ownPid` is this process's id.
bool recordingTapCallback(RecordingTapContext* context, const Platform::Keyboard::KeyEvent& input, qint64 ownPid);

} // namespace ShortcutsKit
