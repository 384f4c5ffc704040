#pragma once

// Global shortcuts in the service container: the session's keyboard layer, made once, and the
// factory the application's shortcut dispatch and onboarding use to make their own shortcut
// service (each with its own taps). Nothing is made at launch: the keyboard layer opens its
// display connection when the first service is made.

#include "Foundation/container.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {
class WorkspaceSystemReader;
}

namespace Platform::Keyboard {
class KeyboardLayer;
}

namespace ShortcutsKit {
class ShortcutLogging;
class ShortcutsServiceProtocol;
struct GestureThresholds;
} // namespace ShortcutsKit

namespace vorela {

// Makes a new, stopped shortcut service on the main thread; `shortcutLogger` may be null.
class ShortcutsServiceFactory
{
public:
    using Make = std::function<std::shared_ptr<ShortcutsKit::ShortcutsServiceProtocol>(
        std::shared_ptr<ShortcutsKit::ShortcutLogging> shortcutLogger, const ShortcutsKit::GestureThresholds&)>;

    explicit ShortcutsServiceFactory(Make make) : m_make(std::move(make)) {}

    std::shared_ptr<ShortcutsKit::ShortcutsServiceProtocol> make(
        std::shared_ptr<ShortcutsKit::ShortcutLogging> shortcutLogger,
        const ShortcutsKit::GestureThresholds& thresholds) const
    {
        return m_make(std::move(shortcutLogger), thresholds);
    }

private:
    Make m_make;
};

// The application each shortcut event names as frontmost: the active window's application id, our
// own identifier for a window of this process; nothing without an active window.
std::optional<QString> shortcutSourceApplication(Platform::WorkspaceSystemReader& workspace, qint64 ownProcessId);

std::shared_ptr<Platform::Keyboard::KeyboardLayer> makeKeyboardLayer(fdn::ServiceContainer& container);
// "keyCodeTransformer": the process's key labels, over the desktop's keyboard layout and following
// its switches; the shutdown sequence's platform stage lets go of its layout source.
void registerKeyLabels(fdn::ServiceContainer& container);
std::shared_ptr<ShortcutsServiceFactory> makeShortcutsServiceFactory(fdn::ServiceContainer& container);

inline const fdn::Key<Platform::Keyboard::KeyboardLayer> keyboardLayerKey{
    QStringLiteral("keyboardLayer"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeKeyboardLayer};

inline const fdn::Key<ShortcutsServiceFactory> shortcutsServiceFactoryKey{QStringLiteral("shortcutsServiceFactory"),
                                                                          fdn::Lifetime::shared, fdn::ThreadRule::main,
                                                                          makeShortcutsServiceFactory};

} // namespace vorela
