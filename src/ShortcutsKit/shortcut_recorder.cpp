#include "ShortcutsKit/shortcut_recorder.h"

#include "ShortcutsKit/recorder_modifiers_p.h"
#include "ShortcutsKit/shortcut_diagnostics.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"
#include "Foundation/notification_center.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace ShortcutsKit {

namespace {

constexpr int escapeKeyCode = 53;
constexpr int fnKeyCode = 63;
// Shift, control, option, command, help, function and the higher device-independent bits:
// caps lock and the numeric pad do not make a key a combination.
constexpr EventModifierFlags combinationFlags = 0xFFDE0000;
constexpr EventModifierFlags deviceIndependentFlags = 0xFFFF0000;

QStringList displaySymbols(const std::vector<EventModifierFlags>& flags)
{
    QStringList symbols;
    for (const EventModifierFlags flag : flags) {
        if (const auto modifier = modifierFromCocoaFlag(flag))
            symbols.append(ModifierSymbol::symbol(*modifier));
    }
    return symbols;
}

QVariantMap sidedCommitUserInfo(const ModifierSpec& spec)
{
    QVariantMap userInfo;
    userInfo.insert(QString::fromLatin1(ShortcutRecorderSidedCommitNotificationKey::modifier),
                    rawValue(spec.modifier()));
    userInfo.insert(QString::fromLatin1(ShortcutRecorderSidedCommitNotificationKey::side), rawValue(spec.side()));
    return userInfo;
}

} // namespace

const QString& shortcutRecorderSidedCommit()
{
    static const QString name = QStringLiteral("ShortcutsKit.ShortcutRecorder.sidedCommit");
    return name;
}

ShortcutRecorderCore::ShortcutRecorderCore(ShortcutRecorderPlatform platform)
    : m_localMonitors(std::move(platform.localMonitors))
    , m_keyboard(std::move(platform.keyboard))
    , m_clock(platform.clock)
    , m_notices(std::move(platform.notices))
    , m_alive(std::make_shared<ShortcutRecorderCore*>(this))
    , m_modifierSnapshotProvider(std::move(platform.modifierSnapshot))
{
    if (!m_modifierSnapshotProvider && m_keyboard) {
        m_modifierSnapshotProvider = [keyboard = m_keyboard] { return keyboard->currentFlags(); };
    }
}

ShortcutRecorderCore::~ShortcutRecorderCore()
{
    // Nothing the recorder installed may call back into it from here on.
    m_alive.reset();
    m_tap.reset();
    m_tapCtx->reset();
    if (m_tapEventContinuation)
        m_tapEventContinuation->finish();
    m_tapDrainTask.cancel();
    m_timeoutTask.cancel();
    m_eventMonitor.reset();
}

void ShortcutRecorderCore::beginRecording(bool allowsModifierOnly)
{
    m_recording = true;
    m_allowsModifierOnly = allowsModifierOnly;
    const EventModifierFlags held = (m_modifierSnapshotProvider ? m_modifierSnapshotProvider() : 0)
        & RecorderModifiers::tracked;
    m_prevTrackedModifiers = held;
    m_tapCtx->prevCocoaFlags = held;
    if (m_onRecordingActiveChanged)
        m_onRecordingActiveChanged(true);
    installRecordingTap();
    startTimeout();
    if (m_localMonitors) {
        std::weak_ptr<ShortcutRecorderCore*> weak = m_alive;
        m_eventMonitor = m_localMonitors->addMonitor(LocalKeyEventMask::keyDown | LocalKeyEventMask::flagsChanged,
                                                     [weak](const LocalKeyEvent& event) {
            const auto self = weak.lock();
            return self ? (*self)->handleLocalEvent(event) : false;
        });
    }
}

void ShortcutRecorderCore::stopRecording()
{
    if (!m_recording)
        return;
    finishRecording();
    if (m_onCancelled)
        m_onCancelled();
}

