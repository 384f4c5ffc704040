#include "Platform/Input/keyboard_input.h"

#include "Foundation/serial_queue.h"

#include <QChar>

#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_map>

namespace Platform::Input {

namespace {

// The longest the input's end waits for its queue to close the connection.
constexpr std::chrono::seconds closeBound{2};

struct KeyPosition
{
    Keycode keycode = 0;
    bool shifted = false;
};

std::optional<Modifier> modifierOf(Keysym keysym, Side* side = nullptr)
{
    struct Entry
    {
        Keysym keysym;
        Modifier modifier;
        Side side;
    };
    static constexpr Entry entries[] = {
        {Keysyms::shiftLeft, Modifier::shift, Side::left},
        {Keysyms::shiftRight, Modifier::shift, Side::right},
        {Keysyms::controlLeft, Modifier::control, Side::left},
        {Keysyms::controlRight, Modifier::control, Side::right},
        {Keysyms::altLeft, Modifier::alt, Side::left},
        {Keysyms::metaLeft, Modifier::alt, Side::left},
        {Keysyms::altRight, Modifier::alt, Side::right},
        {Keysyms::metaRight, Modifier::alt, Side::right},
        // AltGr picks other symbols for typed keys just as a held Alt changes their meaning.
        {Keysyms::levelThreeShift, Modifier::alt, Side::right},
        {Keysyms::superLeft, Modifier::super, Side::left},
        {Keysyms::superRight, Modifier::super, Side::right},
    };
    for (const Entry& entry : entries) {
        if (entry.keysym == keysym) {
            if (side)
                *side = entry.side;
            return entry.modifier;
        }
    }
    return std::nullopt;
}

// The character a symbol stands for, when it stands for one directly.
char32_t characterOf(Keysym keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return keysym;
    if ((keysym & 0xff000000) == 0x01000000)
        return keysym & 0x00ffffff;
    return 0;
}

// A letter key whose shifted symbol is its capital: Caps Lock swaps its two levels.
bool isCasePair(const std::vector<Keysym>& symbols)
{
    if (symbols.size() < 2)
        return false;
    const char32_t lower = characterOf(symbols[0]);
    const char32_t upper = characterOf(symbols[1]);
    return lower && upper && lower != upper && lower <= 0xffff && upper <= 0xffff
        && QChar(char16_t(lower)).toUpper() == QChar(char16_t(upper));
}

class KeyIndex
{
public:
    explicit KeyIndex(const KeyboardMapping& mapping)
    {
        for (Keycode keycode = mapping.minKeycode; keycode <= mapping.maxKeycode(); ++keycode) {
            const std::vector<Keysym> symbols = mapping.symbolsOf(keycode);
            const bool unbound = std::all_of(symbols.begin(), symbols.end(), [](Keysym s) { return s == 0; });
            if (unbound) {
                m_spares.push_back(keycode);
                continue;
            }
            for (int level = 0; level < std::min<int>(2, int(symbols.size())); ++level) {
                if (symbols[level] != 0 && !m_positions.count(symbols[level]))
                    m_positions.emplace(symbols[level], KeyPosition{keycode, level == 1});
            }
        }
        // The highest spare key codes first: the low ones are where keyboards grow.
        std::reverse(m_spares.begin(), m_spares.end());
    }

