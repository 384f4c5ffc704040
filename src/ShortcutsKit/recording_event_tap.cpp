#include "ShortcutsKit/recording_event_tap.h"

#include "ShortcutsKit/recorder_modifiers_p.h"

namespace ShortcutsKit {

namespace {

constexpr int fnKeyCode = 63;

void trackFlagsChanged(RecordingTapContext& context, const Platform::Keyboard::KeyEvent& input)
{
    const EventModifierFlags current = input.flags & RecorderModifiers::tracked;
    const auto keySpec = ModifierKeyCode::spec(input.keyCode);
    for (const auto& [flag, modifier] : RecorderModifiers::fixedOrder) {
        const bool was = (context.prevCocoaFlags & flag) != 0;
        const bool now = (current & flag) != 0;
        if (!was && now) {
            context.orderedModifiers.push_back(flag);
            if (!keySpec || cocoaFlag(keySpec->modifier()) != flag) {
                RecorderModifiers::removeSpecsOf(context.orderedSpecs, modifier);
                context.orderedSpecs.emplace_back(modifier, KeySide::either);
            } else {
                RecorderModifiers::removeSpecsOf(context.orderedSpecs, keySpec->modifier());
                context.orderedSpecs.push_back(*keySpec);
            }
        } else if (was && !now) {
            std::erase(context.orderedModifiers, flag);
            RecorderModifiers::removeSpecsOf(context.orderedSpecs, modifier);
        }
    }
    context.prevCocoaFlags = current;
}

} // namespace

void RecordingTapContext::reset()
{
    onFnKeyPress = nullptr;
    onKeyDown = nullptr;
    onFlagsChanged = nullptr;
    orderedModifiers.clear();
    orderedSpecs.clear();
    prevCocoaFlags = 0;
    fnKeyHeld = false;
}

bool recordingTapCallback(RecordingTapContext* context, const Platform::Keyboard::KeyEvent& input, qint64 ownPid)
{
    if (!context)
        return false;
    switch (input.type) {
    case Platform::Keyboard::EventType::flagsChanged: {
        if (input.keyCode == fnKeyCode) {
            const bool held = (input.flags & EventModifierFlag::function) != 0;
            const bool released = context->fnKeyHeld && !held;
            context->fnKeyHeld = held;
            // Copies: a handler may end the recording, which clears the context's handlers.
            if (const auto pressed = context->onFnKeyPress; released && pressed)
                pressed();
            return true;
        }
        trackFlagsChanged(*context, input);
        if (const auto changed = context->onFlagsChanged)
            changed(input.flags, input.keyCode);
        return false;
    }
    case Platform::Keyboard::EventType::keyDown: {
        if (input.autorepeat)
            return false;
        if (input.flags == 0 && input.sourcePid != 0 && input.sourcePid != ownPid)
            return false;
        int keyCode = input.keyCode;
        if (input.flags & EventModifierFlag::function)
            keyCode = KeyTransformer::fnLayerKeyCode(keyCode).value_or(keyCode);
        std::vector<EventModifierFlags> mods = context->orderedModifiers;
        std::vector<ModifierSpec> specs = context->orderedSpecs;
        for (const auto& [flag, modifier] : RecorderModifiers::fixedOrder) {
            if ((input.flags & flag) && !RecorderModifiers::contains(mods, flag)) {
                mods.push_back(flag);
                if (!RecorderModifiers::hasSpecOf(specs, modifier))
                    specs.emplace_back(modifier, RecorderModifiers::sideFromDeviceBits(modifier, input.flags));
            }
        }
        if (context->fnKeyHeld && !KeyTransformer::isFunctionKey(keyCode)) {
            if (!RecorderModifiers::contains(mods, EventModifierFlag::function))
                mods.insert(mods.begin(), EventModifierFlag::function);
            if (!RecorderModifiers::hasSpecOf(specs, Modifier::function))
                specs.insert(specs.begin(), ModifierSpec(Modifier::function, KeySide::either));
        }
        if (const auto keyDown = context->onKeyDown)
            keyDown(keyCode, std::move(mods), std::move(specs));
        return true;
    }
    case Platform::Keyboard::EventType::keyUp:
        break;
    }
    return false;
}

} // namespace ShortcutsKit
