// The copy chord typed through synthetic keys, and whether the focused element is a terminal.
#pragma once

#include "ReadAloud/copy_command_extractor.h"

#include "Platform/Input/keyboard_input.h"

namespace vorela::readaloud {

class KeyboardCopyChordSender final : public CopyChordSender
{
public:
    explicit KeyboardCopyChordSender(Platform::Input::KeyboardInput& input);
    QCoro::Task<bool> sendCopy(bool terminal) override;

    // Held modifiers released, then Control (+ Shift for a terminal) + C.
    static QList<Platform::Input::KeyAction> copyActions(bool terminal);

private:
    Platform::Input::KeyboardInput& m_input;
};

// Whether the application's focused element is a terminal (never Ctrl+C into one).
QCoro::Task<bool> focusedElementIsTerminal(AXElementsBrowserType& browser, AXElementRef application);

} // namespace vorela::readaloud