    std::optional<KeyPosition> find(Keysym keysym) const
    {
        const auto it = m_positions.find(keysym);
        if (it == m_positions.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<Keycode> unshifted(Keysym keysym) const
    {
        const std::optional<KeyPosition> position = find(keysym);
        if (!position || position->shifted)
            return std::nullopt;
        return position->keycode;
    }
    const std::vector<Keycode>& spares() const { return m_spares; }

private:
    std::unordered_map<Keysym, KeyPosition> m_positions;
    std::vector<Keycode> m_spares;
};

// Keys for the symbols on the map, the device's own symbol requests for the others.
bool typeWithKeysyms(KeyboardDevice& device, const KeyIndex& index, const KeyboardMapping& mapping,
                     const std::vector<Keysym>& symbols, std::optional<Keycode> shiftKey, bool capsLock)
{
    bool shiftDown = false;
    bool ok = true;
    for (const Keysym keysym : symbols) {
        std::optional<KeyPosition> position = index.find(keysym);
        if (position && capsLock && isCasePair(mapping.symbolsOf(position->keycode)))
            position->shifted = !position->shifted;
        const bool wantShift = position && position->shifted;
        if (wantShift != shiftDown) {
            ok = shiftKey
                && (wantShift ? device.sendKey(*shiftKey, true)
                              : device.sendKey(*shiftKey, false) || device.sendKey(*shiftKey, false));
            if (!ok)
                break;
            shiftDown = wantShift;
        }
        if (position)
            ok = device.sendKey(position->keycode, true)
                && (device.sendKey(position->keycode, false) || device.sendKey(position->keycode, false));
        else
            ok = device.sendKeysym(keysym, true)
                && (device.sendKeysym(keysym, false) || device.sendKeysym(keysym, false));
        if (!ok)
            break;
    }
    if (shiftDown)
        ok = (device.sendKey(*shiftKey, false) || device.sendKey(*shiftKey, false)) && ok;
    return ok;
}

} // namespace

std::vector<Keysym> KeyboardMapping::symbolsOf(Keycode keycode) const
{
    if (keycode < minKeycode || keycode > maxKeycode())
        return {};
    const auto begin = keysyms.begin() + (keycode - minKeycode) * keysymsPerKeycode;
    return {begin, begin + keysymsPerKeycode};
}

bool HeldModifiers::holds(Modifier modifier) const
{
    return std::any_of(keys.begin(), keys.end(), [modifier](const HeldKey& key) { return key.modifier == modifier; });
}

Keysym keysymForCodePoint(char32_t codePoint)
{
    if (codePoint == U'\n' || codePoint == U'\r')
        return Keysyms::returnKey;
    if (codePoint == U'\t')
        return Keysyms::tab;
    if (codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0) || codePoint > 0x10ffff)
        return 0;
    if (codePoint < 0x100)
        return codePoint;
    return 0x01000000 | codePoint;
}

QList<KeyAction> pasteActions(PasteChord chord)
{
    QList<KeyAction> actions{KeyAction::releaseHeld(Modifier::super), KeyAction::releaseHeld(Modifier::shift),
                             KeyAction::releaseHeld(Modifier::control), KeyAction::releaseHeld(Modifier::alt),
                             KeyAction::key(Keysyms::controlLeft, true)};
    if (chord == PasteChord::controlShiftV)
        actions.append(KeyAction::key(Keysyms::shiftLeft, true));
    actions.append({KeyAction::key(Keysyms::v, true), KeyAction::key(Keysyms::v, false)});
    if (chord == PasteChord::controlShiftV)
        actions.append(KeyAction::key(Keysyms::shiftLeft, false));
    actions.append(KeyAction::key(Keysyms::controlLeft, false));
    return actions;
}

KeyboardTyping::KeyboardTyping(KeyboardDevice& device, std::chrono::milliseconds settle)
    : m_device(device)
    , m_settle(settle)
{
}

HeldModifiers KeyboardTyping::heldModifiers()
{
    HeldModifiers held;
    const std::optional<KeyboardMapping> mapping = m_device.mapping();
    const std::optional<std::bitset<256>> down = m_device.keysDown();
    if (!mapping || !down)
        return held;
    for (Keycode keycode = mapping->minKeycode; keycode <= std::min(mapping->maxKeycode(), 255); ++keycode) {
        if (!down->test(std::size_t(keycode)))
            continue;
        const std::vector<Keysym> symbols = mapping->symbolsOf(keycode);
        Side side = Side::left;
        if (const std::optional<Modifier> modifier = modifierOf(symbols.empty() ? 0 : symbols[0], &side))
            held.keys.push_back({*modifier, side});
    }
    held.capsLock = m_device.capsLockOn();
    return held;
}

bool KeyboardTyping::perform(const QList<KeyAction>& actions)
{
    if (actions.isEmpty())
        return true;
    const std::optional<KeyboardMapping> mapping = m_device.mapping();
    if (!mapping)
        return false;
    m_pressed.clear();
    for (const KeyAction& action : actions) {
        bool done = false;
        switch (action.kind) {
        case KeyAction::Kind::key:
            done = pressKey(*mapping, action.keysym, action.down);
            break;
        case KeyAction::Kind::releaseHeld:
            done = releaseHeld(*mapping, action.modifier);
            break;
        case KeyAction::Kind::type:
            done = type(*mapping, action.text);
            break;
        }
        if (!done) {
            // No key of ours stays down: it would repeat, or act as a held modifier for the user.
            for (const Keycode keycode : m_pressed)
                release(keycode);
            m_device.sync();
            return false;
        }
    }
    return m_device.sync();
}

bool KeyboardTyping::release(Keycode keycode)
{
    // Once more on failure: a key left down is worse than a second request.
    return m_device.sendKey(keycode, false) || m_device.sendKey(keycode, false);
}

bool KeyboardTyping::releaseHeld(const KeyboardMapping& mapping, Modifier modifier)
{
    const std::optional<std::bitset<256>> down = m_device.keysDown();
    if (!down)
        return false;
    for (Keycode keycode = mapping.minKeycode; keycode <= std::min(mapping.maxKeycode(), 255); ++keycode) {
        if (!down->test(std::size_t(keycode)))
            continue;
        const std::vector<Keysym> symbols = mapping.symbolsOf(keycode);
        if (symbols.empty() || modifierOf(symbols[0]) != modifier)
            continue;
        if (!m_device.sendKey(keycode, false))
            return false;
    }
    return true;
}

bool KeyboardTyping::pressKey(const KeyboardMapping& mapping, Keysym keysym, bool down)
{
    const std::optional<Keycode> keycode = KeyIndex(mapping).unshifted(keysym);
    if (!keycode)
        return true;
    if (!down) {
        m_pressed.erase(*keycode);
        return release(*keycode);
    }
    if (!m_device.sendKey(*keycode, true))
        return false;
    m_pressed.insert(*keycode);
    return true;
}

bool KeyboardTyping::type(const KeyboardMapping& mapping, const QString& text)
{
    const KeyIndex index(mapping);
    std::vector<Keysym> symbols;
    const QList<uint> codePoints = text.toUcs4();
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        // A CR LF line break is one Return.
        if (codePoints[i] == U'\r' && i + 1 < codePoints.size() && codePoints[i + 1] == U'\n')
            continue;
        if (const Keysym keysym = keysymForCodePoint(codePoints[i]))
            symbols.push_back(keysym);
    }
    const bool anyMissing = std::any_of(symbols.begin(), symbols.end(),
                                        [&index](Keysym keysym) { return !index.find(keysym); });
    const std::optional<Keycode> shiftKey = index.unshifted(Keysyms::shiftLeft);
    const bool capsLock = m_device.capsLockOn();
    if (m_device.sendsKeysyms())
        return typeWithKeysyms(m_device, index, mapping, symbols, shiftKey, capsLock);
    // Nothing is typed unless all of it can be: a text with holes is not what was asked for.
    if (anyMissing && index.spares().empty())
        return false;

