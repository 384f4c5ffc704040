#include "ShortcutsKit/main_tap_callback.h"

#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/tap_event_fields_p.h"

#include <QCoreApplication>

namespace ShortcutsKit {

namespace {

using TapEventFields::modifierFlagsMask;
using TapEventFields::timestampOf;

void noteEvent(EventTapContext& context)
{
    context.setLastEventDate(context.clock().continuousNow());
}

void recordDisabled(EventTapContext& context, ShortcutTapDisableReason reason)
{
    if (const auto logger = context.shortcutLogger())
        logger->record(ShortcutDiagnosticEvent::tapDisabled(reason));
}

void reenable(EventTapContext& context)
{
    if (const auto port = context.tapPort())
        port->setEnabled(true);
}

TapVerdict decide(EventTapContext& context, const TapEvent& event, int keyCode, int carbonModifiers)
{
    if (context.shouldConsume(keyCode, carbonModifiers, event.flags))
        return TapVerdict::swallow;
    if (event.keyCode != noKeyCode)
        context.markEventPassed(event.type);
    return TapVerdict::pass;
}

TapVerdict handleKey(EventTapContext& context, const TapEvent& event)
{
    noteEvent(context);
    int keyCode = event.keyCode;
    if (keyCode == noKeyCode)
        return TapVerdict::pass;
    if (keyCode == globeKeyCode && context.consumeFnKey())
        return TapVerdict::swallow;
    const ConsumedCombo combo = reportedCombination(event, context.fnKeyHeld());
    keyCode = combo.keyCode;
    const int carbonModifiers = combo.carbonModifiers;
    const std::uint64_t rawFlags = event.flags;
    const ConsumedComboSet combos = context.consumedCombos();
    const ConsumedSpecStore store = context.consumedSpecStore();
    const bool inSet = combos.contains(ConsumedCombo{keyCode, carbonModifiers});
    const bool reported = !inSet || store.matches(keyCode, carbonModifiers, rawFlags);
    const auto timestamp = timestampOf(event);
    // The flags-changed tap compares against what this level saw, before any fn rule.
    const int seenCarbonModifiers = KeyTransformer::carbonModifiers(rawFlags);

    if (event.type == TapEventType::keyDown) {
        if (event.autorepeat)
            return decide(context, event, keyCode, carbonModifiers);
        if (reported) {
            if ((rawFlags & modifierFlagsMask) != 0 || context.hasPendingStandaloneModifierTap()) {
                if (const auto observed = context.onObservedNonModifierKeyDown())
                    observed(keyCode, carbonModifiers, rawFlags);
            }
            if (const auto onKeyDown = context.onKeyDown())
                onKeyDown(keyCode, carbonModifiers, rawFlags, timestamp);
        }
        if (const auto record = context.recordHidKeyDown())
            record(event.sourcePid, keyCode, seenCarbonModifiers);
    } else {
        if (reported) {
            if (const auto onKeyUp = context.onKeyUp())
                onKeyUp(keyCode, carbonModifiers, rawFlags, timestamp);
        }
        if (const auto record = context.recordHidKeyUp())
            record(event.sourcePid, keyCode, seenCarbonModifiers);
    }
    return decide(context, event, keyCode, carbonModifiers);
}

TapVerdict handleFlagsChanged(EventTapContext& context, const TapEvent& event)
{
    noteEvent(context);
    if (!context.isRecordingActive()) {
        const bool fnDown = (event.flags & EventModifierFlag::function) != 0;
        if (fnDown != context.fnKeyHeld()) {
            context.setFnKeyHeld(fnDown);
            if (context.consumeFnKey()) {
                const auto report = fnDown ? context.onKeyDown() : context.onKeyUp();
                if (report)
                    report(fnKeyCode, 0, event.flags, timestampOf(event));
                return TapVerdict::swallow;
            }
        }
    }
    context.markEventPassed(TapEventType::flagsChanged);
    return TapVerdict::pass;
}

} // namespace

ConsumedCombo reportedCombination(const TapEvent& event, bool fnHeld)
{
    int keyCode = event.keyCode;
    if (event.flags & EventModifierFlag::function) {
        if (const auto translated = KeyTransformer::fnLayerKeyCode(keyCode))
            keyCode = *translated;
    }
    return ConsumedCombo{keyCode, KeyTransformer::carbonModifiers(event.flags, keyCode, fnHeld)};
}

std::int64_t ownProcessId()
{
    static const std::int64_t pid = QCoreApplication::applicationPid();
    return pid;
}

TapVerdict mainTapCallback(EventTapContext* context, const TapEvent& event)
{
    if (!context)
        return TapVerdict::pass;
    if (event.sourcePid == ownProcessId())
        return TapVerdict::pass;

    switch (event.type) {
    case TapEventType::keyDown:
    case TapEventType::keyUp:
        return handleKey(*context, event);
    case TapEventType::flagsChanged:
        return handleFlagsChanged(*context, event);
    case TapEventType::tapDisabledByTimeout:
        context->incrementTimeoutCount();
        recordDisabled(*context, ShortcutTapDisableReason::timeout);
        reenable(*context);
        return TapVerdict::pass;
    case TapEventType::tapDisabledByUserInput:
        context->incrementUserInputDisabledCount();
        recordDisabled(*context, ShortcutTapDisableReason::userInput);
        if (!context->secureEventInputActive())
            reenable(*context);
        return TapVerdict::pass;
    }
    if (event.keyCode != noKeyCode)
        context->markEventPassed(event.type);
    return TapVerdict::pass;
}

} // namespace ShortcutsKit
