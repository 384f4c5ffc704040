#include "Platform/Keyboard/fake_keyboard_layer.h"

#include "Platform/Keyboard/tap_thread_name.h"

#include <algorithm>

namespace Platform::Keyboard {

struct FakeKeyboardLayer::State
{
    struct Tap
    {
        std::string threadName;
        TapHandlers handlers;
        bool enabled = true;
        std::set<Combination> consumed;
        std::set<Combination> hotKeys;
        std::map<Combination, std::string> descriptions;
        std::set<Combination> reportedUnavailable;
        // Hot keys pressed during a foreign grab, by key code: the release reports the press's
        // combination whatever modifiers are left by then.
        std::map<int, Combination> hotKeysDown;
    };

    mutable std::mutex mutex;
    bool canCreateTaps = true;
    bool tapStartsFail = false;
    std::uint64_t flags = 0;
    std::set<int> keysDown;
    double idleSeconds = 0;
    bool timeOutNext = false;
    std::set<Combination> unavailable;
    std::map<Combination, SessionTrigger> triggers;
    ForeignGrab foreignGrab;
    int nextId = 1;
    std::map<int, Tap> taps;
    std::map<int, std::function<void(const KeyEvent&)>> listeners;
    std::function<void(const KeyEvent&)> keyboardGrab;
    // The key whose swallowed press holds the keyboard until its release, and the tap that
    // swallowed it.
    std::optional<int> grabbingKey;
    int grabbingTap = 0;
};

namespace {

using State = FakeKeyboardLayer::State;

class FakeEventTap final : public EventTap
{
public:
    FakeEventTap(std::shared_ptr<State> state, int id, std::string name)
        : m_state(std::move(state))
        , m_id(id)
        , m_name(std::move(name))
    {
    }
    ~FakeEventTap() override { stop(); }

    std::string threadName() const override { return m_name; }
    bool isEnabled() const override
    {
        std::lock_guard lock(m_state->mutex);
        auto it = m_state->taps.find(m_id);
        return it != m_state->taps.end() && it->second.enabled;
    }
    void setEnabled(bool enabled) override
    {
        std::lock_guard lock(m_state->mutex);
        if (auto it = m_state->taps.find(m_id); it != m_state->taps.end())
            it->second.enabled = enabled;
    }
    void stop() override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->taps.erase(m_id);
    }
    void setConsumedCombinations(const std::vector<Combination>& combinations) override
    {
        std::vector<Combination> unavailable;
        std::function<void(const Combination&)> report;
        {
            std::lock_guard lock(m_state->mutex);
            auto it = m_state->taps.find(m_id);
            if (it == m_state->taps.end())
                return;
            State::Tap& tap = it->second;
            tap.consumed = std::set<Combination>(combinations.begin(), combinations.end());
            for (const Combination& combination : tap.consumed) {
                if (m_state->unavailable.contains(combination) && tap.reportedUnavailable.insert(combination).second)
                    unavailable.push_back(combination);
            }
            report = tap.handlers.onGrabUnavailable;
        }
        if (report) {
            for (const Combination& combination : unavailable)
                report(combination);
        }
    }
    void setHotKeyCombinations(const std::vector<Combination>& combinations) override
    {
        std::lock_guard lock(m_state->mutex);
        if (auto it = m_state->taps.find(m_id); it != m_state->taps.end())
            it->second.hotKeys = std::set<Combination>(combinations.begin(), combinations.end());
    }
    void setCombinationDescriptions(const std::map<Combination, std::string>& descriptions) override
    {
        std::lock_guard lock(m_state->mutex);
        if (auto it = m_state->taps.find(m_id); it != m_state->taps.end())
            it->second.descriptions = descriptions;
    }
    ForeignGrab foreignGrab() const override
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->foreignGrab;
    }

private:
    std::shared_ptr<State> m_state;
    int m_id;
    std::string m_name;
};

class FakeKeyboardGrab final : public KeyboardGrab
{
public:
    explicit FakeKeyboardGrab(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    ~FakeKeyboardGrab() override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->keyboardGrab = nullptr;
    }

private:
    std::shared_ptr<State> m_state;
};

class FakeSubscription final : public KeyboardSubscription
{
public:
    FakeSubscription(std::shared_ptr<State> state, int id) : m_state(std::move(state)), m_id(id) {}
    ~FakeSubscription() override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->listeners.erase(m_id);
    }

private:
    std::shared_ptr<State> m_state;
    int m_id;
};

bool isKeyEvent(const KeyEvent& event)
{
    return event.type == EventType::keyDown || event.type == EventType::keyUp;
}

} // namespace

FakeKeyboardLayer::FakeKeyboardLayer() : m_state(std::make_shared<State>()) {}

FakeKeyboardLayer::~FakeKeyboardLayer() = default;

