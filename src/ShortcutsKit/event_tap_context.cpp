#include "ShortcutsKit/event_tap_context.h"

namespace ShortcutsKit {

std::shared_ptr<TapPort> EventTapContext::tapPort() const
{
    return read(m_tapPort);
}
void EventTapContext::setTapPort(std::shared_ptr<TapPort> port)
{
    // The port replaced goes after the lock: dropping a tap's port can end the tap, which waits
    // for its thread, whose callback takes this lock.
    std::lock_guard lock(m_lock);
    m_tapPort.swap(port);
}
bool EventTapContext::consumeFnKey() const
{
    return read(m_consumeFnKey);
}
void EventTapContext::setConsumeFnKey(bool consume)
{
    write(m_consumeFnKey, consume);
}
bool EventTapContext::fnKeyHeld() const
{
    return read(m_fnKeyHeld);
}
void EventTapContext::setFnKeyHeld(bool held)
{
    write(m_fnKeyHeld, held);
}
bool EventTapContext::isRecordingActive() const
{
    return read(m_isRecordingActive);
}
void EventTapContext::setRecordingActive(bool active)
{
    write(m_isRecordingActive, active);
}
int EventTapContext::timeoutCount() const
{
    return read(m_timeoutCount);
}
void EventTapContext::incrementTimeoutCount()
{
    std::lock_guard lock(m_lock);
    ++m_timeoutCount;
}
int EventTapContext::userInputDisabledCount() const
{
    return read(m_userInputDisabledCount);
}
void EventTapContext::incrementUserInputDisabledCount()
{
    std::lock_guard lock(m_lock);
    ++m_userInputDisabledCount;
}
void EventTapContext::resetUserInputDisabledCount()
{
    write(m_userInputDisabledCount, 0);
}
std::optional<fdn::ContinuousInstant> EventTapContext::lastEventDate() const
{
    return read(m_lastEventDate);
}
void EventTapContext::setLastEventDate(std::optional<fdn::ContinuousInstant> date)
{
    write(m_lastEventDate, date);
}
std::optional<fdn::ContinuousInstant> EventTapContext::lastPassedEventDate() const
{
    return read(m_lastPassedEventDate);
}
void EventTapContext::setLastPassedEventDate(std::optional<fdn::ContinuousInstant> date)
{
    write(m_lastPassedEventDate, date);
}
bool EventTapContext::hasPendingStandaloneModifierTap() const
{
    return read(m_hasPendingStandaloneModifierTap);
}
void EventTapContext::setHasPendingStandaloneModifierTap(bool pending)
{
    write(m_hasPendingStandaloneModifierTap, pending);
}
std::shared_ptr<ShortcutLogging> EventTapContext::shortcutLogger() const
{
    return read(m_shortcutLogger);
}
void EventTapContext::setShortcutLogger(std::shared_ptr<ShortcutLogging> logger)
{
    write(m_shortcutLogger, std::move(logger));
}
ConsumedComboSet EventTapContext::consumedCombos() const
{
    return read(m_consumedCombos);
}
ConsumedSpecStore EventTapContext::consumedSpecStore() const
{
    return read(m_consumedSpecStore);
}
void EventTapContext::setConsumed(ConsumedComboSet combos, ConsumedSpecStore store)
{
    std::lock_guard lock(m_lock);
    m_consumedCombos = std::move(combos);
    m_consumedSpecStore = std::move(store);
}
std::optional<EventTapContext::Continuation> EventTapContext::eventContinuation() const
{
    return read(m_eventContinuation);
}
void EventTapContext::setEventContinuation(std::optional<Continuation> continuation)
{
    write(m_eventContinuation, std::move(continuation));
}
std::optional<EventTapContext::Continuation> EventTapContext::takeEventContinuation()
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_eventContinuation, std::nullopt);
}
EventTapContext::ObservedKeyDownReport EventTapContext::onObservedNonModifierKeyDown() const
{
    return read(m_onObservedNonModifierKeyDown);
}
void EventTapContext::setOnObservedNonModifierKeyDown(ObservedKeyDownReport report)
{
    write(m_onObservedNonModifierKeyDown, std::move(report));
}
EventTapContext::KeyReport EventTapContext::onKeyDown() const
{
    return read(m_onKeyDown);
}
void EventTapContext::setOnKeyDown(KeyReport report)
{
    write(m_onKeyDown, std::move(report));
}
EventTapContext::KeyReport EventTapContext::onKeyUp() const
{
    return read(m_onKeyUp);
}
void EventTapContext::setOnKeyUp(KeyReport report)
{
    write(m_onKeyUp, std::move(report));
}
EventTapContext::HidRecord EventTapContext::recordHidKeyDown() const
{
    return read(m_recordHidKeyDown);
}
void EventTapContext::setRecordHidKeyDown(HidRecord record)
{
    write(m_recordHidKeyDown, std::move(record));
}
EventTapContext::HidRecord EventTapContext::recordHidKeyUp() const
{
    return read(m_recordHidKeyUp);
}
void EventTapContext::setRecordHidKeyUp(HidRecord record)
{
    write(m_recordHidKeyUp, std::move(record));
}
EventTapContext::SideMismatchReport EventTapContext::onSideMismatchSuppressed() const
{
    return read(m_onSideMismatchSuppressed);
}
void EventTapContext::setOnSideMismatchSuppressed(SideMismatchReport report)
{
    write(m_onSideMismatchSuppressed, std::move(report));
}

bool EventTapContext::secureEventInputActive() const
{
    const auto query = read(m_secureEventInputQuery);
    return query ? query() : false;
}
void EventTapContext::setSecureEventInputQuery(std::function<bool()> query)
{
    write(m_secureEventInputQuery, std::move(query));
}

bool EventTapContext::shouldConsume(int keyCode, int carbonModifiers, std::uint64_t rawFlags) const
{
    ConsumedComboSet combos;
    ConsumedSpecStore store;
    SideMismatchReport report;
    {
        std::lock_guard lock(m_lock);
        combos = m_consumedCombos;
        store = m_consumedSpecStore;
        report = m_onSideMismatchSuppressed;
    }
    if (!combos.contains(ConsumedCombo{keyCode, carbonModifiers}))
        return false;
    if (store.matches(keyCode, carbonModifiers, rawFlags))
        return true;
    const auto mismatches = store.sideMismatches(keyCode, carbonModifiers, rawFlags);
    if (!mismatches.empty() && report)
        report(mismatches.front().modifier, mismatches.front().expected, mismatches.front().observed);
    return false;
}

bool EventTapContext::wouldConsume(int keyCode, int carbonModifiers, std::uint64_t rawFlags) const
{
    ConsumedComboSet combos;
    ConsumedSpecStore store;
    {
        std::lock_guard lock(m_lock);
        combos = m_consumedCombos;
        store = m_consumedSpecStore;
    }
    return combos.contains(ConsumedCombo{keyCode, carbonModifiers})
        && store.matches(keyCode, carbonModifiers, rawFlags);
}

void EventTapContext::markEventPassed(TapEventType type)
{
    if (type != TapEventType::keyDown && type != TapEventType::flagsChanged)
        return;
    write(m_lastPassedEventDate, m_clock.continuousNow());
}

} // namespace ShortcutsKit
