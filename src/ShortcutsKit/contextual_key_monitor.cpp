#include "ShortcutsKit/contextual_key_monitor.h"

#include "Foundation/executor.h"

namespace ShortcutsKit {

FrontmostApplicationWatch::FrontmostApplicationWatch(
    const std::shared_ptr<Platform::WorkspaceApplicationNotifications>& notifications, qint64 ownPid,
    std::function<bool()> fallback)
    : m_fallback(std::move(fallback))
{
    if (!notifications)
        return;
    m_subscription = notifications->observe(
        Platform::WorkspaceApplicationNotification::didActivateApplication,
        [own = m_own, ownPid](const std::optional<Platform::RunningApplication>& application) {
        *own = application && application->processIdentifier == ownPid;
        });
}

bool FrontmostApplicationWatch::isOwnApplicationFrontmost() const
{
    if (*m_own)
        return **m_own;
    return m_fallback && m_fallback();
}

ContextualKeyMonitor::ContextualKeyMonitor(int keyCode, bool consumesLocalEvent, std::function<void()> handler,
                                           ContextualKeyMonitorPlatform platform)
    : m_keyCode(keyCode)
    , m_consumesLocalEvent(consumesLocalEvent)
    , m_handler(std::move(handler))
    , m_platform(std::move(platform))
{
}

ContextualKeyMonitor::~ContextualKeyMonitor()
{
    m_globalMonitor.reset();
    m_localMonitor.reset();
}

void ContextualKeyMonitor::start()
{
    if (m_isStarted)
        return;
    m_isStarted = true;
    // The monitors capture the key code, the flag and the handler, never the monitor itself.
    if (m_platform.keyboard) {
        auto global = [keyCode = m_keyCode, handler = m_handler,
                       ownFrontmost = m_platform.ownApplicationIsFrontmost](const Platform::Keyboard::KeyEvent& event) {
            Q_ASSERT(fdn::mainExecutor().isCurrent());
            // Keys for our own windows are the local monitor's.
            if (event.type != Platform::Keyboard::EventType::keyDown || event.keyCode != keyCode)
                return;
            if (ownFrontmost && ownFrontmost())
                return;
            if (handler)
                handler();
        };
        m_globalMonitor = m_platform.keyboard->listen(std::move(global));
    }
    if (m_platform.localMonitors) {
        auto local =
            [keyCode = m_keyCode, consumes = m_consumesLocalEvent, handler = m_handler](const LocalKeyEvent& event) {
            Q_ASSERT(fdn::mainExecutor().isCurrent());
            if (event.keyCode != keyCode)
                return false;
            if (handler)
                handler();
            return consumes;
        };
        m_localMonitor = m_platform.localMonitors->addMonitor(LocalKeyEventMask::keyDown, std::move(local));
    }
}

void ContextualKeyMonitor::stop()
{
    m_globalMonitor.reset();
    m_localMonitor.reset();
    m_isStarted = false;
}

} // namespace ShortcutsKit
