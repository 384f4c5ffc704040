// Key events and modifier changes of the taps and the hot-key path, turned into presses and
// releases for the gesture detector. Main thread only, one internal event at a time.

#include "ShortcutsKit/shortcuts_service.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"

#include <array>
#include <chrono>

namespace ShortcutsKit {

namespace {

constexpr std::uint64_t flagCommand = 0x100000;
constexpr std::uint64_t flagOption = 0x080000;
constexpr std::uint64_t flagControl = 0x040000;
constexpr std::uint64_t flagShift = 0x020000;
constexpr std::uint64_t flagFunction = 0x800000;
constexpr std::uint64_t modifierFlagsMask = 0x9E0000;
constexpr int fnKeyCode = 63;
constexpr int noPhysicalKeyCode = 0xFFFF;

constexpr std::array<std::uint64_t, 5> allModifierFlags{flagCommand, flagOption, flagControl, flagShift, flagFunction};
constexpr std::array<std::uint64_t, 4> nonFnModifierFlags{flagControl, flagOption, flagShift, flagCommand};

int carbonMaskOf(std::uint64_t modifier)
{
    switch (modifier) {
    case flagCommand:
        return 0x100;
    case flagOption:
        return 0x800;
    case flagControl:
        return 0x1000;
    case flagShift:
        return 0x200;
    case flagFunction:
        return 0x20000;
    default:
        return 0;
    }
}

int carbonMaskOfFlags(std::uint64_t flags)
{
    int mask = 0;
    for (auto modifier : allModifierFlags)
        if (flags & modifier)
            mask |= carbonMaskOf(modifier);
    return mask;
}

QString modifierName(std::uint64_t modifier)
{
    switch (modifier) {
    case flagCommand:
        return QStringLiteral("cmd");
    case flagOption:
        return QStringLiteral("opt");
    case flagControl:
        return QStringLiteral("ctrl");
    case flagShift:
        return QStringLiteral("shift");
    default:
        return QStringLiteral("fn");
    }
}

ShortcutIdentifier loneModifierIdentifier(std::uint64_t modifier)
{
    return {QStringLiteral("modifier_") + modifierName(modifier), 0, carbonMaskOf(modifier), false};
}

ShortcutIdentifier doubledModifierIdentifier(std::uint64_t modifier)
{
    return {QStringLiteral("doubled_") + modifierName(modifier), 0, carbonMaskOf(modifier), true};
}

ShortcutIdentifier comboIdentifier(int carbon)
{
    return {QStringLiteral("modonly_0_mod_") + QString::number(carbon), 0, carbon, false};
}

std::optional<ModifierPhysicalSide> physicalSide(std::uint64_t modifier, int keyCode)
{
    struct Sides
    {
        std::uint64_t modifier;
        int left;
        int right;
    };
    static constexpr std::array<Sides, 4> table{{
        {flagShift, 56, 60},
        {flagControl, 59, 62},
        {flagOption, 58, 61},
        {flagCommand, 55, 54},
    }};
    for (const auto& sides : table) {
        if (sides.modifier != modifier)
            continue;
        if (keyCode == sides.left)
            return ModifierPhysicalSide::left;
        if (keyCode == sides.right)
            return ModifierPhysicalSide::right;
    }
    return std::nullopt;
}

RawKeyEvent makeEvent(RawKeyEvent::EventType type, ShortcutIdentifier shortcut, int keyCode, int modifiers,
                      QDateTime timestamp, std::optional<QString> sourceApplication, bool isDoubledModifier,
                      std::optional<std::uint64_t> observedRawFlags, std::optional<std::vector<int>> heldKeyCodes,
                      std::optional<std::uint64_t> eventTimestampNs, ShortcutDeliverySource source)
{
    return RawKeyEvent{type,
                       std::move(shortcut),
                       keyCode,
                       modifiers,
                       std::move(timestamp),
                       false,
                       std::move(sourceApplication),
                       isDoubledModifier,
                       observedRawFlags,
                       std::move(heldKeyCodes),
                       eventTimestampNs,
                       source};
}

} // namespace

ShortcutIdentifier ShortcutsService::keyIdentifier(int keyCode, int carbonModifiers)
{
    return {QStringLiteral("key_") + QString::number(keyCode) + QStringLiteral("_mod_")
                + QString::number(carbonModifiers),
            keyCode, carbonModifiers, false};
}

std::vector<int> ShortcutsService::heldKeyCodes() const
{
    std::vector<int> codes;
    codes.reserve(m_heldKeys.size());
    for (auto it = m_heldKeys.cbegin(); it != m_heldKeys.cend(); ++it)
        codes.push_back(it.key().keyCode);
    return codes;
}

QCoro::Task<void> ShortcutsService::handle(InternalEvent event)
{
    const auto& payload = event.payload();
    if (std::get_if<InternalEvent::ObservedNonModifierKeyDown>(&payload)) {
        co_await handleNonModifierKeyDown();
    } else if (const auto* down = std::get_if<InternalEvent::KeyDown>(&payload)) {
        co_await pressHeldKey(down->keyCode, down->carbonModifiers, ShortcutDeliverySource::eventTap, std::nullopt,
                              down->rawFlags, down->eventTimestampNs);
    } else if (const auto* up = std::get_if<InternalEvent::KeyUp>(&payload)) {
        co_await releaseHeldKey(up->keyCode, up->carbonModifiers, ShortcutDeliverySource::eventTap, std::nullopt,
                                up->rawFlags, up->eventTimestampNs);
    } else if (const auto* flags = std::get_if<InternalEvent::FlagsChanged>(&payload)) {
        co_await handleFlagsChanged(flags->rawFlags, flags->keyCode, flags->eventTimestampNs);
    } else if (const auto* pressed = std::get_if<InternalEvent::CarbonHotKeyPressed>(&payload)) {
        co_await pressHeldKey(pressed->keyCode, pressed->carbonModifiers, ShortcutDeliverySource::carbonHotKey,
                              pressed->secureInputActiveAtClaim, std::nullopt, std::nullopt);
    } else if (const auto* released = std::get_if<InternalEvent::CarbonHotKeyReleased>(&payload)) {
        co_await releaseHeldKey(released->keyCode, released->carbonModifiers, ShortcutDeliverySource::carbonHotKey,
                                released->secureInputActiveAtClaim, std::nullopt, std::nullopt);
    }
}

QCoro::Task<void> ShortcutsService::pressHeldKey(int keyCode, int carbonModifiers, ShortcutDeliverySource source,
                                                 std::optional<bool> claim, std::optional<std::uint64_t> observedFlags,
                                                 std::optional<std::uint64_t> eventTimestampNs)
{
    auto identifier = keyIdentifier(keyCode, carbonModifiers);
    const bool admitted = admitDelivery(identifier.id, false, source, claim);
    if (!admitted)
        co_return;
    m_heldKeys.insert(HeldKeyKey{keyCode, carbonModifiers}, HeldKeyInfo{identifier, m_nowProvider()});
    const bool fromTap = source == ShortcutDeliverySource::eventTap;
    RawKeyEvent event = makeEvent(RawKeyEvent::EventType::keyDown, identifier, keyCode, carbonModifiers,
                                  m_clock.wallNow(), frontmostBundleIdentifier(), false,
                                  fromTap ? observedFlags : std::nullopt, std::nullopt,
                                  fromTap ? eventTimestampNs : std::nullopt, source);
    auto detector = m_detector;
    co_await detector->handleKeyDown(std::move(event));
}

QCoro::Task<void> ShortcutsService::releaseHeldKey(int keyCode, int carbonModifiers, ShortcutDeliverySource source,
                                                   std::optional<bool> claim,
                                                   std::optional<std::uint64_t> observedFlags,
                                                   std::optional<std::uint64_t> eventTimestampNs)
{
    auto chosen = m_heldKeys.find(HeldKeyKey{keyCode, carbonModifiers});
    if (chosen == m_heldKeys.end()) {
        for (auto it = m_heldKeys.begin(); it != m_heldKeys.end(); ++it) {
            if (it.key().keyCode != keyCode)
                continue;
            if (chosen == m_heldKeys.end() || it.value().pressedAt > chosen.value().pressedAt)
                chosen = it;
        }
    }
    if (chosen == m_heldKeys.end())
        co_return;
    const HeldKeyKey chosenKey = chosen.key();
    const ShortcutIdentifier identifier = chosen.value().shortcut;
    const bool admitted = admitDelivery(identifier.id, true, source, claim);
    if (!admitted)
        co_return;
    m_heldKeys.remove(chosenKey);
    const bool fromTap = source == ShortcutDeliverySource::eventTap;
    RawKeyEvent event = makeEvent(RawKeyEvent::EventType::keyUp, identifier, identifier.keyCode, identifier.modifiers,
                                  m_clock.wallNow(), frontmostBundleIdentifier(), false,
                                  fromTap ? observedFlags : std::nullopt, heldKeyCodes(),
                                  fromTap ? eventTimestampNs : std::nullopt, source);
    auto detector = m_detector;
    co_await detector->handleKeyUp(std::move(event));
}

void ShortcutsService::handleDeferredKeyUp(int keyCode, int carbonModifiers, std::uint64_t rawFlags)
{
    std::weak_ptr<ShortcutsService> weak = weak_from_this();
    auto release = [weak, keyCode, carbonModifiers, rawFlags]() -> QCoro::Task<void> {
        if (auto self = weak.lock())
            co_await self->releaseHeldKey(keyCode, carbonModifiers, ShortcutDeliverySource::eventTap, std::nullopt,
                                          rawFlags, std::nullopt);
    };
    fdn::spawn(fdn::mainExecutor(), std::move(release));
}

void ShortcutsService::reapPhantomHeldKeys()
{
    if (!m_isActive || m_heldKeys.empty())
        return;
    const QDateTime now = m_nowProvider();
    const auto pending = m_flagsChangedTapContext->pendingDeferredKeyUp();
    std::vector<std::pair<HeldKeyKey, HeldKeyInfo>> phantoms;
    for (auto it = m_heldKeys.cbegin(); it != m_heldKeys.cend(); ++it) {
        const HeldKeyKey& key = it.key();
        const HeldKeyInfo& info = it.value();
        if (key.keyCode == fnKeyCode)
            continue;
        if (pending && pending->keyCode == key.keyCode)
            continue;
        if (info.pressedAt.msecsTo(now) <= 120'000)
            continue;
        if (m_keyStateProvider(key.keyCode))
            continue;
        phantoms.emplace_back(key, info);
    }
    std::weak_ptr<ShortcutsService> weak = weak_from_this();
    for (const auto& [key, info] : phantoms) {
        auto still = m_heldKeys.find(key);
        if (still == m_heldKeys.end() || still.value().pressedAt != info.pressedAt)
            continue;
        const int ageSeconds = int(info.pressedAt.msecsTo(now) / 1000);
        if (m_shortcutLogger)
            m_shortcutLogger->record(
                ShortcutDiagnosticEvent::incident(ShortcutDiagnosticIncident::phantomHeldKeyReaped));
        if (auto callback = m_onHealthEvent) {
            ShortcutsHealthEvent event{ShortcutsHealthEvent::PhantomKeyReaped{key.keyCode, key.modifiers, ageSeconds}};
            fdn::mainExecutor().post([callback, event] { callback(event); });
        }
        auto release = [weak, held = key]() -> QCoro::Task<void> {
            if (auto self = weak.lock())
                co_await self->releaseHeldKey(held.keyCode, held.modifiers, ShortcutDeliverySource::eventTap,
                                              std::nullopt, std::uint64_t{0}, std::nullopt);
        };
        fdn::spawn(fdn::mainExecutor(), std::move(release));
    }
}

// --- Modifier changes -------------------------------------------------------------------------

QCoro::Task<void> ShortcutsService::handleFlagsChanged(std::uint64_t rawFlags, int keyCode,
                                                       std::optional<std::uint64_t> eventTimestampNs)
{
    m_hotKeys->followSecureInputChange();
    const std::uint64_t current = rawFlags & modifierFlagsMask;

    if ((current & flagFunction) != (m_heldModifierFlags & flagFunction)) {
        const bool fnDown = (current & flagFunction) != 0;
        if (m_onRawFnKeyStateChanged)
            m_onRawFnKeyStateChanged(fnDown);
        if (!m_eventTapManager->tapContext()->consumeFnKey()) {
            if (fnDown)
                co_await pressHeldKey(fnKeyCode, 0, ShortcutDeliverySource::eventTap, std::nullopt, rawFlags,
                                      eventTimestampNs);
            else
                co_await releaseHeldKey(fnKeyCode, 0, ShortcutDeliverySource::eventTap, std::nullopt, rawFlags,
                                        eventTimestampNs);
        }
    }

    const std::optional<QString> frontmost = frontmostBundleIdentifier();
    for (auto modifier : allModifierFlags) {
        if (modifier == flagFunction)
            continue;
        const bool isDown = (current & modifier) != 0;
        const bool wasDown = (m_heldModifierFlags & modifier) != 0;
        if (isDown && !wasDown)
            co_await modifierPress(modifier, keyCode, rawFlags, eventTimestampNs, frontmost);
        else if (!isDown && wasDown)
            co_await modifierRelease(modifier, current, rawFlags, eventTimestampNs, frontmost);
    }

    int downCount = 0;
    for (auto modifier : allModifierFlags)
        if (current & modifier)
            ++downCount;
    if (downCount >= 2) {
        for (auto modifier : allModifierFlags) {
            if (!(current & modifier))
                continue;
            auto press = m_activeModifierPresses.find(modifier);
            if (press != m_activeModifierPresses.end())
                press.value().sawOtherModifierWhileHeld = true;
        }
        clearPendingStandaloneModifierTap();
    }

    int n = 0;
    std::uint64_t union_ = 0;
    for (auto modifier : nonFnModifierFlags) {
        if (current & modifier) {
            ++n;
            union_ |= modifier;
        }
    }
    const int carbon = carbonMaskOfFlags(union_);
    if (n >= 2 || m_activeMultiModifierCarbon) {
        std::optional<int> candidate;
        if (n >= 2) {
            if (m_activeMultiModifierCarbon && *m_activeMultiModifierCarbon == carbon)
                candidate = carbon;
            else if (!m_multiModifierComboDirtied)
                candidate = carbon;
        }
        if (candidate && !m_activeMultiModifierCarbon) {
            co_await resetLoneModifiers(current);
            co_await startMultiModifierCombo(*candidate, rawFlags, eventTimestampNs, frontmost);
        } else if (candidate && *candidate == *m_activeMultiModifierCarbon) {
            // The same combination is still held.
        } else {
            co_await endMultiModifierCombo(*m_activeMultiModifierCarbon, rawFlags, eventTimestampNs, frontmost);
            if (!candidate) {
                m_activeMultiModifierCarbon.reset();
            } else {
                co_await resetLoneModifiers(current);
                co_await startMultiModifierCombo(*candidate, rawFlags, eventTimestampNs, frontmost);
            }
        }
    }
    if (n == 0)
        m_multiModifierComboDirtied = false;
    m_heldModifierFlags = current;
}

QCoro::Task<void> ShortcutsService::resetLoneModifiers(std::uint64_t current)
{
    std::vector<QString> ids;
    for (auto modifier : nonFnModifierFlags)
        if (current & modifier)
            ids.push_back(loneModifierIdentifier(modifier).id);
    auto detector = m_detector;
    co_await detector->resetToIdle(std::move(ids));
}

QCoro::Task<void> ShortcutsService::startMultiModifierCombo(int carbon, std::uint64_t rawFlags,
                                                            std::optional<std::uint64_t> eventTimestampNs,
                                                            const std::optional<QString>& frontmost)
{
    RawKeyEvent event = makeEvent(RawKeyEvent::EventType::keyDown, comboIdentifier(carbon), 0, carbon,
                                  m_clock.wallNow(), frontmost, false, rawFlags, std::nullopt, eventTimestampNs,
                                  ShortcutDeliverySource::eventTap);
    auto detector = m_detector;
    co_await detector->handleKeyDown(std::move(event));
    m_activeMultiModifierCarbon = carbon;
}

QCoro::Task<void> ShortcutsService::endMultiModifierCombo(int carbon, std::uint64_t rawFlags,
                                                          std::optional<std::uint64_t> eventTimestampNs,
                                                          const std::optional<QString>& frontmost)
{
    RawKeyEvent event = makeEvent(RawKeyEvent::EventType::keyUp, comboIdentifier(carbon), 0, carbon, m_clock.wallNow(),
                                  frontmost, false, rawFlags, heldKeyCodes(), eventTimestampNs,
                                  ShortcutDeliverySource::eventTap);
    auto detector = m_detector;
    co_await detector->handleKeyUp(std::move(event));
}

QCoro::Task<void> ShortcutsService::modifierPress(std::uint64_t modifier, int keyCode, std::uint64_t rawFlags,
                                                  std::optional<std::uint64_t> eventTimestampNs,
                                                  const std::optional<QString>& frontmost)
{
    const QDateTime now = m_clock.wallNow();
    const auto side = physicalSide(modifier, keyCode);
    bool othersHeld = false;
    for (auto other : allModifierFlags)
        if (other != modifier && (m_heldModifierFlags & other))
            othersHeld = true;
    if (othersHeld) {
        clearPendingStandaloneModifierTap();
        for (auto other : allModifierFlags) {
            if (other == modifier || !(m_heldModifierFlags & other))
                continue;
            auto press = m_activeModifierPresses.find(other);
            if (press != m_activeModifierPresses.end())
                press.value().sawOtherModifierWhileHeld = true;
        }
    }
    if (m_lastStandaloneModifierTap && m_lastStandaloneModifierTap->modifierRawValue != modifier)
        clearPendingStandaloneModifierTap();
    const bool virtualSource = keyCode == noPhysicalKeyCode;
    m_activeModifierPresses.insert(modifier, ModifierPressState{side, false, othersHeld, false, virtualSource});
    m_tapHealthMonitor->firstMissingObservation.remove(modifier);
    m_tapHealthMonitor->startStaleKeyPollIfNeeded();

    const auto identifier = loneModifierIdentifier(modifier);
    RawKeyEvent event = makeEvent(RawKeyEvent::EventType::keyDown, identifier, 0, carbonMaskOf(modifier), now,
                                  frontmost, false, rawFlags, std::nullopt, eventTimestampNs,
                                  ShortcutDeliverySource::eventTap);
    auto detector = m_detector;

    bool doubled = false;
    if (!othersHeld && m_lastStandaloneModifierTap && m_lastStandaloneModifierTap->modifierRawValue == modifier) {
        const auto& tap = *m_lastStandaloneModifierTap;
        const bool sidesMatch = !tap.side || !side || *tap.side == *side;
        const double elapsed = double(tap.upTime.msecsTo(now)) / 1000.0;
        doubled = sidesMatch && elapsed > 0 && elapsed <= m_thresholds.doubleTapInterval;
    }
    if (!doubled) {
        co_await detector->handleKeyDown(std::move(event));
        co_return;
    }
    co_await detector->cancelPendingDoubleTap(identifier);
    co_await detector->handleKeyDown(std::move(event));
    co_await emitDoubledModifier(modifier, rawFlags, eventTimestampNs);
    m_activeModifierPresses.insert(modifier, ModifierPressState{side, false, othersHeld, true, virtualSource});
    clearPendingStandaloneModifierTap();
}

QCoro::Task<void> ShortcutsService::emitDoubledModifier(std::uint64_t modifier, std::uint64_t rawFlags,
                                                        std::optional<std::uint64_t> eventTimestampNs)
{
    const auto identifier = doubledModifierIdentifier(modifier);
    const int mask = carbonMaskOf(modifier);
    auto detector = m_detector;
    fdn::Clock& clock = m_clock;
    RawKeyEvent down = makeEvent(RawKeyEvent::EventType::keyDown, identifier, 0, mask, clock.wallNow(),
                                 frontmostBundleIdentifier(), true, rawFlags, std::nullopt, eventTimestampNs,
                                 ShortcutDeliverySource::eventTap);
    RawKeyEvent up = down;
    co_await detector->handleKeyDown(std::move(down));
    try {
        co_await clock.sleep(std::chrono::milliseconds(1));
    } catch (const fdn::CancellationError&) {
    }
    up.type = RawKeyEvent::EventType::keyUp;
    up.timestamp = clock.wallNow();
    up.eventTimestampNs = std::nullopt;
    co_await detector->handleKeyUp(std::move(up));
}

QCoro::Task<void> ShortcutsService::modifierRelease(std::uint64_t modifier, std::uint64_t current,
                                                    std::uint64_t rawFlags,
                                                    std::optional<std::uint64_t> eventTimestampNs,
                                                    const std::optional<QString>& frontmost)
{
    const QDateTime now = m_clock.wallNow();
    std::optional<ModifierPressState> press;
    if (auto it = m_activeModifierPresses.find(modifier); it != m_activeModifierPresses.end()) {
        press = it.value();
        m_activeModifierPresses.erase(it);
    }
    m_tapHealthMonitor->firstMissingObservation.remove(modifier);
    if (m_activeModifierPresses.empty())
        m_tapHealthMonitor->stopStaleKeyPoll();

    bool otherDown = false;
    for (auto other : allModifierFlags)
        if (other != modifier && (current & other))
            otherDown = true;
    const auto identifier = loneModifierIdentifier(modifier);
    auto detector = m_detector;
    const bool dirty = otherDown || !press || press->sawNonModifierKeyWhileHeld || press->sawOtherModifierWhileHeld
        || press->doubledTapTriggeredOnKeyDown;
    if (dirty) {
        clearPendingStandaloneModifierTap();
        co_await detector->cancelPendingDoubleTap(identifier);
    } else {
        m_lastStandaloneModifierTap = StandaloneModifierTap{modifier, press->side, now};
        scheduleDoubleTapReset();
    }
    RawKeyEvent event = makeEvent(RawKeyEvent::EventType::keyUp, identifier, 0, carbonMaskOf(modifier),
                                  m_clock.wallNow(), frontmost, false, rawFlags, heldKeyCodes(), eventTimestampNs,
                                  ShortcutDeliverySource::eventTap);
    co_await detector->handleKeyUp(std::move(event));
}

QCoro::Task<void> ShortcutsService::handleNonModifierKeyDown()
{
    clearPendingStandaloneModifierTap();
    std::vector<ShortcutIdentifier> cancel;
    if (!m_activeMultiModifierCarbon) {
        for (auto& press : m_activeModifierPresses)
            press.sawNonModifierKeyWhileHeld = true;
    } else {
        m_multiModifierComboDirtied = true;
        cancel.push_back(comboIdentifier(*m_activeMultiModifierCarbon));
    }
    for (auto it = m_activeModifierPresses.cbegin(); it != m_activeModifierPresses.cend(); ++it)
        cancel.push_back(loneModifierIdentifier(it.key()));
    auto detector = m_detector;
    for (const auto& identifier : cancel)
        co_await detector->cancelPendingDoubleTap(identifier);
}

void ShortcutsService::clearPendingStandaloneModifierTap()
{
    m_lastStandaloneModifierTap.reset();
    m_eventTapManager->tapContext()->setHasPendingStandaloneModifierTap(false);
    m_doubleTapResetTask.cancel();
    m_doubleTapResetTask = {};
}

void ShortcutsService::scheduleDoubleTapReset()
{
    m_doubleTapResetTask.cancel();
    m_eventTapManager->tapContext()->setHasPendingStandaloneModifierTap(true);
    const auto interval = std::chrono::duration_cast<fdn::Duration>(
        std::chrono::duration<double>(m_thresholds.doubleTapInterval));
    std::weak_ptr<ShortcutsService> weak = weak_from_this();
    auto* clock = &m_clock;
    auto body = [weak, clock, interval](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(interval, token);
        if (token.stop_requested())
            co_return;
        if (auto self = weak.lock())
            self->clearPendingStandaloneModifierTap();
    };
    m_doubleTapResetTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

} // namespace ShortcutsKit
