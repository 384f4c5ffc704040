#include "Screenshot/screenshot_permission.h"

#include "Platform/ScreenCapture/screen_capture.h"

namespace vorela::screenshot {

DefaultScreenshotPermission::DefaultScreenshotPermission(std::shared_ptr<SymbolicHotKeyReader> reader,
                                                         std::function<bool()> isScreenCapturePermitted)
    : m_isScreenCapturePermitted(isScreenCapturePermitted ? std::move(isScreenCapturePermitted)
                                                          : &Platform::ScreenCapture::isScreenCapturePermitted)
    , m_reader(std::move(reader))
{
}

bool DefaultScreenshotPermission::isScreenCaptureAllowed() const
{
    return m_isScreenCapturePermitted();
}

QCoro::Task<bool> DefaultScreenshotPermission::isSystemScreenshotShortcutEnabled()
{
    const auto hotKey = co_await m_reader->readHotKey(SymbolicHotKeyReader::areaScreenshotToClipboard);
    co_return hotKey.has_value() && hotKey->isEnabled;
}

} // namespace vorela::screenshot
