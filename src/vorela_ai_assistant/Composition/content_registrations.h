#pragma once

// Text extraction in the service container: the content selection service every read request
// asks for the user's selection, over the accessibility tree browser, the PRIMARY selection, the
// clipboard and copy chord strategies, the browser's website context and the active window's application. Made on
// first resolve on the main thread.

#include "Foundation/container.h"

#include <functional>
#include <memory>

namespace AccessibilityKit {
class AXLaneRegistry;
class AXWakeRequesting;
} // namespace AccessibilityKit

namespace Platform::Accessibility {
class AccessibilityBus;
}
namespace Platform::Clipboard {
class Clipboard;
class PrimarySelection;
} // namespace Platform::Clipboard
namespace Platform::Input {
class KeyboardInput;
}

namespace vorela::readaloud {
class BrowserWebsiteContextResolving;
class ContentSelectorService;
class FrontmostApplicationProviding;
} // namespace vorela::readaloud

namespace vorela {

// What the service reaches the desktop through; the system's in production, doubles in tests.
// The bus and the lanes outlive the service.
struct ContentSelectionPlatform
{
    Platform::Accessibility::AccessibilityBus* bus = nullptr;
    AccessibilityKit::AXLaneRegistry* lanes = nullptr;
    std::function<bool()> isTrusted;
    std::shared_ptr<Platform::Clipboard::Clipboard> clipboard;
    // Null: the selection is never read from PRIMARY.
    std::shared_ptr<Platform::Clipboard::PrimarySelection> primarySelection;
    std::shared_ptr<Platform::Input::KeyboardInput> keyboard;
    std::shared_ptr<readaloud::FrontmostApplicationProviding> frontmost;
    std::shared_ptr<AccessibilityKit::AXWakeRequesting> wake;
};

// Over "accessibilityMonitor", "appObservability" and "browserWebsiteContextResolver".
std::shared_ptr<readaloud::ContentSelectorService> makeContentSelectorService(fdn::ServiceContainer& container,
                                                                              ContentSelectionPlatform platform);
std::shared_ptr<readaloud::ContentSelectorService> makeSystemContentSelectorService(fdn::ServiceContainer& container);
std::shared_ptr<readaloud::BrowserWebsiteContextResolving> makeBrowserWebsiteContextResolver(
    fdn::ServiceContainer& container);

// The process's one session clipboard, made on first use and stopped by the process's shutdown
// sequence; the accessibility kit's writers get it from its maker, the rest as "sessionClipboard".
std::shared_ptr<Platform::Clipboard::Clipboard> processSessionClipboard();
std::shared_ptr<Platform::Clipboard::Clipboard> makeSessionClipboardEntry(fdn::ServiceContainer& container);

// The desktop clipboard every feature that borrows it shares: one connection for the process.
inline const fdn::Key<Platform::Clipboard::Clipboard> sessionClipboardKey{
    QStringLiteral("sessionClipboard"), fdn::Lifetime::shared, fdn::ThreadRule::any, makeSessionClipboardEntry};

// Hands the screenshot's pasteboard the container's one "sessionClipboard".
void registerScreenshotClipboard(fdn::ServiceContainer& container);

inline const fdn::Key<readaloud::BrowserWebsiteContextResolving> browserWebsiteContextResolverKey{
    QStringLiteral("browserWebsiteContextResolver"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeBrowserWebsiteContextResolver};

} // namespace vorela
