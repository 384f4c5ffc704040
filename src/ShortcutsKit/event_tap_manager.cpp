#include "ShortcutsKit/event_tap_manager.h"

#include "ShortcutsKit/main_tap_callback.h"
#include "ShortcutsKit/shortcut_diagnostics.h"

namespace ShortcutsKit {

namespace Keyboard = Platform::Keyboard;

namespace {

// The keyboard layer's tap as the contexts re-enable it.
class KeyboardTapPort final : public TapPort
{
public:
    explicit KeyboardTapPort(std::shared_ptr<Keyboard::EventTap> tap) : m_tap(std::move(tap)) {}
    void setEnabled(bool enabled) override { m_tap->setEnabled(enabled); }
    bool isEnabled() const override { return m_tap->isEnabled(); }

private:
    const std::shared_ptr<Keyboard::EventTap> m_tap;
};

TapEventType tapEventType(Keyboard::EventType type)
{
    switch (type) {
    case Keyboard::EventType::keyDown:
        return TapEventType::keyDown;
    case Keyboard::EventType::keyUp:
        return TapEventType::keyUp;
    case Keyboard::EventType::flagsChanged:
        break;
    }
    return TapEventType::flagsChanged;
}

} // namespace

bool EventTapCapability::canCreateEventTap(Keyboard::KeyboardLayer& keyboard)
{
    return keyboard.canCreateTaps();
}

TapEvent tapEventFrom(const Keyboard::KeyEvent& event)
{
    TapEvent tapEvent{tapEventType(event.type)};
    tapEvent.keyCode = event.keyCode;
    tapEvent.flags = event.flags;
    tapEvent.sourcePid = event.sourcePid;
    tapEvent.autorepeat = event.autorepeat;
    tapEvent.timestampNs = event.timestampNs;
    return tapEvent;
}

EventTapManager::EventTapManager(std::shared_ptr<ShortcutLogging> shortcutLogger,
                                 std::shared_ptr<FlagsChangedTapContext> flagsChangedTapCtx,
                                 Keyboard::KeyboardLayer& keyboard, fdn::Clock& clock)
    : m_tapContext(std::make_shared<EventTapContext>(clock))
    , m_flagsChangedTapCtx(std::move(flagsChangedTapCtx))
    , m_shortcutLogger(std::move(shortcutLogger))
    , m_keyboard(keyboard)
{
    m_tapContext->setShortcutLogger(m_shortcutLogger);
    // Secure event input here is another client holding the whole keyboard, unless the owner
    // installs a query of its own.
    m_tapContext->setSecureEventInputQuery([current = m_currentMainTap] {
        const auto tap = current->get().lock();
        return tap && tap->foreignGrab().active;
    });
}

EventTapManager::~EventTapManager()
{
    stopTapThreads();
    // The taps' handlers hold the contexts, which hold the taps' ports: without letting go of
    // the ports here, an owner that never stopped the taps would keep both taps, their threads
    // and the stream alive for good.
    m_flagsTapSlot->set(nullptr);
    m_tapContext->setTapPort(nullptr);
    m_flagsChangedTapCtx->setTapPort(nullptr);
    if (const auto continuation = m_tapContext->takeEventContinuation())
        continuation->finish();
    m_flagsChangedTapCtx->finishContinuation();
}

Keyboard::TapHandlers EventTapManager::mainTapHandlers()
{
    Keyboard::TapHandlers handlers;
    // The handlers keep the contexts alive for as long as the tap's thread can call them.
    handlers.onEvent = [context = m_tapContext, flagsContext = m_flagsChangedTapCtx,
                        slot = m_flagsTapSlot](const Keyboard::KeyEvent& event) {
        const TapEvent tapEvent = tapEventFrom(event);
        mainTapCallback(context.get(), tapEvent);
        if (const auto flagsTap = slot->get()) {
            // One input stream: the session view judges each event against what the main tap
            // recorded of that same event.
            flagsTap->deliver([flagsContext, tapEvent, seen = flagsContext->hidRecords()] {
                flagsContext->callback(tapEvent, seen);
            });
        }
    };
    handlers.shouldConsume = [context = m_tapContext](const Keyboard::KeyEvent& event) {
        const TapEvent tapEvent = tapEventFrom(event);
        if (tapEvent.keyCode == noKeyCode || tapEvent.sourcePid == ownProcessId())
            return false;
        if (tapEvent.keyCode == globeKeyCode && context->consumeFnKey())
            return true;
        // The grab fires on its own thread, possibly before the recorded stream has shown the
        // fn key going down; here the fn flag can only come from the key held.
        const bool fnHeld = context->fnKeyHeld() || (tapEvent.flags & EventModifierFlag::function);
        const ConsumedCombo combo = reportedCombination(tapEvent, fnHeld);
        // The main callback reports this event's side mismatch when the stream brings it.
        return context->wouldConsume(combo.keyCode, combo.carbonModifiers, tapEvent.flags);
    };
    handlers.onDisabledByTimeout = [context = m_tapContext] {
        mainTapCallback(context.get(), TapEvent{TapEventType::tapDisabledByTimeout});
    };
    handlers.onGrabUnavailable = [report = onConsumedCombinationUnavailable](const Keyboard::Combination& combination) {
        report(combination.keyCode, combination.carbonModifiers);
    };
    handlers.onForeignGrabChanged = onForeignGrabChanged;
    handlers.onHotKey = [report = onHotKey](const Keyboard::Combination& combination, bool pressed) {
        report(combination.keyCode, combination.carbonModifiers, pressed);
    };
    return handlers;
}

void EventTapManager::startMainTap()
{
    std::shared_ptr<Keyboard::EventTap> tap = m_keyboard.startEventTap(mainTapThreadName, mainTapHandlers());
    if (!tap) {
        if (m_shortcutLogger)
            m_shortcutLogger->record(ShortcutDiagnosticEvent::incident(ShortcutDiagnosticIncident::tapCreationFailed));
        return;
    }
    m_mainTap = tap;
    m_eventTap = std::make_shared<KeyboardTapPort>(tap);
    m_tapContext->setTapPort(m_eventTap);
    m_currentMainTap->set(tap);

    auto [stream, continuation] = fdn::makeStream<InternalEvent>(fdn::Buffering::unbounded());
    m_tapContext->setEventContinuation(continuation);
    m_flagsChangedTapCtx->setContinuation(continuation);
    startEventProcessing(std::move(stream));

    // Each closure finds the continuation current when it runs, none once the tap stopped.
    const std::weak_ptr<EventTapContext> weakContext = m_tapContext;
    auto yield = [weakContext](InternalEvent event) {
        if (const auto context = weakContext.lock()) {
            if (const auto current = context->eventContinuation())
                current->yield(std::move(event));
        }
    };
    m_tapContext->setOnObservedNonModifierKeyDown([yield](int keyCode, int carbonModifiers, std::uint64_t rawFlags) {
        yield(InternalEvent::observedNonModifierKeyDown(keyCode, carbonModifiers, rawFlags));
    });
    m_tapContext->setOnKeyDown(
        [yield](int keyCode, int carbonModifiers, std::uint64_t rawFlags, std::optional<std::uint64_t> timestamp) {
        yield(InternalEvent::keyDown(keyCode, carbonModifiers, rawFlags, timestamp));
    });
    m_tapContext->setOnKeyUp(
        [yield](int keyCode, int carbonModifiers, std::uint64_t rawFlags, std::optional<std::uint64_t> timestamp) {
        yield(InternalEvent::keyUp(keyCode, carbonModifiers, rawFlags, timestamp));
    });
    const std::weak_ptr<FlagsChangedTapContext> weakFlags = m_flagsChangedTapCtx;
    m_tapContext->setRecordHidKeyDown([weakFlags](std::int64_t pid, int keyCode, int carbonModifiers) {
        if (const auto flags = weakFlags.lock())
            flags->recordHidKeyDown(pid, keyCode, carbonModifiers);
    });
    m_tapContext->setRecordHidKeyUp([weakFlags](std::int64_t pid, int keyCode, int carbonModifiers) {
        if (const auto flags = weakFlags.lock())
            flags->recordHidKeyUp(pid, keyCode, carbonModifiers);
    });
    applyCombinations();
}

bool EventTapManager::startFlagsChangedTap()
{
    // The session view is the main tap's recorded stream: without that tap there is nothing
    // to read.
    if (!m_mainTap) {
        QString message = QStringLiteral("Failed to create session-level event tap (axProvider=");
        message += axProvider() ? QStringLiteral("true)") : QStringLiteral("false)");
        log(message, LogLevel::error);
        return false;
    }
    auto tap = std::make_shared<ForwardedEventTap>();
    m_flagsChangedTapCtx->setTapPort(tap);
    m_flagsChangedTapSource = tap;
    m_flagsTapHost = std::make_unique<TapThreadHost>(flagsChangedTapThreadName);
    // The context stays alive until the thread has ended.
    if (!m_flagsTapHost->start(tap, tap, [context = m_flagsChangedTapCtx] {})) {
        // Modifier-only shortcuts are read from the session view alone: half the keys armed would
        // look like a working keyboard that ignores some of them.
        log(QStringLiteral("Failed to start the session-level event tap: its thread could not start"), LogLevel::error);
        stopFlagsChangedTap();
        stopMainTap();
        return false;
    }
    m_flagsTapSlot->set(tap);
    // Events the main tap hands over before the thread is attached would be lost.
    m_flagsTapHost->waitUntilAttached(std::chrono::milliseconds(300));
    return true;
}

void EventTapManager::stopMainTap()
{
    if (m_mainTap)
        m_mainTap->stop();
    m_mainTap.reset();
    m_eventTap.reset();

    m_tapContext->setHasPendingStandaloneModifierTap(false);
    m_tapContext->setOnObservedNonModifierKeyDown(nullptr);
    m_tapContext->setOnKeyDown(nullptr);
    m_tapContext->setOnKeyUp(nullptr);
    m_tapContext->setRecordHidKeyDown(nullptr);
    m_tapContext->setRecordHidKeyUp(nullptr);
    m_tapContext->setTapPort(nullptr);

    if (const auto continuation = m_tapContext->takeEventContinuation())
        continuation->finish();
    stopEventProcessing();
}

void EventTapManager::stopFlagsChangedTap()
{
    if (const auto port = m_flagsChangedTapCtx->tapPort())
        port->setEnabled(false);
    m_flagsChangedTapCtx->setTapPort(nullptr);
    m_flagsChangedTapCtx->finishContinuation();
    m_flagsTapSlot->set(nullptr);
    if (m_flagsTapHost)
        m_flagsTapHost->stop();
    m_flagsTapHost.reset();
    m_flagsChangedTapSource.reset();
}

void EventTapManager::recreateTaps()
{
    if (const auto pending = m_flagsChangedTapCtx->takePendingDeferredKeyUp())
        onDeferredKeyUp(pending->keyCode, pending->carbonMods, pending->rawFlags);
    stopMainTap();
    stopFlagsChangedTap();
    m_flagsChangedTapCtx->clearRedispatchedDowns();
    // Until the rebuilt tap handles an event, the health monitor finds no dates to judge.
    m_tapContext->setLastEventDate(std::nullopt);
    m_tapContext->setLastPassedEventDate(std::nullopt);
    startMainTap();
    startFlagsChangedTap();
    if (m_eventTap) {
        emitHealthEvent(QStringLiteral("healthy"), QStringLiteral("tap_recreated"), std::nullopt);
    } else {
        emitRegistrationFailure(QStringLiteral("tap_recreation_failed"));
        emitHealthEvent(QStringLiteral("degraded"), QStringLiteral("tap_recreation_failed"), std::nullopt);
    }
}

void EventTapManager::stopTapThreads()
{
    if (m_mainTap)
        m_mainTap->setEnabled(false);
    if (m_flagsTapHost) {
        std::lock_guard lock(m_flagsTapHost->lock());
        m_flagsTapHost->tearDown();
    }
}

void EventTapManager::setConsumedCombinations(ConsumedComboSet combos, ConsumedSpecStore store)
{
    m_flagsChangedTapCtx->setConsumeConfig(combos, store);
    m_tapContext->setConsumed(std::move(combos), std::move(store));
    applyCombinations();
}

void EventTapManager::setHotKeyCombinations(std::vector<ConsumedCombo> combos)
{
    m_hotKeyCombos = std::move(combos);
    applyCombinations();
}

void EventTapManager::setCombinationDescriptions(std::map<Keyboard::Combination, std::string> descriptions)
{
    m_descriptions = std::move(descriptions);
    applyCombinations();
}

void EventTapManager::applyCombinations()
{
    if (!m_mainTap)
        return;
    m_mainTap->setCombinationDescriptions(m_descriptions);
    std::vector<Keyboard::Combination> consumed;
    for (const ConsumedCombo& combo : m_tapContext->consumedCombos())
        consumed.push_back({combo.keyCode, combo.carbonModifiers});
    std::sort(consumed.begin(), consumed.end());
    m_mainTap->setConsumedCombinations(consumed);
    std::vector<Keyboard::Combination> hotKeys;
    for (const ConsumedCombo& combo : m_hotKeyCombos)
        hotKeys.push_back({combo.keyCode, combo.carbonModifiers});
    m_mainTap->setHotKeyCombinations(hotKeys);
}

Keyboard::ForeignGrab EventTapManager::foreignGrab() const
{
    return m_mainTap ? m_mainTap->foreignGrab() : Keyboard::ForeignGrab{};
}

bool EventTapManager::waitForFlagsChangedTap(std::chrono::milliseconds limit) const
{
    return !m_flagsChangedTapSource || m_flagsChangedTapSource->waitUntilDelivered(limit);
}

} // namespace ShortcutsKit
