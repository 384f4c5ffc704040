#include "ShortcutsKit/flags_changed_tap.h"

#include "ShortcutsKit/main_tap_callback.h"
#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/tap_event_fields_p.h"

namespace ShortcutsKit {

namespace {

using TapEventFields::modifierFlagsMask;
using TapEventFields::timestampOf;

// The physical key a flags-changed event names: the highest-ranked modifier held.
int keyCodeForFlags(std::uint64_t flags)
{
    if (flags & EventModifierFlag::command)
        return 55;
    if (flags & EventModifierFlag::option)
        return 58;
    if (flags & EventModifierFlag::control)
        return 59;
    if (flags & EventModifierFlag::shift)
        return 56;
    if (flags & EventModifierFlag::function)
        return 63;
    return 0;
}

} // namespace

FlagsChangedTapContext::FlagsChangedTapContext(std::shared_ptr<ShortcutLogging> shortcutLogger, fdn::Clock& clock)
    : m_shortcutLogger(std::move(shortcutLogger))
    , m_clock(clock)
{
}

bool FlagsChangedTapContext::isRecent(const HidRecord& record, fdn::ContinuousInstant at)
{
    return record.timestamp && at - *record.timestamp < hidMatchWindow;
}

void FlagsChangedTapContext::recordHidKeyDown(std::int64_t pid, int keyCode, int carbonMods)
{
    const auto at = m_clock.continuousNow();
    std::lock_guard lock(m_dedupLock);
    m_lastHidKeyDown = {pid, keyCode, carbonMods, at};
}

void FlagsChangedTapContext::recordHidKeyUp(std::int64_t pid, int keyCode, int carbonMods)
{
    const auto at = m_clock.continuousNow();
    std::lock_guard lock(m_dedupLock);
    m_lastHidKeyUp = {pid, keyCode, carbonMods, at};
}

bool FlagsChangedTapContext::mismatched(const HidRecord& record, fdn::ContinuousInstant at, std::int64_t pid,
                                        int keyCode, int carbonMods)
{
    return isRecent(record, at) && record.pid == pid && record.keyCode == keyCode && record.carbonMods != carbonMods;
}

bool FlagsChangedTapContext::unseen(const HidRecord& record, fdn::ContinuousInstant at, std::int64_t pid, int keyCode)
{
    return !(isRecent(record, at) && record.pid == pid && record.keyCode == keyCode);
}

FlagsChangedTapContext::HidRecords FlagsChangedTapContext::hidRecords() const
{
    const auto at = m_clock.continuousNow();
    std::lock_guard lock(m_dedupLock);
    return HidRecords{m_lastHidKeyDown, m_lastHidKeyUp, at};
}

bool FlagsChangedTapContext::isModifierMismatchedDown(std::int64_t pid, int keyCode, int carbonMods) const
{
    const HidRecords records = hidRecords();
    return mismatched(records.down, records.at, pid, keyCode, carbonMods);
}

bool FlagsChangedTapContext::isUnseenAtHidDown(std::int64_t pid, int keyCode) const
{
    const HidRecords records = hidRecords();
    return unseen(records.down, records.at, pid, keyCode);
}

bool FlagsChangedTapContext::isModifierMismatchedUp(std::int64_t pid, int keyCode, int carbonMods) const
{
    const HidRecords records = hidRecords();
    return mismatched(records.up, records.at, pid, keyCode, carbonMods);
}

bool FlagsChangedTapContext::isUnseenAtHidUp(std::int64_t pid, int keyCode) const
{
    const HidRecords records = hidRecords();
    return unseen(records.up, records.at, pid, keyCode);
}

std::optional<FlagsChangedTapContext::RedispatchedDown> FlagsChangedTapContext::takeRedispatchedDown(std::int64_t pid,
                                                                                                     int keyCode)
{
    std::lock_guard lock(m_dedupLock);
    const auto it = m_redispatchedDowns.constFind(RedispatchedDownKey{pid, keyCode});
    if (it == m_redispatchedDowns.cend())
        return std::nullopt;
    RedispatchedDown taken = it.value();
    m_redispatchedDowns.erase(it);
    return taken;
}

std::size_t FlagsChangedTapContext::redispatchedDownCount() const
{
    std::lock_guard lock(m_dedupLock);
    return static_cast<std::size_t>(m_redispatchedDowns.size());
}

void FlagsChangedTapContext::clearRedispatchedDowns()
{
    std::lock_guard lock(m_dedupLock);
    m_redispatchedDowns.clear();
}

void FlagsChangedTapContext::recordRedispatch(std::int64_t pid, int keyCode, int carbonMods, std::uint64_t flags)
{
    const auto at = m_clock.continuousNow();
    const RedispatchedDownKey key{pid, keyCode};
    std::lock_guard lock(m_dedupLock);
    if (!m_redispatchedDowns.contains(key)
        && static_cast<std::size_t>(m_redispatchedDowns.size()) >= redispatchedDownLimit) {
        auto oldest = m_redispatchedDowns.begin();
        for (auto it = m_redispatchedDowns.begin(); it != m_redispatchedDowns.end(); ++it) {
            if (it->recordedAt < oldest->recordedAt)
                oldest = it;
        }
        m_redispatchedDowns.erase(oldest);
    }
    m_redispatchedDowns.insert(key, RedispatchedDown{carbonMods, flags, at});
}

void FlagsChangedTapContext::setConsumeConfig(ConsumedComboSet combos, ConsumedSpecStore store)
{
    m_consumeConfig.set(ConsumeConfig{std::move(combos), std::move(store)});
}

void FlagsChangedTapContext::setRecordingActive(bool active)
{
    m_isRecordingActive.set(active);
}

bool FlagsChangedTapContext::isRecordingActive() const
{
    return m_isRecordingActive.get();
}

std::optional<FlagsChangedTapContext::DeferredKeyUp> FlagsChangedTapContext::pendingDeferredKeyUp() const
{
    std::lock_guard lock(m_pendingDeferredKeyUpLock);
    return m_pendingDeferredKeyUp;
}

std::optional<FlagsChangedTapContext::DeferredKeyUp> FlagsChangedTapContext::takePendingDeferredKeyUp()
{
    std::lock_guard lock(m_pendingDeferredKeyUpLock);
    return std::exchange(m_pendingDeferredKeyUp, std::nullopt);
}

std::shared_ptr<TapPort> FlagsChangedTapContext::tapPort() const
{
    std::lock_guard lock(m_tapPortLock);
    return m_tapPort;
}

void FlagsChangedTapContext::setTapPort(std::shared_ptr<TapPort> port)
{
    // The port replaced goes after the lock, as the main tap's context does it.
    std::lock_guard lock(m_tapPortLock);
    m_tapPort.swap(port);
}

void FlagsChangedTapContext::setContinuation(std::optional<Continuation> continuation)
{
    m_continuation.set(std::move(continuation));
}

void FlagsChangedTapContext::finishContinuation()
{
    m_continuation.with([](std::optional<Continuation>& continuation) {
        if (continuation)
            continuation->finish();
        continuation.reset();
    });
}

void FlagsChangedTapContext::setEventPoster(std::function<void(const TapEvent&)> poster)
{
    m_eventPoster.set(std::move(poster));
}

void FlagsChangedTapContext::postSyntheticFlagsChanged(std::uint64_t flags)
{
    const auto poster = m_eventPoster.get();
    if (!poster)
        return;
    TapEvent event{TapEventType::flagsChanged};
    event.flags = flags & modifierFlagsMask;
    event.keyCode = keyCodeForFlags(flags);
    event.sourcePid = ownProcessId();
    poster(event);
}

std::pair<bool, bool> FlagsChangedTapContext::consumption(int keyCode, int carbonMods, std::uint64_t flags) const
{
    return m_consumeConfig.with([&](const ConsumeConfig& config) {
        const bool consumed = config.combos.contains(ConsumedCombo{keyCode, carbonMods});
        return std::pair{consumed, consumed && config.specStore.matches(keyCode, carbonMods, flags)};
    });
}

void FlagsChangedTapContext::yield(InternalEvent event)
{
    m_continuation.with([&](const std::optional<Continuation>& continuation) {
        if (continuation)
            continuation->yield(std::move(event));
    });
}

void FlagsChangedTapContext::flushPending()
{
    if (const auto pending = takePendingDeferredKeyUp())
        yield(InternalEvent::keyUp(pending->keyCode, pending->carbonMods, pending->rawFlags, std::nullopt));
}

TapVerdict FlagsChangedTapContext::callback(const TapEvent& event)
{
    return dispatch(event, hidRecords());
}

TapVerdict FlagsChangedTapContext::callback(const TapEvent& event, const HidRecords& seen)
{
    return dispatch(event, seen);
}

TapVerdict FlagsChangedTapContext::dispatch(const TapEvent& event, const HidRecords& seen)
{
    if (event.sourcePid == ownProcessId())
        return TapVerdict::pass;
    switch (event.type) {
    case TapEventType::keyDown:
        return handleKeyDown(event, seen);
    case TapEventType::keyUp:
        return handleKeyUp(event, seen);
    case TapEventType::flagsChanged:
        return handleFlagsChanged(event);
    case TapEventType::tapDisabledByTimeout:
    case TapEventType::tapDisabledByUserInput:
        return handleDisabled(event);
    }
    return TapVerdict::pass;
}

TapVerdict FlagsChangedTapContext::handleKeyDown(const TapEvent& event, const HidRecords& seen)
{
    const int keyCode = event.keyCode;
    const std::uint64_t flags = event.flags;
    const std::int64_t pid = event.sourcePid;
    const int mods = KeyTransformer::carbonModifiers(flags);
    const bool recording = isRecordingActive();

    if (keyCode == noKeyCode && mods != 0) {
        if (recording)
            postSyntheticFlagsChanged(flags);
        else
            yield(InternalEvent::flagsChanged(flags, noKeyCode, timestampOf(event)));
        return TapVerdict::swallow;
    }
    if (mismatched(seen.down, seen.at, pid, keyCode, mods)) {
        if (recording)
            return TapVerdict::pass;
        const auto [consumed, sidedOk] = consumption(keyCode, mods, flags);
        if (consumed && !sidedOk)
            return TapVerdict::pass;
        flushPending();
        yield(InternalEvent::keyDown(keyCode, mods, flags, timestampOf(event)));
        recordRedispatch(pid, keyCode, mods, flags);
        return consumed ? TapVerdict::swallow : TapVerdict::pass;
    }
    if (unseen(seen.down, seen.at, pid, keyCode)) {
        if (recording || event.autorepeat)
            return TapVerdict::pass;
        const auto [consumed, sidedOk] = consumption(keyCode, mods, flags);
        if (consumed && !sidedOk)
            return TapVerdict::pass;
        flushPending();
        yield(InternalEvent::keyDown(keyCode, mods, flags, timestampOf(event)));
        return consumed ? TapVerdict::swallow : TapVerdict::pass;
    }
    return TapVerdict::pass;
}

TapVerdict FlagsChangedTapContext::handleKeyUp(const TapEvent& event, const HidRecords& seen)
{
    const int keyCode = event.keyCode;
    const std::uint64_t flags = event.flags;
    const std::int64_t pid = event.sourcePid;
    const int mods = KeyTransformer::carbonModifiers(flags);
    const bool recording = isRecordingActive();

    if (keyCode == noKeyCode)
        return recording ? TapVerdict::pass : TapVerdict::swallow;

    const bool mismatchedUp = mismatched(seen.up, seen.at, pid, keyCode, mods);
    // Taken whichever branch follows: a key-up ends its key-down's entry.
    const auto redispatched = takeRedispatchedDown(pid, keyCode);

    if (mismatchedUp) {
        if (recording)
            return TapVerdict::pass;
        const auto [consumed, sidedOk] = consumption(keyCode, mods, flags);
        if (consumed && !sidedOk)
            return TapVerdict::pass;
        flushPending();
        {
            std::lock_guard lock(m_pendingDeferredKeyUpLock);
            m_pendingDeferredKeyUp = DeferredKeyUp{keyCode, mods, flags};
        }
        return consumed ? TapVerdict::swallow : TapVerdict::pass;
    }
    if (redispatched && redispatched->mergedCarbonMods != mods) {
        if (recording)
            return TapVerdict::pass;
        yield(
            InternalEvent::keyUp(keyCode, redispatched->mergedCarbonMods, redispatched->rawFlags, timestampOf(event)));
        const auto [consumed, sidedOk] = consumption(keyCode, redispatched->mergedCarbonMods, redispatched->rawFlags);
        return consumed && sidedOk ? TapVerdict::swallow : TapVerdict::pass;
    }
    if (!recording && unseen(seen.up, seen.at, pid, keyCode)) {
        const auto [consumed, sidedOk] = consumption(keyCode, mods, flags);
        if (consumed && !sidedOk)
            return TapVerdict::pass;
        yield(InternalEvent::keyUp(keyCode, mods, flags, timestampOf(event)));
        return consumed ? TapVerdict::swallow : TapVerdict::pass;
    }
    return TapVerdict::pass;
}

TapVerdict FlagsChangedTapContext::handleFlagsChanged(const TapEvent& event)
{
    const int mods = KeyTransformer::carbonModifiers(event.flags);
    std::optional<DeferredKeyUp> released;
    {
        std::lock_guard lock(m_pendingDeferredKeyUpLock);
        if (m_pendingDeferredKeyUp && (m_pendingDeferredKeyUp->carbonMods & ~mods) != 0)
            released = std::exchange(m_pendingDeferredKeyUp, std::nullopt);
    }
    if (released)
        yield(InternalEvent::keyUp(released->keyCode, released->carbonMods, released->rawFlags, std::nullopt));
    yield(InternalEvent::flagsChanged(event.flags, event.keyCode, timestampOf(event)));
    return TapVerdict::pass;
}

TapVerdict FlagsChangedTapContext::handleDisabled(const TapEvent& event)
{
    if (const auto port = tapPort())
        port->setEnabled(true);
    if (m_shortcutLogger) {
        const auto reason = event.type == TapEventType::tapDisabledByTimeout ? ShortcutTapDisableReason::timeout
                                                                             : ShortcutTapDisableReason::userInput;
        m_shortcutLogger->record(ShortcutDiagnosticEvent::tapDisabled(reason));
    }
    return TapVerdict::pass;
}

} // namespace ShortcutsKit
