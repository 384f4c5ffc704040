// Capture through the desktop's own area-screenshot-to-clipboard shortcut: its current binding
// is read, pressed for the user, and the picture collected from the clipboard by a
// PasteboardImageMonitor.
#pragma once

#include "Screenshot/pasteboard_image_monitor.h"
#include "Screenshot/screenshot_capture.h"

#include "Platform/ScreenshotShortcut/screenshot_shortcut.h"

#include "Foundation/log.h"

#include <functional>
#include <memory>

namespace vorela::screenshot {

using ShortcutKeys = Platform::ScreenshotShortcut::KeyBinding;

struct SystemScreenshotCaptureEnvironment
{
    std::function<Platform::ScreenshotShortcut::BindingReading()> readBinding;
    // Presses the keys once (down, then up); false when it could not be posted.
    std::function<QCoro::Task<bool>(ShortcutKeys)> postKeystroke;
    // Required: a new watch of the clipboard for each capture.
    std::function<std::shared_ptr<PasteboardImageMonitor>()> makeMonitor;
    // Required: the count of capture sessions under way.
    ScreenshotCaptureCoordinator* coordinator = nullptr;
    // Where nothing is bound: the desktop's usual binding.
    std::function<ShortcutKeys()> defaultKeys;
};

class SystemScreenshotCapture final : public ScreenshotCapturing,
                                      public std::enable_shared_from_this<SystemScreenshotCapture>
{
public:
    explicit SystemScreenshotCapture(SystemScreenshotCaptureEnvironment environment);

    QCoro::Task<ScreenshotCaptureResult> captureInteractiveImage() override;

    // The binding to press, or ScreenshotCaptureError::shortcutDisabled.
    ShortcutKeys resolveSystemShortcut() const;
    QCoro::Task<bool> postShortcutKeystroke(ShortcutKeys keys);

    bool isCapturing() const { return m_monitor != nullptr; }

private:
    fdn::Logger m_logger;
    SystemScreenshotCaptureEnvironment m_environment;
    std::shared_ptr<PasteboardImageMonitor> m_monitor;
};

// Ctrl+Shift+Print, or Meta+Shift+Print on KDE.
ShortcutKeys defaultShortcutKeys();
// "Ctrl+Shift+Print".
QString describeKeys(ShortcutKeys keys);

} // namespace vorela::screenshot
