#include "AccessibilityKit/ax_keystroke_writer.h"

#include "AccessibilityKit/ax_immediate_element_access.h"
#include "Platform/Input/keyboard_input.h"

#include <map>
#include <optional>
#include <set>

namespace AccessibilityKit {

namespace {

using Platform::Input::KeyAction;
using Platform::Input::Keysym;
using Platform::Input::Modifier;

constexpr auto heldModifiersBound = std::chrono::milliseconds(50);

struct KeyRow
{
    quint16 keyCode;
    // The design's flag of a modifier key (0 for the right-hand ones and other keys).
    quint64 flag;
    Keysym keysym;
    std::optional<Modifier> modifier;
};

// The one table from the design's virtual key codes and flags to X key symbols.
constexpr KeyRow keyTable[] = {
    {AXKeyCodes::command, AXKeyFlags::command, 0xffeb /* Super_L */, Modifier::super},
    {AXKeyCodes::rightCommand, 0, 0xffec /* Super_R */, Modifier::super},
    {AXKeyCodes::shift, AXKeyFlags::shift, 0xffe1 /* Shift_L */, Modifier::shift},
    {AXKeyCodes::rightShift, 0, 0xffe2 /* Shift_R */, Modifier::shift},
    {AXKeyCodes::option, AXKeyFlags::option, 0xffe9 /* Alt_L */, Modifier::alt},
    {AXKeyCodes::rightOption, 0, 0xffea /* Alt_R */, Modifier::alt},
    {AXKeyCodes::control, AXKeyFlags::control, 0xffe3 /* Control_L */, Modifier::control},
    {AXKeyCodes::rightControl, 0, 0xffe4 /* Control_R */, Modifier::control},
    {0, 0, 'a', {}},
    {1, 0, 's', {}},
    {2, 0, 'd', {}},
    {3, 0, 'f', {}},
    {4, 0, 'h', {}},
    {5, 0, 'g', {}},
    {6, 0, 'z', {}},
    {7, 0, 'x', {}},
    {8, 0, 'c', {}},
    {AXKeyCodes::v, 0, 'v', {}},
    {11, 0, 'b', {}},
    {12, 0, 'q', {}},
    {13, 0, 'w', {}},
    {14, 0, 'e', {}},
    {15, 0, 'r', {}},
    {16, 0, 'y', {}},
    {17, 0, 't', {}},
    {18, 0, '1', {}},
    {19, 0, '2', {}},
    {20, 0, '3', {}},
    {21, 0, '4', {}},
    {22, 0, '6', {}},
    {23, 0, '5', {}},
    {24, 0, '=', {}},
    {25, 0, '9', {}},
    {26, 0, '7', {}},
    {27, 0, '-', {}},
    {28, 0, '8', {}},
    {29, 0, '0', {}},
    {30, 0, ']', {}},
    {31, 0, 'o', {}},
    {32, 0, 'u', {}},
    {33, 0, '[', {}},
    {34, 0, 'i', {}},
    {35, 0, 'p', {}},
    {36, 0, 0xff0d /* Return */, {}},
    {37, 0, 'l', {}},
    {38, 0, 'j', {}},
    {39, 0, '\'', {}},
    {40, 0, 'k', {}},
    {41, 0, ';', {}},
    {42, 0, '\\', {}},
    {43, 0, ',', {}},
    {44, 0, '/', {}},
    {45, 0, 'n', {}},
    {46, 0, 'm', {}},
    {47, 0, '.', {}},
    {48, 0, 0xff09 /* Tab */, {}},
    {49, 0, ' ', {}},
    {50, 0, '`', {}},
    {51, 0, 0xff08 /* BackSpace */, {}},
    {53, 0, 0xff1b /* Escape */, {}},
    {96, 0, 0xffc2 /* F5 */, {}},
    {97, 0, 0xffc3 /* F6 */, {}},
    {98, 0, 0xffc4 /* F7 */, {}},
    {99, 0, 0xffc0 /* F3 */, {}},
    {100, 0, 0xffc5 /* F8 */, {}},
    {101, 0, 0xffc6 /* F9 */, {}},
    {103, 0, 0xffc8 /* F11 */, {}},
    {109, 0, 0xffc7 /* F10 */, {}},
    {111, 0, 0xffc9 /* F12 */, {}},
    {115, 0, 0xff50 /* Home */, {}},
    {116, 0, 0xff55 /* Page Up */, {}},
    {117, 0, 0xffff /* Delete */, {}},
    {118, 0, 0xffc1 /* F4 */, {}},
    {119, 0, 0xff57 /* End */, {}},
    {120, 0, 0xffbf /* F2 */, {}},
    {121, 0, 0xff56 /* Page Down */, {}},
    {122, 0, 0xffbe /* F1 */, {}},
    {123, 0, 0xff51 /* Left */, {}},
    {AXKeyCodes::rightArrow, 0, 0xff53 /* Right */, {}},
    {125, 0, 0xff54 /* Down */, {}},
    {126, 0, 0xff52 /* Up */, {}},
};

const KeyRow* rowOf(quint16 keyCode)
{
    for (const KeyRow& row : keyTable) {
        if (row.keyCode == keyCode)
            return &row;
    }
    return nullptr;
}

QList<KeyAction> keyActions(const QList<AXKeyEvent>& events)
{
    QList<KeyAction> actions;
    std::set<Modifier> pressed;
    // Modifiers pressed for a key's flags, released after its key-up.
    std::map<quint16, QList<Modifier>> heldForKey;
    for (const AXKeyEvent& event : events) {
        if (!event.unicodeString.isEmpty()) {
            // X types a character with one press and release: the key-down carries the chunk.
            if (event.isKeyDown)
                actions.append(KeyAction::type(QString::fromUtf16(
                    reinterpret_cast<const char16_t*>(event.unicodeString.constData()), event.unicodeString.size())));
            continue;
        }
        const KeyRow* row = rowOf(event.keyCode);
        if (!row)
            continue;
        if (row->modifier) {
            if (event.isKeyDown) {
                actions.append(KeyAction::key(row->keysym, true));
                pressed.insert(*row->modifier);
            } else {
                actions.append(KeyAction::releaseHeld(*row->modifier));
                pressed.erase(*row->modifier);
            }
            continue;
        }
        if (event.isKeyDown) {
            QList<Modifier>& extra = heldForKey[event.keyCode];
            for (const KeyRow& flagRow : keyTable) {
                if (flagRow.flag && (event.flags & flagRow.flag) && !pressed.count(*flagRow.modifier)) {
                    actions.append(KeyAction::key(flagRow.keysym, true));
                    pressed.insert(*flagRow.modifier);
                    extra.append(*flagRow.modifier);
                }
            }
            actions.append(KeyAction::key(row->keysym, true));
        } else {
            actions.append(KeyAction::key(row->keysym, false));
            for (const Modifier modifier : heldForKey[event.keyCode]) {
                actions.append(KeyAction::releaseHeld(modifier));
                pressed.erase(modifier);
            }
            heldForKey.erase(event.keyCode);
        }
    }
    return actions;
}

AXKeyEvent keyEvent(quint16 keyCode, bool isKeyDown, quint64 flags)
{
    return AXKeyEvent{keyCode, isKeyDown, flags, {}};
}

} // namespace

AXKeystrokeWriter::AXKeystrokeWriter(std::shared_ptr<AXKeyEventSink> sink,
                                     std::shared_ptr<AXHeldModifierProbing> modifierProbe,
                                     FocusedSecureInput focusedSecureInput)
    : m_sink(std::move(sink))
    , m_modifierProbe(std::move(modifierProbe))
    , m_focusedSecureInput(std::move(focusedSecureInput))
{
}

QCoro::Task<bool> AXKeystrokeWriter::sendPaste(AXAppFamily family)
{
    QList<AXKeyEvent> events = modifierReleaseEvents(m_modifierProbe->heldModifiers());
    events.append(pasteEvents(family));
    const bool posted = co_await m_sink->post(std::move(events));
    co_return posted;
}

QCoro::Task<bool> AXKeystrokeWriter::pressKey(quint16 keyCode)
{
    QList<AXKeyEvent> events{keyEvent(keyCode, true, 0), keyEvent(keyCode, false, 0)};
    const bool posted = co_await m_sink->post(std::move(events));
    co_return posted;
}

QCoro::Task<bool> AXKeystrokeWriter::pressKeys(quint16 keyCode, quint64 flags, int times)
{
    QList<AXKeyEvent> events = modifierReleaseEvents(m_modifierProbe->heldModifiers());
    for (int i = 0; i < times; ++i) {
        events.append(keyEvent(keyCode, true, flags));
        events.append(keyEvent(keyCode, false, flags));
    }
    const bool posted = co_await m_sink->post(std::move(events));
    co_return posted;
}

AXKeystrokeWriter::FocusedSecureInput frontmostFocusedSecureInput(AXImmediateElementAccess& immediate,
                                                                  std::function<std::optional<qint32>()> frontmostPid)
{
    return [&immediate, frontmostPid = std::move(frontmostPid)] {
        const std::optional<qint32> pid = frontmostPid();
        if (!pid)
            return AXSecureInputAssessment::undetermined();
        return immediate.secureInputAssessment(*pid);
    };
}

QCoro::Task<bool> AXKeystrokeWriter::typeText(QString text)
{
    const QList<AXKeyEvent> chunks = unicodeChunkEvents(text);
    if (chunks.isEmpty())
        co_return true;
    // Read now, not carried from an earlier look: the focus may have moved to a password field.
    const AXSecureInputAssessment secureInput = m_focusedSecureInput();
    if (secureInput.treatsAsSecure())
        co_return false;
    QList<AXKeyEvent> events = modifierReleaseEvents(m_modifierProbe->heldModifiers());
    events.append(chunks);
    const bool posted = co_await m_sink->post(std::move(events));
    co_return posted;
}

QList<AXKeyEvent> AXKeystrokeWriter::modifierReleaseEvents(const QList<AXWriteModifierKey>& held)
{
    const std::pair<AXWriteModifierKey, quint16> releasable[] = {
        {AXWriteModifierKey::command, AXKeyCodes::command},
        {AXWriteModifierKey::shift, AXKeyCodes::shift},
        {AXWriteModifierKey::control, AXKeyCodes::control},
        {AXWriteModifierKey::option, AXKeyCodes::option},
    };
    QList<AXKeyEvent> events;
    for (const auto& [modifier, keyCode] : releasable) {
        if (held.contains(modifier))
            events.append(keyEvent(keyCode, false, 0));
    }
    return events;
}

QList<AXKeyEvent> AXKeystrokeWriter::pasteEvents(AXAppFamily family)
{
    // The design's Command-V is Ctrl+V here; terminals take Ctrl+Shift+V.
    if (family == AXAppFamily::terminal) {
        const quint64 chord = AXKeyFlags::control | AXKeyFlags::shift;
        return {keyEvent(AXKeyCodes::control, true, AXKeyFlags::control),
                keyEvent(AXKeyCodes::shift, true, chord),
                keyEvent(AXKeyCodes::v, true, chord),
                keyEvent(AXKeyCodes::v, false, chord),
                keyEvent(AXKeyCodes::shift, false, AXKeyFlags::control),
                keyEvent(AXKeyCodes::control, false, 0)};
    }
    return {keyEvent(AXKeyCodes::control, true, AXKeyFlags::control),
            keyEvent(AXKeyCodes::v, true, AXKeyFlags::control), keyEvent(AXKeyCodes::v, false, AXKeyFlags::control),
            keyEvent(AXKeyCodes::control, false, 0)};
}

QList<AXKeyEvent> AXKeystrokeWriter::unicodeChunkEvents(const QString& text)
{
    QList<AXKeyEvent> events;
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = std::min<qsizetype>(start + unicodeChunkLength, n);
        if (start + unicodeChunkLength < n && end - 1 > start && QChar::isHighSurrogate(text.at(end - 1).unicode()))
            end -= 1;
        QList<quint16> chunk;
        chunk.reserve(end - start);
        for (qsizetype i = start; i < end; ++i)
            chunk.append(text.at(i).unicode());
        events.append(AXKeyEvent{AXKeyCodes::unicodeText, true, 0, chunk});
        events.append(AXKeyEvent{AXKeyCodes::unicodeText, false, 0, chunk});
        start = end;
    }
    return events;
}

