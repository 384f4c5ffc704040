#include "Screenshot/screencapture_process.h"
#include "Screenshot/screenshot_service.h"
#include "Screenshot/system_screenshot_capture.h"

namespace vorela::screenshot {

std::shared_ptr<ScreenshotCapturing> makeCapturer(ScreenshotCaptureMethod method,
                                                  ScreenshotCaptureCoordinator& coordinator)
{
    switch (method) {
    case ScreenshotCaptureMethod::systemShortcut: {
        SystemScreenshotCaptureEnvironment environment;
        environment.coordinator = &coordinator;
        return std::make_shared<SystemScreenshotCapture>(std::move(environment));
    }
    case ScreenshotCaptureMethod::screencaptureProcess:
        break;
    }
    return std::make_shared<ScreencaptureProcess>();
}

} // namespace vorela::screenshot
