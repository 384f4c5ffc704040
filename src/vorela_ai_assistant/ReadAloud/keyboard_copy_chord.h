// The copy chord typed through synthetic keys, and whether the focused element is a terminal.
#pragma once

#include "ReadAloud/copy_command_extractor.h"

#include "Platform/Input/keyboard_input.h"

namespace vorela::readaloud {

class KeyboardCopyChordSender final : public CopyChordSender
{
public:
    explicit KeyboardCopyChordSender(Platform::Input::KeyboardInput& input);
    QCoro::Task<bool> sendCopy() override;

    // Held modifiers released, then Control + C.
    static QList<Platform::Input::KeyAction> copyActions();

private:
    Platform::Input::KeyboardInput& m_input;
};

// Whether the application's focused element, however deep, is a terminal (never a copy chord
// into one).
QCoro::Task<bool> focusedElementIsTerminal(AXElementsBrowserType& browser, AXElementRef application);

} // namespace vorela::readaloud