    std::size_t next = 0;
    while (next < symbols.size()) {
        // One stretch: as many symbols as the spare key codes can hold the missing ones of.
        std::vector<std::pair<Keysym, Keycode>> bound;
        std::size_t end = next;
        for (; end < symbols.size(); ++end) {
            if (index.find(symbols[end]))
                continue;
            const bool known = std::any_of(bound.begin(), bound.end(),
                                           [&](const auto& binding) { return binding.first == symbols[end]; });
            if (known)
                continue;
            if (bound.size() == index.spares().size())
                break;
            bound.emplace_back(symbols[end], index.spares()[bound.size()]);
        }

        bool ok = true;
        std::size_t bindings = 0;
        for (const auto& [keysym, keycode] : bound) {
            std::vector<Keysym> binding(std::size_t(std::max(2, mapping.keysymsPerKeycode)), 0);
            binding[0] = binding[1] = keysym;
            binding.resize(std::size_t(mapping.keysymsPerKeycode));
            if (!m_device.changeMapping(keycode, binding)) {
                ok = false;
                break;
            }
            ++bindings;
        }
        ok = ok && (bindings == 0 || m_device.sync());

        bool shiftDown = false;
        for (std::size_t i = next; ok && i < end; ++i) {
            KeyPosition position;
            if (const std::optional<KeyPosition> found = index.find(symbols[i])) {
                position = *found;
                if (capsLock && isCasePair(mapping.symbolsOf(position.keycode)))
                    position.shifted = !position.shifted;
            } else {
                const auto binding = std::find_if(bound.begin(), bound.end(),
                                                  [&](const auto& entry) { return entry.first == symbols[i]; });
                position = {binding->second, false};
            }
            if (position.shifted != shiftDown) {
                ok = shiftKey && (position.shifted ? m_device.sendKey(*shiftKey, true) : release(*shiftKey));
                if (!ok)
                    break;
                shiftDown = position.shifted;
            }
            ok = m_device.sendKey(position.keycode, true);
            ok = ok && release(position.keycode);
        }
        if (shiftDown)
            ok = release(*shiftKey) && ok;

        // Whatever happened above, the spare key codes go back to having no symbols.
        if (bindings > 0) {
            ok = m_device.sync() && ok;
            if (ok && m_settle.count() > 0)
                std::this_thread::sleep_for(m_settle);
            for (std::size_t i = 0; i < bindings; ++i) {
                const std::vector<Keysym> original = mapping.symbolsOf(bound[i].second);
                const bool restored = m_device.changeMapping(bound[i].second, original)
                    || m_device.changeMapping(bound[i].second, original);
                ok = restored && ok;
            }
            ok = m_device.sync() && ok;
        }
        if (!ok)
            return false;
        next = end;
    }
    return true;
}

struct QueuedKeyboardInput::State
{
    DeviceFactory makeDevice;
    std::chrono::milliseconds settle;
    std::unique_ptr<KeyboardDevice> device;
    bool connectTried = false;