bool FakeKeyboardLayer::canCreateTaps()
{
    std::lock_guard lock(m_state->mutex);
    return m_state->canCreateTaps;
}

std::unique_ptr<EventTap> FakeKeyboardLayer::startEventTap(const std::string& threadName, TapHandlers handlers)
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->canCreateTaps || m_state->tapStartsFail)
        return nullptr;
    const int id = m_state->nextId++;
    State::Tap& tap = m_state->taps[id];
    tap.threadName = threadName;
    tap.handlers = std::move(handlers);
    return std::make_unique<FakeEventTap>(m_state, id, threadName);
}

std::uint64_t FakeKeyboardLayer::currentFlags()
{
    std::lock_guard lock(m_state->mutex);
    return m_state->flags;
}

bool FakeKeyboardLayer::isKeyDown(int keyCode)
{
    std::lock_guard lock(m_state->mutex);
    return m_state->keysDown.contains(keyCode);
}

double FakeKeyboardLayer::secondsSinceLastKeyboardEvent()
{
    std::lock_guard lock(m_state->mutex);
    return m_state->idleSeconds;
}

std::unique_ptr<KeyboardGrab> FakeKeyboardLayer::grabKeyboard(std::function<void(const KeyEvent&)> onEvent)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->foreignGrab.active || m_state->keyboardGrab)
        return nullptr;
    m_state->keyboardGrab = std::move(onEvent);
    return std::make_unique<FakeKeyboardGrab>(m_state);
}

std::unique_ptr<KeyboardSubscription> FakeKeyboardLayer::listen(std::function<void(const KeyEvent&)> onEvent)
{
    std::lock_guard lock(m_state->mutex);
    const int id = m_state->nextId++;
    m_state->listeners[id] = std::move(onEvent);
    return std::make_unique<FakeSubscription>(m_state, id);
}

bool FakeKeyboardLayer::deliver(const KeyEvent& event)
{
    std::unique_lock lock(m_state->mutex);
    const bool foreign = m_state->foreignGrab.active;
    const Combination combination{event.keyCode, carbonModifiersOf(event.flags)};
    bool swallowed = false;

    if (m_state->keyboardGrab) {
        swallowed = true;
    } else if (m_state->grabbingKey && isKeyEvent(event)) {
        swallowed = true;
        if (event.type == EventType::keyUp && event.keyCode == *m_state->grabbingKey) {
            m_state->grabbingKey.reset();
        } else if (event.type == EventType::keyDown && event.keyCode != *m_state->grabbingKey) {
            // Another key typed during the hold is asked about; unless it is consumed its replay
            // ends the hold and takes it to its window.
            const auto grabbing = m_state->taps.find(m_state->grabbingTap);
            auto ask = grabbing != m_state->taps.end() && grabbing->second.enabled
                ? grabbing->second.handlers.shouldConsume
                : std::function<bool(const KeyEvent&)>();
            lock.unlock();
            swallowed = ask && ask(event);
            lock.lock();
            if (!swallowed)
                m_state->grabbingKey.reset();
        }
    } else if (!foreign && event.type == EventType::keyDown && !event.autorepeat) {
        // Only one passive grab can fire: the first tap that consumes the combination.
        for (auto& [id, tap] : m_state->taps) {
            if (!tap.enabled || !tap.consumed.contains(combination) || m_state->unavailable.contains(combination))
                continue;
            if (m_state->timeOutNext) {
                m_state->timeOutNext = false;
                auto report = tap.handlers.onDisabledByTimeout;
                lock.unlock();
                if (report)
                    report();
                lock.lock();
            } else {
                auto ask = tap.handlers.shouldConsume;
                lock.unlock();
                swallowed = ask && ask(event);
                lock.lock();
                if (swallowed) {
                    m_state->grabbingKey = event.keyCode;
                    m_state->grabbingTap = id;
                }
            }
            break;
        }
    }

    // Who hears the event, decided under the lock, called after it.
    std::vector<std::pair<std::string, std::function<void()>>> calls;
    for (auto& [id, tap] : m_state->taps) {
        if (!tap.enabled)
            continue;
        if (!foreign || event.type == EventType::flagsChanged) {
            if (tap.handlers.onEvent)
                calls.emplace_back(tap.threadName, [handler = tap.handlers.onEvent, event] { handler(event); });
            continue;
        }
        if (!tap.handlers.onHotKey)
            continue;
        if (event.type == EventType::keyDown && tap.hotKeys.contains(combination)) {
            tap.hotKeysDown[event.keyCode] = combination;
            if (!event.autorepeat)
                calls.emplace_back(tap.threadName,
                                   [handler = tap.handlers.onHotKey, combination] { handler(combination, true); });
        } else if (event.type == EventType::keyUp) {
            if (auto down = tap.hotKeysDown.find(event.keyCode); down != tap.hotKeysDown.end()) {
                calls.emplace_back(tap.threadName, [handler = tap.handlers.onHotKey, pressed = down->second] {
                    handler(pressed, false);
                });
                tap.hotKeysDown.erase(down);
            }
        }
    }
    for (auto& [id, listener] : m_state->listeners) {
        if (!foreign || event.type == EventType::flagsChanged)
            calls.emplace_back(std::string(), [handler = listener, event] { handler(event); });
    }
    if (m_state->keyboardGrab)
        calls.emplace_back(std::string(), [handler = m_state->keyboardGrab, event] { handler(event); });
    lock.unlock();

    for (auto& [name, call] : calls) {
        ScopedTapThreadName named(name);
        call();
    }
    return swallowed;
}

