#include "Screenshot/screencapture_process.h"
#include "Screenshot/screenshot_service.h"
#include "Screenshot/system_screenshot_capture.h"

namespace vorela::screenshot {

std::shared_ptr<ScreenshotCapturing> makeCapturer(ScreenshotCaptureMethod method,
                                                  ScreenshotCaptureCoordinator& coordinator,
                                                  std::shared_ptr<Platform::Clipboard::Clipboard> clipboard)
{
    switch (method) {
    case ScreenshotCaptureMethod::systemShortcut: {
        SystemScreenshotCaptureEnvironment environment;
        environment.coordinator = &coordinator;
        environment.makeMonitor = [clipboard = std::move(clipboard)] {
            return std::make_shared<PasteboardImageMonitor>(std::make_shared<ClipboardPasteboardReading>(clipboard));
        };
        return std::make_shared<SystemScreenshotCapture>(std::move(environment));
    }
    case ScreenshotCaptureMethod::screencaptureProcess:
        break;
    }
    return std::make_shared<ScreencaptureProcess>();
}

} // namespace vorela::screenshot