bool ShortcutRecorderCore::handleLocalEvent(const LocalKeyEvent& event)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    if (event.type == LocalKeyEventType::flagsChanged) {
        handleFlagsChanged(event.flags, event.keyCode);
        return true;
    }
    m_pendingModifierFlags.clear();
    m_pendingModifierSpecs.clear();
    int keyCode = event.keyCode;
    if (event.flags & EventModifierFlag::function)
        keyCode = KeyTransformer::fnLayerKeyCode(keyCode).value_or(keyCode);
    if (keyCode == escapeKeyCode) {
        // Whatever modifiers are held: no combination with Escape can be recorded.
        stopRecording();
        return true;
    }
    if (event.flags & combinationFlags) {
        commitKeyDown(event);
        return true;
    }
    return false;
}

void ShortcutRecorderCore::handleFlagsChanged(EventModifierFlags flags, int keyCode)
{
    trackModifierChange(flags, keyCode);
    if (!m_allowsModifierOnly)
        return;
    if (keyCode == fnKeyCode && (flags & EventModifierFlag::function)) {
        m_pendingModifierFlags = {EventModifierFlag::function};
        m_pendingModifierSpecs = {ModifierSpec(Modifier::function, KeySide::either)};
    } else if (flags & deviceIndependentFlags) {
        // The candidate grows while modifiers are added and keeps its size while some are released.
        if (m_orderedPressedModifiers.size() >= m_pendingModifierFlags.size()) {
            m_pendingModifierFlags = m_orderedPressedModifiers;
            m_pendingModifierSpecs = m_orderedPressedSpecs;
        }
    } else if (m_pendingModifierFlags.empty()) {
        return;
    } else if (m_pendingModifierFlags == std::vector<EventModifierFlags>{EventModifierFlag::function}) {
        commitFnKey();
    } else {
        const auto flagsCopy = m_pendingModifierFlags;
        const auto specsCopy = m_pendingModifierSpecs;
        commitModifierOnly(flagsCopy, specsCopy);
    }
}

void ShortcutRecorderCore::trackModifierChange(EventModifierFlags flags, int keyCode)
{
    const auto keySpec = ModifierKeyCode::spec(keyCode);
    if (keyCode == fnKeyCode) {
        if (flags & EventModifierFlag::function) {
            if (!RecorderModifiers::contains(m_orderedPressedModifiers, EventModifierFlag::function))
                m_orderedPressedModifiers.insert(m_orderedPressedModifiers.begin(), EventModifierFlag::function);
            if (!RecorderModifiers::hasSpecOf(m_orderedPressedSpecs, Modifier::function))
                m_orderedPressedSpecs.insert(m_orderedPressedSpecs.begin(),
                                             ModifierSpec(Modifier::function, KeySide::either));
        } else {
            std::erase(m_orderedPressedModifiers, EventModifierFlag::function);
            RecorderModifiers::removeSpecsOf(m_orderedPressedSpecs, Modifier::function);
        }
    }
    const EventModifierFlags current = flags & RecorderModifiers::tracked;
    for (const auto& [flag, modifier] : RecorderModifiers::fixedOrder) {
        const bool was = (m_prevTrackedModifiers & flag) != 0;
        const bool now = (current & flag) != 0;
        if (!was && now) {
            m_orderedPressedModifiers.push_back(flag);
            // A new press takes the side of its own key when the key is that modifier.
            const KeySide side = keySpec && keySpec->modifier() == modifier
                ? keySpec->side()
                : RecorderModifiers::sideFromDeviceBits(modifier, flags);
            RecorderModifiers::removeSpecsOf(m_orderedPressedSpecs, modifier);
            m_orderedPressedSpecs.emplace_back(modifier, side);
        } else if (was && !now) {
            std::erase(m_orderedPressedModifiers, flag);
            RecorderModifiers::removeSpecsOf(m_orderedPressedSpecs, modifier);
        }
    }
    m_prevTrackedModifiers = current;
    m_currentComboKeys.set(displaySymbols(m_orderedPressedModifiers));
}