    // On the queue: the device, made on first use.
    KeyboardDevice* ensureDevice()
    {
        if (!connectTried) {
            connectTried = true;
            device = makeDevice();
        }
        return device.get();
    }
};

QueuedKeyboardInput::QueuedKeyboardInput(DeviceFactory makeDevice, const QString& queueName,
                                         std::chrono::milliseconds settle)
    : m_state(std::make_shared<State>(State{std::move(makeDevice), settle, nullptr, false}))
    , m_queue(std::make_unique<fdn::SerialQueue>(queueName))
{
}

QueuedKeyboardInput::~QueuedKeyboardInput()
{
    // The connection closes on the thread that used it. Bounded: a queue whose thread could not
    // start (no process left) runs nothing, and the termination must not wait on it.
    std::shared_ptr<State> state = m_state;
    m_queue->syncUntil(fdn::Deadline::after(closeBound, fdn::SystemClock::instance()),
                       [state] { state->device.reset(); });
}

std::function<HeldModifiers()> QueuedKeyboardInput::heldModifiersReader(std::shared_ptr<State> state)
{
    return [state = std::move(state)]() -> HeldModifiers {
        KeyboardDevice* device = state->ensureDevice();
        if (!device)
            return {};
        return KeyboardTyping(*device, state->settle).heldModifiers();
    };
}

QCoro::Task<HeldModifiers> QueuedKeyboardInput::heldModifiers()
{
    auto read = heldModifiersReader(m_state);
    const HeldModifiers held = co_await m_queue->run(std::move(read));
    co_return held;
}

HeldModifiers QueuedKeyboardInput::heldModifiersNow(std::chrono::milliseconds bound)
{
    return m_queue->syncUntil(fdn::Deadline::after(bound, fdn::SystemClock::instance()), heldModifiersReader(m_state))
        .value_or(HeldModifiers());
}

QCoro::Task<bool> QueuedKeyboardInput::perform(QList<KeyAction> actions)
{
    std::shared_ptr<State> state = m_state;
    auto work = [state, actions = std::move(actions)]() -> bool {
        KeyboardDevice* device = state->ensureDevice();
        if (!device)
            return false;
        return KeyboardTyping(*device, state->settle).perform(actions);
    };
    const bool done = co_await m_queue->run(std::move(work));
    co_return done;
}

QCoro::Task<bool> QueuedKeyboardInput::canType()
{
    std::shared_ptr<State> state = m_state;
    auto make = [state]() -> bool { return state->ensureDevice() != nullptr; };
    const bool made = co_await m_queue->run(std::move(make));
    co_return made;
}

} // namespace Platform::Input
