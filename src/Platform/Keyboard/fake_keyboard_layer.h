// A keyboard layer tests drive by hand: scripted key events, grab outcomes and foreign grabs,
// settable key state, idle time and flags. Everything runs synchronously on the calling thread;
// during a tap's callbacks currentTapThreadName() gives that tap's name.
#pragma once

#include "Platform/Keyboard/keyboard_layer.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace Platform::Keyboard {

class FakeKeyboardLayer final : public KeyboardLayer
{
public:
    FakeKeyboardLayer();
    ~FakeKeyboardLayer() override;

    bool canCreateTaps() override;
    SessionTrigger sessionTrigger(const Combination& combination) override;
    std::unique_ptr<EventTap> startEventTap(const std::string& threadName, TapHandlers handlers) override;
    std::uint64_t currentFlags() override;
    bool isKeyDown(int keyCode) override;
    double secondsSinceLastKeyboardEvent() override;
    std::unique_ptr<KeyboardGrab> grabKeyboard(std::function<void(const KeyEvent&)> onEvent) override;
    std::unique_ptr<KeyboardSubscription> listen(std::function<void(const KeyEvent&)> onEvent) override;

    // --- Script ---
    // Plays one event as the session would: a consumed combination's press asks the taps'
    // shouldConsume (the release and repeats follow the press's answer; another key pressed
    // while a swallowed one is held is asked too, and passes unless consumed, ending the hold),
    // then taps, listeners and a keyboard grab see it. Returns whether it was kept from its window.
    bool deliver(const KeyEvent& event);
    // The next activation goes unanswered: it is let through and reported as a timeout.
    void timeOutNextActivation();
    // Another client holds this combination: taps consuming it report it unavailable.
    void setGrabUnavailable(const Combination& combination);
    void beginForeignGrab(std::int64_t holderPid);
    void endForeignGrab();
    void setCanCreateTaps(bool can);
    // Taps can be made but none starts (its threads cannot, as on a machine out of processes).
    void setTapStartsFail(bool fail);
    void setFlags(std::uint64_t flags);
    void setKeyDown(int keyCode, bool down);
    void setIdleSeconds(double seconds);
    // What sessionTrigger answers for the combination (its own keys unless set).
    void setSessionTrigger(const Combination& combination, SessionTrigger trigger);

    // --- Inspection ---
    int liveTapCount() const;
    // The consumed combinations of every live, enabled tap together.
    std::set<Combination> consumedCombinations() const;
    // The descriptions every live, enabled tap was given.
    std::map<Combination, std::string> combinationDescriptions() const;
    bool keyboardGrabbed() const;
    int listenerCount() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace Platform::Keyboard
