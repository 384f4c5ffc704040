#include "Composition/shortcut_registrations.h"

#include "Composition/key_code_transformer_key.h"
#include "ShortcutsKit/shortcuts_service.h"

#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/KeyboardLayout/xkb_keyboard_layout_source.h"
#include "Platform/Workspace/workspace_system_reader.h"

#include "Foundation/bundle.h"
#include "Foundation/shutdown.h"
#include "Foundation/user_defaults_key.h"

#include <QCoreApplication>

namespace vorela {

std::optional<QString> shortcutSourceApplication(Platform::WorkspaceSystemReader& workspace, qint64 ownProcessId)
{
    const auto window = workspace.activeWindow();
    if (!window)
        return std::nullopt;
    // Our own windows carry our identifier, whatever the launcher named the process's unit.
    if (window->processId && *window->processId == ownProcessId)
        return fdn::Bundle::identifier();
    const QByteArray groups = window->processId ? workspace.processControlGroups(*window->processId) : QByteArray();
    return Platform::applicationIdOf(*window, groups);
}

std::shared_ptr<Platform::Keyboard::KeyboardLayer> makeKeyboardLayer(fdn::ServiceContainer&)
{
    return Platform::Keyboard::createSessionKeyboardLayer();
}

void registerKeyLabels(fdn::ServiceContainer& container)
{
    container.replace(
        ShortcutsKit::keyCodeTransformerKey, fdn::Recipe<ShortcutsKit::KeyCodeTransformer>([](fdn::ServiceContainer&) {
            auto transformer = std::make_shared<ShortcutsKit::KeyCodeTransformer>(
                std::make_unique<Platform::XkbKeyboardLayoutSource>());
            // The step holds it: views may still ask for labels while the process ends.
            fdn::ShutdownSequence::process().add(fdn::ShutdownStage::platform, QStringLiteral("KeyCodeTransformer"),
                                                 [transformer] { return transformer->shutdown(); });
            return transformer;
        }));
}

std::shared_ptr<ShortcutsServiceFactory> makeShortcutsServiceFactory(fdn::ServiceContainer& container)
{
    auto* services = &container;
    // The frontmost application each event carries: the active window's application id, read on
    // the main thread (the services query it at most once a second).
    auto workspace = Platform::makeSessionWorkspaceSystemReader();
    workspace->watchActiveWindow([] {});
    return std::make_shared<ShortcutsServiceFactory>(
        [services, workspace](std::shared_ptr<ShortcutsKit::ShortcutLogging> shortcutLogger,
                              const ShortcutsKit::GestureThresholds& thresholds)
            -> std::shared_ptr<ShortcutsKit::ShortcutsServiceProtocol> {
            auto keyboard = services->resolve(keyboardLayerKey);
            // Taps need the server's RECORD and XTEST: that is what trust means for them here.
            std::weak_ptr<Platform::Keyboard::KeyboardLayer> weakKeyboard = keyboard;
            auto axProvider = [weakKeyboard] {
                auto layer = weakKeyboard.lock();
                return layer && layer->canCreateTaps();
            };
            auto service = ShortcutsKit::ShortcutsService::create(std::move(keyboard), std::move(shortcutLogger),
                                                                  std::move(axProvider), thresholds,
                                                                  *services->resolve(fdn::standardDefaultsKey));
            service->setFrontmostApplicationProvider(
                [workspace] { return shortcutSourceApplication(*workspace, QCoreApplication::applicationPid()); });
            return service;
        });
}

} // namespace vorela
