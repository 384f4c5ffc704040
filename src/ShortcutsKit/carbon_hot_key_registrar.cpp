#include "ShortcutsKit/carbon_hot_key_registrar.h"

#include "ShortcutsKit/event_tap_manager.h"

#include "Platform/KeyboardLayout/virtual_key_map.h"

#include <QSet>

#include <algorithm>
#include <atomic>

namespace ShortcutsKit {
namespace {

// Shared by every registrar of the process and never reset, so an id is never reused.
std::atomic<std::uint32_t> nextHotKeyID{1};

} // namespace

HotKeyLayer HotKeyLayer::forEventTap(std::function<Platform::Keyboard::EventTap*()> tap)
{
    return {[tap] { return tap() != nullptr; }, [] {},
            [tap](const std::vector<Platform::Keyboard::Combination>& combinations) {
        if (auto* eventTap = tap())
            eventTap->setHotKeyCombinations(combinations);
            }};
}

HotKeyLayer HotKeyLayer::forTapManager(std::function<EventTapManager*()> manager)
{
    return {[manager] {
        auto* tapManager = manager();
        return tapManager && tapManager->eventTap() != nullptr;
            },
            [] {},
            [manager](const std::vector<Platform::Keyboard::Combination>& combinations) {
        auto* tapManager = manager();
        if (!tapManager)
            return;
        std::vector<ConsumedCombo> combos;
        combos.reserve(combinations.size());
        for (const auto& combination : combinations)
            combos.push_back(ConsumedCombo{combination.keyCode, combination.carbonModifiers});
        tapManager->setHotKeyCombinations(std::move(combos));
    }};
}

CarbonHotKeyRegistrar::CarbonHotKeyRegistrar(HotKeyLayer layer) : m_layer(std::move(layer)) {}

CarbonHotKeyRegistrar::~CarbonHotKeyRegistrar()
{
    tearDown();
}

bool CarbonHotKeyRegistrar::installEventHandlerIfNeeded()
{
    if (m_handlerInstalled)
        return true;
    m_handlerInstalled = m_layer.installHandler && m_layer.installHandler();
    return m_handlerInstalled;
}

void CarbonHotKeyRegistrar::registerHotKeys(const std::vector<KeyComboPtr>& combos)
{
    unregisterAll();
    if (combos.empty())
        return;
    if (!installEventHandlerIfNeeded()) {
        if (log)
            log(QStringLiteral("Grabbed hot keys skipped ") + QChar(0x2014)
                + QStringLiteral(" event handler unavailable"));
        if (onHandlerUnavailable)
            onHandlerUnavailable();
        return;
    }
    for (const KeyComboPtr& combo : combos) {
        if (combo)
            m_requestedKeys.insert({combo->keyCode(), combo->modifiers()});
    }
    std::vector<Platform::Keyboard::Combination> registered;
    for (const KeyComboPtr& combo : combos) {
        if (!combo)
            continue;
        const int keyCode = combo->keyCode();
        const int modifiers = combo->modifiers();
        if (!Platform::evdevKeyCode(keyCode) || modifiers < 0) {
            if (onRegistrationFailed)
                onRegistrationFailed(keyCode, modifiers, kEventHotKeyInvalidErr);
            continue;
        }
        const std::uint32_t id = nextHotKeyID.fetch_add(1);
        m_registrations.insert(id, Registration{keyCode, modifiers});
        registered.push_back({keyCode, modifiers});
    }
    if (!registered.empty() && m_layer.setHotKeyCombinations)
        m_layer.setHotKeyCombinations(registered);
    m_registeredCount = int(m_registrations.size());
}

void CarbonHotKeyRegistrar::unregisterAll()
{
    const bool hadRegistrations = !m_registrations.isEmpty();
    m_registrations.clear();
    m_registeredCount = 0;
    m_requestedKeys.clear();
    if (hadRegistrations && m_layer.setHotKeyCombinations)
        m_layer.setHotKeyCombinations({});
}

void CarbonHotKeyRegistrar::tearDown()
{
    unregisterAll();
    if (m_handlerInstalled && m_layer.removeHandler)
        m_layer.removeHandler();
    m_handlerInstalled = false;
}

std::vector<std::uint32_t> CarbonHotKeyRegistrar::registeredIDs() const
{
    std::vector<std::uint32_t> ids(m_registrations.keyBegin(), m_registrations.keyEnd());
    std::sort(ids.begin(), ids.end());
    return ids;
}

int CarbonHotKeyRegistrar::handleHotKey(const Platform::Keyboard::Combination& combination, bool pressed)
{
    for (auto it = m_registrations.cbegin(); it != m_registrations.cend(); ++it) {
        if (it->keyCode == combination.keyCode && it->carbonModifiers == combination.carbonModifiers)
            return hotKeyEventHandler({kSignature, it.key()}, pressed ? kEventHotKeyPressed : kEventHotKeyReleased);
    }
    return kEventNotHandledErr;
}

int CarbonHotKeyRegistrar::hotKeyEventHandler(HotKeyID hotKeyID, int kind)
{
    if (hotKeyID.signature != kSignature)
        return kEventNotHandledErr;
    return handleHotKeyEvent(hotKeyID.id, kind) ? kNoErr : kEventNotHandledErr;
}

bool CarbonHotKeyRegistrar::handleHotKeyEvent(std::uint32_t id, int kind)
{
    const auto it = m_registrations.constFind(id);
    if (it == m_registrations.cend())
        return false;
    const Registration registration = *it;
    if (kind == kEventHotKeyReleased) {
        if (onReleased)
            onReleased(registration.keyCode, registration.carbonModifiers);
        return true;
    }
    if (kind == kEventHotKeyPressed) {
        if (onPressed)
            onPressed(registration.keyCode, registration.carbonModifiers);
        return true;
    }
    return false;
}

} // namespace ShortcutsKit