void FakeKeyboardLayer::timeOutNextActivation()
{
    std::lock_guard lock(m_state->mutex);
    m_state->timeOutNext = true;
}

void FakeKeyboardLayer::setGrabUnavailable(const Combination& combination)
{
    std::lock_guard lock(m_state->mutex);
    m_state->unavailable.insert(combination);
}

void FakeKeyboardLayer::beginForeignGrab(std::int64_t holderPid)
{
    std::vector<std::pair<std::string, std::function<void(const ForeignGrab&)>>> calls;
    ForeignGrab grab{true, holderPid};
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->foreignGrab == grab)
            return;
        m_state->foreignGrab = grab;
        for (auto& [id, tap] : m_state->taps)
            calls.emplace_back(tap.threadName, tap.handlers.onForeignGrabChanged);
    }
    for (auto& [name, call] : calls) {
        ScopedTapThreadName named(name);
        if (call)
            call(grab);
    }
}

void FakeKeyboardLayer::endForeignGrab()
{
    std::vector<std::pair<std::string, std::function<void(const ForeignGrab&)>>> calls;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->foreignGrab.active)
            return;
        m_state->foreignGrab = ForeignGrab{};
        for (auto& [id, tap] : m_state->taps) {
            tap.hotKeysDown.clear();
            calls.emplace_back(tap.threadName, tap.handlers.onForeignGrabChanged);
        }
    }
    for (auto& [name, call] : calls) {
        ScopedTapThreadName named(name);
        if (call)
            call(ForeignGrab{});
    }
}

SessionTrigger FakeKeyboardLayer::sessionTrigger(const Combination& combination)
{
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->triggers.find(combination);
    return it == m_state->triggers.end() ? SessionTrigger{} : it->second;
}

void FakeKeyboardLayer::setSessionTrigger(const Combination& combination, SessionTrigger trigger)
{
    std::lock_guard lock(m_state->mutex);
    m_state->triggers[combination] = std::move(trigger);
}

std::map<Combination, std::string> FakeKeyboardLayer::combinationDescriptions() const
{
    std::lock_guard lock(m_state->mutex);
    std::map<Combination, std::string> all;
    for (const auto& [id, tap] : m_state->taps) {
        if (tap.enabled)
            all.insert(tap.descriptions.begin(), tap.descriptions.end());
    }
    return all;
}

void FakeKeyboardLayer::setCanCreateTaps(bool can)
{
    std::lock_guard lock(m_state->mutex);
    m_state->canCreateTaps = can;
}

void FakeKeyboardLayer::setTapStartsFail(bool fail)
{
    std::lock_guard lock(m_state->mutex);
    m_state->tapStartsFail = fail;
}

void FakeKeyboardLayer::setFlags(std::uint64_t flags)
{
    std::lock_guard lock(m_state->mutex);
    m_state->flags = flags;
}

void FakeKeyboardLayer::setKeyDown(int keyCode, bool down)
{
    std::lock_guard lock(m_state->mutex);
    if (down)
        m_state->keysDown.insert(keyCode);
    else
        m_state->keysDown.erase(keyCode);
}

void FakeKeyboardLayer::setIdleSeconds(double seconds)
{
    std::lock_guard lock(m_state->mutex);
    m_state->idleSeconds = seconds;
}

int FakeKeyboardLayer::liveTapCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->taps.size());
}

std::set<Combination> FakeKeyboardLayer::consumedCombinations() const
{
    std::lock_guard lock(m_state->mutex);
    std::set<Combination> all;
    for (const auto& [id, tap] : m_state->taps) {
        if (tap.enabled)
            all.insert(tap.consumed.begin(), tap.consumed.end());
    }
    return all;
}

bool FakeKeyboardLayer::keyboardGrabbed() const
{
    std::lock_guard lock(m_state->mutex);
    return bool(m_state->keyboardGrab);
}

int FakeKeyboardLayer::listenerCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->listeners.size());
}

} // namespace Platform::Keyboard
