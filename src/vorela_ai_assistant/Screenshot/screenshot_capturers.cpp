#include "Screenshot/screencapture_process.h"
#include "Screenshot/screenshot_service.h"
#include "Screenshot/system_screenshot_capture.h"

namespace vorela::screenshot {

std::shared_ptr<ScreenshotCapturing> makeCapturer(ScreenshotCaptureMethod method)
{
    switch (method) {
    case ScreenshotCaptureMethod::systemShortcut:
        return std::make_shared<SystemScreenshotCapture>();
    case ScreenshotCaptureMethod::screencaptureProcess:
        break;
    }
    return std::make_shared<ScreencaptureProcess>();
}

} // namespace vorela::screenshot