void ShortcutRecorderCore::commitKeyDown(const LocalKeyEvent& event)
{
    if (!m_recording)
        return;
    std::vector<EventModifierFlags> mods = m_orderedPressedModifiers;
    std::vector<ModifierSpec> specs = m_orderedPressedSpecs;
    for (const auto& [flag, modifier] : RecorderModifiers::fixedOrder) {
        if ((event.flags & flag) && !RecorderModifiers::contains(mods, flag)) {
            mods.push_back(flag);
            if (!RecorderModifiers::hasSpecOf(specs, modifier))
                specs.emplace_back(modifier, RecorderModifiers::sideFromDeviceBits(modifier, event.flags));
        }
    }
    if ((event.flags & EventModifierFlag::function) && !RecorderModifiers::contains(mods, EventModifierFlag::function)
        && !KeyTransformer::isArrowKey(event.keyCode) && !KeyTransformer::isFunctionKey(event.keyCode)) {
        mods.insert(mods.begin(), EventModifierFlag::function);
        if (!RecorderModifiers::hasSpecOf(specs, Modifier::function))
            specs.insert(specs.begin(), ModifierSpec(Modifier::function, KeySide::either));
    }
    const KeyComboPtr combo = RecorderModifiers::hasSidedSpec(specs)
        ? KeyCombo::fromSpecs(event.keyCode, specs, std::nullopt, false)
        : KeyCombo::fromOrderedModifiers(event.keyCode, mods);
    commitCombo(combo);
}

void ShortcutRecorderCore::handleTapKeyDown(int keyCode, std::vector<EventModifierFlags> orderedMods,
                                            std::vector<ModifierSpec> orderedSpecs)
{
    if (!m_recording)
        return;
    if (keyCode == escapeKeyCode) {
        stopRecording();
        return;
    }
    std::erase_if(orderedMods, [](EventModifierFlags flag) {
        return flag == EventModifierFlag::numericPad || flag == EventModifierFlag::capsLock;
    });
    std::vector<ModifierSpec> kept;
    for (const ModifierSpec& spec : orderedSpecs) {
        if (RecorderModifiers::contains(orderedMods, cocoaFlag(spec.modifier())))
            kept.push_back(spec);
    }
    // Already consumed by the tap: the recording goes on.
    if (orderedMods.empty() && !KeyTransformer::isFunctionKey(keyCode))
        return;
    const KeyComboPtr combo = RecorderModifiers::hasSidedSpec(kept)
        ? KeyCombo::fromSpecs(keyCode, kept, std::nullopt, false)
        : KeyCombo::fromOrderedModifiers(keyCode, orderedMods);
    commitCombo(combo);
}

void ShortcutRecorderCore::commitCombo(const KeyComboPtr& combo)
{
    if (!combo) {
        finishRecording();
        return;
    }
    postSidedCommitIfNeeded(*combo);
    publish(combo);
    finishRecording();
}

void ShortcutRecorderCore::commitFnKey()
{
    if (!m_recording)
        return;
    commitCombo(KeyCombo::make(fnKeyCode, 0));
}

void ShortcutRecorderCore::commitModifierOnly(const std::vector<EventModifierFlags>& flags,
                                              const std::vector<ModifierSpec>& specs)
{
    if (!m_recording)
        return;
    KeyComboPtr combo;
    if (RecorderModifiers::hasSidedSpec(specs))
        combo = KeyCombo::fromSpecs(0, specs, std::nullopt, true);
    else if (flags.size() == 1)
        combo = KeyCombo::modifierOnly(flags.front());
    else
        combo = KeyCombo::modifierOnlyOrdered(flags);
    commitCombo(combo);
}

void ShortcutRecorderCore::postSidedCommitIfNeeded(const KeyCombo& combo)
{
    const auto& specs = combo.modifierSpecs();
    const auto sided = std::find_if(specs.begin(), specs.end(),
                                    [](const ModifierSpec& s) { return s.side() != KeySide::either; });
    if (sided == specs.end() || !m_notices)
        return;
    m_notices->post(shortcutRecorderSidedCommit(), nullptr, sidedCommitUserInfo(*sided));
}

void ShortcutRecorderCore::finishRecording()
{
    if (m_recording && m_onRecordingActiveChanged)
        m_onRecordingActiveChanged(false);
    m_eventMonitor.reset();
    removeRecordingTap();
    m_timeoutTask.cancel();
    m_timeoutTask = {};
    m_pendingModifierFlags.clear();
    m_pendingModifierSpecs.clear();
    m_orderedPressedModifiers.clear();
    m_orderedPressedSpecs.clear();
    m_currentComboKeys.set({});
    m_prevTrackedModifiers = 0;
    m_allowsModifierOnly = false;
    m_recording = false;
    clearActiveField();
}

