#pragma once

// Screenshot capture and text recognition in the service container: the capture service over
// the session's clipboard, the count of capture sessions, the desktop's screenshot binding, its
// disclaimer and permission answers, the recognizer, and the status menu's dismisser. Each is
// made on first resolve.

#include "Screenshot/screenshot_disclaimer_coordinator.h"
#include "Screenshot/screenshot_neighbours.h"
#include "Screenshot/screenshot_permission.h"
#include "Screenshot/screenshot_service.h"
#include "Screenshot/symbolic_hot_key_reader.h"
#include "Screenshot/vision_ocr_service.h"

#include "Platform/Clipboard/clipboard.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela::screenshot {

std::shared_ptr<ScreenshotServiceProtocol> makeScreenshotService(fdn::ServiceContainer& container);
std::shared_ptr<ScreenshotDisclaimerCoordinator> makeScreenshotDisclaimerCoordinator(fdn::ServiceContainer& container);
std::shared_ptr<ScreenshotPermitting> makeScreenshotPermission(fdn::ServiceContainer& container);
std::shared_ptr<VisionOCRService> makeOCRService(fdn::ServiceContainer& container);

// The clipboard the screenshot's pasteboard reads and restores: the application root hands its
// one session clipboard here (one connection for the whole process).
inline const fdn::Key<Platform::Clipboard::Clipboard> screenshotClipboardKey{
    QStringLiteral("screenshotClipboard"), fdn::Lifetime::shared, fdn::ThreadRule::any, {}};

// The status menu registers itself over this default once the application has launched.
inline const fdn::Key<MenuBarMenuDismissing> menuBarMenuDismisserKey{
    QStringLiteral("menuBarMenuDismisser"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) { return std::make_shared<NoOpMenuBarMenuDismisser>(); }};

// The process's count of capture sessions under way.
inline const fdn::Key<ScreenshotCaptureCoordinator> screenshotCaptureCoordinatorKey{
    QStringLiteral("screenshotCaptureCoordinator"), fdn::Lifetime::shared, fdn::ThreadRule::any,
    [](fdn::ServiceContainer&) { return std::make_shared<ScreenshotCaptureCoordinator>(); }};

// The process's reader of the desktop's screenshot binding.
inline const fdn::Key<SymbolicHotKeyReader> symbolicHotKeyReaderKey{
    QStringLiteral("symbolicHotKeyReader"), fdn::Lifetime::shared, fdn::ThreadRule::any,
    [](fdn::ServiceContainer&) { return std::make_shared<SymbolicHotKeyReader>(); }};

// The shared service over the session's clipboard.
inline const fdn::Key<ScreenshotServiceProtocol> screenshotServiceKey{
    QStringLiteral("screenshotService"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeScreenshotService};

inline const fdn::Key<ScreenshotDisclaimerCoordinator> screenshotDisclaimerCoordinatorKey{
    QStringLiteral("screenshotDisclaimerCoordinator"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeScreenshotDisclaimerCoordinator};

inline const fdn::Key<ScreenshotPermitting> screenshotPermissionKey{
    QStringLiteral("screenshotPermission"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeScreenshotPermission};

inline const fdn::Key<VisionOCRService> ocrServiceKey{QStringLiteral("ocrService"), fdn::Lifetime::shared,
                                                      fdn::ThreadRule::main, makeOCRService};

} // namespace vorela::screenshot
