#include "ReadAloud/keyboard_copy_chord.h"

namespace vorela::readaloud {

using Platform::Input::KeyAction;
using Platform::Input::Modifier;
namespace Keysyms = Platform::Input::Keysyms;

namespace {
constexpr Platform::Input::Keysym letterC = 0x63;
}

KeyboardCopyChordSender::KeyboardCopyChordSender(Platform::Input::KeyboardInput& input) : m_input(input) {}

QList<KeyAction> KeyboardCopyChordSender::copyActions()
{
    QList<KeyAction> actions;
    for (const Modifier modifier : {Modifier::shift, Modifier::control, Modifier::alt, Modifier::super})
        actions.append(KeyAction::releaseHeld(modifier));
    actions.append(KeyAction::key(Keysyms::controlLeft, true));
    actions.append(KeyAction::key(letterC, true));
    actions.append(KeyAction::key(letterC, false));
    actions.append(KeyAction::key(Keysyms::controlLeft, false));
    return actions;
}

QCoro::Task<bool> KeyboardCopyChordSender::sendCopy()
{
    const QList<KeyAction> actions = copyActions();
    co_return co_await m_input.perform(actions);
}

QCoro::Task<bool> focusedElementIsTerminal(AXElementsBrowserType& browser, AXElementRef application)
{
    const std::optional<AXElementRef> focused = co_await browser.elementAttribute(
        AccessibilityKit::AXAttribute::focusedUIElement, application);
    if (!focused)
        co_return false;
    const std::optional<QString> subrole = co_await browser.stringAttribute(AccessibilityKit::AXAttribute::subrole,
                                                                            *focused);
    co_return subrole&&* subrole == QLatin1String("AXTerminal");
}

} // namespace vorela::readaloud