void ShortcutRecorderCore::startTimeout()
{
    std::weak_ptr<ShortcutRecorderCore*> weak = m_alive;
    fdn::Clock* clock = m_clock ? m_clock : &fdn::defaultClock();
    auto body = [weak, clock](std::stop_token token) -> QCoro::Task<void> {
        // Key activity does not restart it: a recording lasts at most this long.
        co_await clock->sleepContinuous(recordingTimeout, token);
        if (token.stop_requested())
            co_return;
        if (const auto self = weak.lock())
            (*self)->stopRecording();
    };
    m_timeoutTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

void ShortcutRecorderCore::installRecordingTap()
{
    if (!m_keyboard)
        return;
    const std::shared_ptr<RecordingTapContext> context = m_tapCtx;
    const qint64 ownPid = QCoreApplication::applicationPid();
    auto callback = [context, ownPid, depth = m_tapCallbackDepth](const Platform::Keyboard::KeyEvent& input) {
        ++*depth;
        recordingTapCallback(context.get(), input, ownPid);
        --*depth;
    };
    // Fails when another client holds the keyboard.
    std::unique_ptr<Platform::Keyboard::KeyboardGrab> grab = m_keyboard->grabKeyboard(std::move(callback));
    if (!grab) {
        if (const auto sink = ShortcutRecorderDiagnostics::sink())
            sink->record(ShortcutDiagnosticEvent::incident(ShortcutDiagnosticIncident::recordingTapCreationFailed));
        return;
    }
    fdn::StreamPair<RecordingTapEvent> events = fdn::makeStream<RecordingTapEvent>(fdn::Buffering::unbounded());
    const fdn::StreamContinuation<RecordingTapEvent> continuation = events.continuation;
    m_tapEventContinuation = continuation;
    std::weak_ptr<ShortcutRecorderCore*> weak = m_alive;
    m_tapCtx->onFnKeyPress = [continuation] {
        continuation.yield(RecordingTapEvent{RecordingTapEvent::Kind::fnKeyPressed, 0, {}, {}});
    };
    m_tapCtx->onKeyDown =
        [weak, continuation](int keyCode, std::vector<EventModifierFlags> mods, std::vector<ModifierSpec> specs) {
        Q_ASSERT(fdn::mainExecutor().isCurrent());
        // Any key-down ends a modifier-only candidate, before the key itself is handled.
        if (const auto self = weak.lock()) {
            (*self)->m_pendingModifierFlags.clear();
            (*self)->m_pendingModifierSpecs.clear();
        }
        continuation.yield(
            RecordingTapEvent{RecordingTapEvent::Kind::keyDown, keyCode, std::move(mods), std::move(specs)});
    };
    m_tapCtx->onFlagsChanged = [weak](EventModifierFlags flags, int keyCode) {
        if (const auto self = weak.lock())
            (*self)->handleFlagsChanged(flags, keyCode);
    };
    auto handle = [](ShortcutRecorderCore* self, RecordingTapEvent& event) {
        if (event.kind == RecordingTapEvent::Kind::keyDown)
            self->handleTapKeyDown(event.keyCode, std::move(event.orderedMods), std::move(event.orderedSpecs));
        else
            self->commitFnKey();
    };
    m_tapDrainTask = fdn::followWhileAlive(fdn::mainExecutor(), weak, std::move(events.stream), handle);
    m_tap = std::move(grab);
}

void ShortcutRecorderCore::removeRecordingTap()
{
    if (m_tap && *m_tapCallbackDepth > 0) {
        // Ended from the tap's own callback (a modifier change that committed): the context
        // stops the events at once, and the grab goes once the callback has returned.
        fdn::mainExecutor().post([tap = std::shared_ptr<Platform::Keyboard::KeyboardGrab>(std::move(m_tap))] {});
    }
    m_tap.reset();
    if (m_tapEventContinuation) {
        m_tapEventContinuation->finish();
        m_tapEventContinuation.reset();
    }
    m_tapDrainTask.cancel();
    m_tapDrainTask = {};
    m_tapCtx->reset();
}

} // namespace ShortcutsKit