SystemKeyEventSink::SystemKeyEventSink(std::shared_ptr<Platform::Input::KeyboardInput> input)
    : m_input(std::move(input))
{
}

QCoro::Task<bool> SystemKeyEventSink::post(QList<AXKeyEvent> events)
{
    QList<KeyAction> actions = keyActions(events);
    const bool performed = co_await m_input->perform(std::move(actions));
    co_return performed;
}

SystemHeldModifierProbe::SystemHeldModifierProbe(std::shared_ptr<Platform::Input::KeyboardInput> input)
    : m_input(std::move(input))
{
}

QList<AXWriteModifierKey> SystemHeldModifierProbe::heldModifiers()
{
    const Platform::Input::HeldModifiers held = m_input->heldModifiersNow(heldModifiersBound);
    QList<AXWriteModifierKey> keys;
    if (held.holds(Modifier::super))
        keys.append(AXWriteModifierKey::command);
    if (held.holds(Modifier::shift))
        keys.append(AXWriteModifierKey::shift);
    if (held.holds(Modifier::control))
        keys.append(AXWriteModifierKey::control);
    if (held.holds(Modifier::alt))
        keys.append(AXWriteModifierKey::option);
    if (held.capsLock)
        keys.append(AXWriteModifierKey::capsLock);
    return keys;
}

} // namespace AccessibilityKit
